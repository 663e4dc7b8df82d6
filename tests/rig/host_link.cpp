// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/rig/host_link.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// The device of the virtio-serial port named "rig".
QString ControlPort() {
  const QDir ports(QStringLiteral("/sys/class/virtio-ports"));
  for (const QString& port : ports.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile name(ports.filePath(port) + QStringLiteral("/name"));
    // The name read from sysfs ends in a newline, which trimmed() drops before the comparison.
    if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "rig")
      return QStringLiteral("/dev/") + port;
  }
  // An empty path leaves m_fd at -1, which Available reports and Ask turns into an exception.
  return {};
}

}  // namespace

HostLink::HostLink() {
  const QString port = ControlPort();
  if (!port.isEmpty()) m_fd = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

HostLink& HostLink::Get() {
  static HostLink link;
  return link;
}

// Requests and answers are matched by order alone and no lock is taken, so one exchange must end
// before another thread starts the next.
std::string HostLink::Ask(const std::string& request) {
  if (m_fd < 0) throw std::runtime_error("no control line to the host: the rig's tests run in its guest");
  const std::string line = request + "\n";
  // A write may take only part of the line; the loop goes on from there and retries after a
  // signal.
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
    if (n < 0 && errno != EINTR) throw std::runtime_error("the control line failed");
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  for (;;) {
    const std::size_t end = m_pending.find('\n');
    if (end != std::string::npos) {
      std::string answer = m_pending.substr(0, end);
      // Bytes after the newline stay in m_pending for the next call. The answer is removed before
      // it is checked, so a refusal is not read again.
      m_pending.erase(0, end + 1);
      if (answer.rfind("ok", 0) != 0) throw std::runtime_error(request + ": " + answer);
      // "ok 42" gives "42"; a bare "ok" gives an empty string.
      return answer.size() > 3 ? answer.substr(3) : std::string();
    }
    pollfd watched{m_fd, POLLIN, 0};
    // The 120 s start anew with each chunk read.
    if (::poll(&watched, 1, 120000) <= 0) throw std::runtime_error(request + ": the host did not answer");
    char buffer[65536];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n > 0) m_pending.append(buffer, static_cast<std::size_t>(n));
  }
}

std::map<std::string, std::string> HostLink::Line(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream words(Ask("line " + line));
  std::string word;
  while (words >> word) {
    const std::size_t equals = word.find('=');
    // Splits at the first '=', so "speed=9600" gives speed and 9600; a repeated key keeps its last
    // value.
    if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

void HostLink::Send(const std::string& line, const QByteArray& bytes) {
  // Hex keeps newlines and spaces in the data from breaking the request: bytes 0A 41 travel as
  // "0a41".
  Ask("send " + line + " " + bytes.toHex().toStdString());
}

QByteArray HostLink::Got(const std::string& line) {
  return QByteArray::fromHex(QByteArray::fromStdString(Ask("got " + line)));
}

QByteArray StreamPattern(int count, int seed) {
  QByteArray bytes(count, '\0');
  // The state stays within 31 bits, and unsigned wraparound keeps the product well defined. Seed 1
  // steps to 0x41C67EA6, whose bits 16 to 23 give the first byte, 0xC6.
  std::uint32_t x = static_cast<std::uint32_t>(seed) & 0x7FFFFFFF;
  for (int i = 0; i < count; ++i) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFF;
    bytes[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  return bytes;
}
