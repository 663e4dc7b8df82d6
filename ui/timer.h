// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace ui {

// A window timer: an enabled flag and a period in milliseconds (unsigned
// 32-bit, 1000 until set). It ticks on the UI thread between other events
// while enabled with a period other than 0, never early, and at most one tick
// is pending however busy the thread was. Setting either property to its
// present value does nothing; a new value drops the countdown under way and
// counts a whole new period from that moment.
//
// An error that leaves OnTimer goes to the error box and the timer stays
// enabled. Ticks that fall due while an error box is open are dropped, so a
// tick that fails every time cannot stack boxes.
//
// Failures at a short period must not take the window out of the user's
// hands: the error box disables the window while it is open, and if every OK
// brought the next box within one period, "Timer Stop", "Close" and EXIT
// could never be reached. So once the user has answered a box that a tick of
// this timer raised:
// - the timer counts a whole period from the answer (the ticks that fell due
//   meanwhile were dropped), and
// - its failing ticks stay quiet for kQuietAfterAnswer: they run and fail as
//   before, but show no box. After that a failing tick is shown again.
// At periods of kQuietAfterAnswer or longer no tick falls within the quiet
// spell, and every failing tick is shown; at shorter ones the user has that
// long after each OK, whatever the failures are (the same text each time, a
// new one each time, or failures with successes between them). Stopping and
// starting the timer (a mode stopped and started) ends a quiet spell.
inline constexpr std::chrono::milliseconds kQuietAfterAnswer{2000};

class TTimer : public QObject {
 public:
  explicit TTimer(QObject* parent = nullptr);

  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);

  std::uint32_t Interval() const { return m_interval; }
  void SetInterval(std::uint32_t milliseconds);

  std::function<void()> OnTimer;

  using Clock = std::chrono::steady_clock;
  // The clock that times this timer's quiet spell: the steady clock until its
  // owner sets another (a test's, which it moves by hand or holds still); an
  // empty one puts the steady clock back. The ticks themselves follow the
  // system's timers.
  void SetClock(std::function<Clock::time_point()> now);

 private:
  void Restart();
  void Elapsed();
  void ScheduleTowards(Clock::time_point deadline);

  void Tick();

  bool m_enabled = false;
  std::uint32_t m_interval = 1000;
  QTimer m_timer;
  // Periods beyond what one system timer takes are reached by a chain of
  // shorter waits towards this deadline.
  bool m_chained = false;
  Clock::time_point m_deadline;
  // Until then, by m_now, this timer's failing ticks show no box.
  Clock::time_point m_quietUntil;
  std::function<Clock::time_point()> m_now = Clock::now;
};

}  // namespace ui
