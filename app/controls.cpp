// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The window's controls, each with the name, place, caption and settings its
// table gives, and the components without a window.
#include "app/accessible_names.h"
#include "app/main_window.h"
#include "app/port_number_tooltip.h"
#include "line/line_settings.h"
#include "port/af_com_port.h"
#include "resources/images.h"
#include "ui/banded_scroll_bar.h"
#include "ui/focus_ring.h"
#include "ui/handover.h"
#include "ui/jpeg_image.h"
#include "ui/outlined_text_edit.h"
#include "ui/paint_pacer.h"
#include "ui/readable_colours.h"
#include "ui/timer.h"

#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The client area that holds every control.
constexpr QSize kClientSize(670, 553);

constexpr std::chrono::milliseconds kGather{30};

// The window font: "MS Sans Serif" at 11 pixels, or the nearest sans font the
// system has; "Arial" likewise (Liberation Sans has its metrics).
void InstallFontSubstitutes() {
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(QStringLiteral("Arial"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

// The family itself where the system has it, else the first of its
// substitutes that it has: asked for by a name it lacks, the font system
// looks for a stand-in of its own before it tries the substitutes, which
// costs the start-up a millisecond or two for each font.
QString PresentFamily(const char* family) {
  const QString name = QString::fromLatin1(family);
  if (QFontDatabase::hasFamily(name)) return name;
  for (const QString& substitute : QFont::substitutes(name))
    if (QFontDatabase::hasFamily(substitute)) return substitute;
  return name;
}

QFont WindowFont(int pixelSize = 11, bool bold = false, const char* family = "MS Sans Serif") {
  QFont font(PresentFamily(family));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// Fixed-width font for the receive views, so hex columns line up. Their text
// needs no shaping (no ligatures, no complex script), and skipping it halves
// what drawing a streamed line costs.
QFont ViewFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setFamily(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setStyleStrategy(QFont::PreferNoShaping);
  font.setPixelSize(12);
  return font;
}

// Controls are named for assistive technology by what they show (a caption,
// a buddy label, a group's title), so their names follow their texts; only a
// control that shows nothing readable is given a name here.
template <class Widget>
Widget* Place(QWidget* parent, const char* name, QRect geometry, const QString& accessibleName = {}) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  if (!accessibleName.isEmpty()) widget->setAccessibleName(accessibleName);
  return widget;
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& title, QRect geometry) {
  auto* box = Place<QGroupBox>(parent, name, geometry);
  box->setTitle(title);
  return box;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* button = Place<QPushButton>(parent, name, geometry);
  button->setText(caption);
  button->setAutoDefault(false);
  return button;
}

// A static text or label: never takes the focus; where it stands beside a
// field it is that field's buddy, and so its name.
QLabel* Static(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* label = Place<QLabel>(parent, name, geometry);
  label->setText(caption);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* edit = Place<QLineEdit>(parent, name, geometry);
  edit->setText(text);
  return edit;
}

// The texts of a setting's list, in the table's order.
template <class Value, std::size_t N>
QStringList ListTexts(const std::array<ListEntry<Value>, N>& table) {
  QStringList texts;
  for (const ListEntry<Value>& entry : table)
    texts << QString::fromLatin1(entry.text.data(), static_cast<qsizetype>(entry.text.size()));
  return texts;
}

QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items, QRect geometry) {
  auto* combo = Place<QComboBox>(parent, name, geometry);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);  // the user picks or types; the list stays as it is
  combo->setMaxVisibleItems(8);
  combo->addItems(items);
  combo->completer()->setCompletionMode(QCompleter::InlineCompletion);
  combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  return combo;
}

QPlainTextEdit* Memo(QWidget* parent, const char* name, QRect geometry, bool verticalScrollBar) {
  // Its focus shows as an outline, as an edit's or a list's does.
  auto* memo = Place<ui::OutlinedTextEdit>(parent, name, geometry);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  if (verticalScrollBar) memo->setVerticalScrollBar(new ui::BandedScrollBar(Qt::Vertical));
  memo->setVerticalScrollBarPolicy(verticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setTabChangesFocus(true);
  return memo;
}

}  // namespace

// Each step uses what the steps before it made: a group's title names its
// controls, and the keyboard order and the paint pacer take the controls.
void TfrmMain::CreateControls() {
  CreateClientArea();
  CreateForm();
  CreatePortSetting();
  CreateReceiveViews();
  CreateSendData();
  CreatePeriods();
  SetKeyboardOrder();
  CreateComponents();
}

void TfrmMain::CreateClientArea() {
  InstallFontSubstitutes();
  setFont(WindowFont());
  // The system's colours, with a selection that its text can be read on.
  setPalette(ui::ReadablePalette(palette()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setFrameShape(QFrame::NoFrame);
  ScrollBox->setWidgetResizable(false);
  // The scroll box is no stop of its own on the keyboard's way: it would hold
  // the focus with nothing to show for it. It still scrolls a control that
  // gets the focus into view.
  ScrollBox->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(ScrollBox);
  Client = new QWidget;
  Client->setObjectName(QStringLiteral("Client"));
  Client->setFixedSize(kClientSize);
  ScrollBox->setWidget(Client);
  resize(kClientSize);
}

// What stands on the client area itself: the groups, EXIT, the maker's texts
// and the logo.
void TfrmMain::CreateForm() {
  QWidget* form = Client;
  GroupBox1 = Group(form, "GroupBox1", QStringLiteral("Port Setting"), {416, 8, 241, 225});
  Button3 = Button(form, "Button3", QStringLiteral("EXIT"), {536, 384, 121, 81});
  GroupBox2 = Group(form, "GroupBox2", QStringLiteral("Receive Ascii"), {8, 168, 393, 193});
  GroupBox3 = Group(form, "GroupBox3", QStringLiteral("Receive Hex"), {8, 368, 393, 177});
  GroupBox4 = Group(form, "GroupBox4", QStringLiteral("Send Data"), {8, 8, 393, 153});
  GroupBox5 = Group(form, "GroupBox5", QStringLiteral("Period Ascii "), {416, 248, 161, 65});
  GroupBox6 = Group(form, "GroupBox6", QStringLiteral("Period Hex"), {416, 320, 161, 57});
  GroupBox7 = Group(form, "GroupBox7", QStringLiteral("Period Try"), {584, 248, 73, 129});
  StaticText6 = Static(form, "StaticText6", QStringLiteral("Quillon Project"), {416, 472, 252, 28});
  StaticText6->setFont(WindowFont(21, true, "Arial"));
  StaticText7 = Static(form, "StaticText7", QStringLiteral("www.example.org"), {416, 504, 141, 20});
  StaticText7->setFont(WindowFont(13, true, "Arial"));
  StaticText8 =
      Static(form, "StaticText8", QStringLiteral("Quillon Ver1.0  by Q. Team"), {528, 536, 134, 17});
  Image1 = Place<JpegImage>(form, "Image1", {416, 384, 105, 78}, QStringLiteral("Quillon logo"));
  Image1->SetJpeg(LogoJpeg());
}

// Port Setting. The captions of the five static texts and the list texts are
// set by FormCreate.
void TfrmMain::CreatePortSetting() {
  QWidget* g = GroupBox1;
  StaticText1 = Static(g, "StaticText1", QStringLiteral("StaticText1"), {24, 24, 58, 17});
  StaticText2 = Static(g, "StaticText2", QStringLiteral("StaticText2"), {24, 56, 58, 17});
  StaticText3 = Static(g, "StaticText3", QStringLiteral("StaticText3"), {24, 88, 58, 17});
  StaticText4 = Static(g, "StaticText4", QStringLiteral("StaticText4"), {24, 120, 58, 17});
  StaticText5 = Static(g, "StaticText5", QStringLiteral("StaticText5"), {24, 152, 58, 17});
  Edit1 = Edit(g, "Edit1", QStringLiteral("Edit1"), {96, 24, 121, 21});
  ComboBox1 = Combo(g, "ComboBox1", ListTexts(kBaudRates), {96, 56, 121, 21});
  ComboBox2 = Combo(g, "ComboBox2", ListTexts(kDataBits), {96, 88, 121, 21});
  ComboBox3 = Combo(g, "ComboBox3", ListTexts(kStopBits), {96, 120, 121, 21});
  ComboBox4 = Combo(g, "ComboBox4", ListTexts(kParities), {96, 152, 121, 21});
  for (QComboBox* combo : {ComboBox1, ComboBox2, ComboBox3, ComboBox4})
    combo->setEditText(combo->objectName());
  // Each static text names the field beside it, with the caption FormCreate
  // gives it.
  StaticText1->setBuddy(Edit1);
  StaticText2->setBuddy(ComboBox1);
  StaticText3->setBuddy(ComboBox2);
  StaticText4->setBuddy(ComboBox3);
  StaticText5->setBuddy(ComboBox4);
  Button1 = Button(g, "Button1", QStringLiteral("Open"), {24, 184, 75, 25});
  Button2 = Button(g, "Button2", QStringLiteral("Close"), {144, 184, 75, 25});
  InstallPortNumberToolTip(Edit1);
}

// Receive views. Each view is named by its group's title; its Clear button
// adds it.
void TfrmMain::CreateReceiveViews() {
  Memo1 = Memo(GroupBox2, "Memo1", {8, 16, 313, 169}, true);
  Button5 = Button(GroupBox2, "Button5", QStringLiteral("Clear"), {328, 16, 57, 81});
  SetNameContext(Button5, GroupBox2->title());
  Memo2 = Memo(GroupBox3, "Memo2", {8, 16, 313, 153}, true);
  Button6 = Button(GroupBox3, "Button6", QStringLiteral("Clear"), {328, 16, 57, 81});
  SetNameContext(Button6, GroupBox3->title());
  for (QPlainTextEdit* view : {Memo1, Memo2}) {
    view->setFont(ViewFont());
    // What the program appends is no edit of the user's to undo.
    view->setUndoRedoEnabled(false);
  }
}

// Send Data.
void TfrmMain::CreateSendData() {
  Memo3 = Memo(GroupBox4, "Memo3", {8, 16, 313, 57}, false);
  Memo4 = Memo(GroupBox4, "Memo4", {8, 88, 313, 57}, false);
  // A pasted line of a megabyte with no blank in it (hex pairs always, text
  // often) froze the window for about a minute while rows looked for a word
  // boundary to break at. The send fields' rows break anywhere.
  Memo3->setWordWrapMode(QTextOption::WrapAnywhere);
  Memo4->setWordWrapMode(QTextOption::WrapAnywhere);
  Button7 = Button(GroupBox4, "Button7", QStringLiteral("Ascii"), {328, 16, 59, 25});
  Button8 = Button(GroupBox4, "Button8", QStringLiteral("Clear"), {328, 48, 59, 25});
  Button9 = Button(GroupBox4, "Button9", QStringLiteral("Hex"), {328, 88, 59, 25});
  Button10 = Button(GroupBox4, "Button10", QStringLiteral("Clear"), {328, 120, 59, 25});
  // Both fields sit under "Send Data": each adds the caption of the send
  // button beside it, and each Clear button adds its field's name.
  Memo3->setAccessibleName(NameWithContext(GroupBox4->title(), Button7->text()));
  Memo4->setAccessibleName(NameWithContext(GroupBox4->title(), Button9->text()));
  SetNameContext(Button8, Memo3->accessibleName());
  SetNameContext(Button10, Memo4->accessibleName());
}

// Periods and the try limit. Both period fields stand beside "ms", so each is
// named by its group and its unit; the try limit by its group alone. The two
// Timer buttons add their group to the caption that tells whether sending
// runs.
void TfrmMain::CreatePeriods() {
  Edit2 = Edit(GroupBox5, "Edit2", QStringLiteral("5000"), {16, 24, 33, 21});
  Label1 = Static(GroupBox5, "Label1", QStringLiteral("ms"), {56, 32, 21, 16});
  Label1->setFont(WindowFont(13, true));
  Label1->setBuddy(Edit2);
  Edit2->setAccessibleName(NameWithUnit(GroupBox5->title(), Label1->text()));
  Button11 = Button(GroupBox5, "Button11", QStringLiteral("Timer Run"), {80, 24, 75, 25});
  SetNameContext(Button11, GroupBox5->title());
  Edit3 = Edit(GroupBox6, "Edit3", QStringLiteral("5000"), {16, 24, 33, 21});
  Label2 = Static(GroupBox6, "Label2", QStringLiteral("ms"), {56, 32, 21, 16});
  Label2->setFont(WindowFont(13, true));
  Label2->setBuddy(Edit3);
  Edit3->setAccessibleName(NameWithUnit(GroupBox6->title(), Label2->text()));
  Button12 = Button(GroupBox6, "Button12", QStringLiteral("Timer Run"), {80, 16, 75, 25});
  SetNameContext(Button12, GroupBox6->title());
  Edit4 = Edit(GroupBox7, "Edit4", QStringLiteral("0"), {16, 44, 41, 21});
}

// Keyboard order: each group's controls in their order, the groups in theirs.
void TfrmMain::SetKeyboardOrder() {
  const QList<QWidget*> tabOrder = {Edit1,   ComboBox1, ComboBox2, ComboBox3, ComboBox4, Button1,
                                    Button2, Button3,   Memo1,     Button5,   Memo2,     Button6,
                                    Memo3,   Memo4,     Button7,   Button8,   Button9,   Button10,
                                    Edit2,   Button11,  Edit3,     Button12,  Edit4};
  for (qsizetype i = 1; i < tabOrder.size(); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
  // The keyboard starts where the user starts: the port number. Wherever
  // the focus goes, an outline shows it.
  new ui::FocusRing(this);
  Edit1->setFocus(Qt::OtherFocusReason);
}

// Components without a window. The window releases them itself, last and in
// reverse order of creation.
void TfrmMain::CreateComponents() {
  AfComPort1 = std::make_unique<TAfComPort>(QStringLiteral("AfComPort1"), nullptr, m_lines);
  AfComPort1->SetComNumber(12);
  AfComPort1->SetInBufSize(kInBufSize);
  Timer2 = std::make_unique<ui::TTimer>();
  Timer3 = std::make_unique<ui::TTimer>();

  m_handover = std::make_unique<ui::Handover>();
  m_viewPacer = new ui::PaintPacer(
      {Memo1->viewport(), Memo1->verticalScrollBar(), Memo2->viewport(), Memo2->verticalScrollBar()}, this);
  m_gather = new QTimer(this);
  m_gather->setSingleShot(true);
  m_gather->setTimerType(Qt::PreciseTimer);
  m_gather->setInterval(kGather);
}
