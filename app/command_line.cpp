// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <variant>

namespace {

// The status of a command line that asks for something Quillon does not do.
constexpr int kUsageError = 2;

// Qt's documented options for a widget application on Linux: those of
// QApplication, of QGuiApplication, and of the X11 platform, each with how
// it takes its value.
enum class Value { kNone, kNext, kNextOrJoined, kJoined };
struct QtOption {
  std::string_view name;
  Value value;
};
constexpr std::array<QtOption, 15> kQtOptions{{
    {"style", Value::kNextOrJoined},
    {"stylesheet", Value::kNextOrJoined},
    {"widgetcount", Value::kNone},
    {"reverse", Value::kNone},
    {"qmljsdebugger", Value::kJoined},
    {"platform", Value::kNext},
    {"platformpluginpath", Value::kNext},
    {"platformtheme", Value::kNext},
    {"plugin", Value::kNext},
    {"qwindowgeometry", Value::kNext},
    {"qwindowicon", Value::kNext},
    {"qwindowtitle", Value::kNext},
    {"session", Value::kNext},
    {"display", Value::kNext},
    {"geometry", Value::kNext},
}};

// How Qt reads the argument at `at`: not its option (length 0), its option
// with its value (length 1 or 2 arguments), or its option written in a way Qt
// does not take (a problem to report).
struct QtReading {
  qsizetype length = 0;
  QString problem;
};

QtReading ReadQtOption(const QStringList& arguments, qsizetype at) {
  QStringView name(arguments[at]);
  if (!name.startsWith(u'-') || name == u"-" || name == u"--") return {};
  name = name.mid(name.startsWith(u"--") ? 2 : 1);
  const qsizetype equals = name.indexOf(u'=');
  const bool joined = equals >= 0;
  if (joined) name = name.left(equals);
  const bool next = at + 1 < arguments.size();
  for (const QtOption& option : kQtOptions) {
    if (name != QLatin1StringView(option.name.data(), static_cast<qsizetype>(option.name.size()))) continue;
    const auto problem = [&](const char* text) { return QtReading{0, QString::fromLatin1(text).arg(name)}; };
    switch (option.value) {
      case Value::kNone:
        return joined ? problem("Qt's option '-%1' takes no value") : QtReading{1, {}};
      case Value::kNext:
        if (joined) return problem("Qt's option '-%1' takes its value as the next argument: -%1 VALUE");
        return next ? QtReading{2, {}} : problem("Qt's option '-%1' needs a value: -%1 VALUE");
      case Value::kNextOrJoined:
        if (joined) return {1, {}};
        return next ? QtReading{2, {}} : problem("Qt's option '-%1' needs a value: -%1 VALUE");
      case Value::kJoined:
        return joined ? QtReading{1, {}} : problem("Qt's option '-%1' takes its value joined: -%1=VALUE");
    }
  }
  return {};
}

// The arguments (the program first) without Qt's own options and their
// values, as QApplication leaves them; or why one of Qt's options is not
// taken. Arguments after "--" are never options.
std::variant<QStringList, QString> WithoutQtOptions(const QStringList& arguments) {
  QStringList kept = arguments.mid(0, 1);
  for (qsizetype i = 1; i < arguments.size();) {
    if (arguments[i] == u"--") {
      kept += arguments.mid(i);
      break;
    }
    const QtReading reading = ReadQtOption(arguments, i);
    if (!reading.problem.isEmpty()) return reading.problem;
    if (reading.length == 0) kept += arguments[i];
    i += std::max<qsizetype>(reading.length, 1);
  }
  return kept;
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

  const QString program = QFileInfo(arguments.value(0, QStringLiteral("quillon"))).fileName();
  const auto refuse = [&](const QString& message) {
    Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, message));
    return kUsageError;
  };
  const std::variant<QStringList, QString> ours = WithoutQtOptions(arguments);
  if (const QString* problem = std::get_if<QString>(&ours)) {
    return refuse(*problem);
  }
  if (!parser.parse(std::get<QStringList>(ours))) {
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
