// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/serial/line_hardware_probe.h"

#include "line/serial/pseudo_terminal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <linux/serial.h>
#include <string_view>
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

// The first line of a small sysfs file; empty when there is none.
std::string FirstLine(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return {};
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  std::string text = read ? line : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<unsigned> Hex(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0' || value > 0xFFFF) return std::nullopt;
  return static_cast<unsigned>(value);
}

// wMaxPacketSize of the bulk OUT endpoint of the USB function whose first
// (control) interface is `interfacePath`: among the function's interfaces,
// those its interface association names (iad_bFirstInterface and
// iad_bInterfaceCount), or else it and the next one, where CDC puts its data
// interface. The interfaces are its siblings under the USB device.
std::optional<std::uint16_t> BulkOutPacket(const std::string& interfacePath) {
  const std::optional<unsigned> own = Hex(FirstLine(interfacePath + "/bInterfaceNumber"));
  if (!own) return std::nullopt;
  unsigned first = *own;
  unsigned count = 2;
  if (const auto iadFirst = Hex(FirstLine(interfacePath + "/iad_bFirstInterface"))) {
    first = *iadFirst;
    count = Hex(FirstLine(interfacePath + "/iad_bInterfaceCount")).value_or(2);
  }
  const std::size_t slash = interfacePath.rfind('/');
  const std::string device = interfacePath.substr(0, slash);
  const std::string name = interfacePath.substr(slash + 1);  // <device>:<configuration>.<number>
  const std::string stem = name.substr(0, name.rfind('.') + 1);
  for (unsigned number = first; number < first + count; ++number) {
    const std::string interface = device + "/" + stem + std::to_string(number);
    DIR* folder = ::opendir(interface.c_str());
    if (folder == nullptr) continue;
    std::optional<std::uint16_t> found;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string endpoint = interface + "/" + entry->d_name;
      if (std::string_view(entry->d_name).substr(0, 3) != "ep_") continue;
      if (FirstLine(endpoint + "/type") != "Bulk" || FirstLine(endpoint + "/direction") != "out") continue;
      if (const auto packet = Hex(FirstLine(endpoint + "/wMaxPacketSize")))
        found = static_cast<std::uint16_t>(*packet);
      break;
    }
    ::closedir(folder);
    if (found) return found;
  }
  return std::nullopt;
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
    if (facts.driver == "cdc_acm") facts.usbBulkOutPacket = BulkOutPacket(devicePath);
  }

  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    facts.uart = LineFacts::Uart{serial.type, static_cast<std::uint32_t>(serial.flags),
                                 static_cast<std::uint32_t>(serial.baud_base),
                                 static_cast<std::uint32_t>(serial.xmit_fifo_size)};
  }
  return facts;
}
