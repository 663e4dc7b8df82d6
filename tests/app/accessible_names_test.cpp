// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The window as the toolkit hands it to assistive technology: each control's
// role and name, the labels that name fields, the names that follow the Timer
// captions, the press action, and where the keyboard starts. The
// same tree read from outside the process, through AT-SPI, is
// tests/e2e/accessibility.py.
#include "tests/support/controls_table.h"
#include "tests/support/window_fixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

using AccessibleNames = WindowTest;

QAccessibleInterface* Readable(QObject* control) { return QAccessible::queryAccessibleInterface(control); }

QString NameOf(QObject* control) { return Readable(control)->text(QAccessible::Name); }

// The names of the objects that label this one, as a screen reader reads
// them beside its name.
QStringList LabelsOf(QObject* control) {
  QStringList labels;
  for (const auto& [label, relation] : Readable(control)->relations(QAccessible::Label)) {
    Q_UNUSED(relation);
    labels.push_back(label->text(QAccessible::Name).trimmed());
  }
  return labels;
}

// The role assistive technology on Linux reads for each of the table's words.
QAccessible::Role RoleNamed(const QString& role) {
  if (role == u"panel") return QAccessible::Grouping;
  if (role == u"label") return QAccessible::StaticText;
  if (role == u"text") return QAccessible::EditableText;
  if (role == u"combo box") return QAccessible::ComboBox;
  if (role == u"push button") return QAccessible::Button;
  if (role == u"filler") return QAccessible::Client;
  ADD_FAILURE() << "no role named " << role.toStdString();
  return QAccessible::NoRole;
}

// What a screen reader announces for each control: what the eye reads on it,
// with the context that tells apart the controls that read the same.
TEST_F(AccessibleNames, EveryControlIsNamedByWhatItShows) {
  for (const ControlRow& row : ControlsTable()) {
    const std::string name = row.name.toStdString();
    auto* control = window->findChild<QWidget*>(row.name);
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(Readable(control)->role(), RoleNamed(row.role)) << name;
    if (row.nameRead == u"*")
      EXPECT_FALSE(NameOf(control).trimmed().isEmpty()) << name;
    else
      EXPECT_EQ(NameOf(control).trimmed(), row.nameRead.trimmed()) << name;
  }
  EXPECT_EQ(Readable(window.get())->role(), QAccessible::Window);
  EXPECT_EQ(NameOf(window.get()), "Quillon Ver1.0");
}

TEST_F(AccessibleNames, EachLabelNamesTheFieldBesideItAndNeverTakesTheFocus) {
  for (const ControlRow& row : ControlsTable()) {
    auto* field = window->findChild<QWidget*>(row.name);
    ASSERT_NE(field, nullptr) << row.name.toStdString();
    EXPECT_EQ(LabelsOf(field), row.labelledBy) << row.name.toStdString();
    if (row.labelledBy.isEmpty()) continue;
    // The label of the same group that reads as the first of them is the one
    // that names the field: its caption is the one FormCreate gave it, not
    // the one it was created with.
    for (const ControlRow& other : ControlsTable()) {
      if (other.role != u"label" || other.parent != row.parent || other.shows != row.labelledBy.first())
        continue;
      auto* label = window->findChild<QLabel*>(other.name);
      ASSERT_NE(label, nullptr) << other.name.toStdString();
      EXPECT_EQ(label->buddy(), field) << other.name.toStdString();
      EXPECT_EQ(label->text(), other.shows);
    }
  }
  for (QLabel* label : window->findChildren<QLabel*>())
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus) << label->objectName().toStdString();
}

// That each change is announced, and once, is seen from outside the process
// (tests/e2e/accessibility.py): here the toolkit has no bridge to announce to.
TEST_F(AccessibleNames, TheTimerButtonsNamesFollowTheirCaptions) {
  window->Edit2->setText("60000");
  window->Edit3->setText("60000");
  Click(window->Button11);
  EXPECT_EQ(window->Button11->text(), "Timer Stop");
  EXPECT_EQ(NameOf(window->Button11), "Timer Stop Period Ascii");
  EXPECT_EQ(NameOf(window->Button12), "Timer Run Period Hex") << "the other button is only disabled";
  Click(window->Button11);
  EXPECT_EQ(NameOf(window->Button11), "Timer Run Period Ascii");

  Click(window->Button12);
  EXPECT_EQ(NameOf(window->Button12), "Timer Stop Period Hex");
  Click(window->Button12);
  EXPECT_EQ(NameOf(window->Button12), "Timer Run Period Hex");
  EXPECT_EQ(ErrorRecorder::Count(), 0);
}

TEST_F(AccessibleNames, TheStopByTheTryLimitGivesTheNameBackToo) {
  window->Edit3->setText("20");
  window->Edit4->setText("2");  // Memo4 is empty: every tick completes and counts
  Click(window->Button12);
  EXPECT_EQ(NameOf(window->Button12), "Timer Stop Period Hex");
  ASSERT_TRUE(QTest::qWaitFor([&] { return TfrmMainProbe::HexTimerOn(*window) == 0; }, 5000));
  EXPECT_EQ(NameOf(window->Button12), "Timer Run Period Hex");
  EXPECT_EQ(ErrorRecorder::Count(), 0);
}

TEST_F(AccessibleNames, AButtonPressedThroughItsActionRunsItsHandler) {
  // Pressed as a screen reader's activate command presses it.
  window->Memo3->setPlainText("text");
  QAccessibleActionInterface* actions = Readable(window->Button8)->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_FALSE(actions->actionNames().isEmpty());
  EXPECT_EQ(actions->actionNames().first(), QAccessibleActionInterface::pressAction());
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->Memo3->toPlainText().isEmpty(); }, 2000));

  // A disabled button does nothing.
  Click(window->Button11);
  ASSERT_FALSE(window->Button7->isEnabled());
  EXPECT_TRUE(Readable(window->Button7)->state().disabled);
  Readable(window->Button12)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(300);
  EXPECT_EQ(TfrmMainProbe::HexTimerOn(*window), 0);
  Click(window->Button11);
}

TEST_F(AccessibleNames, TheKeyboardStartsAtThePortNumberAndNoStopIsInvisible) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_EQ(QApplication::focusWidget(), window->Edit1);
  // The scroll box holds no focus of its own: it would show nothing for it.
  EXPECT_EQ(window->ScrollBox->focusPolicy(), Qt::NoFocus);
  for (QWidget* control : window->findChildren<QWidget*>()) {
    if (control->focusPolicy() == Qt::NoFocus || !control->isVisible()) continue;
    // Only the controls of the Tab order, and a list's own edit field.
    const bool inList = qobject_cast<QComboBox*>(control->parentWidget()) != nullptr;
    EXPECT_TRUE(inList || qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QPushButton*>(control))
        << control->objectName().toStdString() << " " << control->metaObject()->className();
  }
}

}  // namespace
