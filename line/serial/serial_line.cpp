// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/serial/serial_line.h"

#include "line/serial/line_hardware_probe.h"
#include "line/serial/pseudo_terminal.h"

// <asm/termios.h> brings the terminal ioctls and modem-line bits that go with
// termios2; <sys/ioctl.h> and <termios.h> would clash with it.
#include <algorithm>
#include <asm/termios.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

// What Close does to a line it changed before it lets the device go, and
// what is done to a line the process leaves open when it ends: unread and
// unsent bytes discarded, the configuration it had before Open back, and the
// terminal's exclusive mode cleared (it outlasts our close: a pseudo-terminal
// whose other end stays open would refuse every later opener). None of these
// waits for the device. Only system calls: a signal handler runs it too.
void PutBack(int fd, const termios2& before) {
  ioctl(fd, TCFLSH, TCIOFLUSH);
  ioctl(fd, TCSETS2, &before);
  ioctl(fd, TIOCNXCL);
}

// Lines to put back if the process ends without closing them: the toolkit
// ends it with exit() when the display goes away, and a fatal signal ends it
// where it stands (app/fatal_signals.cpp); the ports must not stay raw and
// exclusive after it. Taking a line adds it, letting it go takes it out. The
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

bool IsPseudoTerminal(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && PseudoTerminalIndex(status.st_rdev) >= 0;
}

// A line that says it has room yet takes nothing (its output held off) is
// looked at again after this long, rather than in a busy loop.
constexpr std::chrono::milliseconds kHeldOff{1};

// More write buffers than a driver that counts them has (cdc_acm: 16).
constexpr std::size_t kBuffersKept = 64;

}  // namespace

SerialLine::SerialLine() : SerialLine(Hooks{}) {}

SerialLine::SerialLine(Hooks hooks) : m_hooks(std::move(hooks)) {
  if (!m_hooks.write)
    m_hooks.write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
  QObject::connect(&m_readable, &QSocketNotifier::activated, &m_readable, [this] { Readable(); });
  QObject::connect(&m_writable, &QSocketNotifier::activated, &m_writable, [this] {
    if (Tell().room) Tell().room();
  });
}

SerialLine::~SerialLine() { Close(); }

// --- Open ---------------------------------------------------------------------

SerialLine::Opened SerialLine::Open(const std::string& device, const LineSettings& settings, bool dtr,
                                    bool rts) {
  Close();
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENXIO:
      case ENODEV:
      case EIO:  // a device node with no port behind it
        return Opened::NoSuchPort;
      default:
        return Opened::CantOpen;
    }
  }
  // The lock first: an opener that loses it to another lets the device go
  // at once, before that one looks for holders that did not lock.
  termios2 before{};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TCGETS2, &before) != 0) {  // no terminal
    ::close(fd);
    return Opened::CantOpen;
  }
  m_fd = fd;
  m_before = before;
  m_pseudoTerminal = IsPseudoTerminal(fd);
  const LineFacts facts = ReadLineFacts(fd);
  m_hardware = IdentifyLine(facts);
  m_transmitFifo = facts.uart ? static_cast<int>(facts.uart->transmitFifo) : 0;
  m_readable.setSocket(fd);
  m_writable.setSocket(fd);

  if (!Take(settings, dtr, rts)) {
    LetGo(false);
    return Opened::Refused;
  }
  const std::optional<DeviceKey> key = KeyOf(fd);
  if (!key) return Opened::Yes;  // no character device: nobody to look for
  m_checking = true;
  m_holderLook.Start(
      [look = m_hooks.heldByAnother, key = *key](const std::atomic<bool>& stop) { return look(key, stop); },
      [this](bool held) { Verdict(held); });
  m_openWaiting = true;
  const bool decided = m_holderLook.WaitFor(kVerdictWait);
  m_openWaiting = false;
  if (!decided) return Opened::Pending;
  return m_fd >= 0 ? Opened::Yes : Opened::CantOpen;
}

// The line for this program alone, with the settings in force: refused
// before anything changes when the hardware would run them otherwise.
bool SerialLine::Take(const LineSettings& settings, bool dtr, bool rts) {
  if (WhyNotExactly(m_hardware, settings) != Refusal::None || !LineTermios(m_before, settings)) return false;
  m_taken = true;
  RememberToPutBack(m_fd, m_before);
  ioctl(m_fd, TIOCEXCL);
  if (Configure(settings) != Configured::Yes) return false;
  SetDtr(dtr);
  SetRts(rts);
  return true;
}

// The look for another holder has ended. A device that went meanwhile
// cannot be had either.
void SerialLine::Verdict(bool held) {
  m_checking = false;
  const bool had = !held && !Ended();
  if (!had) LetGo(false);
  // Open gives the verdict it waited for; a later one is told.
  if (!m_openWaiting && Tell().opened) Tell().opened(had ? Opened::Yes : Opened::CantOpen);
}

// --- Settings -------------------------------------------------------------------

