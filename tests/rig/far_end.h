// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QByteArray>

#include <map>
#include <string>

// The far end of one of the rig's lines: the device the window talks to, as
// a case plays it. The 16550s' and the FT232's far ends are held by
// run_rig.py on the host (HostEnd, through the control line); the CDC ACM
// device's far end is the guest's own /dev/ttyGS0 (GadgetEnd). The cases
// speak to either through this one interface.
class FarEnd {
 public:
  virtual ~FarEnd() = default;

  // What the device was told last: speed, data (5 to 8), parity (N, O, E,
  // M, S), stop (1, 1.5, 2), dtr and rts (0 or 1); where the reader has
  // them, more ("traced", "model", "changed": what changed since Mark).
  virtual std::map<std::string, std::string> Line() = 0;
  // A point from which Line's "changed" and "model" count.
  virtual void Mark() = 0;

  // Bytes from the device to the window.
  virtual void Send(const QByteArray& bytes) = 0;
  // Every byte the device received since the last Got.
  virtual QByteArray Got() = 0;

  // `count` bytes of StreamPattern(count, seed) at `rate` bytes a second, in
  // the background; StreamWait waits for its end, StreamStop ends it.
  virtual void Stream(int count, int rate, int seed) = 0;
  virtual bool StreamWait(int seconds) = 0;
  virtual void StreamStop() = 0;

  // The device stops reading: the line fills up to the window's driver.
  // Release reads again, and Got then gives what had waited.
  virtual void Hold() = 0;
  virtual void Release() = 0;
  // Bytes the line has delivered to the device so far, read or still
  // waiting at its end: what the window's driver has let go of.
  virtual long long Delivered() = 0;

  // The USB devices are pulled out and put back.
  virtual void Unplug() = 0;
  virtual void Replug() = 0;
};

// A far end held by run_rig.py on the host, by its name there ("uart",
// "slow", "ftdi").
class HostEnd : public FarEnd {
 public:
  explicit HostEnd(std::string name) : m_name(std::move(name)) {}

  std::map<std::string, std::string> Line() override;
  void Mark() override;
  void Send(const QByteArray& bytes) override;
  QByteArray Got() override;
  void Stream(int count, int rate, int seed) override;
  bool StreamWait(int seconds) override;
  void StreamStop() override;
  void Hold() override;
  void Release() override;
  long long Delivered() override;
  void Unplug() override;
  void Replug() override;

 private:
  std::string Ask(const std::string& verb, const std::string& rest = {});
  const std::string m_name;
};
