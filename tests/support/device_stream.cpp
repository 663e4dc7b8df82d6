// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/support/device_stream.h"

#include "tests/support/pty_link.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>

// Builds a numbered byte stream, feeds it to a pseudo-terminal from a thread and places shown
// chunks back in it; the remaining functions read the process's CPU time, memory and descriptors.
// DeviceWriter's thread starts in the constructor and shares its flags with Pause, Resume and Stop
// under one lock, which it also holds during a write. CountingStream(20) makes records 0 to 2, 27
// bytes, and cuts them to 20.
QByteArray CountingStream(qsizetype size) {
  QByteArray stream;
  stream.reserve(size + 9);
  for (quint32 record = 0; stream.size() < size; ++record)
    stream += QByteArray::number(record, 16).toUpper().rightJustified(8, '0') + '\n';
  stream.truncate(size);
  return stream;
}

DeviceWriter::DeviceWriter(Pty& device, const QByteArray& stream, qsizetype step,
                           std::chrono::microseconds pause)
    : m_device(device), m_stream(stream), m_step(step), m_pause(pause), m_thread([this] { Run(); }) {}

DeviceWriter::~DeviceWriter() { Stop(); }

void DeviceWriter::Run() {
  auto next = std::chrono::steady_clock::now();
  qsizetype at = 0;
  while (at < m_stream.size()) {
    std::unique_lock lock(m_lock);
    if (m_paused) {
      // Stop is part of the condition: without it a paused thread would sleep on and the join in
      // Stop would hang.
      m_changed.wait(lock, [this] { return !m_paused || m_stop; });
      next = std::chrono::steady_clock::now();  // no catching up on the pause
    }
    if (m_stop) break;
    const qsizetype size = std::min(m_step, m_stream.size() - at);
    m_device.Send(m_stream.mid(at, size));
    at += size;
    m_written = at;
    lock.unlock();
    // Counted from the previous deadline, not from the end of the write: with a pause of 1000 us
    // and a write of 300, the sleep is about 700.
    next += m_pause;
    std::this_thread::sleep_until(next);
  }
  m_finished = true;
}

void DeviceWriter::Pause() {
  std::lock_guard lock(m_lock);
  m_paused = true;
}

void DeviceWriter::Resume() {
  {
    std::lock_guard lock(m_lock);
    m_paused = false;
  }
  m_changed.notify_all();
}

void DeviceWriter::Stop() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void StreamCheck::Shown(const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  ++m_chunks;
  // Searching from the last end allows gaps but no step back: with m_end 9, a nine-byte chunk
  // found at 18 adds one gap and 9 skipped bytes, and m_end becomes 27.
  const qsizetype at = m_stream.indexOf(chunk, m_end);
  if (at < 0) {
    ++m_misplaced;
    return;
  }
  if (at != m_end) {
    ++m_gaps;
    m_skipped += at - m_end;
  }
  m_end = at + chunk.size();
  m_shown += chunk.size();
}

std::chrono::milliseconds ProcessCpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return std::chrono::milliseconds(static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000);
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long ResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

QStringList OpenDescriptors() {
  QStringList targets;
  const QDir folder(QStringLiteral("/proc/self/fd"));
  // System is needed because links to pipes and sockets name no existing file, and Qt lists them
  // as broken links.
  for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
    const QString target = QFile::symLinkTarget(folder.filePath(entry));
    if (!target.isEmpty()) targets << target;
  }
  return targets;
}
