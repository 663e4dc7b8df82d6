// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/support/ser2net_server.h"

#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartMs = 10000;
// A port just found free may be taken before ser2net binds it: it then
// ends at once, and another port is tried.
constexpr int kTries = 5;

}  // namespace

std::uint16_t FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("no free TCP port");
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Listening(std::uint16_t port) {
  // /proc/net/tcp lists "local_address rem_address st" as hex: 0100007F:PORT
  // for 127.0.0.1, and state 0A for a listening socket.
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return false;
  const QByteArray local =
      QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && fields[1] == local && fields[3] == "0A") return true;
  }
  return false;
}

Ser2net::Ser2net(const QString& device) : m_device(device) {
  for (int attempt = 0; attempt < kTries; ++attempt)
    if (StartOn(FreeTcpPort())) return;
  throw std::runtime_error("ser2net did not start (is it installed? scripts/bootstrap.sh installs it)");
}

Ser2net::~Ser2net() { Kill(); }

QString Ser2net::Target() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }

bool Ser2net::StartOn(std::uint16_t port) {
  const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(QStringLiteral("%YAML 1.1\n"
                            "---\n"
                            "connection: &port\n"
                            "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                            "  connector: serialdev,%2,9600n81,local\n")
                 .arg(port)
                 .arg(m_device)
                 .toUtf8());
  file.close();
  // -n: in the foreground; -u: no UUCP lock file, which a killed server would
  // leave behind. What it says (a warning that it cannot announce itself by
  // mDNS, here) goes to a file beside its configuration.
  const QByteArray configPath = QFile::encodeName(config);
  const QByteArray logPath = QFile::encodeName(m_dir.filePath(QStringLiteral("ser2net.log")));
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    if (log >= 0) ::dup2(log, STDERR_FILENO);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
    }
    ::close_range(3, ~0U, 0);  // none of the test's devices or sockets
    ::execlp("ser2net", "ser2net", "-n", "-u", "-c", configPath.constData(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  m_pid = pid;
  m_port = port;
  if (QTest::qWaitFor([&] { return !Running() || Listening(port); }, kStartMs) && Running()) return true;
  Kill();
  return false;
}

bool Ser2net::Running() {
  if (m_pid < 0) return false;
  if (::waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
  m_pid = -1;  // ended, and reaped
  return false;
}

void Ser2net::Kill() {
  if (!Running()) return;
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

void Ser2net::Restart() {
  Kill();
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (StartOn(m_port)) return;
    QTest::qWait(100);  // the port is still held by the connection just dropped
  }
  throw std::runtime_error("ser2net did not start again on its port");
}
