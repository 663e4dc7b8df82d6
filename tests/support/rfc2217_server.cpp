// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/support/rfc2217_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a small Telnet server on one thread, which polls a wake pipe, the listener or the client,
// and the client's room for flood data. Release, Flood, Drop and the destructor set an atomic flag
// and then write to the pipe, so the loop acts on it without waiting for its timeout. Received
// bytes pass through Take, a state machine that stores data and produces two kinds of reply:
// agreed options, sent at once, and com port answers, which may be held back.
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kComPort = 44;
constexpr unsigned char kSetControl = 5;

enum State { kData, kAfterIac, kOption, kSubnegotiation, kSubnegotiationIac };

std::string Command(unsigned char verb, unsigned char option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// Sends what the socket takes now and leaves the rest in `out` for the next round of the loop.
// MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that would end
// the process.
void SendAll(int fd, std::string& out) {
  while (!out.empty()) {
    const ssize_t sent = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent <= 0) return;
    out.erase(0, static_cast<std::size_t>(sent));
  }
}

}  // namespace

Rfc2217Server::Rfc2217Server(Behaviour behaviour) : m_behaviour(behaviour) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so bind picks a free one and getsockname reads back which.
  socklen_t size = sizeof address;
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 4) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("no listening socket");
  m_port = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the wake pipe from its first round.
  m_thread = std::thread([this] { Serve(); });
}

Rfc2217Server::~Rfc2217Server() {
  m_stop = true;
  (void)!::write(m_wake[1], "s", 1);
  // The thread must have ended before its descriptors are closed, as it may still be polling them.
  m_thread.join();
  ::close(m_listener);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

QString Rfc2217Server::Target() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }

void Rfc2217Server::Release() {
  m_released = true;
  (void)!::write(m_wake[1], "r", 1);
}

void Rfc2217Server::Flood() {
  m_flooding = true;
  (void)!::write(m_wake[1], "f", 1);
}

void Rfc2217Server::Drop() {
  m_dropped = true;
  (void)!::write(m_wake[1], "d", 1);
}

std::string Rfc2217Server::DataReceived() const {
  const std::lock_guard<std::mutex> held(m_lock);
  return m_data;
}

void Rfc2217Server::Serve() {
  int client = -1;
  std::string out;   // what goes to the client now
  std::string held;  // answers held back
  const std::string flood(16 * 1024, 'f');
  while (!m_stop) {
    if (m_dropped && client >= 0) {
      ::close(client);
      client = -1;
    }
    if (m_released && !held.empty()) {
      out += held;
      held.clear();
    }
    if (client >= 0) SendAll(client, out);
    // The second slot watches the client while there is one and the listener otherwise, so a
    // further client waits in the backlog. poll ignores an entry whose descriptor is -1.
    pollfd watched[3] = {{m_wake[0], POLLIN, 0}, {client >= 0 ? client : m_listener, POLLIN, 0}, {-1, 0, 0}};
    // Asked for only while flooding: a socket with room is ready at once, and the loop would spin
    // without a pause.
    if (client >= 0 && m_flooding) watched[2] = {client, POLLOUT, 0};
    if (client < 0 && m_dropped) watched[1].fd = -1;
    if (::poll(watched, 3, 100) < 0 && errno != EINTR) return;
    if ((watched[0].revents & POLLIN) != 0) {
      char drop[16];
      // Empties the non-blocking pipe, or the next poll would return at once for wake-ups already
      // seen.
      while (::read(m_wake[0], drop, sizeof drop) > 0) {
      }
    }
    if (client < 0) {
      if ((watched[1].revents & POLLIN) != 0) {
        client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A command cut off by the previous client's disconnection must not swallow the first
        // bytes of this one.
        m_state = kData;
      }
      continue;
    }
    if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char bytes[4096];
      const ssize_t got = ::recv(client, bytes, sizeof bytes, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(client);
        client = -1;
        continue;
      }
      if (got > 0) {
        // Kept apart from `out` so that only the com port answers can be held; option agreements
        // go out even while holdAnswers applies.
        std::string answers;
        Take(bytes, static_cast<std::size_t>(got), out, answers);
        (m_released || !m_behaviour.holdAnswers ? out : held) += answers;
      }
    }
    // Flood data waits until `out` is empty, so it cannot land in the middle of a partly sent
    // reply. A partial send needs no bookkeeping, since every flood byte is the same.
    if ((watched[2].revents & POLLOUT) != 0 && out.empty()) {
      const ssize_t sent = ::send(client, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) m_flooded += static_cast<std::uint64_t>(sent);
    }
  }
  if (client >= 0) ::close(client);
}

