/*
 * Asks the operating system directly about an open port: the bytes queued each way, a one-byte
 * write, and whether the device has gone. Outside Unix the stubs answer 0, WouldWait and false.
 */
#include "port/system_queues.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

qint64 SystemBytesWaiting(qintptr handle) {
  int count = 0;
  // A failed ioctl also gives 0, so callers cannot tell it from an empty queue.
  return ::ioctl(static_cast<int>(handle), FIONREAD, &count) == 0 ? count : 0;
}

qint64 SystemBytesUnsent(qintptr handle) {
  int count = 0;
  return ::ioctl(static_cast<int>(handle), TIOCOUTQ, &count) == 0 ? count : 0;
}

DirectWrite WriteByteNow(qintptr handle, std::uint8_t value) {
  for (;;) {
    const ssize_t written = ::write(static_cast<int>(handle), &value, 1);
    if (written == 1) return DirectWrite::Written;
    if (written < 0 && errno == EINTR) continue;
    // This needs a non-blocking descriptor; on a blocking one the write itself would wait.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return DirectWrite::WouldWait;
    return DirectWrite::Failed;
  }
}

bool DeviceGone(qintptr handle) {
  // poll reports the three conditions tested below without being asked for them.
  pollfd watched{static_cast<int>(handle), POLLIN, 0};
  if (::poll(&watched, 1, 0) < 0) return false;
  return (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

#else

qint64 SystemBytesWaiting(qintptr) { return 0; }
qint64 SystemBytesUnsent(qintptr) { return 0; }
DirectWrite WriteByteNow(qintptr, std::uint8_t) { return DirectWrite::WouldWait; }
bool DeviceGone(qintptr) { return false; }

#endif
