// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/line_settings.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The client's side of a Telnet connection to a serial port server, with the
// COM-PORT-OPTION of RFC 2217 through which the client sets the far port's
// speed, frame and modem lines. Pure: it takes the bytes that came from the
// server and gives the data bytes and the bytes to send back, and builds the
// requests; the socket is the caller's (NetworkLine).
//
// Everything the server sends is untrusted: any byte sequence, cut anywhere,
// is taken without fault, and no reply is ever made to a request that
// changes nothing (so two parties cannot start a loop of answers).
class Rfc2217Client {
 public:
  // The Telnet bytes of the protocol.
  static constexpr std::uint8_t kIac = 255;
  static constexpr std::uint8_t kDont = 254;
  static constexpr std::uint8_t kDo = 253;
  static constexpr std::uint8_t kWont = 252;
  static constexpr std::uint8_t kWill = 251;
  static constexpr std::uint8_t kSb = 250;
  static constexpr std::uint8_t kSe = 240;
  static constexpr std::uint8_t kBinary = 0;
  static constexpr std::uint8_t kSuppressGoAhead = 3;
  static constexpr std::uint8_t kComPortOption = 44;

  // The settings the COM-PORT-OPTION carries, each answered by the server
  // with the value it then has in force.
  enum class Setting { Speed, DataSize, Parity, StopSize, Flow };
  static constexpr std::size_t kSettings = 5;
  using Settings = std::bitset<kSettings>;

  // SET-CONTROL values for the modem lines (the server does not always
  // answer them: a device without modem lines has nothing to report).
  static constexpr std::uint8_t kDtrOn = 8;
  static constexpr std::uint8_t kDtrOff = 9;
  static constexpr std::uint8_t kRtsOn = 11;
  static constexpr std::uint8_t kRtsOff = 12;

  // The opening the client sends: binary transfer both ways (so the server
  // rewrites no carriage return) and the com port option.
  std::string Start();

  // Takes bytes as they came from the server, in order, in pieces of any
  // size. Data bytes are appended to `data`; what the protocol answers is
  // appended to `reply`, to be sent before anything written after it.
  void Receive(std::string_view bytes, std::string& data, std::string& reply);

  // Appends data bytes as they go on the wire: 255 doubled.
  static void Escape(std::string_view data, std::string& wire);

  // How the server answered a request of the opening.
  enum class Answer { Pending, Yes, No };
  Answer BinaryFromServer() const;  // the server sends in binary
  Answer BinaryToServer() const;    // the client sends in binary
  Answer ComPort() const;           // the server takes the com port option

  // The server asked the client to hold back what it sends
  // (FLOWCONTROL-SUSPEND), and has not yet let it go on.
  bool Suspended() const { return m_suspended; }

  // The requests that put `wanted` in force: for the settings that differ
  // from `inForce`, or every setting when there is none. Each is then owed
  // an answer. Empty when a setting has no RFC 2217 form: 4 data bits, a
  // speed of 0 or less, or XON/XOFF with other characters than DC1 and DC3
  // (the option cannot set them).
  struct Request {
    std::string wire;
    Settings asked;
  };
  std::optional<Request> Ask(const LineSettings& wanted, const LineSettings* inForce);

  // A request for the speed in force, which any server answers: the answer
  // shows that the session works.
  std::string AskSpeed();

  // A SET-CONTROL command for a modem line; no answer is owed.
  static std::string Control(std::uint8_t value);

  // Every answer owed has come.
  bool Answered() const;
  // The answers that came last to the `asked` settings are those `wanted`
  // asks for (the speed one that serves it, SpeedServes in line_hardware.h,
  // as a local driver's read-back is judged).
  bool Agrees(const LineSettings& wanted, Settings asked) const;
  // Answers still owed are no longer waited for (the server let a request
  // go unanswered).
  void ForgetOwed();

  // The value a setting of `wanted` goes by on the wire, as the server
  // answers it; nothing when it has no RFC 2217 form.
  static std::optional<std::uint32_t> WireValue(const LineSettings& wanted, Setting setting);

 private:
  enum class Side { Client, Server };
  enum class Option { No, WantYes, Yes };
  enum class State { Data, Iac, Command, SbOption, SbData, SbIac };

  // The most bytes of one subnegotiation kept; the rest is dropped (no
  // answer of the option is longer than 6).
  static constexpr std::size_t kMaxSubnegotiation = 64;

  static bool Accepted(Side side, std::uint8_t option);
  Option& StateOf(Side side, std::uint8_t option);
  void AfterIac(std::uint8_t byte, std::string& data);
  void Negotiate(std::uint8_t command, std::uint8_t option, std::string& reply);
  void Subnegotiation(std::string& reply);
  void Owe(Setting setting);

  State m_state = State::Data;
  std::uint8_t m_command = 0;
  std::uint8_t m_sbOption = 0;
  std::string m_sb;

  // Negotiation of the options the client takes part in; every other option
  // is refused and stays No.
  Option m_clientBinary = Option::No;
  Option m_serverBinary = Option::No;
  Option m_clientSuppressGoAhead = Option::No;
  Option m_serverSuppressGoAhead = Option::No;
  Option m_clientComPort = Option::No;
  Option m_refused = Option::No;  // stands for every refused option

  bool m_suspended = false;
  std::array<std::uint32_t, kSettings> m_owed{};
  std::array<std::optional<std::uint32_t>, kSettings> m_answer{};
};
