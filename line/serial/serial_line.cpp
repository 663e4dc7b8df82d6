// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/serial/serial_line.h"

#include "line/serial/line_hardware_probe.h"
#include "line/serial/pseudo_terminal.h"

// <asm/termios.h> brings the terminal ioctls and modem-line bits that go with
// termios2; <sys/ioctl.h> and <termios.h> would clash with it.
#include <asm/termios.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

// What Close does to the line before it lets the device go, and what is
// done to a line the process leaves open when it ends: unread and unsent
// bytes discarded, the configuration it had before Open back, and the
// terminal's exclusive mode cleared (it outlasts our close: a pseudo-terminal
// whose other end stays open would refuse every later opener). Only system
// calls: a signal handler runs it too.
void PutBack(int fd, const termios2& before) {
  ioctl(fd, TCFLSH, TCIOFLUSH);
  ioctl(fd, TCSETS2, &before);
  ioctl(fd, TIOCNXCL);
}

// Lines to put back if the process ends without closing them: the toolkit
// ends it with exit() when the display goes away, and a fatal signal ends it
// where it stands (app/fatal_signals.cpp); the ports must not stay raw and
// exclusive after it. HoldExclusively adds a line, Close takes it out. The
// table is fixed and its slots atomic, so PutBackEveryLine needs no lock,
// whichever thread runs it and whatever it interrupted.
struct LineToPutBack {
  std::atomic<int> fd{-1};
  termios2 before{};
};
LineToPutBack g_linesToPutBack[16];

// atexit handlers run newest first. This one is registered the first time
// a line is taken, after the toolkit has registered its own clean-up at
// start-up, so it runs before that: the lines are back even when the
// toolkit's clean-up fails (the display gone) or never returns.
void RememberToPutBack(int fd, const termios2& before) {
  // Should registering fail, a fatal signal still finds the line here.
  [[maybe_unused]] static const bool registered = std::atexit(SerialLine::PutBackEveryLine) == 0;
  for (LineToPutBack& line : g_linesToPutBack) {
    if (line.fd.load() >= 0) continue;
    line.before = before;
    line.fd.store(fd);
    return;
  }
}

void ForgetPutBack(int fd) {
  for (LineToPutBack& line : g_linesToPutBack) {
    int expected = fd;
    if (line.fd.compare_exchange_strong(expected, -1)) return;
  }
}

ssize_t WriteToSystem(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

bool IsPseudoTerminal(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && PseudoTerminalIndex(status.st_rdev) >= 0;
}

}  // namespace

ssize_t (*SerialLine::SystemWrite)(int, const void*, std::size_t) = WriteToSystem;

SerialLine::Opened SerialLine::Open(const char* path) {
  Close();
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENXIO:
      case ENODEV:
      case EIO:  // a device node with no port behind it
        return Opened::NoSuchPort;
      default:
        return Opened::Refused;
    }
  }
  // The lock first: an opener that loses it to another lets the device go
  // at once, before that one looks for holders that did not lock.
  termios2 before{};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TCGETS2, &before) != 0) {  // no terminal
    ::close(fd);
    return Opened::Refused;
  }
  m_fd = fd;
  m_before = before;
  m_pseudoTerminal = IsPseudoTerminal(fd);
  const LineFacts facts = ReadLineFacts(fd);
  m_hardware = IdentifyLine(facts);
  m_transmitFifo = facts.uart ? static_cast<int>(facts.uart->transmitFifo) : 0;
  return Opened::Yes;
}

void SerialLine::HoldExclusively() {
  if (m_fd < 0 || m_taken) return;
  m_taken = true;
  RememberToPutBack(m_fd, m_before);
  ioctl(m_fd, TIOCEXCL);
}

bool SerialLine::Configure(const LineSettings& settings) {
  termios2 present{};
  if (m_fd < 0 || ioctl(m_fd, TCGETS2, &present) != 0) return false;
  const std::optional<termios2> wanted = LineTermios(present, settings);
  // What the driver would take but the hardware would run otherwise.
  if (!wanted || WhyNotExactly(m_hardware, settings) != Refusal::None) return false;
  // TCSETS2 takes effect at once and discards nothing; what the driver made
  // of it is read back.
  termios2 reported{};
  if (ioctl(m_fd, TCSETS2, &*wanted) != 0 || ioctl(m_fd, TCGETS2, &reported) != 0 ||
      !IsInForce(reported, *wanted, m_pseudoTerminal)) {
    ioctl(m_fd, TCSETS2, &present);
    return false;
  }
  return true;
}

// A line without modem lines (a pseudo-terminal) refuses these; it still
// carries data.
void SerialLine::SetDtr(bool raised) {
  const int bit = TIOCM_DTR;
  if (m_fd >= 0) ioctl(m_fd, raised ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialLine::SetRts(bool raised) {
  const int bit = TIOCM_RTS;
  if (m_fd >= 0) ioctl(m_fd, raised ? TIOCMBIS : TIOCMBIC, &bit);
}

std::size_t SerialLine::Waiting() const {
  int count = 0;
  return m_fd >= 0 && ioctl(m_fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::size_t SerialLine::Unsent() const {
  int count = 0;
  if (m_fd < 0 || ioctl(m_fd, TIOCOUTQ, &count) != 0 || count < 0) count = 0;
  // A UART's own transmit FIFO is not in the driver's count, and the
  // hardware does not tell how full it is: while the transmitter is busy it
  // counts as full, so that the bytes not sent yet never exceed the room.
  unsigned int status = 0;
  if (m_transmitFifo > 0 && ioctl(m_fd, TIOCSERGETLSR, &status) == 0 && (status & TIOCSER_TEMT) == 0)
    count += m_transmitFifo;
  return static_cast<std::size_t>(count);
}

QByteArray SerialLine::ReadWaiting() {
  QByteArray bytes;
  const std::size_t waiting = Waiting();
  if (waiting == 0) return bytes;
  // Only what waits now: a device that writes as fast as this reads cannot
  // keep the call going.
  bytes.resize(static_cast<qsizetype>(waiting));
  std::size_t got = 0;
  while (got < waiting) {
    const ssize_t n = ::read(m_fd, bytes.data() + got, waiting - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // nothing more now, or the line's end
    }
  }
  bytes.resize(static_cast<qsizetype>(got));
  return bytes;
}

ssize_t SerialLine::Write(const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = SystemWrite(m_fd, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

bool SerialLine::HungUp() const {
  if (m_fd < 0) return false;
  pollfd watched{m_fd, POLLIN, 0};
  if (::poll(&watched, 1, 0) < 0) return false;
  return (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SerialLine::Close() {
  if (m_fd < 0) return;
  if (m_taken) {
    PutBack(m_fd, m_before);
    ForgetPutBack(m_fd);  // after putting back: a signal meanwhile puts it back too
  }
  ::close(m_fd);  // lets the lock go
  m_fd = -1;
  m_taken = false;
}

void SerialLine::PutBackEveryLine() {
  for (LineToPutBack& line : g_linesToPutBack) {
    const int fd = line.fd.exchange(-1);
    if (fd >= 0) PutBack(fd, line.before);
  }
}
