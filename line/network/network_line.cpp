// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/network/network_line.h"

#include "line/line_hardware.h"
#include "line/network/network_target.h"

#include <cstring>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace {

using Answer = Rfc2217Client::Answer;

// One read of the socket takes at most this much.
constexpr qint64 kReadPiece = 64 * 1024;
// What the socket itself holds for us when we stop reading it: the server
// is then held back by TCP.
constexpr qint64 kSocketBuffer = 64 * 1024;
// Bytes for the server that it does not take: past this the server reads
// nothing of what it asks to be answered, and the connection counts as gone.
constexpr std::size_t kMaxUnsent = 64 * 1024;
// What Close reads and drops at most while the server ends the session.
constexpr qint64 kDrainLimit = 1024 * 1024;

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

// The addresses of a host name, by the system's resolver. Runs on a thread
// that may outlive the program's objects (a resolver may take long to give
// up, and Qt's own look-ups hold the program's end until it does): it uses
// the C library alone, and its value becomes addresses once handed over.
std::vector<sockaddr_storage> Resolve(const std::string& host) {
  std::vector<sockaddr_storage> resolved;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return resolved;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
    resolved.push_back(address);
  }
  ::freeaddrinfo(list);
  return resolved;
}

// Every setting has a form on the wire, and the frame is one that a UART
// behind the server may run (line_hardware.h).
bool Carried(const LineSettings& settings) {
  if (WhyNotExactly(LineHardware{}, settings) != Refusal::None) return false;
  for (std::size_t i = 0; i < Rfc2217Client::kSettings; ++i)
    if (!Rfc2217Client::WireValue(settings, static_cast<Rfc2217Client::Setting>(i))) return false;
  return true;
}

}  // namespace

NetworkLine::NetworkLine() {
  m_socket.setReadBufferSize(kSocketBuffer);
  m_deadline.setSingleShot(true);
  m_deadline.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a 5 s wait 250 ms early
  m_tell.setSingleShot(true);
  m_tell.setInterval(0);
  QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] { Connected(); });
  QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { Read(); });
  QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] { Disconnected(); });
  QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket, [this] { SocketError(); });
  QObject::connect(&m_socket, &QTcpSocket::bytesWritten, &m_socket, [this] {
    if (m_watchingRoom) TellLater();
  });
  QObject::connect(&m_deadline, &QTimer::timeout, &m_deadline, [this] { Expired(); });
  QObject::connect(&m_tell, &QTimer::timeout, &m_tell, [this] { RaiseEvents(); });
}

NetworkLine::~NetworkLine() { Close(); }

// --- Open ------------------------------------------------------------------------

PortLine::Opened NetworkLine::Open(const std::string& target, const LineSettings& settings, bool dtr,
                                   bool rts) {
  Close();
  ++m_opening;
  const std::optional<NetworkTarget> parsed = ParseNetworkTarget(target);
  if (!parsed) return Opened::NoSuchPort;
  if (!Carried(settings)) return Opened::Refused;
  m_asked = settings;
  m_dtr = dtr;
  m_rts = rts;
  m_port = parsed->port;
  m_deadline.start(kOpenWait);
  const QHostAddress written(QString::fromStdString(parsed->host));
  if (!written.isNull()) {
    m_addresses = {written};
    ConnectNext();
    return Opened::Pending;
  }
  m_phase = Phase::LookingUp;
  m_lookup.Start([host = parsed->host](const std::atomic<bool>&) { return Resolve(host); },
                 [this](const std::vector<sockaddr_storage>& resolved) {
                   for (const sockaddr_storage& address : resolved)
                     m_addresses.emplace_back(reinterpret_cast<const sockaddr*>(&address));
                   ConnectNext();
                 });
  return Opened::Pending;
}

// The next address of the host, until one takes the connection.
void NetworkLine::ConnectNext() {
  if (m_nextAddress >= m_addresses.size()) return Fail(Opened::CantOpen);
  m_phase = Phase::Connecting;
  m_socket.abort();
  m_socket.connectToHost(m_addresses[m_nextAddress++], m_port);
}

void NetworkLine::SocketError() {
  if (m_phase == Phase::Connecting) return ConnectNext();
  if (m_phase == Phase::Closed) return;
  if (m_socket.state() != QAbstractSocket::ConnectedState) Disconnected();
}

