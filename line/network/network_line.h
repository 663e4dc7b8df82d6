// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/port_line.h"
#include "line/network/rfc2217_client.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct addrinfo;
class QEventLoop;
class QObject;
class QSocketNotifier;

// A serial port that a server serves over the network: a TCP connection
// speaking Telnet with the COM-PORT-OPTION of RFC 2217 (ser2net serves a
// port so), owned whole: the socket, the protocol's state and the settings
// the server has confirmed.
//
// The bytes pass unchanged both ways: binary transfer is agreed in both
// directions, 255 is doubled on the wire and undoubled on the way in, and
// the protocol's own messages never reach the program.
//
// The component watches Descriptor(), which is not the socket but a wake-up
// of this line's own (an eventfd): readable while received data waits or
// the connection has ended, as a terminal's descriptor is. The socket is
// watched by the line itself on the event loop; it reads only while nothing
// waits unread, so that the server is held back by TCP as a device is by a
// full terminal buffer.
//
// Open and Configure wait for the server, each at most a bounded time, with
// the event loop running meanwhile (the window is drawn and answers) but the
// user's input held back until the wait ends. During a wait nothing wakes
// the component and the line does not report its end, so nothing closes the
// line under a wait; what arrived meanwhile is told once it ends.
class NetworkLine final : public PortLine {
 public:
  // Open waits at most this long for the name to resolve, the connection to
  // be made and the server to answer the opening: about a dozen round trips
  // on any link that carries interactive serial work, and the time a
  // resolver takes to give up on one unreachable name server.
  static constexpr std::chrono::seconds kOpenWait{5};
  // A setting waits at most this long for the server's answer. A server that
  // does not take a setting (ser2net on Linux with 1.5 stop bits) may give
  // none: the setting is refused after this long.
  static constexpr std::chrono::seconds kAnswerWait{2};
  // Close waits at most this long, without the event loop, for the server
  // to end the session (a round trip on any link fit for the work).
  static constexpr std::chrono::milliseconds kCloseWait{200};

  NetworkLine();
  ~NetworkLine() override;

  // Connects to the target (network_target.h) and agrees binary transfer
  // and the com port option. NoSuchPort: the text is not a target. Refused:
  // the name does not resolve, the server refuses or does not answer within
  // kOpenWait, or will not carry the bytes unchanged.
  Opened Open(const char* target) override;
  int Descriptor() const override { return m_wake; }

  // Sends the speed, data size, parity, stop size and handshake that differ
  // from those in force (all at the first call), and waits for the answers.
  // False when one has no RFC 2217 form, the server does not take the option,
  // answers another value or none; the settings in force before are then
  // sent again.
  bool Configure(const LineSettings& settings) override;
  // Sent, not waited for: a server whose device has no modem lines (ser2net
  // on a pseudo-terminal) does not answer them.
  void SetDtr(bool raised) override;
  void SetRts(bool raised) override;

  std::size_t Waiting() const override { return m_in.size(); }
  // What the line holds unsent and what the socket has not yet had
  // acknowledged by the server, as a UART's queue counts in the room.
  std::size_t Unsent() const override;
  QByteArray ReadWaiting() override;
  // Takes every byte (the component asks for no more than the room), or -1
  // once the connection has ended.
  ssize_t Write(const char* data, std::size_t size) override;
  bool HungUp() const override { return m_ended && m_wait == nullptr; }
  // Ends the connection cleanly: the server sees it end, not reset, and has
  // let the session go when this returns (EndCleanly). Unread bytes and
  // those the line holds unsent are dropped.
  void Close() override;

 private:
  struct Address;
  struct Lookup;
  struct Wait;

  static std::vector<Address> Addresses(const addrinfo* list);
  std::optional<std::vector<Address>> Resolve(const std::string& host, std::uint16_t port,
                                              std::chrono::steady_clock::time_point deadline);
  bool Connect(const Address& address, std::chrono::steady_clock::time_point deadline);
  bool Negotiate(std::chrono::steady_clock::time_point deadline);
  bool WaitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  void Settle();

  void Readable();
  void Pump(std::size_t limit);
  void Send(const std::string& wire);
  void Flush();
  void End();
  void EndCleanly();
  void Watch();

  int m_socket = -1;
  int m_wake = -1;
  bool m_woken = false;
  bool m_ended = false;
  std::unique_ptr<QObject> m_context;  // receives the look-up's hand-over
  std::unique_ptr<QSocketNotifier> m_readable;
  std::unique_ptr<QSocketNotifier> m_writable;
  std::shared_ptr<Lookup> m_lookup;
  Wait* m_wait = nullptr;  // the wait under way, if any

  Rfc2217Client m_protocol;
  std::string m_in;   // data received and not read yet
  std::string m_out;  // bytes for the server not yet taken by the socket
  std::optional<LineSettings> m_inForce;
};
