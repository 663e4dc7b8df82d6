// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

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
  // Stops a scan under way and waits for its thread: it looks at the stop
  // flag between two entries of the folder, so the wait is one entry's
  // look-up, or at worst the system's device list, never the whole folder.
  ~PortToolTipScan() override;
  PortToolTipScan(const PortToolTipScan&) = delete;
  PortToolTipScan& operator=(const PortToolTipScan&) = delete;

  // Starts a scan of `linkFolder` unless one is under way, whose text will do.
  void Start(const QString& linkFolder);

  // Called with the text when a scan ends.
  std::function<void(const QString& text)> OnDone;

 private:
  void Finished(const QString& text);

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  bool m_running = false;  // UI thread only
};