// The opening: binary both ways and the com port option, then a request of
// the speed, whose answer shows the server serves this session (a server
// whose port is taken agrees to the options, says so in text and hangs up).
void NetworkLine::Connected() {
  const int fd = static_cast<int>(m_socket.socketDescriptor());
  // Small writes (a key, a setting) go out at once; a silent drop is found.
  m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes);
  SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMs));
  m_phase = Phase::Negotiating;
  Send(m_protocol.Start());
}

// Where the opening, or a change of settings, stands after what the server
// said last.
void NetworkLine::FollowAnswers() {
  switch (m_phase) {
    case Phase::Negotiating:
      if (m_protocol.BinaryFromServer() == Answer::Pending ||
          m_protocol.BinaryToServer() == Answer::Pending || m_protocol.ComPort() == Answer::Pending)
        return;
      if (m_protocol.BinaryFromServer() != Answer::Yes || m_protocol.BinaryToServer() != Answer::Yes)
        return Fail(Opened::CantOpen);
      // A server that takes no com port option serves no settings.
      if (m_protocol.ComPort() != Answer::Yes) return Fail(Opened::Refused);
      m_phase = Phase::AskingSpeed;
      Send(m_protocol.AskSpeed());
      return;
    case Phase::AskingSpeed:
      if (!m_protocol.Answered()) return;
      m_phase = Phase::Configuring;
      m_deadline.start(kAnswerWait);
      AskFor(m_asked, nullptr);
      Send(Rfc2217Client::Control(m_dtr ? Rfc2217Client::kDtrOn : Rfc2217Client::kDtrOff));
      Send(Rfc2217Client::Control(m_rts ? Rfc2217Client::kRtsOn : Rfc2217Client::kRtsOff));
      return;
    case Phase::Configuring:
      if (!m_protocol.Answered()) return;
      m_deadline.stop();
      if (!m_protocol.Agrees(m_asked, m_owedSettings)) return Fail(Opened::Refused);
      m_inForce = m_asked;
      m_owedSettings.reset();
      m_phase = Phase::Open;
      TellLater();  // bytes the device sent meanwhile are told once open
      if (Tell().opened) Tell().opened(Opened::Yes);
      return;
    case Phase::Open:
      if (m_owedSettings.none() || !m_protocol.Answered()) return;
      m_deadline.stop();
      if (m_protocol.Agrees(m_asked, m_owedSettings)) {
        m_inForce = m_asked;
        m_owedSettings.reset();
        return;
      }
      return PutBackInForce();
    case Phase::Closed:
    case Phase::LookingUp:
    case Phase::Connecting:
      return;
  }
}

// The opening, or the answers to a change of settings, took too long.
void NetworkLine::Expired() {
  switch (m_phase) {
    case Phase::Configuring:
      return Fail(Opened::Refused);
    case Phase::Open:
      // Answers the server does not give are not waited for any more.
      m_protocol.ForgetOwed();
      return PutBackInForce();
    case Phase::Closed:
      return;
    case Phase::LookingUp:
    case Phase::Connecting:
    case Phase::Negotiating:
    case Phase::AskingSpeed:
      return Fail(Opened::CantOpen);
  }
}

// The server refused settings asked for while open: it may have put
// something else in force, so the settings in force before go back, without
// a wait (their answers are owed, and come before any asked later).
void NetworkLine::PutBackInForce() {
  m_deadline.stop();
  m_owedSettings.reset();
  if (m_inForce) {
    const LineSettings refused = m_asked;
    AskFor(*m_inForce, &refused);
    m_owedSettings.reset();
    m_asked = *m_inForce;
  }
  if (Tell().refused) Tell().refused(m_asked);
}

// The opening has failed: the connection waits for Close, which ends it.
// It is told from the event loop: a connection refused at once fails inside
// the call that started it.
void NetworkLine::Fail(Opened why) {
  m_deadline.stop();
  m_lookup.Drop();
  if (m_phase == Phase::LookingUp || m_phase == Phase::Connecting) m_socket.abort();
  m_phase = Phase::Closed;
  QTimer::singleShot(0, &m_tell, [this, why, opening = m_opening] {
    if (opening == m_opening && Tell().opened) Tell().opened(why);
  });
}

