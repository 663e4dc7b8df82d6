// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The window as the toolkit hands it to assistive technology: each control's
// role and name, the labels that name fields, the names that follow the Timer
// captions, the press action, and where the keyboard starts. The
// same tree read from outside the process, through AT-SPI, is
// tests/e2e/accessibility.py.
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

struct Named {
  const char* control;
  QAccessible::Role role;
  const char* name;
};

// What a screen reader announces for each control: what the eye reads on it,
// with the context that tells apart the controls that read the same.
const Named kNames[] = {
    {"GroupBox1", QAccessible::Grouping, "Port Setting"},
    {"StaticText1", QAccessible::StaticText, "Port No."},
    {"StaticText2", QAccessible::StaticText, "Baud Rate"},
    {"StaticText3", QAccessible::StaticText, "Data Bit"},
    {"StaticText4", QAccessible::StaticText, "Stop Bit"},
    {"StaticText5", QAccessible::StaticText, "Parity"},
    {"Edit1", QAccessible::EditableText, "Port No."},
    {"Button1", QAccessible::Button, "Open"},
    {"Button2", QAccessible::Button, "Close"},
    {"Button3", QAccessible::Button, "EXIT"},
    {"Memo1", QAccessible::EditableText, "Receive Ascii"},
    {"Button5", QAccessible::Button, "Clear Receive Ascii"},
    {"Memo2", QAccessible::EditableText, "Receive Hex"},
    {"Button6", QAccessible::Button, "Clear Receive Hex"},
    {"Memo3", QAccessible::EditableText, "Send Data Ascii"},
    {"Memo4", QAccessible::EditableText, "Send Data Hex"},
    {"Button7", QAccessible::Button, "Ascii"},
    {"Button8", QAccessible::Button, "Clear Send Data Ascii"},
    {"Button9", QAccessible::Button, "Hex"},
    {"Button10", QAccessible::Button, "Clear Send Data Hex"},
    {"Edit2", QAccessible::EditableText, "Period Ascii (ms)"},
    {"Label1", QAccessible::StaticText, "ms"},
    {"Button11", QAccessible::Button, "Timer Run Period Ascii"},
    {"Edit3", QAccessible::EditableText, "Period Hex (ms)"},
    {"Label2", QAccessible::StaticText, "ms"},
    {"Button12", QAccessible::Button, "Timer Run Period Hex"},
    {"Edit4", QAccessible::EditableText, "Period Try"},
};

TEST_F(AccessibleNames, EveryControlIsNamedByWhatItShows) {
  for (const Named& n : kNames) {
    auto* control = window->findChild<QWidget*>(QString::fromLatin1(n.control));
    ASSERT_NE(control, nullptr) << n.control;
    EXPECT_EQ(Readable(control)->role(), n.role) << n.control;
    EXPECT_EQ(NameOf(control).trimmed(), n.name) << n.control;
  }
  EXPECT_EQ(Readable(window.get())->role(), QAccessible::Window);
  EXPECT_EQ(NameOf(window.get()), "Quillon Ver1.0");
}

TEST_F(AccessibleNames, EachLabelNamesTheFieldBesideItAndNeverTakesTheFocus) {
  const std::pair<QLabel*, QWidget*> buddies[] = {
      {window->StaticText1, window->Edit1},     {window->StaticText2, window->ComboBox1},
      {window->StaticText3, window->ComboBox2}, {window->StaticText4, window->ComboBox3},
      {window->StaticText5, window->ComboBox4}, {window->Label1, window->Edit2},
      {window->Label2, window->Edit3}};
  for (const auto& [label, field] : buddies) {
    EXPECT_EQ(label->buddy(), field) << label->objectName().toStdString();
    // The caption FormCreate gave the label, not the one it was created with.
    EXPECT_TRUE(LabelsOf(field).contains(label->text())) << field->objectName().toStdString();
    EXPECT_FALSE(label->text().startsWith("StaticText"));
  }
  // A list carries its label beside the value it shows; the period fields
  // are labelled by their group too.
  EXPECT_EQ(LabelsOf(window->ComboBox1), (QStringList{"Baud Rate", "Port Setting"}));
  EXPECT_EQ(LabelsOf(window->Edit2), (QStringList{"ms", "Period Ascii"}));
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
