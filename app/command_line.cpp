// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <array>
#include <cstdio>
#include <string_view>

namespace {

// The status of a command line that asks for something Quillon does not do.
constexpr int kUsageError = 2;

// The options that Qt 6.4 itself takes from a widget program's command line
// on Linux: those of QCoreApplication, QGuiApplication and QApplication, and
// those of its X11 platform. Each is declared to the parser (hidden from
// --help) so that it is read as Qt reads it, with or without its value, and
// is left in argv for QApplication to take when the window is made.
struct QtOption {
  std::string_view name;
  bool takesValue;
};
constexpr std::array<QtOption, 24> kQtOptions{{
    {"qmljsdebugger", true},  // QCoreApplication
    {"platform", true},       // QGuiApplication
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"geometry", true},
    {"icon", true},
    {"title", true},
    {"reverse", false},
    {"session", true},
    {"testability", false},
    {"style", true},  // QApplication
    {"stylesheet", true},
    {"widgetcount", false},
    {"qdevel", false},
    {"qdebug", false},
    {"display", true},  // the X11 platform
    {"name", true},
    {"visual", true},
    {"nograb", false},
    {"dograb", false},
}};

void DeclareQtOptions(QCommandLineParser& parser) {
  for (const QtOption& option : kQtOptions) {
    const QString name = QString::fromLatin1(option.name.data(), static_cast<qsizetype>(option.name.size()));
    QCommandLineOption declared(name, QStringLiteral("Qt's own option."),
                                option.takesValue ? QStringLiteral("value") : QString());
    declared.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(declared);
  }
}

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

}  // namespace

std::optional<int> AnswerCommandLine(int& argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments += QString::fromLocal8Bit(argv[i]);

  QCommandLineParser parser;
  // As Qt reads its own options: one dash and a word is one option
  // (-nograb), not six letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      QStringLiteral("Exercises one serial port by hand. The port number, the line settings and\n"
                     "the data to send are chosen in the window, which shows everything received\n"
                     "as text and as hex.\n"
                     "\n"
                     "Port n is the device that the link $XDG_CONFIG_HOME/quillon/ports/COMn\n"
                     "(by default ~/.config/quillon/ports/COMn) points to. Without a link, COM1-32\n"
                     "are /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31 and COM65-96 /dev/ttyACM0-31.\n"
                     "\n"
                     "Qt's own options, such as -platform, -display and -style, are accepted as well."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  parser.addOption(help);
  parser.addOption(version);
  DeclareQtOptions(parser);

  const QString program = QFileInfo(arguments.value(0, QStringLiteral("quillon"))).fileName();
  const auto refuse = [&](const QString& message) {
    Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, message));
    return kUsageError;
  };
  if (!parser.parse(arguments)) {
    return refuse(parser.errorText());
  }
  if (parser.isSet(help)) {
    // The usage line names the program as it was started, which the parser
    // reads from the application object; a core one needs no display.
    const QCoreApplication core(argc, argv);
    Print(stdout, parser.helpText());
    return 0;
  }
  if (parser.isSet(version)) {
    Print(stdout, QStringLiteral("Quillon %1\n"
                                 "Copyright (C) 2026 The Quillon developers\n"
                                 "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n")
                      .arg(QStringLiteral(QUILLON_VERSION)));
    return 0;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return refuse(QStringLiteral("unexpected argument '%1': Quillon takes no arguments, the port is "
                                 "chosen in its window")
                      .arg(parser.positionalArguments().constFirst()));
  }
  return std::nullopt;
}