SerialLine::Configured SerialLine::Configure(const LineSettings& settings) {
  termios2 present{};
  if (m_fd < 0 || ioctl(m_fd, TCGETS2, &present) != 0) return Configured::Refused;
  const std::optional<termios2> wanted = LineTermios(present, settings);
  // What the driver would take but the hardware would run otherwise.
  if (!wanted || WhyNotExactly(m_hardware, settings) != Refusal::None) return Configured::Refused;
  // TCSETS2 takes effect at once and discards nothing; what the driver made
  // of it is read back.
  termios2 reported{};
  if (ioctl(m_fd, TCSETS2, &*wanted) != 0 || ioctl(m_fd, TCGETS2, &reported) != 0 ||
      !IsInForce(reported, *wanted, m_pseudoTerminal)) {
    ioctl(m_fd, TCSETS2, &present);
    return Configured::Refused;
  }
  return Configured::Yes;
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

// --- Receiving ------------------------------------------------------------------

std::size_t SerialLine::Waiting() const {
  int count = 0;
  return m_fd >= 0 && ioctl(m_fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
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

void SerialLine::Listen(bool on) { m_readable.setEnabled(on && m_fd >= 0 && !m_checking && !m_endTold); }

// The descriptor is readable: bytes wait, or the line has ended (a terminal
// reports its hang-up as readable, again and again).
void SerialLine::Readable() {
  if (Waiting() > 0) {
    if (Tell().arrived) Tell().arrived();
    return;
  }
  if (!Ended()) return;
  m_endTold = true;
  m_readable.setEnabled(false);
  m_writable.setEnabled(false);
  if (Tell().ended) Tell().ended();
}

// --- Sending --------------------------------------------------------------------

std::size_t SerialLine::Unsent() const {
  int count = 0;
  if (m_fd < 0 || ioctl(m_fd, TIOCOUTQ, &count) != 0 || count < 0) count = 0;
  if (const std::size_t unit = m_hardware.unsentUnit; unit > 0) {
    // The buffers in use are the newest this line filled.
    const std::size_t inUse = (static_cast<std::size_t>(count) + unit - 1) / unit;
    while (m_buffers.size() > inUse) m_buffers.pop_front();
    std::size_t bytes = 0;
    for (const std::size_t buffer : m_buffers) bytes += buffer;
    return bytes;
  }
  // A UART's own transmit FIFO is not in the driver's count, and the
  // hardware does not tell how full it is: while the transmitter is busy it
  // counts as full, so that the bytes not sent yet never exceed the room.
  unsigned int status = 0;
  if (m_transmitFifo > 0 && ioctl(m_fd, TIOCSERGETLSR, &status) == 0 && (status & TIOCSER_TEMT) == 0)
    count += m_transmitFifo;
  return static_cast<std::size_t>(count);
}

ssize_t SerialLine::Write(const char* data, std::size_t size) {
  if (m_fd < 0) return -1;
  for (;;) {
    const ssize_t n = m_hooks.write(m_fd, data, size);
    if (n > 0 && m_hardware.unsentUnit > 0) {
      // Each write fills buffers of its own, of the unit at most.
      for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
        const std::size_t buffer = std::min<std::size_t>(left, m_hardware.unsentUnit);
        m_buffers.push_back(buffer);
        left -= buffer;
      }
      while (m_buffers.size() > kBuffersKept) m_buffers.pop_front();
    }
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

void SerialLine::WatchRoom(bool on) { m_writable.setEnabled(on && m_fd >= 0 && !m_checking && !m_endTold); }

void SerialLine::AwaitRoom(std::chrono::milliseconds limit) {
  if (m_fd < 0) return;
  pollfd watched{m_fd, POLLOUT, 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(limit.count()));
  // Room at once says nothing of how much: look again a little later.
  if (ready > 0 && (watched.revents & POLLOUT) != 0) std::this_thread::sleep_for(std::min(limit, kHeldOff));
}

bool SerialLine::Ended() const {
  if (m_fd < 0) return false;
  pollfd watched{m_fd, POLLIN, 0};
  if (::poll(&watched, 1, 0) < 0) return false;
  return (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// --- Closing --------------------------------------------------------------------

void SerialLine::Close() {
  if (m_fd < 0) return;
  LetGo(true);
}

// Lets the device go: a line that was taken is put back first, its unread
// and unsent bytes discarded only when it was ours (`discard`); a line that
// another process turned out to hold keeps what it held.
void SerialLine::LetGo(bool discard) {
  m_holderLook.Drop();
  m_checking = false;
  m_readable.setEnabled(false);
  m_writable.setEnabled(false);
  m_readable.setSocket(-1);
  m_writable.setSocket(-1);
  const int fd = m_fd;
  m_fd = -1;
  if (m_taken) {
    if (discard) {
      PutBack(fd, m_before);
      // A driver that cannot empty its queue (transfers already handed to
      // the USB host) sends it when the device reads again, until the last
      // close has waited out its closing wait. A hang-up drops it now.
      int held = 0;
      if (ioctl(fd, TIOCOUTQ, &held) == 0 && held > 0) ioctl(fd, TIOCVHANGUP);
    } else {
      ioctl(fd, TCSETS2, &m_before);
      ioctl(fd, TIOCNXCL);
    }
    ForgetPutBack(fd);  // after putting back: a signal meanwhile puts it back too
  }
  m_taken = false;
  m_endTold = false;
  m_buffers.clear();
  ::flock(fd, LOCK_UN);
  // The last close of a terminal may wait for what the driver still sends
  // (its closing wait, 30 s by default): nobody waits for it here.
  std::thread([fd] { ::close(fd); }).detach();
}

void SerialLine::PutBackEveryLine() {
  for (LineToPutBack& line : g_linesToPutBack) {
    const int fd = line.fd.exchange(-1);
    if (fd >= 0) PutBack(fd, line.before);
  }
}
