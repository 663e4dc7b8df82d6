// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Builds the port-number tooltip's text on a thread of its own, so that the
// UI thread never waits on the ports folder or the system's device list
// (3000 links in the folder took the UI thread about 60 ms, and many more
// links or a slow file system take longer).
//
// The text is handed to the UI thread as a value, through a queued call to
// this object; the thread touches nothing else of the program.
class PortToolTipScan : public QObject {
 public:
  // Create on the UI thread: OnDone runs on the thread that owns this object.
  explicit PortToolTipScan(QObject* parent = nullptr);
  // Tells a scan under way to stop and lets its thread go without waiting
  // for it: a look-up in a folder on a hung file system may never return,
  // and the program must be able to end meanwhile. The thread keeps only
  // what it shares with this object alive, and its text is never delivered.
  ~PortToolTipScan() override;
  PortToolTipScan(const PortToolTipScan&) = delete;
  PortToolTipScan& operator=(const PortToolTipScan&) = delete;

  // Starts a scan of `linkFolder` unless one is under way, whose text will do.
  void Start(const QString& linkFolder);

  // Called with the text when a scan ends.
  std::function<void(const QString& text)> OnDone;

 private:
  struct Shared;
  void Finished(const QString& text);

  std::shared_ptr<Shared> m_shared;
  bool m_running = false;  // UI thread only
};
