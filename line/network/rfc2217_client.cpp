// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/network/rfc2217_client.h"

#include "line/line_hardware.h"

namespace {

using Setting = Rfc2217Client::Setting;

// COM-PORT-OPTION commands, from the client; the server answers each with
// the same number plus 100.
constexpr std::uint8_t kSignature = 0;
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kFlowControlSuspend = 8;
constexpr std::uint8_t kFlowControlResume = 9;
constexpr std::uint8_t kFromServer = 100;

// What the client tells a server that asks for its signature.
constexpr std::string_view kOurSignature = "Quillon";

constexpr std::size_t Index(Setting setting) { return static_cast<std::size_t>(setting); }

// The command that carries each setting, in the order RFC 2217 recommends
// sending them (speed, data size, parity, stop size), then the handshake.
constexpr std::uint8_t kCommandOf[Rfc2217Client::kSettings] = {kSetBaudRate, kSetDataSize, kSetParity,
                                                               kSetStopSize, kSetControl};

// SET-CONTROL values of a handshake, outbound or inbound (a server may answer
// a request for one direction with the other). The rest (4 to 12) are about
// the break and the DTR and RTS lines.
bool IsHandshake(std::uint32_t control) { return control <= 3 || (control >= 13 && control <= 19); }

void AppendCommand(std::string& out, std::uint8_t command, std::uint8_t option) {
  out += static_cast<char>(Rfc2217Client::kIac);
  out += static_cast<char>(command);
  out += static_cast<char>(option);
}

// IAC SB COM-PORT-OPTION <command> <value, 255 doubled> IAC SE.
void AppendComPort(std::string& out, std::uint8_t command, std::string_view value) {
  out += static_cast<char>(Rfc2217Client::kIac);
  out += static_cast<char>(Rfc2217Client::kSb);
  out += static_cast<char>(Rfc2217Client::kComPortOption);
  out += static_cast<char>(command);
  Rfc2217Client::Escape(value, out);
  out += static_cast<char>(Rfc2217Client::kIac);
  out += static_cast<char>(Rfc2217Client::kSe);
}

std::string ValueBytes(Setting setting, std::uint32_t value) {
  if (setting != Setting::Speed) return std::string(1, static_cast<char>(value));
  // Four bytes, in network order.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

}  // namespace

std::string Rfc2217Client::Start() {
  m_clientBinary = Option::WantYes;
  m_serverBinary = Option::WantYes;
  m_clientComPort = Option::WantYes;
  std::string out;
  AppendCommand(out, kWill, kBinary);
  AppendCommand(out, kDo, kBinary);
  AppendCommand(out, kWill, kComPortOption);
  return out;
}

void Rfc2217Client::Escape(std::string_view data, std::string& wire) {
  for (const char c : data) {
    wire += c;
    if (static_cast<std::uint8_t>(c) == kIac) wire += c;
  }
}

void Rfc2217Client::Receive(std::string_view bytes, std::string& data, std::string& reply) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (m_state) {
      case State::Data:
        if (byte == kIac)
          m_state = State::Iac;
        else
          data += c;
        break;
      case State::Iac:
        AfterIac(byte, data);
        break;
      case State::Command:
        Negotiate(m_command, byte, reply);
        m_state = State::Data;
        break;
      case State::SbOption:
        m_sbOption = byte;
        m_sb.clear();
        m_state = State::SbData;
        break;
      case State::SbData:
        if (byte == kIac)
          m_state = State::SbIac;
        else if (m_sb.size() < kMaxSubnegotiation)
          m_sb += c;
        break;
      case State::SbIac:
        if (byte == kIac) {
          if (m_sb.size() < kMaxSubnegotiation) m_sb += c;
          m_state = State::SbData;
        } else if (byte == kSe) {
          Subnegotiation(reply);
          m_state = State::Data;
        } else {
          // An IAC that is neither doubled nor the end: the subnegotiation
          // was cut short, and the IAC begins a command.
          AfterIac(byte, data);
        }
        break;
    }
  }
}