// --- Settings --------------------------------------------------------------------

PortLine::Configured NetworkLine::Configure(const LineSettings& settings) {
  if (!Carried(settings) || m_ended) return Configured::Refused;
  switch (m_phase) {
    case Phase::Closed:
      return Configured::Refused;
    case Phase::LookingUp:
    case Phase::Connecting:
    case Phase::Negotiating:
    case Phase::AskingSpeed:
      m_asked = settings;  // the opening asks for them
      return Configured::Pending;
    case Phase::Configuring:
    case Phase::Open:
      break;
  }
  const LineSettings before = m_asked;
  AskFor(settings, &before);
  m_asked = settings;
  if (m_owedSettings.none()) {
    m_inForce = settings;
    return Configured::Yes;
  }
  if (m_phase == Phase::Open) m_deadline.start(kAnswerWait);
  return Configured::Pending;
}

// Sends the requests for the settings of `settings` that differ from those
// of `inForce` (all without it); each is owed an answer.
void NetworkLine::AskFor(const LineSettings& settings, const LineSettings* inForce) {
  const std::optional<Rfc2217Client::Request> request = m_protocol.Ask(settings, inForce);
  if (!request) return;
  m_owedSettings |= request->asked;
  if (!request->wire.empty()) Send(request->wire);
}

void NetworkLine::SetDtr(bool raised) {
  m_dtr = raised;
  if (m_phase == Phase::Open && !m_ended)
    Send(Rfc2217Client::Control(raised ? Rfc2217Client::kDtrOn : Rfc2217Client::kDtrOff));
}

void NetworkLine::SetRts(bool raised) {
  m_rts = raised;
  if (m_phase == Phase::Open && !m_ended)
    Send(Rfc2217Client::Control(raised ? Rfc2217Client::kRtsOn : Rfc2217Client::kRtsOff));
}

// --- Bytes -----------------------------------------------------------------------

// Reads what the socket holds while the data held for the program is below
// kHeld: data to `m_in`, the protocol's answers out at once.
void NetworkLine::Read() {
  if (m_phase == Phase::Closed) return;
  FollowTheReader();
  if (Resting()) return;
  std::string data;
  std::string reply;
  char piece[kReadPiece];
  while (m_in.size() < kHeld && m_socket.bytesAvailable() > 0) {
    const qint64 got = m_socket.read(piece, sizeof piece);
    if (got <= 0) break;
    m_protocol.Receive(std::string_view(piece, static_cast<std::size_t>(got)), data, reply);
    m_in.append(data.data(), static_cast<qsizetype>(data.size()));
    data.clear();
  }
  // A resume may have come: what was held goes now.
  if (!reply.empty() || (!m_held.empty() && !m_protocol.Suspended())) Send(reply);
  FollowAnswers();
  FollowTheReader();
  TellLater();
}

// While data waits that the program has been told of and not read, and no
// answer is awaited, the socket is left to fill as a terminal's buffer
// fills: its bytes are taken with the rest when the program reads, at one
// wake-up for them all rather than one for every segment.
bool NetworkLine::Resting() const {
  return m_phase == Phase::Open && !m_listening && !m_in.isEmpty() && m_owedSettings.none() && !m_ended;
}

void NetworkLine::FollowTheReader() {
  // Qt reads from the system only while its own buffer has room.
  m_socket.setReadBufferSize(Resting() ? 1 : kSocketBuffer);
}

// Sends, or holds back while the server has asked us to.
void NetworkLine::Send(const std::string& wire) {
  m_held += wire;
  if (!m_protocol.Suspended() && !m_held.empty()) {
    m_socket.write(m_held.data(), static_cast<qint64>(m_held.size()));
    m_held.clear();
    m_socket.flush();
  }
  if (m_held.size() + static_cast<std::size_t>(m_socket.bytesToWrite()) > kMaxUnsent) MarkEnded();
}

std::size_t NetworkLine::Unsent() const {
  int notSent = 0;
  const int fd = static_cast<int>(m_socket.socketDescriptor());
  if (fd < 0 || ::ioctl(fd, SIOCOUTQNSD, &notSent) != 0 || notSent < 0) notSent = 0;
  return m_held.size() + static_cast<std::size_t>(m_socket.bytesToWrite()) +
         static_cast<std::size_t>(notSent);
}

