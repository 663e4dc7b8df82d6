#include "port/line_config.h"

#include <QSerialPort>

#ifdef Q_OS_LINUX
// The kernel's own termios2, which carries any speed in bits per second; it
// cannot share a unit with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

extern "C" int ioctl(int fd, unsigned long request, ...);
#endif

#ifdef Q_OS_LINUX

namespace {

tcflag_t CharacterSize(TAfDatabits bits) {
  switch (bits) {
    case TAfDatabits::db5:
      return CS5;
    case TAfDatabits::db6:
      return CS6;
    case TAfDatabits::db7:
      return CS7;
    case TAfDatabits::db8:
      return CS8;
    case TAfDatabits::db4:
      break;
  }
  return 0;
}

tcflag_t ParityFlags(TAfParity parity) {
  switch (parity) {
    case TAfParity::paNone:
      return 0;
    case TAfParity::paOdd:
      return PARENB | PARODD;
    case TAfParity::paEven:
      return PARENB;
    case TAfParity::paMark:
      return PARENB | CMSPAR | PARODD;
    case TAfParity::paSpace:
      return PARENB | CMSPAR;
  }
  return 0;
}

// The bits of c_cflag that the settings decide, and that a driver which cannot
// do them changes back.
constexpr tcflag_t kFrameBits = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;

// A pseudo-terminal has no frame on its "line": the kernel always shows 8
// data bits and no parity bit there, whatever was asked, and carries every
// byte. Those two are not refusals on it.
bool IsPseudoTerminal(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned int majorNumber = major(status.st_rdev);
  return majorNumber >= 136 && majorNumber <= 143;  // the Unix 98 pty slaves
}

// A driver that cannot make the exact speed picks the nearest it can; beyond
// this the line would not work with the other side.
bool CloseEnough(speed_t actual, std::int32_t wanted) {
  const long long difference = static_cast<long long>(actual) - wanted;
  return (difference < 0 ? -difference : difference) * 100 <= static_cast<long long>(wanted) * 3;
}

}  // namespace

bool ApplyLineSettings(QSerialPort& port, const LineSettings& settings) {
  const int fd = static_cast<int>(port.handle());
  if (fd < 0 || settings.speed <= 0) return false;
  // Linux has no 4-bit characters, no 1.5 stop bits and no DTR/DSR handshake.
  if (settings.dataBits == TAfDatabits::db4 || settings.stopBits == TAfStopbits::sbOneAndHalf ||
      settings.flow == TAfFlowControl::fwDtrDsr)
    return false;

  termios2 previous{};
  if (ioctl(fd, TCGETS2, &previous) != 0) return false;

  termios2 wanted = previous;
  // Raw: no input processing (no parity check or marking, no stripping, no
  // CR/NL mapping, breaks read as a zero byte), no output processing, no
  // line discipline editing or echo.
  wanted.c_iflag = 0;
  if (settings.flow == TAfFlowControl::fwXOnXOff) wanted.c_iflag = IXON | IXOFF;
  wanted.c_oflag = 0;
  wanted.c_lflag = 0;
  wanted.c_cflag &= ~(kFrameBits | CBAUD | (CBAUD << IBSHIFT));
  wanted.c_cflag |= CREAD | CLOCAL | BOTHER | CharacterSize(settings.dataBits) | ParityFlags(settings.parity);
  if (settings.stopBits == TAfStopbits::sbTwo) wanted.c_cflag |= CSTOPB;
  if (settings.flow == TAfFlowControl::fwRtsCts) wanted.c_cflag |= CRTSCTS;
  wanted.c_ospeed = static_cast<speed_t>(settings.speed);
  wanted.c_ispeed = static_cast<speed_t>(settings.speed);  // no separate input speed
  // A read returns what is there; with VMIN 0 a read with nothing waiting
  // would look like the device's end.
  wanted.c_cc[VMIN] = 1;
  wanted.c_cc[VTIME] = 0;
  wanted.c_cc[VSTART] = static_cast<cc_t>(settings.xonChar);
  wanted.c_cc[VSTOP] = static_cast<cc_t>(settings.xoffChar);

  // TCSETS2 takes effect at once and discards nothing. A driver that cannot
  // do a setting puts another in its place: read back what is in force.
  const tcflag_t checked = IsPseudoTerminal(fd) ? kFrameBits & ~(CSIZE | PARENB) : kFrameBits;
  termios2 inForce{};
  if (ioctl(fd, TCSETS2, &wanted) != 0 || ioctl(fd, TCGETS2, &inForce) != 0 ||
      (inForce.c_cflag & checked) != (wanted.c_cflag & checked) ||
      !CloseEnough(inForce.c_ospeed, settings.speed)) {
    ioctl(fd, TCSETS2, &previous);
    return false;
  }
  return true;
}

#else

namespace {

QSerialPort::DataBits QtDataBits(TAfDatabits bits) {
  switch (bits) {
    case TAfDatabits::db5:
      return QSerialPort::Data5;
    case TAfDatabits::db6:
      return QSerialPort::Data6;
    case TAfDatabits::db7:
      return QSerialPort::Data7;
    default:
      return QSerialPort::Data8;
  }
}

QSerialPort::StopBits QtStopBits(TAfStopbits bits) {
  switch (bits) {
    case TAfStopbits::sbOneAndHalf:
      return QSerialPort::OneAndHalfStop;
    case TAfStopbits::sbTwo:
      return QSerialPort::TwoStop;
    default:
      return QSerialPort::OneStop;
  }
}

QSerialPort::Parity QtParity(TAfParity parity) {
  switch (parity) {
    case TAfParity::paOdd:
      return QSerialPort::OddParity;
    case TAfParity::paEven:
      return QSerialPort::EvenParity;
    case TAfParity::paMark:
      return QSerialPort::MarkParity;
    case TAfParity::paSpace:
      return QSerialPort::SpaceParity;
    default:
      return QSerialPort::NoParity;
  }
}

QSerialPort::FlowControl QtFlow(TAfFlowControl flow) {
  switch (flow) {
    case TAfFlowControl::fwXOnXOff:
      return QSerialPort::SoftwareControl;
    case TAfFlowControl::fwRtsCts:
      return QSerialPort::HardwareControl;
    default:
      return QSerialPort::NoFlowControl;
  }
}

}  // namespace

bool ApplyLineSettings(QSerialPort& port, const LineSettings& settings) {
  if (settings.speed <= 0 || settings.dataBits == TAfDatabits::db4 ||
      settings.flow == TAfFlowControl::fwDtrDsr)
    return false;
  const qint32 speed = port.baudRate();
  const QSerialPort::DataBits dataBits = port.dataBits();
  const QSerialPort::StopBits stopBits = port.stopBits();
  const QSerialPort::Parity parity = port.parity();
  const QSerialPort::FlowControl flow = port.flowControl();
  if (port.setBaudRate(settings.speed) && port.setDataBits(QtDataBits(settings.dataBits)) &&
      port.setStopBits(QtStopBits(settings.stopBits)) && port.setParity(QtParity(settings.parity)) &&
      port.setFlowControl(QtFlow(settings.flow)))
    return true;
  port.setBaudRate(speed);
  port.setDataBits(dataBits);
  port.setStopBits(stopBits);
  port.setParity(parity);
  port.setFlowControl(flow);
  return false;
}

#endif