void Rfc2217Client::AfterIac(std::uint8_t byte, std::string& data) {
  switch (byte) {
    case kIac:
      data += static_cast<char>(kIac);
      m_state = State::Data;
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      m_command = byte;
      m_state = State::Command;
      break;
    case kSb:
      m_state = State::SbOption;
      break;
    default:
      // No operation, data mark, go ahead, a stray SE and the rest: nothing
      // for a serial port's bytes.
      m_state = State::Data;
      break;
  }
}

bool Rfc2217Client::Accepted(Side side, std::uint8_t option) {
  if (option == kBinary || option == kSuppressGoAhead) return true;
  return side == Side::Client && option == kComPortOption;
}

Rfc2217Client::Option& Rfc2217Client::StateOf(Side side, std::uint8_t option) {
  const bool client = side == Side::Client;
  switch (option) {
    case kBinary:
      return client ? m_clientBinary : m_serverBinary;
    case kSuppressGoAhead:
      return client ? m_clientSuppressGoAhead : m_serverSuppressGoAhead;
    case kComPortOption:
      if (client) return m_clientComPort;
      break;
    default:
      break;
  }
  m_refused = Option::No;
  return m_refused;
}

// WILL and WONT speak of the server's side of an option, DO and DONT of the
// client's. An option the client takes is agreed to once; one it refuses is
// refused each time it is asked for, and a side that is off is not switched
// off again, so every reply answers a change.
void Rfc2217Client::Negotiate(std::uint8_t command, std::uint8_t option, std::string& reply) {
  const bool aboutServer = command == kWill || command == kWont;
  const bool enable = command == kWill || command == kDo;
  const Side side = aboutServer ? Side::Server : Side::Client;
  const std::uint8_t agree = aboutServer ? kDo : kWill;
  const std::uint8_t refuse = aboutServer ? kDont : kWont;
  Option& state = StateOf(side, option);

  if (enable) {
    if (!Accepted(side, option)) return AppendCommand(reply, refuse, option);
    if (state == Option::No) AppendCommand(reply, agree, option);  // the server's own request
    state = Option::Yes;
    return;
  }
  // Off from on is acknowledged; off from asked is our request refused.
  if (state == Option::Yes) AppendCommand(reply, refuse, option);
  state = Option::No;
}

void Rfc2217Client::Subnegotiation(std::string& reply) {
  if (m_sbOption != kComPortOption || m_sb.empty()) return;
  const auto command = static_cast<std::uint8_t>(m_sb[0]);
  const std::string_view value = std::string_view(m_sb).substr(1);

  if (command == kFromServer + kSignature) {
    // No text: the server asks for the client's.
    if (value.empty()) AppendComPort(reply, kSignature, kOurSignature);
    return;
  }
  if (command == kFromServer + kFlowControlSuspend) {
    m_suspended = true;
    return;
  }
  if (command == kFromServer + kFlowControlResume) {
    m_suspended = false;
    return;
  }
  for (std::size_t i = 0; i < kSettings; ++i) {
    if (command != kFromServer + kCommandOf[i]) continue;
    const auto setting = static_cast<Setting>(i);
    const std::size_t size = setting == Setting::Speed ? 4 : 1;
    if (value.size() != size) return;  // not an answer of this form
    std::uint32_t answer = 0;
    for (const char c : value) answer = answer << 8 | static_cast<std::uint8_t>(c);
    if (setting == Setting::Flow && !IsHandshake(answer)) return;  // a modem line's or a break's answer
    m_answer[i] = answer;
    if (m_owed[i] > 0) --m_owed[i];
    return;
  }
  // The line and modem state notices, the masks and the purge are not about
  // anything the program shows.
}

Rfc2217Client::Answer Rfc2217Client::BinaryFromServer() const {
  return m_serverBinary == Option::Yes  ? Answer::Yes
         : m_serverBinary == Option::No ? Answer::No
                                        : Answer::Pending;
}

