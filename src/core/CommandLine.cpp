// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "AnalyseCommand.h"
#include "KeyTable.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Turns argv into a Decision on which kind of application to start, and writes the text of --help.
// before() judges the raw arguments and after() what the widget application left of them; both
// call parse(), which fills parser_, and then query it through isSet(), onlyPrints() and
// secondFile(), so these mean nothing until parse() has run. The parser tells which options are
// set and how many names there are, while the names themselves are taken from argv as bytes by
// fileArguments(). process() is the step that prints and may end the process.
constexpr int kWidth = 79;
// Where an option's description starts.
constexpr int kOptionColumn = 26;

// Both pointers are to UTF-8 literals, which optionLine() decodes; a row can therefore hold
// characters such as the arrow in --compare's text.
struct OptionText {
  const char* shown;
  const char* does;
};

// This table feeds the help text alone: an option added here must also be declared in the
// constructor, or parse() returns false for it.
const OptionText kOptions[] = {
    {"-h, --help", "print this help and exit"},
    {"--help-all", "this help and the Qt toolkit's own options"},
    {"-v, --version", "print the version and exit"},
    {"--analyse [--json] FILE...",
     "print what each FILE really holds (real resolution, bandwidth, noise floor, what B changes), without a "
     "window or a display; exit status 1 when any FILE can't be read"},
    {"--json", "with --analyse: one JSON object per line"},
    {"--compare SIGNAL CAPTURE",
     "compare CAPTURE, a recording of what an output sent, with SIGNAL, a test signal Velmora wrote "
     "(Playback → Write a test signal…), frame by frame; exit status 0 when bit-exact, no window"},
};

// The toolkit takes these out of the arguments before Velmora sees them.
const OptionText kToolkitOptions[] = {
    {"-platform NAME", "the platform plugin: xcb, wayland or offscreen"},
    {"-display DISPLAY", "the X display to open (xcb)"},
    {"-qwindowtitle TITLE", "the window's title"},
    {"-qwindowgeometry GEOMETRY", "the window's size and place, as WIDTHxHEIGHT+X+Y"},
    {"-qwindowicon FILE", "the window's icon"},
    {"-style STYLE", "the widgets' style, for example Fusion"},
    {"-stylesheet FILE", "a Qt style sheet for the widgets"},
    {"-reverse", "lay the window out from right to left"},
};

QString optionLine(const QString& shown, const QString& does) {
  return columnLine(shown, does, kOptionColumn, kWidth);
}
QString optionLine(const OptionText& o) { return optionLine(QString::fromUtf8(o.shown), QString::fromUtf8(o.does)); }

QString paragraph(const QString& text) { return wrappedText(text, 0, kWidth) + QStringLiteral("\n\n"); }
}  // namespace

// Each option is declared without a value name, so none swallows the argument after it: in
// "--compare a.wav b.wav" both names stay positional. fileArguments() walks argv without the
// parser and relies on this. The descriptions stay empty because helpText() brings its own.
CommandLine::CommandLine() {
  // Help is ours: the parser's own names the program by the path it was started from.
  parser_.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
  parser_.addOption({QStringLiteral("help-all"), QString()});
  parser_.addVersionOption();
  // Declaring one name sets no limit, as the parser accepts any number of positional arguments;
  // secondFile() does the counting.
  parser_.addPositionalArgument(QStringLiteral("file"), QString(), QStringLiteral("[FILE]"));
  // Taken by AnalyseCommand before the parser sees them.
  parser_.addOption({QStringLiteral("analyse"), QString()});
  // Declared so that --json without --analyse parses, and before() can refuse it with its own
  // message instead of taking it for a toolkit option.
  parser_.addOption({QStringLiteral("json"), QString()});
  parser_.addOption({QStringLiteral("compare"), QString()});
}

