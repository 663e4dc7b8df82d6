// The tooltip of the port-number field lists the numbers of present devices.
#include "port/port_tooltip.h"

#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

namespace {

using PortNumberToolTip = WindowTest;

TEST_F(PortNumberToolTip, ListsEachLinkedDeviceWhenShownAndNotWhatIsGone) {
  PortLinks links;
  Pty first;
  Pty second;
  links.Link(7, first.SlavePath());
  links.Link(300, second.SlavePath());
  links.Link(9, QStringLiteral("/dev/pts/no-such-device"));

  const QStringList lines = PortNumberToolTipText().split(QLatin1Char('\n'));
  EXPECT_TRUE(lines.contains(QStringLiteral("COM7  ") + first.SlavePath())) << lines.join('|').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("COM300  ") + second.SlavePath()));
  EXPECT_LT(lines.indexOf(QStringLiteral("COM7  ") + first.SlavePath()),
            lines.indexOf(QStringLiteral("COM300  ") + second.SlavePath()))
      << "lowest number first";
  for (const QString& line : lines)
    EXPECT_FALSE(line.startsWith(QStringLiteral("COM9 "))) << "COM9 names nothing";

  // Built when shown: a link made after the window exists is in it.
  Pty third;
  links.Link(8, third.SlavePath());
  QLineEdit* edit = window->Edit1;
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(edit, &help);
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("COM8  ") + third.SlavePath()))
      << QToolTip::text().toStdString();
}

}  // namespace