Rfc2217Client::Answer Rfc2217Client::BinaryToServer() const {
  return m_clientBinary == Option::Yes  ? Answer::Yes
         : m_clientBinary == Option::No ? Answer::No
                                        : Answer::Pending;
}

Rfc2217Client::Answer Rfc2217Client::ComPort() const {
  return m_clientComPort == Option::Yes  ? Answer::Yes
         : m_clientComPort == Option::No ? Answer::No
                                         : Answer::Pending;
}

std::optional<std::uint32_t> Rfc2217Client::WireValue(const LineSettings& wanted, Setting setting) {
  switch (setting) {
    case Setting::Speed: {
      const std::int32_t speed = SpeedOf(wanted);
      if (speed <= 0) return std::nullopt;  // 0 would ask for the speed instead of setting it
      return static_cast<std::uint32_t>(speed);
    }
    case Setting::DataSize:
      if (wanted.dataBits == TAfDatabits::db4) return std::nullopt;
      return 4 + static_cast<std::uint32_t>(wanted.dataBits);  // db5 .. db8
    case Setting::Parity:
      return 1 + static_cast<std::uint32_t>(wanted.parity);  // none, odd, even, mark, space: 1 .. 5
    case Setting::StopSize:
      switch (wanted.stopBits) {
        case TAfStopbits::sbOne:
          return 1;
        case TAfStopbits::sbTwo:
          return 2;
        case TAfStopbits::sbOneAndHalf:
          return 3;
      }
      return std::nullopt;
    case Setting::Flow:
      switch (wanted.flowControl) {
        case TAfFlowControl::fwNone:
          return 1;
        case TAfFlowControl::fwXOnXOff:
          if (wanted.xonChar != 17 || wanted.xoffChar != 19) return std::nullopt;
          return 2;
        case TAfFlowControl::fwRtsCts:
          return 3;
        case TAfFlowControl::fwDtrDsr:
          return 19;  // DSR holds back what the port sends; the server decides
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Rfc2217Client::Request> Rfc2217Client::Ask(const LineSettings& wanted,
                                                         const LineSettings* inForce) {
  std::array<std::optional<std::uint32_t>, kSettings> values;
  for (std::size_t i = 0; i < kSettings; ++i) {
    values[i] = WireValue(wanted, static_cast<Setting>(i));
    if (!values[i]) return std::nullopt;
  }
  Request request;
  for (std::size_t i = 0; i < kSettings; ++i) {
    const auto setting = static_cast<Setting>(i);
    if (inForce != nullptr && WireValue(*inForce, setting) == values[i]) continue;
    AppendComPort(request.wire, kCommandOf[i], ValueBytes(setting, *values[i]));
    request.asked.set(i);
    Owe(setting);
  }
  return request;
}

std::string Rfc2217Client::AskSpeed() {
  std::string out;
  AppendComPort(out, kSetBaudRate, ValueBytes(Setting::Speed, 0));
  Owe(Setting::Speed);
  return out;
}

std::string Rfc2217Client::Control(std::uint8_t value) {
  std::string out;
  AppendComPort(out, kSetControl, std::string(1, static_cast<char>(value)));
  return out;
}

void Rfc2217Client::Owe(Setting setting) { ++m_owed[Index(setting)]; }

bool Rfc2217Client::Answered() const {
  for (const std::uint32_t owed : m_owed)
    if (owed > 0) return false;
  return true;
}

bool Rfc2217Client::Agrees(const LineSettings& wanted, Settings asked) const {
  for (std::size_t i = 0; i < kSettings; ++i) {
    if (!asked.test(i)) continue;
    const std::optional<std::uint32_t> want = WireValue(wanted, static_cast<Setting>(i));
    if (!want || !m_answer[i]) return false;
    if (static_cast<Setting>(i) == Setting::Speed) {
      if (!SpeedServes(*want, *m_answer[i])) return false;
    } else if (*m_answer[i] != *want) {
      return false;
    }
  }
  return true;
}

void Rfc2217Client::ForgetOwed() { m_owed.fill(0); }
