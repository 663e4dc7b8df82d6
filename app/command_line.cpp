// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QString>

#include <cstdio>

namespace {

// The status of a command line that asks for something Quillon does not do.
constexpr int kUsageError = 2;

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

}  // namespace

std::optional<int> AnswerCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Exercises one serial port by hand. The port number, the line settings and\n"
                     "the data to send are chosen in the window, which shows everything received\n"
                     "as text and as hex.\n"
                     "\n"
                     "Port n is the device that the link $XDG_CONFIG_HOME/quillon/ports/COMn\n"
                     "(by default ~/.config/quillon/ports/COMn) points to. Without a link, COM1-32\n"
                     "are /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31 and COM65-96 /dev/ttyACM0-31.\n"
                     "\n"
                     "Qt's own options, such as -platform, are accepted as well."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  parser.addOption(help);
  parser.addOption(version);

  const QString program = QFileInfo(arguments.value(0, QStringLiteral("quillon"))).fileName();
  const auto refuse = [&](const QString& message) {
    Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, message));
    return kUsageError;
  };
  if (!parser.parse(arguments)) {
    return refuse(parser.errorText());
  }
  if (parser.isSet(help)) {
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
