// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/support/pty_link.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Opens a pseudo-terminal, plays the device on its master side and gives devices COM numbers
// through symbolic links in a temporary configuration folder. Send blocks while the line is full,
// whereas Take returns at once with what is there. PortLinks changes the environment of the whole
// process from its constructor to its destructor.
Pty::Pty() {
  char name[256] = {};
  if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  m_slavePath = QString::fromLocal8Bit(name);
  // Raw mode on the pair keeps the terminal layer from echoing bytes or translating line ends.
  termios raw{};
  ::tcgetattr(m_master, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(m_master, TCSANOW, &raw);
  ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
  // Output still held by StopOutput is restarted, so the line is not left stopped for a program
  // that has it open.
  if (m_slave >= 0) {
    ::tcflow(m_slave, TCOON);
    ::close(m_slave);
  }
  if (m_master >= 0) ::close(m_master);
}

void Pty::Send(const QByteArray& bytes) { Send(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

void Pty::Send(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(m_master, data + done, size - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      // No time limit: the reader must run on another thread when more is sent than the line can
      // hold.
      pollfd room{m_master, POLLOUT, 0};
      ::poll(&room, 1, -1);  // the program reads, and the line has room again
    } else if (written < 0 && errno != EINTR) {
      throw std::runtime_error("device write failed");
    }
  }
}

QByteArray Pty::Take() {
  QByteArray taken;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(m_master, chunk, sizeof chunk);
    // Ends on EAGAIN, when nothing more is waiting. The slave descriptor kept here spares the
    // master a hangup error when the program closes its own.
    if (got <= 0) break;
    taken.append(chunk, got);
  }
  return taken;
}

QByteArray Pty::TakeAtLeast(qsizetype count, std::chrono::milliseconds deadline) {
  // At the deadline the result may be shorter than `count`, so the caller has to check its size;
  // it may also be longer.
  QByteArray taken = Take();
  (void)QTest::qWaitFor(
      [&] {
        taken += Take();
        return taken.size() >= count;
      },
      static_cast<int>(deadline.count()));
  return taken;
}

int Pty::Pending() const {
  int count = 0;
  ::ioctl(m_master, FIONREAD, &count);
  return count;
}

void Pty::StopOutput() { ::tcflow(m_slave, TCOOFF); }
void Pty::ResumeOutput() { ::tcflow(m_slave, TCOON); }

void Pty::Vanish() {
  ::close(m_master);
  // Keeps the destructor from closing the same number again, which may belong to another
  // descriptor by then.
  m_master = -1;
}

PortLinks::PortLinks() {
  // Kept apart from the value, since qgetenv alone does not tell an unset variable from an empty
  // one clearly.
  m_hadPrevious = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  m_previous = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
  QDir().mkpath(Folder());
}

PortLinks::~PortLinks() {
  if (m_hadPrevious)
    qputenv("XDG_CONFIG_HOME", m_previous);
  else
    qunsetenv("XDG_CONFIG_HOME");
}

QString PortLinks::Folder() const { return m_home.path() + QStringLiteral("/quillon/ports"); }

void PortLinks::Link(std::uint16_t number, const QString& device) {
  // QFile::link does not replace an existing entry, so an earlier link of this number has to go
  // first.
  Unlink(number);
  QFile::link(device, Folder() + QStringLiteral("/COM") + QString::number(number));
}

void PortLinks::Unlink(std::uint16_t number) {
  QFile::remove(Folder() + QStringLiteral("/COM") + QString::number(number));
}
