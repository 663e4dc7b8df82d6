// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/line_hardware.h"

#include <cmath>
#include <linux/serial.h>

// The USB serial chips whose limits are well known.
//
// FTDI chips, driven by ftdi_sio, which tells the chip by bcdDevice
// (ftdi_determine_type in drivers/usb/serial/ftdi_sio.c; a release the
// driver does not know is not bound at all):
// - Data bits: 7 or 8 only (ftdi_set_termios: "All FTDI UART chips are
//   limited to CS7/8"). ftdi_sio puts the previous size back for 6 bits,
//   which the read-back sees, but for 5 it sends "0 data bits", on which the
//   chip falls back to 8, and reports 5.
// - Lowest speed: below 1200 bit/s every family counts from a 3 MHz clock
//   with a divisor of 14 bits and a fraction in eighths
//   (ftdi_232bm_baud_base_to_divisor), so the slowest rate is
//   3,000,000 / 16383.875 = 183.1 bit/s, and 184 the lowest whole one. A
//   slower request overflows the divisor's field into the fraction bits and
//   the driver reports the speed asked for: 110 runs at 275.
// - Highest speed: 3 Mbit/s, 12 Mbit/s for the hi-speed chips (get_ftdi_divisor);
//   above it ftdi_sio falls back to 9600 and says so, which the read-back
//   sees. The oldest chip (SIO) has ten fixed speeds; ftdi_sio reports 9600
//   for any other, which the read-back sees too.
namespace {
constexpr unsigned kSevenOrEight = 1u << 7 | 1u << 8;
}  // namespace

const std::array<UsbChip, 4> kUsbChips{{
    // SIO: ftdi_determine_type, bcdDevice below 0x200; get_ftdi_divisor, ten
    // fixed speeds from 300 to 115200; data bits: ftdi_set_termios.
    {"ftdi_sio", 0x0000, 0x01FF, "FTDI SIO", 300, 115200, kSevenOrEight},
    // FT232A/AM 0x200, FT232B/BM 0x400, FT2232C/D 0x500, FT232R 0x600:
    // ftdi_determine_type; get_ftdi_divisor, up to 3,000,000 through
    // ftdi_232am/232bm_baud_to_divisor, whose field gives 184 at the lowest;
    // data bits: ftdi_set_termios.
    {"ftdi_sio", 0x0200, 0x06FF, "FTDI FT232A, FT232B, FT2232C, FT232R", 184, 3000000, kSevenOrEight},
    // FT2232H 0x700, FT4232H 0x800, FT232H 0x900: ftdi_determine_type;
    // get_ftdi_divisor, up to 12,000,000 through ftdi_2232h_baud_to_divisor,
    // and below 1200 through ftdi_232bm_baud_to_divisor (184 at the lowest);
    // data bits: ftdi_set_termios.
    {"ftdi_sio", 0x0700, 0x09FF, "FTDI FT2232H, FT4232H, FT232H", 184, 12000000, kSevenOrEight},
    // FT-X (FT230X, FT231X, FT234XD, ...) 0x1000: ftdi_determine_type;
    // get_ftdi_divisor, as the FT232R; data bits: ftdi_set_termios.
    {"ftdi_sio", 0x1000, 0x10FF, "FTDI FT-X", 184, 3000000, kSevenOrEight},
}};

const UsbChip* FindUsbChip(std::string_view driver, std::uint16_t release) {
  for (const UsbChip& chip : kUsbChips)
    if (chip.driver == driver && release >= chip.releaseFrom && release <= chip.releaseTo) return &chip;
  return nullptr;
}

namespace {

// The ports of Linux's 8250 driver whose speed is the baud base over a whole
// divisor, with nothing in between: the PC's own serial ports, found by ACPI
// (pnp, driver "serial") or at the legacy addresses (platform, driver
// "serial8250"), of the classic types. Boards on other buses may have
// fractional or special dividers (their drivers set their own get_divisor),
// and some chips have a "magic multiplier" or a legacy speed alias; those
// are left unknown.
bool IsPlainUart(const LineFacts& facts) {
  if (!facts.uart) return false;
  const bool pcPort = (facts.bus == "pnp" && facts.driver == "serial") ||
                      (facts.bus == "platform" && facts.driver == "serial8250");
  const int type = facts.uart->type;
  const bool classicType =
      type == PORT_8250 || type == PORT_16450 || type == PORT_16550 || type == PORT_16550A;
  const bool plainDivisor = (facts.uart->flags & (ASYNC_MAGIC_MULTIPLIER | ASYNC_SPD_MASK)) == 0;
  return pcPort && classicType && plainDivisor && facts.uart->baudBase > 0;
}

}  // namespace

// A CDC ACM port (drivers/usb/class/cdc-acm.c) tells its device the frame
// in a SET_LINE_CODING request, exactly as asked but for the stop bits:
// acm_tty_set_termios sends CSTOPB as bCharFormat 2 (two stop bits) with any
// data bits, and never 1 (1.5). TIOCOUTQ (acm_tty_chars_in_buffer) counts
// acm->writesize for every one of its 16 write buffers in use, whatever it
// holds: a 20-byte write reads 10,240. writesize is the bulk OUT endpoint's
// wMaxPacketSize times 20 (acm_probe); each write of the line fills buffers
// of its own (acm_tty_write: at most writesize bytes, never added to one in
// flight).
constexpr std::uint32_t kCdcAcmPacketsPerWrite = 20;

