// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// "Open" on a device that another process holds without a lock, through the
// real window: refused with "Can't open device COM7." while such a holder is
// there, with the line left exactly as the holder has it; opened when what
// another process holds is not the device, or holds nothing.
#include "port/af_com_port.h"
#include "tests/port/line_probe.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

constexpr int kDeadlineMs = 5000;

// The holders, as one script: the mode, the device's path, a folder to work
// in. Each holds only what it opens itself (not the test's own ends of the
// line, which it would otherwise inherit) and says "holding" once it does.
const char* const kHolder = R"(
import os, subprocess, sys, time
mode, path, folder = sys.argv[1:]
os.closerange(3, 4096)
parent = os.getpid()
if mode == "plain":
    os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
elif mode == "path-only":
    os.open(path, os.O_PATH)
elif mode == "node-elsewhere":
    # In a mount namespace of its own: the device bound onto a node in a
    # folder of the test's, and opened there.
    node = os.path.join(folder, "node")
    open(node, "w").close()
    subprocess.run(["mount", "--bind", path, node], check=True)
    os.open(node, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
elif mode == "own-devpts":
    # A container's terminals: a devpts instance of its own, numbered from 0.
    # Its terminal with the device's number is held by a second process, as
    # a shell in a container holds it while the runtime holds the master.
    subprocess.run(["mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666", "devpts", "/dev/pts"],
                   check=True)
    masters = []
    while True:
        master, slave = os.openpty()
        masters.append(master)
        if os.ttyname(slave) == path:
            break
        os.close(slave)
    if os.fork() != 0:
        os.close(slave)
        time.sleep(60)
        sys.exit(0)
    for master in masters:
        os.close(master)
print("holding", flush=True)
if os.getpid() == parent:
    time.sleep(60)
else:
    while os.getppid() == parent:  # goes with the process that started it
        time.sleep(0.05)
)";

struct Holder {
  const char* name;
  const char* mode;
  bool ownMountNamespace;  // run in a mount namespace of its own (unshare)
  bool refused;            // Open is refused while it holds
};

void PrintTo(const Holder& h, std::ostream* os) { *os << h.name; }

bool ExclusiveMode(int fd) {
  int exclusive = 0;
  return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// unshare(1) with a user namespace, so that the holder may mount whoever
// runs the test; no user namespaces here, no such holder.
bool CanUnshare() {
  QProcess probe;
  probe.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")});
  return probe.waitForFinished(kDeadlineMs) && probe.exitStatus() == QProcess::NormalExit &&
         probe.exitCode() == 0;
}

class DeviceHolder : public WindowTest, public ::testing::WithParamInterface<Holder> {
 protected:
  void SetUp() override {
    links.Link(7, pty.SlavePath());
    WindowTest::SetUp();
    window->Edit1->setText(QStringLiteral("7"));
  }
  void TearDown() override {
    if (holder) {
      holder->kill();
      holder->waitForFinished(kDeadlineMs);
    }
    WindowTest::TearDown();
  }

  void StartHolder(const Holder& h) {
    holder = std::make_unique<QProcess>();
    holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("python3"),
                          QStringLiteral("-c"),
                          QString::fromLatin1(kHolder),
                          QString::fromLatin1(h.mode),
                          QFileInfo(pty.SlavePath()).canonicalFilePath(),
                          folder.path()};
    if (h.ownMountNamespace) arguments.prepend(QStringLiteral("-rm"));
    const QString program = h.ownMountNamespace ? QStringLiteral("unshare") : arguments.takeFirst();
    holder->start(program, arguments);
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          said += holder->readAllStandardOutput();
          return said.contains("holding") || holder->state() == QProcess::NotRunning;
        },
        kDeadlineMs));
    ASSERT_EQ(holder->state(), QProcess::Running) << "the holder did not start";
  }

  // The port is open for real: what the device sends is shown.
  void ExpectOpenAndCarrying() {
    ASSERT_TRUE(window->AfComPort1->Active());
    pty.Send("here");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Memo1->toPlainText().contains("here"); }, kDeadlineMs));
    EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  }

  PortLinks links;
  Pty pty;
  QTemporaryDir folder;
  std::unique_ptr<QProcess> holder;
};

TEST_P(DeviceHolder, IsRefusedOnlyWhenItHoldsTheDeviceItself) {
  const Holder& h = GetParam();
  if (h.ownMountNamespace && !CanUnshare())
    GTEST_SKIP() << "no mount namespace of its own here (unshare -rm)";
  // The holder's own line: 9600 baud, lines edited; the program's would be
  // raw at 115200.
  termios line{};
  ASSERT_EQ(::tcgetattr(pty.SlaveFd(), &line), 0);
  line.c_iflag |= ICRNL;
  line.c_lflag |= ICANON | ECHO | ISIG;
  ::cfsetspeed(&line, B9600);
  ASSERT_EQ(::tcsetattr(pty.SlaveFd(), TCSANOW, &line), 0);
  const LineInForce before = ReadLineInForce(pty.SlaveFd());
  StartHolder(h);
  if (HasFatalFailure()) return;

  ClickOpen();
  if (!h.refused) {
    ExpectOpenAndCarrying();
    return;
  }
  // The look for a holder that keeps holding takes longer than the click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorRecorder::Count() > 0; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{QStringLiteral("Can't open device COM7.")});
  EXPECT_FALSE(window->AfComPort1->Active());
  // The holder's line is as it was: not configured, not exclusive.
  const LineInForce after = ReadLineInForce(pty.SlaveFd());
  EXPECT_EQ(after.speed, 9600u);
  EXPECT_EQ(after.lineEditing, before.lineEditing);
  EXPECT_EQ(after.inputProcessing, before.inputProcessing);
  EXPECT_FALSE(ExclusiveMode(pty.SlaveFd()));

  // Once it lets go, the same click opens.
  holder->kill();
  holder->waitForFinished(kDeadlineMs);
  ErrorRecorder::Clear();
  ClickOpen();
  ExpectOpenAndCarrying();
}

const Holder kHolders[] = {
    {"AProgramWithoutALock", "plain", false, true},
    {"AProgramThroughANodeOutsideDev", "node-elsewhere", true, true},
    {"AnOPathDescriptorWhichNeitherReadsNorWrites", "path-only", false, false},
    {"AContainersOwnTerminalOfTheSameNumber", "own-devpts", true, false},
};

INSTANTIATE_TEST_SUITE_P(Holders, DeviceHolder, ::testing::ValuesIn(kHolders),
                         [](const auto& row) { return std::string(row.param.name); });

// A pseudo-terminal pair's far end (socat) holds both sides to keep the line
// up: it is the device, not another user of it.
TEST_F(DeviceHolder, APseudoTerminalPairsFarEndHoldingBothSidesIsNoOtherUser) {
  const QString programEnd = folder.filePath(QStringLiteral("program-end"));
  holder = std::make_unique<QProcess>();
  holder->start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + programEnd,
                                          QStringLiteral("pty,raw,echo=0,link=") + folder.filePath("far")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(folder.filePath("far")); }, kDeadlineMs));
  links.Link(9, QFileInfo(programEnd).canonicalFilePath());
  window->Edit1->setText(QStringLiteral("9"));
  ClickOpen();
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  EXPECT_TRUE(window->AfComPort1->Active());
  QTest::qWait(300);  // longer than a holder that keeps holding takes to be found
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  EXPECT_TRUE(window->AfComPort1->Active());
}

}  // namespace
