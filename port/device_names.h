#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Which device a port number names. Nothing the user types becomes part of a
// path: the number only selects a link or a fixed device name.
//
// Windows: port n is COMn. Elsewhere: a link named COM<n> in
// $XDG_CONFIG_HOME/quillon/ports/ (default ~/.config/quillon/ports/) names the
// device it points to; otherwise COM1-32 are /dev/ttyS0-31, COM33-64
// /dev/ttyUSB0-31 and COM65-96 /dev/ttyACM0-31. Any other number names no
// device (empty result).
QString DevicePathForPort(std::uint16_t number);

// The folder of COM<n> links: $XDG_CONFIG_HOME/quillon/ports (POSIX only).
QString PortLinkFolder();

struct PresentPort {
  std::uint16_t number;
  QString path;
  QString description;  // what the system says of the device, may be empty
};

// Every port number that names a device present now, lowest first.
std::vector<PresentPort> PresentPorts();
