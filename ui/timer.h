// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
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
// Within one run (from enabling the timer until it is disabled) each failure
// text is shown once: a later tick that fails with a text already shown is
// not reported, even after ticks that succeeded in between. Only disabling
// and enabling the timer (a mode stopped and started) shows it anew. A send
// at a short period that fails now and then (a device that drains slower than
// the mode sends), or that fails in turn with two texts, would otherwise
// bring a box back within a period of every OK, and the window, disabled
// while a box is open, could never be reached to stop it.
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
  // The failure texts shown in this run.
  std::set<std::string> m_shown;
};

}  // namespace ui
