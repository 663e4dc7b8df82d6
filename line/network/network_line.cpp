// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/network/network_line.h"

#include "line/network/network_target.h"

#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/sockios.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// One read of the socket takes at most this much: a server that sends as
// fast as this reads cannot keep a call going.
constexpr std::size_t kPumpLimit = 64 * 1024;
// Bytes for the server that it does not take: past this the server reads
// nothing of what it asks to be answered, and the connection counts as gone.
constexpr std::size_t kMaxUnsent = 64 * 1024;
// What Close reads and drops at most while the server ends the session.
constexpr std::size_t kDrainLimit = 1024 * 1024;

// A connection the network drops without a word (a cable pulled, a host that
// stops) is found out within about 25 s: sent bytes unacknowledged for 20 s
// end it, and an idle one is probed after 10 s, three times 5 s apart.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepProbes = 3;
constexpr unsigned kUserTimeoutMs = 20000;

void SetOption(int fd, int level, int name, int value) {
  (void)::setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

struct NetworkLine::Address {
  sockaddr_storage address{};
  socklen_t size = 0;
  int family = AF_UNSPEC;
};

// What a look-up's thread shares with the line. The line lets it go without
// waiting (a resolver may take long to give up); `owner` goes null under the
// lock when the line no longer wants the answer, and the thread hands its
// answer over only while it sees an owner.
struct NetworkLine::Lookup {
  std::mutex lock;
  QObject* owner = nullptr;  // guarded by `lock`
  // Set once the addresses are in, which are then the UI thread's.
  std::atomic<bool> done{false};
  std::vector<Address> addresses;
};

// A wait under way: the loop it runs and what ends it.
struct NetworkLine::Wait {
  QEventLoop* loop;
  const std::function<bool()>& done;
};

NetworkLine::NetworkLine() : m_context(std::make_unique<QObject>()) {}

NetworkLine::~NetworkLine() { Close(); }

// --- Open ------------------------------------------------------------------------

PortLine::Opened NetworkLine::Open(const char* target) {
  Close();
  const std::optional<NetworkTarget> parsed = ParseNetworkTarget(target);
  if (!parsed) return Opened::NoSuchPort;
  const Clock::time_point deadline = Clock::now() + kOpenWait;

  const std::optional<std::vector<Address>> addresses = Resolve(parsed->host, parsed->port, deadline);
  if (!addresses) return Opened::Refused;
  bool connected = false;
  for (const Address& address : *addresses)
    if ((connected = Connect(address, deadline))) break;
  if (!connected || !Negotiate(deadline)) {
    Close();
    return Opened::Refused;
  }
  return Opened::Yes;
}

std::vector<NetworkLine::Address> NetworkLine::Addresses(const addrinfo* list) {
  std::vector<Address> found;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.size = entry->ai_addrlen;
    address.family = entry->ai_family;
    found.push_back(address);
  }
  return found;
}

// The addresses of the host; nothing when it has none or the resolver has
// not answered by the deadline. An address written as such needs no
// resolver; a name is resolved on a thread of its own, the window answering.
std::optional<std::vector<NetworkLine::Address>> NetworkLine::Resolve(const std::string& host,
                                                                      std::uint16_t port,
                                                                      Clock::time_point deadline) {
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
    std::vector<Address> found = Addresses(list);
    ::freeaddrinfo(list);
    return found;
  }

  auto lookup = std::make_shared<Lookup>();
  lookup->owner = m_context.get();
  m_lookup = lookup;
  std::thread([lookup, host, service, line = this] {
    addrinfo asked{};
    asked.ai_socktype = SOCK_STREAM;
    asked.ai_flags = AI_NUMERICSERV;
    addrinfo* answer = nullptr;
    std::vector<Address> found;
    if (::getaddrinfo(host.c_str(), service.c_str(), &asked, &answer) == 0) {
      found = Addresses(answer);
      ::freeaddrinfo(answer);
    }
    lookup->addresses = std::move(found);
    lookup->done.store(true, std::memory_order_release);
    const std::lock_guard<std::mutex> held(lookup->lock);
    // Queued to the line's own object: it runs on the UI thread, and not at
    // all once that object is gone.
    if (lookup->owner != nullptr)
      QMetaObject::invokeMethod(
          lookup->owner, [line] { line->Settle(); }, Qt::QueuedConnection);
  }).detach();

  const bool done = WaitUntil([&lookup] { return lookup->done.load(std::memory_order_acquire); }, deadline);
  {
    const std::lock_guard<std::mutex> held(lookup->lock);
    lookup->owner = nullptr;
  }
  m_lookup.reset();
  // A look-up not done by now goes on alone and keeps its answer.
  if (!done) return std::nullopt;
  return std::move(lookup->addresses);
}

