// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The settings of a serial line, each with one table of the text a list
// shows and the value the serial component takes, read by the window's lists,
// by the Open handler and by the tests. The defaults are those of LineSettings.

enum class TAfBaudrate {
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
  br128000,
  br256000,
  brUser
};
enum class TAfDatabits { db4, db5, db6, db7, db8 };
enum class TAfStopbits { sbOne, sbOneAndHalf, sbTwo };
enum class TAfParity { paNone, paOdd, paEven, paMark, paSpace };
enum class TAfFlowControl { fwNone, fwXOnXOff, fwRtsCts, fwDtrDsr };

// One entry of a list: what the user reads and what the component takes.
template <class Value>
struct ListEntry {
  std::string_view text;
  Value value;
};

// The standard speeds in the order of TAfBaudrate; each one's text is its
// number of bits per second.
inline constexpr std::array<ListEntry<TAfBaudrate>, 15> kBaudRates{{
    {"110", TAfBaudrate::br110},
    {"300", TAfBaudrate::br300},
    {"600", TAfBaudrate::br600},
    {"1200", TAfBaudrate::br1200},
    {"2400", TAfBaudrate::br2400},
    {"4800", TAfBaudrate::br4800},
    {"9600", TAfBaudrate::br9600},
    {"14400", TAfBaudrate::br14400},
    {"19200", TAfBaudrate::br19200},
    {"38400", TAfBaudrate::br38400},
    {"56000", TAfBaudrate::br56000},
    {"57600", TAfBaudrate::br57600},
    {"115200", TAfBaudrate::br115200},
    {"128000", TAfBaudrate::br128000},
    {"256000", TAfBaudrate::br256000},
}};

inline constexpr std::array<ListEntry<TAfDatabits>, 5> kDataBits{{
    {"4", TAfDatabits::db4},
    {"5", TAfDatabits::db5},
    {"6", TAfDatabits::db6},
    {"7", TAfDatabits::db7},
    {"8", TAfDatabits::db8},
}};

inline constexpr std::array<ListEntry<TAfStopbits>, 3> kStopBits{{
    {"One", TAfStopbits::sbOne},
    {"OneAndHalf", TAfStopbits::sbOneAndHalf},
    {"Two", TAfStopbits::sbTwo},
}};

inline constexpr std::array<ListEntry<TAfParity>, 5> kParities{{
    {"None", TAfParity::paNone},
    {"Odd", TAfParity::paOdd},
    {"Even", TAfParity::paEven},
    {"Mark", TAfParity::paMark},
    {"Space", TAfParity::paSpace},
}};

// Each table lists its enumeration in order, so an enumerator is its index.
template <class Value, std::size_t N>
constexpr bool InEnumOrder(const std::array<ListEntry<Value>, N>& table) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(table[i].value) != i) return false;
  return true;
}
static_assert(InEnumOrder(kBaudRates) && InEnumOrder(kDataBits) && InEnumOrder(kStopBits) &&
              InEnumOrder(kParities));

// The line configuration, with the serial component's defaults.
struct LineSettings {
  TAfBaudrate baudRate = TAfBaudrate::br115200;
  std::int32_t userBaudRate = 0;  // bits per second, in force with brUser only
  TAfDatabits dataBits = TAfDatabits::db8;
  TAfStopbits stopBits = TAfStopbits::sbOne;
  TAfParity parity = TAfParity::paNone;
  TAfFlowControl flowControl = TAfFlowControl::fwNone;
  std::uint8_t xonChar = 17;   // DC1
  std::uint8_t xoffChar = 19;  // DC3

  bool operator==(const LineSettings&) const = default;
};

// Bits per second of a standard member (its text read as a number); 0 for
// brUser.
constexpr std::int32_t BaudRateValue(TAfBaudrate rate) {
  const auto index = static_cast<std::size_t>(rate);
  if (index >= kBaudRates.size()) return 0;
  std::int32_t value = 0;
  for (const char digit : kBaudRates[index].text) value = value * 10 + (digit - '0');
  return value;
}

// The speed the settings ask for, in bits per second.
constexpr std::int32_t SpeedOf(const LineSettings& settings) {
  return settings.baudRate == TAfBaudrate::brUser ? settings.userBaudRate : BaudRateValue(settings.baudRate);
}
