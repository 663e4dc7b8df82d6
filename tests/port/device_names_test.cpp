// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Which device a port number names, and that a ports folder which cannot be
// searched never lets a number fall back to a fixed device.
#include "port/device_names.h"

#include "common/errors.h"
#include "port/af_com_port.h"
#include "tests/support/open_settles.h"
#include "tests/support/pty_link.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct FixedName {
  std::uint16_t number;
  const char* device;  // empty: no device
};

const FixedName kFixedNames[] = {
    {0, ""},
    {1, "/dev/ttyS0"},
    {32, "/dev/ttyS31"},
    {33, "/dev/ttyUSB0"},
    {64, "/dev/ttyUSB31"},
    {65, "/dev/ttyACM0"},
    {96, "/dev/ttyACM31"},
    {97, ""},
    {65535, ""},
};

class FixedNames : public ::testing::TestWithParam<FixedName> {};

TEST_P(FixedNames, NameTheirDeviceWhenNoLinkSaysOtherwise) {
  PortLinks links;
  EXPECT_EQ(DevicePathForPort(GetParam().number), QString::fromLatin1(GetParam().device));
}

INSTANTIATE_TEST_SUITE_P(Numbers, FixedNames, ::testing::ValuesIn(kFixedNames),
                         [](const auto& row) { return "COM" + std::to_string(row.param.number); });

TEST(PortLinks, ALinkGivesItsNumberToTheDeviceItLeadsTo) {
  PortLinks links;
  QTemporaryDir devices;
  const QString device = devices.filePath(QStringLiteral("device"));
  QFile(device).open(QIODevice::WriteOnly);
  // A link to a link, as /dev/serial/by-id gives them: followed to the end.
  const QString byId = devices.filePath(QStringLiteral("by-id"));
  QFile::link(device, byId);
  links.Link(5, byId);
  links.Link(200, device);

  EXPECT_EQ(DevicePathForPort(5), device) << "overrides /dev/ttyS4";
  EXPECT_EQ(DevicePathForPort(200), device) << "any number can be given";
  EXPECT_EQ(DevicePathForPort(6), QStringLiteral("/dev/ttyS5"));
  EXPECT_EQ(DevicePathForPort(0), QString()) << "0 names nothing, link or not";

  links.Link(7, devices.filePath(QStringLiteral("gone")));
  EXPECT_FALSE(DevicePathForPort(7).isEmpty());
  EXPECT_FALSE(QFile::exists(DevicePathForPort(7))) << "a dangling link names a device that is not there";
}