QString CommandLine::helpText(bool toolkit) {
  QString text = QStringLiteral(
      "Usage: velmora [options] [FILE]\n"
      "       velmora --analyse [--json] FILE...\n"
      "       velmora --compare SIGNAL CAPTURE\n\n");
  text += paragraph(QStringLiteral(
      "Velmora plays a lossless PCM file (WAV, FLAC, AIFF) and lets you compare its full resolution with a "
      "reduced version by ear, switching while it plays: 16 bits truncated or with TPDF dither, another depth, "
      "or as a CD. Blind tests (ABX, and an adaptive test that finds your threshold) tell what you really hear, "
      "and the status bar's verdict says what the output path does to the samples."));
  text += QStringLiteral("Arguments:\n");
  text += optionLine(QStringLiteral("FILE"),
                     QStringLiteral("a WAV, FLAC or AIFF file to open at launch, not yet playing; one at most. "
                                    "Put -- before a name that starts with -."));
  text += QStringLiteral("\nOptions:\n");
  for (const OptionText& o : kOptions) text += optionLine(o);
  text += QLatin1Char('\n');
  if (toolkit) {
    text += QStringLiteral("The Qt toolkit's own options (for example):\n");
    for (const OptionText& o : kToolkitOptions) text += optionLine(o);
    text += QLatin1Char('\n');
  } else {
    text += paragraph(QStringLiteral("The Qt toolkit's own options work too (-platform NAME, -qwindowtitle TITLE, "
                                     "...); --help-all lists them."));
  }
  text += QStringLiteral("Keys in the window (Help → Keys shows them too):\n");
  text += keyTableText(KeyRow::Window::player, kWidth);
  text += QStringLiteral("\nKeys in the blind test's window:\n");
  text += keyTableText(KeyRow::Window::blindTest, kWidth);
  text += QLatin1Char('\n');
  text += wrappedText(QStringLiteral("Exit status: 0 when the window was closed; 1 when FILE can't be played, an "
                                     "option is not understood or more than one FILE is given."),
                      0, kWidth) +
          QLatin1Char('\n');
  return text;
}

