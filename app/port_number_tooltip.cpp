// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/port_number_tooltip.h"

#include "port/device_names.h"
#include "port/port_tooltip_scan.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

namespace {

class PortNumberToolTip : public QObject {
 public:
  explicit PortNumberToolTip(QLineEdit* edit) : QObject(edit), m_edit(edit) {
    m_scan.OnDone = [this](const QString& text) { Show(text); };
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_edit) return false;
    switch (event->type()) {
      case QEvent::ToolTip:
        m_wanted = true;
        m_at = static_cast<QHelpEvent*>(event)->globalPos();
        m_scan.Start(PortLinkFolder());
        return true;  // shown once the list is ready
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Hide:
        m_wanted = false;  // the user has moved on
        return false;
      default:
        return false;
    }
  }

 private:
  void Show(const QString& text) {
    if (!m_wanted) return;
    m_wanted = false;
    QToolTip::showText(m_at, text, m_edit);
  }

  QLineEdit* m_edit;
  PortToolTipScan m_scan;
  bool m_wanted = false;  // a tooltip was asked for and not yet shown
  QPoint m_at;
};

}  // namespace

void InstallPortNumberToolTip(QLineEdit* edit) { edit->installEventFilter(new PortNumberToolTip(edit)); }
