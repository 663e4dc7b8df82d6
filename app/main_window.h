// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class TAfComPort;
class TDataThread;
class TRecvQueue;
class JpegImage;
namespace ui {
class Handover;
class PaintPacer;
class TTimer;
}  // namespace ui

// The main window. It owns every control, the serial component AfComPort1,
// the timers Timer2 and Timer3, the receive queue and the worker. Its handlers
// live in app/, one file per feature: open_close.cpp (Open, Close),
// receive_view.cpp (data received, view updates), sends.cpp, periodic.cpp,
// and main_window.cpp (creation, Clear, EXIT, destruction).
class TfrmMain : public QWidget {
 public:
  TfrmMain();
  ~TfrmMain() override;  // teardown, in order

  // Controls, by the names the program uses for them.
  QScrollArea* ScrollBox;  // scroll bars when the window is smaller than its contents
  QWidget* Client;         // the client area all controls are placed on
  QGroupBox* GroupBox1;
  QGroupBox* GroupBox2;
  QGroupBox* GroupBox3;
  QGroupBox* GroupBox4;
  QGroupBox* GroupBox5;
  QGroupBox* GroupBox6;
  QGroupBox* GroupBox7;
  QLabel* StaticText1;
  QLabel* StaticText2;
  QLabel* StaticText3;
  QLabel* StaticText4;
  QLabel* StaticText5;
  QLabel* StaticText6;
  QLabel* StaticText7;
  QLabel* StaticText8;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QComboBox* ComboBox1;
  QComboBox* ComboBox2;
  QComboBox* ComboBox3;
  QComboBox* ComboBox4;
  QPlainTextEdit* Memo1;
  QPlainTextEdit* Memo2;
  QPlainTextEdit* Memo3;
  QPlainTextEdit* Memo4;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* Button7;
  QPushButton* Button8;
  QPushButton* Button9;
  QPushButton* Button10;
  QPushButton* Button11;
  QPushButton* Button12;
  JpegImage* Image1;

  // Components without a window.
  TAfComPort* AfComPort1;
  ui::TTimer* Timer2;
  ui::TTimer* Timer3;

  // Handlers.
  void FormCreate();
  void FormDestroy();
  void Button1Click();  // Open
  void Button2Click();  // Close
  void Button3Click();  // EXIT
  void Button5Click();
  void Button6Click();
  void Button7Click();  // send Memo3 once
  void Button8Click();
  void Button9Click();  // send Memo4 once
  void Button10Click();
  void Button11Click();  // start or stop periodic text sending
  void Button12Click();  // start or stop periodic hex sending
  void Timer2Timer();
  void Timer3Timer();
  void AfComPort1DataRecived(TAfComPort* Sender, std::int32_t Count);
  void AfComPort1DeviceLost(TAfComPort* Sender, const std::string& Message);  // raises it as the port's error

  void SendAsciiText();
  void SendHexText();

  // Shows one received chunk: appends its lines to Memo1 and Memo2 and applies
  // the 100-row cap. Runs on the UI thread; the worker hands it over.
  void ShowChunkLines(const QString& asciiLine, const QString& hexLine);

  // Test hook: sees every pair of lines just before it is appended.
  std::function<void(const QString& asciiLine, const QString& hexLine)> OnLinesShown;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend struct TfrmMainProbe;  // tests read the private state through it

  void CreateControls();
  void ConnectHandlers();
  void Teardown();
  void StopHexSending();  // the stop of periodic hex sending, by hand or by the try limit
  void ClearReceiveViews();  // the cap: both views emptied
  void GatherElapsed();      // the end of a data event's gather: one chunk queued
  void FinishGather();    // ends a pending gather now (before the port closes)

  TRecvQueue* RecvQueue = nullptr;
  TDataThread* DataThread = nullptr;
  std::int32_t PortNo = 0;
  std::int32_t AsciiTimerOn = 0;
  std::int32_t HexTimerOn = 0;
  std::int32_t HexTryLimit = 0;
  std::int32_t HexTryCount = 0;

  std::unique_ptr<ui::Handover> m_handover;
  QTimer* m_gather = nullptr;  // the 30 ms gather of a data event
  ui::PaintPacer* m_viewPacer = nullptr;  // draws the receive views while data streams
  bool m_firstShow = true;
  bool m_tornDown = false;
};

// The one main window, set before any of its code runs.
extern TfrmMain* frmMain;

// The receive queue size the window asks of its port.
inline constexpr std::int32_t kInBufSize = 102400;

// Application title: window caption, taskbar and every error box.
inline constexpr const char* kAppTitle = "Quillon Ver1.0";
