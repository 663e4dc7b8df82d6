// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/line_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What Quillon knows of the hardware behind a line, and whether that hardware
// runs a line configuration exactly as asked: one home for each rule (stop
// bits, data bits, speed), applied to every line it can concern. Drivers
// write the request back into the line's configuration even where the
// hardware runs something else (a rounded divisor, a fallback to 8 data
// bits), so reading the configuration back cannot see it; these rules can.
// Where the hardware is not known (a pseudo-terminal, a network port, a
// driver not in this table), the rules of a UART hold, since a UART may be
// behind it, but none that needs its divisor or its chip.
//
// Pure: what the system reports is gathered in line/serial/line_hardware_probe.cpp.

// A USB serial chip family whose limits are well known. The chip is told
// by the driver bound to the port and the USB device's release number
// (bcdDevice), as that driver itself tells it.
struct UsbChip {
  std::string_view driver;    // the kernel driver bound to the port
  std::uint16_t releaseFrom;  // bcdDevice, first of the family
  std::uint16_t releaseTo;    // bcdDevice, last of the family
  std::string_view name;      // the chips of the family
  std::int32_t lowestSpeed;   // bits per second
  std::int32_t highestSpeed;  // bits per second
  unsigned dataBits;          // bit n set: n data bits are possible
};

// One row per chip family, each with its source.
extern const std::array<UsbChip, 4> kUsbChips;

// The row of a chip, or none when the driver or the release is not in the
// table.
const UsbChip* FindUsbChip(std::string_view driver, std::uint16_t release);

// What the system reports of a line, gathered once when it opens.
struct LineFacts {
  bool pseudoTerminal = false;
  std::string bus;     // the bus of the port's device: "pnp", "platform", "usb-serial", ...
  std::string driver;  // the driver bound to it: "serial", "serial8250", "ftdi_sio", ...
  std::optional<std::uint16_t> usbRelease;  // bcdDevice of the USB device the port belongs to
  // wMaxPacketSize of the bulk OUT endpoint of the USB function the port
  // belongs to (for a CDC ACM port: on its data interface).
  std::optional<std::uint16_t> usbBulkOutPacket;
  // From TIOCGSERIAL, where the driver answers it.
  struct Uart {
    int type = 0;                    // PORT_* of <linux/serial.h>
    std::uint32_t flags = 0;         // ASYNC_* flags
    std::uint32_t baudBase = 0;      // the rate of divisor 1
    std::uint32_t transmitFifo = 0;  // bytes the UART's transmit FIFO holds
  };
  std::optional<Uart> uart;
};

// The hardware behind a line, as far as it is known.
struct LineHardware {
  enum class Kind {
    Unknown,         // a UART's frame rules, nothing more
    PseudoTerminal,  // likewise: what is behind it is not known
    Uart8250,        // a 16550-style UART: speed = baudBase / a whole divisor
    UsbChip,         // a USB serial chip of kUsbChips
    CdcAcm,          // a USB CDC ACM device on cdc_acm: told the frame as asked, in its own terms
  };
  Kind kind = Kind::Unknown;
  std::uint32_t baudBase = 0;     // Uart8250
  const UsbChip* chip = nullptr;  // UsbChip
  // How the driver counts what it holds unsent (TIOCOUTQ): 0, in bytes; n,
  // as n bytes for every write buffer in use, whatever it holds (CdcAcm).
  std::uint32_t unsentUnit = 0;
};

LineHardware IdentifyLine(const LineFacts& facts);

// The speed a 16550-style UART runs when asked for `speed`: Linux's 8250
// driver divides the baud base by the whole divisor nearest to
// baudBase / speed (1 to 65535).
double DivisorRate(std::uint32_t baudBase, std::int32_t speed);

// How far each end of an asynchronous line may be off the agreed speed, as a
// fraction of it (see line_hardware.cpp for why 2 %).
inline constexpr double kSpeedTolerance = 0.02;

// Whether a line that runs at `ran` bits per second serves a request for
// `asked` (within kSpeedTolerance of it): a UART's divisor, what a driver
// reports back, what a network port's server answers.
bool SpeedServes(double asked, double ran);

// Why a line cannot run a configuration exactly; None when it can.
enum class Refusal {
  None,
  Speed,                 // no speed, or none Linux can ask for (0 or less)
  DataBits,              // 4 data bits, which no line has, or a chip without that number
  StopBits,              // a UART: 1.5 stop bits with 6 to 8 data bits, or 2 with 5; cdc_acm: 1.5
  SpeedOffByTheDivisor,  // a UART's nearest divisor is beyond kSpeedTolerance
  SpeedOutOfRange,       // below the lowest or above the highest speed of a chip
};

Refusal WhyNotExactly(const LineHardware& hardware, const LineSettings& settings);