QByteArray NetworkLine::ReadWaiting() {
  // What the socket holds now comes with what was read before, as a
  // terminal gives what its buffer holds: the system's bytes are fetched at
  // once (waitForReadyRead without a wait, which reads them through Read).
  QByteArray bytes = std::move(m_in);
  m_in.clear();
  Read();
  if (m_phase == Phase::Open && !m_ended) (void)m_socket.waitForReadyRead(0);
  bytes += m_in;
  m_in.clear();
  Read();  // what waited behind the bound
  return bytes;
}

void NetworkLine::Listen(bool on) {
  m_listening = on;
  if (!Resting()) Read();
  FollowTheReader();
  TellLater();
}

ssize_t NetworkLine::Write(const char* data, std::size_t size) {
  if (m_phase != Phase::Open || m_ended) return -1;
  std::string wire;
  Rfc2217Client::Escape(std::string_view(data, size), wire);
  Send(wire);
  return m_ended ? -1 : static_cast<ssize_t>(size);
}

void NetworkLine::WatchRoom(bool on) {
  m_watchingRoom = on;
  TellLater();
}

void NetworkLine::AwaitRoom(std::chrono::milliseconds limit) {
  if (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(static_cast<int>(limit.count()))) return;
  // What the system holds leaves without a signal: look again a little later.
  std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(1)));
}

// The connection has ended: nothing more is sent, and the component is told
// once the data before the end has been read.
void NetworkLine::Disconnected() {
  if (m_phase == Phase::Closed || m_ended) return;
  if (m_phase != Phase::Open) return Fail(Opened::CantOpen);
  Read();
  MarkEnded();
}

void NetworkLine::MarkEnded() {
  if (m_phase == Phase::Closed) return;
  if (m_phase != Phase::Open) return Fail(Opened::CantOpen);
  m_ended = true;
  TellLater();
}

// The events are raised from the event loop, never inside a call: a zero
// timer brings them.
void NetworkLine::TellLater() {
  if (m_phase != Phase::Open) return;
  const bool arrived = m_listening && !m_in.isEmpty();
  const bool ended = m_ended && !m_endTold && m_in.isEmpty();
  const bool room = m_watchingRoom && !m_ended;
  if ((arrived || ended || room) && !m_tell.isActive()) m_tell.start();
}

void NetworkLine::RaiseEvents() {
  if (m_phase != Phase::Open) return;
  if (m_listening && !m_in.isEmpty()) {
    if (Tell().arrived) Tell().arrived();
  } else if (m_ended && !m_endTold && m_in.isEmpty()) {
    m_endTold = true;
    if (Tell().ended) Tell().ended();
    return;
  }
  if (m_phase == Phase::Open && m_watchingRoom && !m_ended && Tell().room) Tell().room();
  TellLater();
}

// --- Closing ---------------------------------------------------------------------

// The orderly end of TCP: the client says it has finished, and the server,
// which serves one client at a time, answers by closing its side once it has
// let the session go, so that an Open right after this Close finds the port
// free. What the server still sends meanwhile is read and dropped (unread,
// it would make the system reset the connection). A server that does not
// answer within kCloseWait is not waited for.
void NetworkLine::EndCleanly() {
  m_socket.flush();
  ::shutdown(static_cast<int>(m_socket.socketDescriptor()), SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
  qint64 drained = 0;
  while (drained < kDrainLimit && m_socket.state() == QAbstractSocket::ConnectedState) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !m_socket.waitForReadyRead(static_cast<int>(left.count()))) return;
    drained += m_socket.skip(m_socket.bytesAvailable());
  }
}

void NetworkLine::Close() {
  ++m_opening;  // an end of the Open not told yet is not told
  const bool talking = m_socket.state() == QAbstractSocket::ConnectedState && !m_ended;
  m_phase = Phase::Closed;  // from here on, no handler acts
  m_lookup.Drop();
  m_deadline.stop();
  m_tell.stop();
  if (talking) EndCleanly();
  m_socket.abort();
  m_addresses.clear();
  m_nextAddress = 0;
  m_protocol = Rfc2217Client();
  m_in.clear();
  m_held.clear();
  m_listening = false;
  m_watchingRoom = false;
  m_ended = false;
  m_endTold = false;
  m_owedSettings.reset();
  m_inForce.reset();
}
