// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class Pty;

// A device's output whose every byte says where it stands: records of eight
// upper-case hex digits and a line feed, counting up from 0. Any piece of
// nine bytes or more can be placed in the stream, so a shown chunk can be
// checked for position, not only for content.
QByteArray CountingStream(qsizetype size);

// Streams a prepared byte string into the device side of a pseudo-terminal
// from its own thread: `step` bytes every `pause`, until the string ends or
// Stop. Pause and Resume hold the device still around moments that need a
// quiet line (a close whose bytes must all have been read).
class DeviceWriter {
 public:
  DeviceWriter(Pty& device, const QByteArray& stream, qsizetype step, std::chrono::microseconds pause);
  ~DeviceWriter();  // stops
  DeviceWriter(const DeviceWriter&) = delete;
  DeviceWriter& operator=(const DeviceWriter&) = delete;

  // Returns once no write is under way; nothing is written until Resume.
  void Pause();
  void Resume();
  // Ends the thread; returns once it has ended, so the device may then go.
  void Stop();

  // Bytes written so far: the stream's first Written() bytes.
  qsizetype Written() const { return m_written.load(); }
  bool Finished() const { return m_finished.load(); }

 private:
  void Run();

  Pty& m_device;
  const QByteArray m_stream;
  const qsizetype m_step;
  const std::chrono::microseconds m_pause;
  std::mutex m_lock;  // held for each write, so Pause waits for the one under way
  std::condition_variable m_changed;
  bool m_paused = false;
  bool m_stop = false;
  std::atomic<qsizetype> m_written{0};
  std::atomic<bool> m_finished{false};
  std::thread m_thread;
};

// Places the chunks the views show in the stream the device wrote. Each chunk
// must be a piece of the stream at or after the end of the one before it:
// bytes may be missing between chunks (discarded at a close), never inside
// one, never reordered.
class StreamCheck {
 public:
  explicit StreamCheck(const QByteArray& stream) : m_stream(stream) {}

  // Takes one shown chunk (the bytes of its hex line).
  void Shown(const QByteArray& chunk);

  qsizetype End() const { return m_end; }               // stream position after the last chunk
  qsizetype ShownBytes() const { return m_shown; }      // bytes in the chunks placed
  qsizetype SkippedBytes() const { return m_skipped; }  // stream bytes between chunks
  int Chunks() const { return m_chunks; }
  int Misplaced() const { return m_misplaced; }  // chunks not found after the end
  int Gaps() const { return m_gaps; }            // chunks that did not start at the end

 private:
  const QByteArray& m_stream;
  qsizetype m_end = 0;
  qsizetype m_shown = 0;
  qsizetype m_skipped = 0;
  int m_chunks = 0;
  int m_misplaced = 0;
  int m_gaps = 0;
};

// What the process uses, read from the system.
std::chrono::milliseconds ProcessCpuTime();  // user and system time so far
long ResidentKb();                           // VmRSS
// What each entry of /proc/self/fd refers to (a path, pipe:[n], anon_inode:[eventfd]...).
QStringList OpenDescriptors();
