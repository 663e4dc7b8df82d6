// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/error_box.h"

#include "app/main_window.h"
#include "app/when_destroyed.h"

#include <QMessageBox>

void ShowErrorBox(const QString& text) {
  // No parent: the box belongs to the application, and while it is open every
  // other window of the program is disabled.
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  // A box that another program destroys counts as answered: the user gets
  // the window back.
  const WhenDestroyed answered(box, [&box] { box.done(QMessageBox::Ok); });
  box.exec();
}
