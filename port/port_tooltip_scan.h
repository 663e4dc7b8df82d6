// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "common/detached_work.h"

#include <QObject>
#include <QString>

#include <functional>

// Builds the port-number tooltip's text on a thread of its own, so that the
// UI thread never waits on the ports folder or the system's device list
// (3000 links in the folder took the UI thread about 60 ms, and many more
// links or a slow file system take longer). A look-up in a folder on a hung
// file system may never return: the program does not wait for it to end.
class PortToolTipScan : public QObject {
 public:
  // Create on the UI thread: OnDone runs on the thread that owns this object.
  explicit PortToolTipScan(QObject* parent = nullptr) : QObject(parent) {}

  // Starts a scan of `linkFolder` unless one is under way, whose text will do.
  void Start(const QString& linkFolder);

  // Called with the text when a scan ends.
  std::function<void(const QString& text)> OnDone;

 private:
  DetachedWork<QString> m_scan{this};
};
