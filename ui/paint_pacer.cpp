// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/paint_pacer.h"

namespace ui {

PaintPacer::PaintPacer(std::vector<QWidget*> widgets, QObject* parent)
    : QObject(parent), m_widgets(std::move(widgets)) {
  m_release.setSingleShot(true);
  connect(&m_release, &QTimer::timeout, this, [this] { Release(); });
}

void PaintPacer::BeforeChange() {
  const bool due = !m_lastDrawn.isValid() || m_lastDrawn.elapsed() >= kGap.count();
  if (due) {
    if (m_holding) Release();
    m_lastDrawn.start();
    return;
  }
  if (m_holding) return;
  Hold();
  // Later than the next change of a steady stream usually comes, so that the
  // stream, not this timer, lets the drawing through.
  m_release.start(std::chrono::milliseconds(kLatest.count() - m_lastDrawn.elapsed()));
}

void PaintPacer::BeforeChangeThatMayWait() {
  if (m_holding) return;
  Hold();
  m_release.start(kMayWait);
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
