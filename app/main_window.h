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
class PortLine;
class QString;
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
  // `lines` makes the port's lines (TAfComPort::LineFactory); by default the
  // serial or network line the port number names.
  explicit TfrmMain(std::function<std::unique_ptr<PortLine>(const QString& device)> lines = {});
  ~TfrmMain() override;  // teardown, in order

  // Controls, by the names the program uses for them, and what each is for
  // the user.
  QScrollArea* ScrollBox;  // scroll bars when the window is smaller than its contents
  QWidget* Client;         // the client area all controls are placed on
  QGroupBox* GroupBox1;    // "Port Setting": the port number, the line settings, Open and Close
  QGroupBox* GroupBox2;    // "Receive Ascii": what arrives, as text
  QGroupBox* GroupBox3;    // "Receive Hex": what arrives, as hex pairs
  QGroupBox* GroupBox4;    // "Send Data": the two send fields and their buttons
  QGroupBox* GroupBox5;    // "Period Ascii ": the period of periodic text sending
  QGroupBox* GroupBox6;    // "Period Hex": the period of periodic hex sending
  QGroupBox* GroupBox7;    // "Period Try": the try limit of periodic hex sending
  QLabel* StaticText1;     // "Port No."
  QLabel* StaticText2;     // "Baud Rate"
  QLabel* StaticText3;     // "Data Bit"
  QLabel* StaticText4;     // "Stop Bit"
  QLabel* StaticText5;     // "Parity"
  QLabel* StaticText6;     // the maker's name, large
  QLabel* StaticText7;     // the maker's web address
  QLabel* StaticText8;     // the program's name, version and author line
  QLabel* Label1;          // "ms" beside the text period
  QLabel* Label2;          // "ms" beside the hex period
  QLineEdit* Edit1;        // the port number the user types (COMn)
  QLineEdit* Edit2;        // the period of text sending, in ms
  QLineEdit* Edit3;        // the period of hex sending, in ms
  QLineEdit* Edit4;        // the try limit: hex sending stops after this many sends (0: never)
  QComboBox* ComboBox1;    // the speed (baud rate)
  QComboBox* ComboBox2;    // the data bits
  QComboBox* ComboBox3;    // the stop bits
  QComboBox* ComboBox4;    // the parity
  QPlainTextEdit* Memo1;   // the text view of what arrives
  QPlainTextEdit* Memo2;   // the hex view of what arrives
  QPlainTextEdit* Memo3;   // the text to send, byte for byte
  QPlainTextEdit* Memo4;   // the hex pairs to send, each pair one byte
  QPushButton* Button1;    // "Open": opens the port with the settings shown
  QPushButton* Button2;    // "Close": closes the port
  QPushButton* Button3;    // "EXIT": ends the program
  QPushButton* Button5;    // "Clear" of the text view
  QPushButton* Button6;    // "Clear" of the hex view
  QPushButton* Button7;    // "Ascii": sends Memo3 once
  QPushButton* Button8;    // "Clear" of Memo3
  QPushButton* Button9;    // "Hex": sends Memo4 once
  QPushButton* Button10;   // "Clear" of Memo4
  QPushButton* Button11;   // "Timer Run" / "Timer Stop" of periodic text sending
  QPushButton* Button12;   // "Timer Run" / "Timer Stop" of periodic hex sending
  JpegImage* Image1;       // the logo

  // Components without a window, released by teardown last, newest first.
  std::unique_ptr<TAfComPort> AfComPort1;  // the serial port
  std::unique_ptr<ui::TTimer> Timer2;      // ticks periodic text sending
  std::unique_ptr<ui::TTimer> Timer3;      // ticks periodic hex sending

  // Handlers, each run inside the error road: a failure ends it and shows
  // its box.
  void FormCreate();     // the start values; the queue and the worker
  void FormDestroy();    // stops the worker, releases the queue
  void Button1Click();   // Open: reads every port control, opens (or reopens) the port
  void Button2Click();   // Close
  void Button3Click();   // EXIT: closes the window, which ends the program
  void Button5Click();   // empties the text view
  void Button6Click();   // empties the hex view
  void Button7Click();   // sends Memo3 once
  void Button8Click();   // empties Memo3
  void Button9Click();   // sends Memo4 once
  void Button10Click();  // empties Memo4
  void Button11Click();  // starts or stops periodic text sending
  void Button12Click();  // reads the try limit, starts or stops periodic hex sending
  void Timer2Timer();    // one periodic text send
  void Timer3Timer();    // one periodic hex send, then the try limit
  void AfComPort1DataRecived(TAfComPort* Sender, std::int32_t Count);  // bytes arrived: starts a gather
  void AfComPort1DeviceLost(TAfComPort* Sender, const std::string& Message);  // raises it as the port's error
  // An Open or a network port's setting that failed after its click: raises
  // it as Open's error.
  void AfComPort1LateFailure(TAfComPort* Sender, const std::string& Message);

  void SendAsciiText();  // Memo3's bytes to the port, as one block
  void SendHexText();    // Memo4's pairs, as bytes, to the port as one block

  // Shows one received chunk: appends its lines to Memo1 and Memo2 and applies
  // the 100-row cap. Runs on the UI thread; the worker hands it over.
  void ShowChunkLines(const QString& asciiLine, const QString& hexLine);

  // Test hook: sees every pair of lines just before it is appended.
  std::function<void(const QString& asciiLine, const QString& hexLine)> OnLinesShown;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend struct TfrmMainProbe;  // tests read the private state through it

  void CreateControls();      // every control and component, in the order of the steps below
  void CreateClientArea();    // the window's font and palette, its scroll box and client area
  void CreateForm();          // the groups, EXIT, the maker's texts and the logo
  void CreatePortSetting();   // "Port Setting": the port number, the four lists, Open and Close
  void CreateReceiveViews();  // "Receive Ascii" and "Receive Hex": the views and their Clear buttons
  void CreateSendData();      // "Send Data": the two send fields and their buttons
  void CreatePeriods();       // the two periods with their Timer buttons, and the try limit
  void SetKeyboardOrder();    // Tab's way through the controls, and where the focus starts
  void CreateComponents();    // the port, the timers, the hand-over, the paint pacer, the gather
  void ConnectHandlers();
  void Teardown();
  void StopHexSending();     // the stop of periodic hex sending, by hand or by the try limit
  void ClearReceiveViews();  // the cap: both views emptied
  void GatherElapsed();      // the end of a data event's gather: one chunk queued
  void FinishGather();       // ends a pending gather now (before the port closes)
  void ShowOpening();        // the busy pointer while an Open is under way

  std::unique_ptr<TRecvQueue> RecvQueue;    // chunks read, waiting for the worker
  std::unique_ptr<TDataThread> DataThread;  // the worker: chunks to view lines
  std::int32_t PortNo = 0;
  std::int32_t AsciiTimerOn = 0;
  std::int32_t HexTimerOn = 0;
  std::int32_t HexTryLimit = 0;
  std::int32_t HexTryCount = 0;

  std::unique_ptr<ui::Handover> m_handover;
  QTimer* m_gather = nullptr;             // the 30 ms gather of a data event
  ui::PaintPacer* m_viewPacer = nullptr;  // draws the receive views while data streams
  bool m_firstShow = true;
  bool m_tornDown = false;
  bool m_opening = false;  // the busy pointer of an Open under way is up
  std::function<std::unique_ptr<PortLine>(const QString& device)> m_lines;
};

// The one main window, set before any of its code runs.
extern TfrmMain* frmMain;

// The receive queue size the window asks of its port.
inline constexpr std::int32_t kInBufSize = 102400;

// Application title: window caption, taskbar and every error box.
inline constexpr const char* kAppTitle = "Quillon Ver1.0";