// Parses what the client sent: its requests of options are agreed to in
// `agreed`, the com port option's answered in `answers`, data kept.
void Rfc2217Server::Take(const char* bytes, std::size_t size, std::string& agreed, std::string& answers) {
  // The state lives in members, so a command split between two reads continues where it stopped.
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (m_state) {
      case kData:
        if (byte == kIac) {
          m_state = kAfterIac;
        } else {
          const std::lock_guard<std::mutex> locked(m_lock);
          m_data += static_cast<char>(byte);
        }
        break;
      case kAfterIac:
        // A doubled 255 stands for one data byte of that value.
        if (byte == kIac) {
          const std::lock_guard<std::mutex> locked(m_lock);
          m_data += static_cast<char>(kIac);
          m_state = kData;
        } else if (byte == kSb) {
          m_sb.clear();
          m_state = kSubnegotiation;
        } else if (byte >= kWill && byte <= kDont) {
          m_verb = byte;
          m_state = kOption;
        } else {
          m_state = kData;
        }
        break;
      case kOption:
        // The client's WILL is agreed with DO, its DO with WILL.
        if (m_verb == kWill) agreed += Command(kDo, byte);
        // WONT and DONT have no reply here; they only end the command.
        if (m_verb == kDo) agreed += Command(kWill, byte);
        m_state = kData;
        break;
      case kSubnegotiation:
        if (byte == kIac)
          m_state = kSubnegotiationIac;
        else
          m_sb += static_cast<char>(byte);
        break;
      case kSubnegotiationIac:
        if (byte == kIac) {
          m_sb += static_cast<char>(kIac);
          m_state = kSubnegotiation;
          break;
        }
        m_state = kData;
        // Anything but a properly ended com port request with at least its option and command
        // bytes is dropped without an answer.
        if (byte != kSe || m_sb.size() < 2 || static_cast<unsigned char>(m_sb[0]) != kComPort) break;
        {
          const auto command = static_cast<unsigned char>(m_sb[1]);
          std::string value = m_sb.substr(2);
          // Leaves before the counter, so Requests() does not include these unanswered settings.
          if (command == kSetControl && !value.empty() && static_cast<unsigned char>(value[0]) >= 8) break;
          ++m_requests;
          // Four zero bytes ask for the speed in force and set nothing, so speedAnswer does not
          // apply to them.
          const bool setsSpeed = command == 1 && value.size() == 4 && value != std::string(4, '\0');
          if (setsSpeed && m_behaviour.speedAnswer != 0) {
            const std::uint32_t speed = m_behaviour.speedAnswer;
            // Highest byte first: 115200 is 0x0001C200 and goes out as 00 01 C2 00.
            value = {static_cast<char>(speed >> 24), static_cast<char>(speed >> 16),
                     static_cast<char>(speed >> 8), static_cast<char>(speed)};
          } else if (command == 1 && !setsSpeed) {
            value = {0, 0, 0x25, static_cast<char>(0x80)};  // 9600 in force
          }
          // An answer carries the request's command plus 100, so command 1 is answered as 101.
          answers += {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                      static_cast<char>(command + 100)};
          // A 255 inside the value is doubled, or the client would take it for the start of a
          // command: a speed of 255 goes out as 00 00 00 FF FF.
          for (const char c : value) {
            answers += c;
            if (static_cast<unsigned char>(c) == kIac) answers += c;
          }
          answers += {static_cast<char>(kIac), static_cast<char>(kSe)};
        }
        break;
    }
  }
}
