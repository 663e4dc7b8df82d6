// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/serial/line_hardware_probe.h"

#include "line/serial/pseudo_terminal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// ".../bus/<bus>/drivers/<driver>" into its two names.
void ReadDriver(const std::string& devicePath, LineFacts& facts) {
  const std::string driver = RealPath(devicePath + "/driver");
  const std::size_t drivers = driver.rfind("/drivers/");
  if (drivers == std::string::npos) return;
  const std::size_t bus = driver.rfind('/', drivers - 1);
  if (bus == std::string::npos) return;
  facts.driver = driver.substr(drivers + 9);
  facts.bus = driver.substr(bus + 1, drivers - bus - 1);
}

// The release of the USB device a USB serial port belongs to: the nearest
// folder above the port with a bcdDevice (the port's interface, then the
// device).
void ReadUsbRelease(std::string devicePath, LineFacts& facts) {
  for (int up = 0; up < 4 && !devicePath.empty(); ++up) {
    devicePath.resize(devicePath.rfind('/'));
    std::FILE* file = std::fopen((devicePath + "/bcdDevice").c_str(), "re");
    if (file == nullptr) continue;
    unsigned int release = 0;
    const bool read = std::fscanf(file, "%x", &release) == 1;
    std::fclose(file);
    if (read && release <= 0xFFFF) facts.usbRelease = static_cast<std::uint16_t>(release);
    return;
  }
}

}  // namespace

LineFacts ReadLineFacts(int fd, const std::string& sysfs) {
  LineFacts facts;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return facts;
  facts.pseudoTerminal = PseudoTerminalIndex(status.st_rdev) >= 0;

  const std::string classDevice = sysfs + "/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                                  std::to_string(minor(status.st_rdev));
  const std::string devicePath = RealPath(classDevice + "/device");
  if (!devicePath.empty()) {
    ReadDriver(devicePath, facts);
    if (facts.bus == "usb-serial") ReadUsbRelease(devicePath, facts);
  }

  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    facts.uart = LineFacts::Uart{serial.type, static_cast<std::uint32_t>(serial.flags),
                                 static_cast<std::uint32_t>(serial.baud_base),
                                 static_cast<std::uint32_t>(serial.xmit_fifo_size)};
  }
  return facts;
}
