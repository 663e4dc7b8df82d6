// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/cursor_blink.h"

#include <QApplication>

namespace ui {

CursorBlinkLimit::CursorBlinkLimit(std::chrono::milliseconds blinking, QObject* parent)
    : QObject(parent), m_flashTime(QApplication::cursorFlashTime()) {
  m_quiet.setSingleShot(true);
  m_quiet.setInterval(blinking);
  connect(&m_quiet, &QTimer::timeout, this, [this] { SetBlinking(false); });
  qApp->installEventFilter(this);
  m_quiet.start();
}

CursorBlinkLimit::~CursorBlinkLimit() {
  qApp->removeEventFilter(this);
  if (!m_blinking) QApplication::setCursorFlashTime(m_flashTime);
}

bool CursorBlinkLimit::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      // Before the event reaches its widget, so that a field it puts the
      // cursor in blinks.
      if (!m_blinking) SetBlinking(true);
      m_quiet.start();
      break;
    default:
      break;
  }
  return false;
}

void CursorBlinkLimit::SetBlinking(bool blinking) {
  m_blinking = blinking;
  // The fields follow the flash time as it changes: 0 stops their blinking
  // with the cursor shown.
  QApplication::setCursorFlashTime(blinking ? m_flashTime : 0);
}

}  // namespace ui
