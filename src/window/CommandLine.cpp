#include "window/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace {

// Each argument as Latin-1, one character a byte, so that a FILE comes back with its bytes
// whatever the locale says about them.
QString Bytes(const char* arg) {
  return QString::fromLatin1(arg);
}

std::string Bytes(const QString& text) {
  return text.toLatin1().toStdString();
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  QCommandLineParser parser;
  // Single-dash words are Qt's own options (-reverse), not bundles of one-letter ones.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      "Quillbrook rewrites the tails of static web pages and lowercases their links and file "
      "names. It opens its window with the FILEs in the file list.");
  const QCommandLineOption help({"h", "help"}, "Display this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Output version information and exit.");
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(
      "FILE", "A page to put in the file list, or a folder that stands for the pages under it.",
      "[FILE...]");

  QStringList args;
  for (int i = 0; i < argc; ++i)
    args << Bytes(argv[i]);
  const bool parsed = parser.parse(args);

  CommandLine line;
  if (parser.isSet(help)) {
    line.action = CommandLine::Action::kHelp;
    // "Usage: <program> ...": named as installed, not as this run was started.
    QString text = parser.helpText();
    const qsizetype name = text.indexOf(' ') + 1;
    text.replace(name, text.indexOf(' ', name) - name, "quillbrook");
    line.text = Bytes(text);
  } else if (parser.isSet(version)) {
    line.action = CommandLine::Action::kVersion;
    line.text = "quillbrook " QUILLBROOK_VERSION "\n";
  } else if (!parsed) {
    line.action = CommandLine::Action::kWrongUsage;
    line.text = "quillbrook: " + Bytes(parser.errorText()) + "\nTry 'quillbrook --help'.\n";
  } else {
    for (const QString& file : parser.positionalArguments())
      line.files.push_back(Bytes(file));
  }
  return line;
}
