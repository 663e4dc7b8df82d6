// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/timer.h"

#include "ui/error_road.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace ui {
namespace {

// The longest single wait the system timer takes.
constexpr std::int64_t kLongestWaitMs = std::numeric_limits<int>::max();

}  // namespace

TTimer::TTimer(QObject* parent) : QObject(parent) {
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, [this] { Elapsed(); });
}

void TTimer::SetClock(std::function<Clock::time_point()> now) {
  m_now = now ? std::move(now) : std::function<Clock::time_point()>(Clock::now);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  m_quietUntil = {};  // a mode stopped and started shows its failures at once
  Restart();
}

void TTimer::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == m_interval) return;
  m_interval = milliseconds;
  Restart();
}

void TTimer::Restart() {
  m_timer.stop();
  m_chained = false;
  if (!m_enabled || m_interval == 0) return;
  if (m_interval <= kLongestWaitMs) {
    // A repeating precise timer keeps its rhythm: each deadline follows the
    // one before it, not the end of the tick's work.
    m_timer.setSingleShot(false);
    m_timer.start(static_cast<int>(m_interval));
    return;
  }
  m_chained = true;
  m_timer.setSingleShot(true);
  m_deadline = Clock::now() + std::chrono::milliseconds(m_interval);
  ScheduleTowards(m_deadline);
}

void TTimer::ScheduleTowards(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  m_timer.start(static_cast<int>(std::clamp<std::int64_t>(left, 0, kLongestWaitMs)));
}

void TTimer::Elapsed() {
  if (m_chained) {
    if (Clock::now() < m_deadline) {
      ScheduleTowards(m_deadline);  // a link of the chain, not yet the tick
      return;
    }
    m_deadline += std::chrono::milliseconds(m_interval);
    ScheduleTowards(m_deadline);
  }
  if (ReportShowing()) return;
  Tick();
}

void TTimer::Tick() {
  if (!OnTimer) return;
  const std::optional<std::string> failure = ErrorOf(OnTimer);
  if (!failure || m_now() < m_quietUntil) return;
  const QPointer<TTimer> alive(this);
  ReportError(*failure);  // returns once the box is answered
  if (!alive) return;
  m_quietUntil = m_now() + kQuietAfterAnswer;
  if (m_enabled) Restart();  // a whole period from the answer
}

}  // namespace ui