// One address: true once connected, by the deadline.
bool NetworkLine::Connect(const Address& address, Clock::time_point deadline) {
  m_socket = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return false;
  bool connected =
      ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address.address), address.size) == 0;
  if (!connected && errno == EINPROGRESS) {
    bool settled = false;
    QSocketNotifier writable(m_socket, QSocketNotifier::Write);
    QObject::connect(&writable, &QSocketNotifier::activated, &writable, [this, &settled] {
      settled = true;
      Settle();
    });
    if (WaitUntil([&settled] { return settled; }, deadline)) {
      int error = 0;
      socklen_t size = sizeof error;
      connected = ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  if (!connected) {
    ::close(m_socket);
    m_socket = -1;
    return false;
  }
  // Small writes (a key, a setting) go out at once; a silent drop is found.
  SetOption(m_socket, IPPROTO_TCP, TCP_NODELAY, 1);
  SetOption(m_socket, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(m_socket, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
  SetOption(m_socket, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
  SetOption(m_socket, IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes);
  SetOption(m_socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMs));
  return true;
}

// The opening: binary both ways and the com port option, then a request of
// the speed, whose answer shows the server serves this session (a server
// whose port is taken agrees to the options, says so in text and hangs up).
// A server that takes no com port option still opens; its settings fail.
bool NetworkLine::Negotiate(Clock::time_point deadline) {
  m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wake < 0) return false;
  m_readable = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
  m_writable = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Write);
  QObject::connect(m_readable.get(), &QSocketNotifier::activated, m_readable.get(), [this] { Readable(); });
  QObject::connect(m_writable.get(), &QSocketNotifier::activated, m_writable.get(), [this] {
    Flush();
    Settle();
  });

  using Answer = Rfc2217Client::Answer;
  Send(m_protocol.Start());
  WaitUntil(
      [this] {
        return m_ended ||
               (m_protocol.BinaryFromServer() != Answer::Pending &&
                m_protocol.BinaryToServer() != Answer::Pending && m_protocol.ComPort() != Answer::Pending);
      },
      deadline);
  if (m_ended || m_protocol.BinaryFromServer() != Answer::Yes || m_protocol.BinaryToServer() != Answer::Yes ||
      m_protocol.ComPort() == Answer::Pending)
    return false;
  if (m_protocol.ComPort() == Answer::Yes) {
    Send(m_protocol.AskSpeed());
    if (!WaitUntil([this] { return m_ended || m_protocol.Answered(); }, deadline) || m_ended) return false;
  }
  Watch();  // bytes the device sent meanwhile are told now
  return true;
}

// --- Settings --------------------------------------------------------------------

bool NetworkLine::Configure(const LineSettings& settings) {
  if (m_socket < 0 || m_ended || m_protocol.ComPort() != Rfc2217Client::Answer::Yes) return false;
  const std::optional<Rfc2217Client::Request> request =
      m_protocol.Ask(settings, m_inForce ? &*m_inForce : nullptr);
  if (!request) return false;
  if (request->asked.any()) {
    Send(request->wire);
    const bool answered =
        WaitUntil([this] { return m_ended || m_protocol.Answered(); }, Clock::now() + kAnswerWait);
    if (m_ended) return false;
    if (!answered) m_protocol.ForgetOwed();
    if (!answered || !m_protocol.Agrees(settings, request->asked)) {
      // The server may have put something else in force: the previous
      // settings go back, without a wait (their answers are then owed).
      if (m_inForce)
        if (const std::optional<Rfc2217Client::Request> back = m_protocol.Ask(*m_inForce, &settings))
          Send(back->wire);
      return false;
    }
  }
  m_inForce = settings;
  return true;
}

void NetworkLine::SetDtr(bool raised) {
  if (m_socket >= 0 && !m_ended)
    Send(Rfc2217Client::Control(raised ? Rfc2217Client::kDtrOn : Rfc2217Client::kDtrOff));
}

void NetworkLine::SetRts(bool raised) {
  if (m_socket >= 0 && !m_ended)
    Send(Rfc2217Client::Control(raised ? Rfc2217Client::kRtsOn : Rfc2217Client::kRtsOff));
}

// --- Waiting with the window answering -------------------------------------------

// Runs the event loop until `done` or the deadline; true when done. The
// user's input waits meanwhile (the busy pointer is up), so no click can
// close or reopen the port under the wait, and the component is not woken.
// When the program is ending (its loops told to quit) the wait ends too.
bool NetworkLine::WaitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  if (done()) return true;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  QEventLoop loop;
  QTimer expiry;
  expiry.setSingleShot(true);
  QObject::connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
  expiry.start(left);
  Wait wait{&loop, done};
  Wait* const outer = m_wait;
  m_wait = &wait;
  Watch();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  m_wait = outer;
  Watch();
  return done();
}

// Something a wait may be waiting for has happened.
void NetworkLine::Settle() {
  if (m_wait != nullptr && m_wait->done()) m_wait->loop->quit();
}

