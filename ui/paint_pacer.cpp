// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/paint_pacer.h"

namespace ui {

PaintPacer::PaintPacer(std::vector<QWidget*> widgets, QObject* parent)
    : QObject(parent), m_widgets(std::move(widgets)) {
  m_release.setSingleShot(true);
  connect(&m_release, &QTimer::timeout, this, [this] { HeldLongEnough(); });
}

void PaintPacer::BeforeChange() {
  m_lastMayWait = false;
  const bool due = !m_lastDrawn.isValid() || m_lastDrawn.elapsed() >= kGap.count();
  if (due) {
    if (m_holding) Release();
    m_lastDrawn.start();
    return;
  }
  if (!m_holding) Hold();
  // Later than the next change of a steady stream usually comes, so that the
  // stream, not this timer, lets the drawing through.
  m_release.start(std::chrono::milliseconds(kLatest.count() - m_lastDrawn.elapsed()));
}

void PaintPacer::BeforeChangeThatMayWait() {
  m_lastMayWait = true;
  m_mayWaitSince.start();
  if (!m_holding) Hold();
  // Nothing is drawn before kMayWait from now: the timer need not wake
  // before then only to wait on.
  if (!m_release.isActive() || m_release.remainingTime() < kMayWait.count()) m_release.start(kMayWait);
}

// What is held back is drawn now, unless the latest change may wait: then
// only once nothing has followed it for kMayWait, or for kLatest while
// another change is on its way.
void PaintPacer::HeldLongEnough() {
  if (m_lastMayWait) {
    const qint64 waited = m_mayWaitSince.elapsed();
    const bool coming = MoreComing && MoreComing();
    const qint64 limit = coming ? kLatest.count() : kMayWait.count();
    if (waited < limit) {
      m_release.start(std::chrono::milliseconds(limit - waited));
      return;
    }
  }
  Release();
}

void PaintPacer::Hold() {
  m_holding = true;
  for (QWidget* widget : m_widgets) widget->setUpdatesEnabled(false);
}

void PaintPacer::Release() {
  m_release.stop();
  m_holding = false;
  for (QWidget* widget : m_widgets) widget->setUpdatesEnabled(true);  // draws each whole
  m_lastDrawn.start();
}

}  // namespace ui
