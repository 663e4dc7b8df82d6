// Which device a port number names.
#include "port/device_names.h"

#include "tests/support/pty_link.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

}  // namespace
