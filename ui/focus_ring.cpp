// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/focus_ring.h"

#include "ui/readable_colours.h"

#include <QApplication>
#include <QPainter>
#include <QRegion>

namespace ui {

namespace {

// The control the user sees for a focus: a list's edit field holds the
// focus for its list.
QWidget* ControlOf(QWidget* focus) {
  while (focus->parentWidget() && focus->parentWidget()->focusProxy() == focus) focus = focus->parentWidget();
  return focus;
}

}  // namespace

FocusRing::FocusRing(QWidget* window) : QWidget(window), m_window(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
}

void FocusRing::Follow(QWidget* focus) {
  QWidget* control = focus ? ControlOf(focus) : nullptr;
  if (control == nullptr || control == m_window || !m_window->isAncestorOf(control) ||
      control->parentWidget() == nullptr) {
    m_target = nullptr;
    hide();
    return;
  }
  m_target = control;
  setParent(control->parentWidget());
  const QRect outer = control->geometry().adjusted(-kWidth, -kWidth, kWidth, kWidth);
  setGeometry(outer);
  // Only the ring is this widget's; the control inside stays its own.
  setMask(QRegion(rect()) - QRegion(rect().adjusted(kWidth, kWidth, -kWidth, -kWidth)));
  raise();
  show();
  update();
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor colour = FocusOutlineColour(palette());
  painter.fillRect(rect(), colour);  // the mask keeps it to the ring
}

}  // namespace ui
