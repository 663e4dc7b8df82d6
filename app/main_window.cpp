// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/main_window.h"

#include "app/accessible_names.h"
#include "line/line_settings.h"
#include "port/af_com_port.h"
#include "receive/data_thread.h"
#include "receive/recv_queue.h"
#include "ui/error_road.h"
#include "ui/handover.h"
#include "ui/paint_pacer.h"
#include "ui/text_view.h"
#include "ui/timer.h"
#include "ui/window_size.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

TfrmMain* frmMain = nullptr;

namespace {

// The outer size of the window where the platform reports its frame.
constexpr QSize kOuterSize(686, 591);

}  // namespace

TfrmMain::TfrmMain(std::function<std::unique_ptr<PortLine>(const QString& device)> lines)
    : m_lines(std::move(lines)) {
  InstallAccessibleNames();
  frmMain = this;
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QString::fromLatin1(kAppTitle));
  CreateControls();
  ConnectHandlers();
  ui::Guarded([this] { FormCreate(); });
}

void TfrmMain::ConnectHandlers() {
  // Every handler runs inside the error road.
  const auto on = [this](QPushButton* button, void (TfrmMain::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { ui::Guarded([&] { (this->*handler)(); }); });
  };
  on(Button1, &TfrmMain::Button1Click);
  on(Button2, &TfrmMain::Button2Click);
  on(Button3, &TfrmMain::Button3Click);
  on(Button5, &TfrmMain::Button5Click);
  on(Button6, &TfrmMain::Button6Click);
  on(Button7, &TfrmMain::Button7Click);
  on(Button8, &TfrmMain::Button8Click);
  on(Button9, &TfrmMain::Button9Click);
  on(Button10, &TfrmMain::Button10Click);
  on(Button11, &TfrmMain::Button11Click);
  on(Button12, &TfrmMain::Button12Click);
  // The timers raise their ticks inside the error road themselves; the port's
  // events are put on it here.
  Timer2->OnTimer = [this] { Timer2Timer(); };
  Timer3->OnTimer = [this] { Timer3Timer(); };
  AfComPort1->OnDataRecived = [this](TAfComPort* sender, std::int32_t count) {
    ui::Guarded([&] { AfComPort1DataRecived(sender, count); });
  };
  AfComPort1->OnDeviceLost = [this](TAfComPort* sender, const std::string& message) {
    ui::Guarded([&] { AfComPort1DeviceLost(sender, message); });
  };
  AfComPort1->OnLateFailure = [this](TAfComPort* sender, const std::string& message) {
    ui::Guarded([&] { AfComPort1LateFailure(sender, message); });
  };
  AfComPort1->OnOpenEnded = [this](TAfComPort*) { ShowOpening(); };
  AfComPort1->OnBeforeClose = [this] { ui::Guarded([this] { FinishGather(); }); };
  connect(m_gather, &QTimer::timeout, this, [this] { ui::Guarded([this] { GatherElapsed(); }); });
  // The views emptied at the row cap wait for the next chunk while one is on
  // its way.
  m_viewPacer->MoreComing = [this] { return m_gather->isActive() || (RecvQueue && RecvQueue->Count() > 0); };
}

void TfrmMain::FormCreate() {
  StaticText1->setText(QStringLiteral("Port No."));
  StaticText2->setText(QStringLiteral("Baud Rate"));
  StaticText3->setText(QStringLiteral("Data Bit"));
  StaticText4->setText(QStringLiteral("Stop Bit"));
  StaticText5->setText(QStringLiteral("Parity"));
  Edit1->clear();
  // Each list shows the line's default: 115200, 8, One, None.
  const LineSettings line;
  ComboBox1->setEditText(QString());
  ComboBox1->setCurrentIndex(static_cast<int>(line.baudRate));
  ComboBox2->setEditText(QString());
  ComboBox2->setCurrentIndex(static_cast<int>(line.dataBits));
  ComboBox3->setEditText(QString());
  ComboBox3->setCurrentIndex(static_cast<int>(line.stopBits));
  ComboBox4->setEditText(QString());
  ComboBox4->setCurrentIndex(static_cast<int>(line.parity));
  RecvQueue = std::make_unique<TRecvQueue>();
  DataThread = std::make_unique<TDataThread>(
      *RecvQueue, *m_handover,
      [this](const QString& asciiLine, const QString& hexLine) { ShowChunkLines(asciiLine, hexLine); });
  AsciiTimerOn = 0;
  HexTimerOn = 0;
  HexTryLimit = 0;
  HexTryCount = 0;
}

void TfrmMain::Button3Click() { close(); }
void TfrmMain::Button5Click() { ui::ClearView(Memo1); }
void TfrmMain::Button6Click() { ui::ClearView(Memo2); }
void TfrmMain::Button8Click() { Memo3->clear(); }
void TfrmMain::Button10Click() { Memo4->clear(); }

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_firstShow) return;
  m_firstShow = false;
  // The outer size where the platform already tells the frame, but at any
  // scale a client area that shows the whole form with no scroll bar where
  // the screen has room; then centred on the screen.
  const QSize frame = frameGeometry().size() - geometry().size();
  QScreen* s = screen();
  const QRect area = s ? s->availableGeometry() : QRect();
  resize(ui::OpeningClientArea(kOuterSize, frame, ui::ClientAreaFor(Client->size(), devicePixelRatioF()),
                               area.size()));
  if (s) {
    const QSize outer = frameGeometry().size();
    move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
  }
}

void TfrmMain::FormDestroy() {
  if (DataThread) {
    DataThread->StopAndWait();
    DataThread.reset();
  }
  RecvQueue.reset();
}

void TfrmMain::Teardown() {
  if (m_tornDown) return;
  m_tornDown = true;
  // 1. No data event reaches the window from here on.
  AfComPort1->StopEvents();
  m_gather->stop();
  if (m_opening) QGuiApplication::restoreOverrideCursor();
  m_opening = false;
  // 2. Hidden; 3. the worker stopped while its view updates are still
  // served, and the queue released.
  hide();
  ui::Guarded([this] { FormDestroy(); });
  m_handover->Close();
  // 4. The controls, then the components without a window, newest first;
  // releasing the port closes it.
  delete ScrollBox;
  ScrollBox = nullptr;
  Timer3.reset();
  Timer2.reset();
  AfComPort1.reset();
}

TfrmMain::~TfrmMain() {
  Teardown();
  if (frmMain == this) frmMain = nullptr;
}