TEST(PortLinks, LiveInTheConfigurationFolder) {
  PortLinks links;
  EXPECT_EQ(PortLinkFolder(),
            QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/quillon/ports"));
  qputenv("XDG_CONFIG_HOME", "relative/dir");
  EXPECT_EQ(PortLinkFolder(), QDir::homePath() + QStringLiteral("/.config/quillon/ports"))
      << "a relative setting is ignored";
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(PortLinkFolder(), QDir::homePath() + QStringLiteral("/.config/quillon/ports"));
}

// --- The rule, from what the look-up found --------------------------------------

struct LookupCase {
  const char* name;
  std::uint16_t number;
  PortLinkLookup lookup;
  const char* device;  // empty: no device, so Open fails with "Invalid port number"
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class LinkLookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LinkLookups, DecideTheDeviceAndNeverFallBackWhenTheEntryCannotBeRead) {
  EXPECT_EQ(DeviceForPort(GetParam().number, GetParam().lookup).toStdString(), GetParam().device);
}

const LookupCase kLookups[] = {
    {"ALinkNamesItsTarget", 1, {0, true, "/dev/pts/3"}, "/dev/pts/3"},
    {"ALinkBeyondTheFixedRangesNamesItsTarget", 500, {0, true, "/dev/pts/3"}, "/dev/pts/3"},
    {"NoEntryFallsBackToTheFixedName", 1, {ENOENT, false, {}}, "/dev/ttyS0"},
    {"NoFolderFallsBackToTheFixedName", 33, {ENOENT, false, {}}, "/dev/ttyUSB0"},
    {"AFileWhereAFolderShouldBeFallsBack", 65, {ENOTDIR, false, {}}, "/dev/ttyACM0"},
    {"NoEntryBeyondTheFixedRangesNamesNothing", 97, {ENOENT, false, {}}, ""},
    {"AFolderThatCannotBeSearchedNamesNothing", 1, {EACCES, false, {}}, ""},
    {"ALoopAboveTheEntryNamesNothing", 1, {ELOOP, false, {}}, ""},
    {"AnInputOutputErrorNamesNothing", 1, {EIO, false, {}}, ""},
    {"ALinkThatCannotBeReadNamesNothing", 1, {EIO, true, {}}, ""},
    {"AnEntryThatIsNotALinkNamesNothing", 1, {0, false, {}}, ""},
    {"PortZeroNamesNothingEvenWithALink", 0, {0, true, "/dev/pts/3"}, ""},
};

INSTANTIATE_TEST_SUITE_P(Rule, LinkLookups, ::testing::ValuesIn(kLookups),
                         [](const auto& test) { return std::string(test.param.name); });

// --- The same, on a real folder, as a user who is not root -------------------------

// Runs `check` in a child process as the user "nobody" (the test runs as root
// here and in CI, and root searches any folder whatever its mode) and returns
// what it printed. Not root already, the child just runs it.
std::string AsUnprivilegedUser(const std::function<std::string()>& check) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string result;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      result = "could not become nobody";
    else if (::geteuid() == 0)
      result = "still root";
    else
      result = check();
    (void)!::write(out[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  char chunk[256];
  for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) result.append(chunk, got);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

// What Open does with a number: the error it raises, or "opened".
std::string OpenOutcome(std::uint16_t number) {
  TAfComPort port(QStringLiteral("AfComPort1"));
  port.SetComNumber(number);
  try {
    port.OpenPort();
    (void)OpenSettles(port);
  } catch (const Exception& e) {
    return e.Message() + (port.Active() ? " (and the port is open)" : "");
  }
  return port.Active() ? "opened" : "not opened, no error";
}

struct FolderCase {
  const char* name;
  mode_t folderMode;      // of quillon/ports
  mode_t parentMode;      // of quillon/
  bool entryIsAFile;      // COM1 is a plain file, not a link
  bool linkedDeviceSeen;  // COM1 names the linked device; otherwise nothing
  const char* com2;       // what COM2, with no entry, names
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class UnprivilegedUser : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    // The test's folders are open to everyone up to the ones under test.
    ASSERT_EQ(::chmod(QFile::encodeName(links.Folder() + QStringLiteral("/../..")).constData(), 0755), 0);
    if (GetParam().entryIsAFile) {
      QFile entry(links.Folder() + QStringLiteral("/COM1"));
      ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    } else {
      links.Link(1, device.SlavePath());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(links.Folder()).constData(), GetParam().folderMode), 0);
    ASSERT_EQ(
        ::chmod(QFile::encodeName(links.Folder() + QStringLiteral("/..")).constData(), GetParam().parentMode),
        0);
  }
  void TearDown() override {
    ::chmod(QFile::encodeName(links.Folder() + QStringLiteral("/..")).constData(), 0700);
    ::chmod(QFile::encodeName(links.Folder()).constData(), 0700);
  }

  PortLinks links;
  Pty device;
};

TEST_P(UnprivilegedUser, GetsTheLinkedDeviceOrNoneAndNeverTheFixedOne) {
  const FolderCase& c = GetParam();
  const std::string got = AsUnprivilegedUser([] {
    return "COM1=" + DevicePathForPort(1).toStdString() + " COM2=" + DevicePathForPort(2).toStdString();
  });
  const std::string com1 = c.linkedDeviceSeen ? device.SlavePath().toStdString() : "";
  EXPECT_EQ(got, "COM1=" + com1 + " COM2=" + c.com2);

  // Open fails as for a number that names nothing, and opens nothing.
  if (!c.linkedDeviceSeen) {
    EXPECT_EQ(AsUnprivilegedUser([] { return OpenOutcome(1); }), "Invalid port number (COM1)");
  }
  if (std::string(c.com2).empty()) {
    EXPECT_EQ(AsUnprivilegedUser([] { return OpenOutcome(2); }), "Invalid port number (COM2)");
  }
}

const FolderCase kFolders[] = {
    {"FolderOpenToAll", 0755, 0755, false, true, "/dev/ttyS1"},
    {"FolderThatCanBeSearchedButNotListed", 0111, 0755, false, true, "/dev/ttyS1"},
    {"FolderWithNoPermissionAtAll", 0000, 0755, false, false, ""},
    {"FolderThatCanBeListedButNotSearched", 0644, 0755, false, false, ""},
    {"FolderAboveThatCannotBeSearched", 0755, 0000, false, false, ""},
    {"EntryThatIsNotALink", 0755, 0755, true, false, "/dev/ttyS1"},
};

INSTANTIATE_TEST_SUITE_P(Folders, UnprivilegedUser, ::testing::ValuesIn(kFolders),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