// The parser ends the process itself for an unknown option and for --version, so with both
// --version and --help the version is what gets printed. Help is an ordinary option to the parser
// and is therefore handled here, after it.
void CommandLine::process(const QCoreApplication& app) {
  parser_.process(app);
  const bool all = parser_.isSet(QStringLiteral("help-all"));
  if (!all && !parser_.isSet(QStringLiteral("help"))) return;
  // The byte array from toLocal8Bit() is a temporary that lives until the end of this statement,
  // long enough for fputs() to read it.
  std::fputs(helpText(all).toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
  std::exit(EXIT_SUCCESS);
}

// Counts the names in argv, not the parser's, because they are handed on as exact bytes. With a
// count other than two the action keeps its default, refuse, so the status is 1: "--compare a.wav"
// ends with "1 file was given."
CommandLine::Decision CommandLine::compare(int argc, const char* const* argv) const {
  Decision decision;
  const std::vector<QByteArray> files = fileArguments(argc, argv);
  if (files.size() != 2) {
    decision.refusal = "velmora: --compare takes SIGNAL and CAPTURE, " + std::to_string(files.size()) +
                       (files.size() == 1 ? " file was" : " files were") + " given.\n";
    return decision;
  }
  decision.action = Action::compare;
  decision.file = files[0];
  decision.capture = files[1];
  return decision;
}

// Uses the parser's parse(), which reports an unknown option by its result and neither prints nor
// exits, so the caller can still choose an application. Decoding may lose bytes of a name, which
// is harmless here as names are taken from argv. argv[0] goes in too, since the parser skips the
// first entry.
bool CommandLine::parse(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return parser_.parse(arguments);
}

// Asking by the long name covers the short one as well: -h sets "help" and -v sets "version".
bool CommandLine::onlyPrints() const {
  return parser_.isSet(QStringLiteral("help")) || parser_.isSet(QStringLiteral("help-all")) ||
         parser_.isSet(QStringLiteral("version"));
}

// Leaves `decision` untouched when it returns false, so the caller can go on filling it in.
bool CommandLine::secondFile(Decision& decision) const {
  const qsizetype files = parser_.positionalArguments().size();
  if (files <= 1) return false;
  decision.action = Action::refuse;
  decision.refusal = "velmora: only one FILE can be opened, " + std::to_string(files) + " were given.\n";
  return true;
}

// The order of the checks decides mixed command lines: printing comes before the refusals, so
// "--help --json" prints the help.
CommandLine::Decision CommandLine::before(int argc, const char* const* argv, bool display) {
  Decision decision;
  if (AnalyseCommand::requested(argc, argv)) {
    decision.action = Action::analyse;
    return decision;
  }
  // Anything the parser doesn't know may be one of the toolkit's own options
  // (-platform, ...), which only the widget application takes out; without a
  // display that application would abort before it could refuse a wrong one.
  if (!parse(argc, argv)) {
    decision.action = display ? Action::window : Action::console;
    return decision;
  }
  if (onlyPrints()) {
    decision.action = Action::console;
    return decision;
  }
  if (parser_.isSet(QStringLiteral("json"))) {
    decision.refusal = "velmora: --json goes with --analyse.\n";
    return decision;
  }
  // Has to come before secondFile(), which would refuse the two names that --compare needs.
  if (parser_.isSet(QStringLiteral("compare"))) return compare(argc, argv);
  // Parsed without unknown options, the arguments hold no toolkit option
  // whose value could pass for a FILE, so this needs no display.
  if (secondFile(decision)) return decision;
  // `file` stays unset here; after() fills it in once the toolkit's options are gone.
  decision.action = Action::window;
  return decision;
}

CommandLine::Decision CommandLine::after(int argc, const char* const* argv) {
  Decision decision;
  if (!parse(argc, argv) || onlyPrints()) {
    decision.action = Action::console;
    return decision;
  }
  // Reached when before() could not parse the line: "-platform offscreen --compare a.wav b.wav"
  // holds an option unknown to the parser until the application has removed it.
  if (parser_.isSet(QStringLiteral("compare"))) return compare(argc, argv);
  if (secondFile(decision)) return decision;
  decision.action = Action::open;
  // The parser decides whether there is a FILE; argv gives its exact bytes.
  if (!parser_.positionalArguments().isEmpty()) {
    decision.file = fileArgument(argc, argv);
    // Checks in debug builds that fileArguments() and the parser agree on which argument is the
    // first name; both sides are compared decoded.
    Q_ASSERT(QString::fromLocal8Bit(*decision.file) == parser_.positionalArguments().front());
  }
  return decision;
}

// No name and an empty name give the same result, so a caller that must tell them apart asks the
// parser first, as after() does.
QByteArray CommandLine::fileArgument(int argc, const char* const* argv) {
  const std::vector<QByteArray> files = fileArguments(argc, argv);
  return files.empty() ? QByteArray() : files.front();
}

// Only the first "--" is a separator: "a.wav -- -b.wav --" yields a.wav, -b.wav and "--". A lone
// "-" counts as a name, and so does an empty argument, whose second byte is never read because the
// test of arg[0] has already succeeded.
std::vector<QByteArray> CommandLine::fileArguments(int argc, const char* const* argv) {
  std::vector<QByteArray> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      files.emplace_back(arg);
    }
  }
  return files;
}

// Looks for signs of a display without trying to open one. A variable that is set but empty counts
// as absent.
bool CommandLine::windowsPossible(int argc, const char* const* argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  for (int i = 1; i < argc; ++i) {
    // What follows "--" is a file name, even if it reads "-platform".
    if (std::strcmp(argv[i], "--") == 0) break;
    // The prefix lengths include the "=", so a longer option such as "-platformtheme" is no match.
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
        std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0)
      return true;
  }
  return false;
}
