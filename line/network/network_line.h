// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "common/detached_work.h"
#include "line/network/rfc2217_client.h"
#include "line/port_line.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

// A serial port that a server serves over the network: a TCP connection
// speaking Telnet with the COM-PORT-OPTION of RFC 2217 (ser2net serves a
// port so), owned whole: the socket, the protocol's state and the settings
// the server has confirmed.
//
// The bytes pass unchanged both ways: binary transfer is agreed in both
// directions, 255 is doubled on the wire and undoubled on the way in, and
// the protocol's own messages never reach the program.
//
// Nothing here waits: Open starts the name look-up (on a thread of its own,
// which nobody waits for, since a resolver may take long to give up), the
// connection and the opening talk, and tells their end through `opened`;
// a setting is sent and its answer judged when it comes. The socket is read
// as the server sends, and what it holds for the program is bounded (kHeld):
// past that it is not read, so that TCP holds the server back, as a full
// terminal buffer holds a device; the protocol's answers behind such data
// then wait too, and an Open that waits for them fails in time. While the
// program has been told of data it has not read yet, the socket rests (see
// Resting).
class NetworkLine final : public PortLine {
 public:
  // Open waits at most this long for the name to resolve, the connection to
  // be made and the server to answer the opening: about a dozen round trips
  // on any link that carries interactive serial work, and the time a
  // resolver takes to give up on one unreachable name server.
  static constexpr std::chrono::seconds kOpenWait{5};
  // The settings wait at most this long for the server's answer. A server
  // that does not take a setting (ser2net on Linux with 1.5 stop bits) may
  // give none: the setting is refused after this long.
  static constexpr std::chrono::seconds kAnswerWait{2};
  // Close waits at most this long, without the event loop, for the server
  // to end the session (a round trip on any link fit for the work).
  static constexpr std::chrono::milliseconds kCloseWait{100};
  // The most data the line holds for the program, as the serial component
  // reads ahead of the program.
  static constexpr qsizetype kHeld = qsizetype{1} << 20;

  NetworkLine();
  ~NetworkLine() override;

  // NoSuchPort: the text is not a target (network_target.h). Refused: a
  // setting no line runs (line_hardware.h) or that RFC 2217 cannot carry.
  // Otherwise Pending: CantOpen comes when the name does not resolve, the
  // server refuses, does not answer within kOpenWait, or will not carry the
  // bytes unchanged; Refused when it does not take the settings within
  // kAnswerWait; Yes once it has taken them.
  Opened Open(const std::string& target, const LineSettings& settings, bool dtr, bool rts) override;
  // Sends the settings that differ from those asked for last. Pending until
  // the server has answered; a refusal (another value, no answer within
  // kAnswerWait) then puts the settings in force before back and tells
  // `refused`.
  Configured Configure(const LineSettings& settings) override;
  // Sent, not waited for: a server whose device has no modem lines (ser2net
  // on a pseudo-terminal) does not answer them.
  void SetDtr(bool raised) override;
  void SetRts(bool raised) override;

  std::size_t Waiting() const override { return static_cast<std::size_t>(m_in.size()); }
  QByteArray ReadWaiting() override;
  void Listen(bool on) override;

  // What the line and the socket hold and have not yet sent, as a UART's
  // queue counts in the room.
  std::size_t Unsent() const override;
  // Takes every byte (the component asks for no more than the room), or -1
  // once the connection has ended.
  ssize_t Write(const char* data, std::size_t size) override;
  void WatchRoom(bool on) override;
  void AwaitRoom(std::chrono::milliseconds limit) override;

  bool Ended() const override { return m_ended; }
  // Ends the connection cleanly: the server sees it end, not reset, and has
  // let the session go when this returns (EndCleanly). Unread bytes and
  // those the line holds unsent are dropped.
  void Close() override;

 private:
  enum class Phase { Closed, LookingUp, Connecting, Negotiating, AskingSpeed, Configuring, Open };

  void ConnectNext();
  void Connected();
  void SocketError();
  void Disconnected();
  void Read();
  void FollowAnswers();
  bool Resting() const;
  void FollowTheReader();
  void Expired();
  void PutBackInForce();
  void Fail(Opened why);
  void Send(const std::string& wire);
  void AskFor(const LineSettings& settings, const LineSettings* inForce);
  void TellLater();
  void RaiseEvents();
  void MarkEnded();
  void EndCleanly();

  Phase m_phase = Phase::Closed;
  std::uint64_t m_opening = 0;  // counts Opens and Closes, so that a late word of one is known
  QTcpSocket m_socket;
  QTimer m_deadline;  // of the opening, or of the answers to settings
  QTimer m_tell;      // raises the line's events from the event loop
  DetachedWork<std::vector<sockaddr_storage>> m_lookup;
  std::vector<QHostAddress> m_addresses;
  std::size_t m_nextAddress = 0;
  quint16 m_port = 0;

  Rfc2217Client m_protocol;
  QByteArray m_in;     // data received and not read yet
  std::string m_held;  // bytes held back while the server asks us to
  bool m_listening = false;
  bool m_watchingRoom = false;
  bool m_ended = false;
  bool m_endTold = false;

  bool m_dtr = true;
  bool m_rts = true;
  LineSettings m_asked;                    // the settings asked for last
  Rfc2217Client::Settings m_owedSettings;  // asked for since the server last agreed
  std::optional<LineSettings> m_inForce;   // the settings the server last agreed to
};
