// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
// tick that fails every time cannot stack boxes; the rhythm is kept.
//
// A tick that fails with the same text as the tick before it is not reported
// again: once the user has answered a failure, the next box comes only for a
// new text, after a tick has succeeded, or after the timer was disabled and
// enabled. A send that keeps failing at a short period would otherwise bring
// its box back within one period of every OK, and the window, disabled while
// a box is open, could never be reached to stop it.
class TTimer : public QObject {
 public:
  explicit TTimer(QObject* parent = nullptr);

  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);

  std::uint32_t Interval() const { return m_interval; }
  void SetInterval(std::uint32_t milliseconds);

  std::function<void()> OnTimer;

 private:
  using Clock = std::chrono::steady_clock;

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
  // The text the last tick failed with, while the ticks keep failing.
  std::optional<std::string> m_lastFailure;
};

}  // namespace ui
