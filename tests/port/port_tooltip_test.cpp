// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The tooltip of the port-number field lists the numbers of present devices:
// at most a screenful, looked for off the UI thread each time it is asked for.
#include "port/port_tooltip.h"

#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QScreen>
#include <QToolTip>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kDeadlineMs = 10000;

QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n')); }

std::vector<PresentPort> Numbered(int count) {
  std::vector<PresentPort> ports;
  for (int n = 1; n <= count; ++n)
    ports.push_back({static_cast<std::uint16_t>(n), QStringLiteral("/dev/pts/%1").arg(n), {}});
  return ports;
}

// --- The text ----------------------------------------------------------------

struct TextCase {
  const char* name;
  int ports;
  bool unreadable;
  int lines;         // lines of the text
  const char* last;  // its last line
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ToolTipText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ToolTipText, ListsAtMostAScreenfulAndCountsTheRest) {
  const TextCase& c = GetParam();
  const QStringList lines =
      Lines(PortNumberToolTipText(Numbered(c.ports), QStringLiteral("/links"), c.unreadable));
  EXPECT_EQ(lines.size(), c.lines);
  EXPECT_EQ(lines.back().toStdString(), c.last);
  for (int i = 0; i < std::min(c.ports, kToolTipPorts) && !c.unreadable; ++i)
    EXPECT_EQ(lines[i], QStringLiteral("COM%1  /dev/pts/%1").arg(i + 1)) << "lowest first";
}

const TextCase kTexts[] = {
    {"NoPortSaysWhereLinksGo", 0, false, 1,
     "No serial port found. A link named COM<n> in /links gives number n to any device."},
    {"OnePort", 1, false, 1, "COM1  /dev/pts/1"},
    {"AScreenfulIsListedWhole", 32, false, 32, "COM32  /dev/pts/32"},
    {"OneMoreIsCounted", 33, false, 33, "and 1 more"},
    {"ThreeThousandAreCounted", 3000, false, 33, "and 2968 more"},
    {"AFolderThatCannotBeSearchedIsNamed", 0, true, 1,
     "No port number names a device: the folder /links cannot be searched."},
};

INSTANTIATE_TEST_SUITE_P(Counts, ToolTipText, ::testing::ValuesIn(kTexts),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ToolTipText, NamesTheSystemsDescriptionAfterThePath) {
  EXPECT_EQ(PortNumberToolTipText({{33, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART")}},
                                  QStringLiteral("/links"), false),
            QStringLiteral("COM33  /dev/ttyUSB0  FT232R USB UART"));
}

// --- The field's tooltip in the window ------------------------------------------

class PortNumberToolTip : public WindowTest {
 protected:
  void TearDown() override {
    QToolTip::hideText();
    WindowTest::TearDown();
  }

  // A hover over the field, as the toolkit delivers it.
  void Hover() {
    QToolTip::hideText();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kDeadlineMs));
    QLineEdit* edit = window->Edit1;
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &help);
  }

  static bool Shown() { return QToolTip::isVisible() && !QToolTip::text().isEmpty(); }

  PortLinks links;
};

TEST_F(PortNumberToolTip, ListsEachLinkedDeviceWhenShownAndNotWhatIsGone) {
  Pty first;
  Pty second;
  links.Link(7, first.SlavePath());
  links.Link(300, second.SlavePath());
  links.Link(9, QStringLiteral("/dev/pts/no-such-device"));

  const std::atomic<bool> stop{false};
  const QStringList lines = Lines(PortNumberToolTipText(PortLinkFolder(), stop));
  EXPECT_TRUE(lines.contains(QStringLiteral("COM7  ") + first.SlavePath())) << lines.join('|').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("COM300  ") + second.SlavePath()));
  EXPECT_LT(lines.indexOf(QStringLiteral("COM7  ") + first.SlavePath()),
            lines.indexOf(QStringLiteral("COM300  ") + second.SlavePath()))
      << "lowest number first";
  for (const QString& line : lines)
    EXPECT_FALSE(line.startsWith(QStringLiteral("COM9 "))) << "COM9 names nothing";

  // Looked for when shown: a link made after the window exists is in it. The
  // looking is not done inside the hover's event: the tooltip comes after.
  Pty third;
  links.Link(8, third.SlavePath());
  Hover();
  EXPECT_FALSE(QToolTip::isVisible()) << "shown from the hover's event itself";
  ASSERT_TRUE(QTest::qWaitFor(Shown, kDeadlineMs));
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("COM8  ") + third.SlavePath()))
      << QToolTip::text().toStdString();
}

TEST_F(PortNumberToolTip, WithThreeThousandLinksShowsAScreenfulAndTheCountOfTheRest) {
  Pty device;
  for (int n = 1; n <= 3000; ++n) links.Link(static_cast<std::uint16_t>(n), device.SlavePath());
  Hover();
  ASSERT_TRUE(QTest::qWaitFor(Shown, kDeadlineMs));
  const QStringList lines = Lines(QToolTip::text());
  ASSERT_EQ(lines.size(), kToolTipPorts + 1);
  EXPECT_EQ(lines.front(), QStringLiteral("COM1  ") + device.SlavePath());
  EXPECT_EQ(lines[kToolTipPorts - 1], QStringLiteral("COM32  ") + device.SlavePath());
  EXPECT_EQ(lines.back(), "and 2968 more");

  // It fits on the screen.
  const QWidget* label = nullptr;
  for (const QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QTipLabel") && widget->isVisible()) label = widget;
  ASSERT_NE(label, nullptr);
  EXPECT_LE(label->height(), window->screen()->availableGeometry().height());
}

TEST_F(PortNumberToolTip, IsNotShownWhenThePointerLeftBeforeTheListWasReady) {
  Pty device;
  links.Link(7, device.SlavePath());
  Hover();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window->Edit1, &leave);
  QTest::qWait(300);  // far longer than looking at one link takes
  EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();

  Hover();  // the next hover shows it
  ASSERT_TRUE(QTest::qWaitFor(Shown, kDeadlineMs));
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("COM7  ") + device.SlavePath()));
}

TEST_F(PortNumberToolTip, TheWindowCanGoWhileTheListIsLookedFor) {
  Pty device;
  for (int n = 1; n <= 3000; ++n) links.Link(static_cast<std::uint16_t>(n), device.SlavePath());
  Hover();
  window.reset();  // teardown tells the look-up under way to stop and does not wait for it
  QTest::qWait(100);
  EXPECT_FALSE(QToolTip::isVisible());
}

}  // namespace