// --- Bytes -----------------------------------------------------------------------

void NetworkLine::Readable() {
  Pump(kPumpLimit);
  Watch();
  Settle();
}

// Reads what the socket holds, up to `limit` bytes: data to `m_in`, the
// protocol's answers out at once.
void NetworkLine::Pump(std::size_t limit) {
  char buffer[16 * 1024];
  std::string reply;
  std::size_t taken = 0;
  while (!m_ended && taken < limit) {
    const ssize_t got = ::recv(m_socket, buffer, std::min(sizeof buffer, limit - taken), MSG_DONTWAIT);
    if (got > 0) {
      m_protocol.Receive(std::string_view(buffer, static_cast<std::size_t>(got)), m_in, reply);
      taken += static_cast<std::size_t>(got);
      // Less than asked for: the socket held no more (what comes after is
      // reported by the notifier), and a read to find it empty is saved.
      if (static_cast<std::size_t>(got) < sizeof buffer) break;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      End();  // the server closed, or the connection broke
    }
  }
  // A resume may have come: what waited goes now.
  if (!reply.empty() || !m_out.empty()) Send(reply);
}

void NetworkLine::Send(const std::string& wire) {
  m_out += wire;
  Flush();
}

void NetworkLine::Flush() {
  while (!m_ended && !m_out.empty() && !m_protocol.Suspended()) {
    const ssize_t sent = ::send(m_socket, m_out.data(), m_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      m_out.erase(0, static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      End();
    }
  }
  if (m_out.size() > kMaxUnsent) End();
  if (m_writable) m_writable->setEnabled(!m_ended && !m_out.empty() && !m_protocol.Suspended());
}

std::size_t NetworkLine::Unsent() const {
  int queued = 0;
  if (m_socket < 0 || ::ioctl(m_socket, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
  return m_out.size() + static_cast<std::size_t>(queued);
}

QByteArray NetworkLine::ReadWaiting() {
  if (m_socket < 0) return {};
  // What the socket holds now comes with what was read before, as a
  // terminal gives what its buffer holds.
  Pump(kPumpLimit);
  QByteArray bytes(m_in.data(), static_cast<qsizetype>(m_in.size()));
  m_in.clear();
  Watch();
  return bytes;
}

ssize_t NetworkLine::Write(const char* data, std::size_t size) {
  if (m_socket < 0 || m_ended) return -1;
  std::string wire;
  Rfc2217Client::Escape(std::string_view(data, size), wire);
  Send(wire);
  return m_ended ? -1 : static_cast<ssize_t>(size);
}

// The connection has ended: nothing more is read or sent, and the component
// is told (once no wait is under way).
void NetworkLine::End() {
  m_ended = true;
  Watch();
  Settle();
}

// Puts the watchers in their places. The socket is read while nothing waits
// unread, and during a wait (whose answers may come behind data). The
// component's wake-up is up while data waits or the connection has ended,
// but not during a wait.
void NetworkLine::Watch() {
  if (m_readable) m_readable->setEnabled(!m_ended && (m_wait != nullptr || m_in.empty()));
  if (m_writable && m_ended) m_writable->setEnabled(false);
  if (m_wake < 0) return;
  const bool wake = m_wait == nullptr && (!m_in.empty() || m_ended);
  if (wake == m_woken) return;
  std::uint64_t count = 1;
  const ssize_t done = wake ? ::write(m_wake, &count, sizeof count) : ::read(m_wake, &count, sizeof count);
  if (done == static_cast<ssize_t>(sizeof count)) m_woken = wake;
}

// --- Closing ---------------------------------------------------------------------

// The orderly end of TCP: the client says it has finished, and the server,
// which serves one client at a time, answers by closing its side once it has
// let the session go, so that an Open right after this Close finds the port
// free. What the server still sends meanwhile is read and dropped (unread,
// it would make the system reset the connection). A server that does not
// answer within kCloseWait is not waited for.
void NetworkLine::EndCleanly() {
  ::shutdown(m_socket, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + kCloseWait;
  char buffer[16 * 1024];
  std::size_t drained = 0;
  while (drained < kDrainLimit) {
    const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      drained += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd watched{m_socket, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) == 0) return;
  }
}

void NetworkLine::Close() {
  if (m_lookup) {
    const std::lock_guard<std::mutex> held(m_lookup->lock);
    m_lookup->owner = nullptr;
  }
  m_lookup.reset();
  if (m_wait != nullptr) m_wait->loop->quit();
  m_readable.reset();
  m_writable.reset();
  if (m_socket >= 0) {
    if (!m_ended) EndCleanly();
    ::close(m_socket);
    m_socket = -1;
  }
  if (m_wake >= 0) ::close(m_wake);
  m_wake = -1;
  m_woken = false;
  m_ended = false;
  m_protocol = Rfc2217Client();
  m_in.clear();
  m_out.clear();
  m_inForce.reset();
}