LineHardware IdentifyLine(const LineFacts& facts) {
  LineHardware hardware;
  if (facts.pseudoTerminal) {
    hardware.kind = LineHardware::Kind::PseudoTerminal;
  } else if (facts.driver == "cdc_acm") {
    hardware.kind = LineHardware::Kind::CdcAcm;
    if (facts.usbBulkOutPacket)
      hardware.unsentUnit = (*facts.usbBulkOutPacket & 0x7FFu) * kCdcAcmPacketsPerWrite;
  } else if (IsPlainUart(facts)) {
    hardware.kind = LineHardware::Kind::Uart8250;
    hardware.baudBase = facts.uart->baudBase;
  } else if (facts.bus == "usb-serial" && facts.usbRelease) {
    hardware.chip = FindUsbChip(facts.driver, *facts.usbRelease);
    if (hardware.chip != nullptr) hardware.kind = LineHardware::Kind::UsbChip;
  }
  return hardware;
}

double DivisorRate(std::uint32_t baudBase, std::int32_t speed) {
  if (speed <= 0) return 0;
  // uart_get_divisor: DIV_ROUND_CLOSEST(uartclk, 16 * baud), uartclk being
  // 16 times the baud base.
  const std::uint64_t base = baudBase;
  const auto asked = static_cast<std::uint64_t>(speed);
  std::uint64_t divisor = (base + asked / 2) / asked;
  if (divisor < 1) divisor = 1;
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  return static_cast<double>(base) / static_cast<double>(divisor);
}

// The tolerance. A receiver finds each character's start edge and then
// samples every bit in its middle; it reads the character right while its
// last sample, the middle of the first stop bit, still falls inside that
// bit. The longest frame here has a start bit, 8 data bits and a parity bit
// before it, so that sample comes 10.5 bit times after the edge, and the two
// ends may drift apart by half a bit over it: 0.5 / 10.5 = 4.8 %. A receiver
// that samples at 16 times the bit rate finds the edge up to 1/16 bit late,
// which leaves (0.5 - 1/16) / 10.5 = 4.2 % between the two ends. Each end
// may not know the other's error, so each keeps to half of that: 2 %, the
// usual budget per end, with a little left for the edges' distortion on the
// cable. A standard speed of the lists that a UART runs 2.9 % off (56000 on a
// baud base of 115200 runs at 57600) is therefore refused; one at 0.03 %
// (110 at divisor 1047) is not.
bool SpeedServes(double asked, double ran) {
  return asked > 0 && std::fabs(ran - asked) <= kSpeedTolerance * asked;
}

namespace {

// The stop bits of a UART frame: 1.5 go with 5 data bits only, 2 with 6 to
// 8. Linux has one flag for both, CSTOPB, which a UART runs as 1.5 stop bits
// with 5 data bits and as 2 with more (16550 data sheet, line control
// register bit 2); a line whose hardware is not known may be a UART.
// cdc_acm tells its device 2 stop bits for the flag whatever the data bits
// (acm_tty_set_termios), and 1.5 never.
bool StopBitsRun(const LineHardware& hardware, const LineSettings& settings) {
  if (hardware.kind == LineHardware::Kind::CdcAcm) return settings.stopBits != TAfStopbits::sbOneAndHalf;
  const bool fiveDataBits = settings.dataBits == TAfDatabits::db5;
  switch (settings.stopBits) {
    case TAfStopbits::sbOne:
      return true;
    case TAfStopbits::sbOneAndHalf:
      return fiveDataBits;
    case TAfStopbits::sbTwo:
      return !fiveDataBits;
  }
  return false;
}

}  // namespace

Refusal WhyNotExactly(const LineHardware& hardware, const LineSettings& settings) {
  const std::int32_t speed = SpeedOf(settings);
  if (speed <= 0) return Refusal::Speed;
  // Linux's termios has no 4 data bits (CS5 is the least), nor has RFC 2217.
  if (settings.dataBits == TAfDatabits::db4) return Refusal::DataBits;
  if (!StopBitsRun(hardware, settings)) return Refusal::StopBits;
  switch (hardware.kind) {
    case LineHardware::Kind::Unknown:
    case LineHardware::Kind::PseudoTerminal:
    case LineHardware::Kind::CdcAcm:  // any speed, data bits 5 to 8, every parity, as asked
      return Refusal::None;
    case LineHardware::Kind::Uart8250:
      return SpeedServes(speed, DivisorRate(hardware.baudBase, speed)) ? Refusal::None
                                                                       : Refusal::SpeedOffByTheDivisor;
    case LineHardware::Kind::UsbChip: {
      const UsbChip& chip = *hardware.chip;
      if (speed < chip.lowestSpeed || speed > chip.highestSpeed) return Refusal::SpeedOutOfRange;
      const unsigned bits = static_cast<unsigned>(settings.dataBits) + 4;
      return (chip.dataBits >> bits & 1u) != 0 ? Refusal::None : Refusal::DataBits;
    }
  }
  return Refusal::None;
}
