// SPDX-License-Identifier: MIT
#include "AnalyseCommand.h"

#include "AnalysisText.h"
#include "RateConverter.h"
#include "RateWorker.h"
#include "SampleAnalysis.h"
#include "SoundFile.h"
#include "wav.h"

#include <cstring>
#include <vector>

namespace {

// Runs the analysis from the command line: requested() tells whether the arguments ask for it, and
// run() reads them all, then loads, analyses and prints one file after another. Where the analysis
// leaves B's difference pending, measureMadeB makes that B and fills it in before anything is
// printed. A file that fails sets the exit status but doesn't end the loop.
constexpr const char* kAnalyse = "--analyse";
constexpr const char* kJson = "--json";
// A fixed start for the dither of a B made here, so that a run repeats.
constexpr uint64_t kDitherKey = 0x7A3C91D5;

// The reader's message, and what it can add, on one line.
QString problemText(const WavProblem& problem) {
  // Trimmed because the message is joined with the detail and the file's name on one line.
  QString text = QString::fromStdString(wavConsoleText(problem)).trimmed();
  const std::string detail = wavDetailText(problem);
  if (!detail.empty()) text += QLatin1Char(' ') + QString::fromStdString(detail);
  return text;
}

void printText(FILE* out, const QString& name, const AnalysisFacts& f) {
  const QString block = name + QLatin1Char('\n') +                                           //
                        QStringLiteral("  resolution: ") + AnalysisText::resolution(f) + QLatin1Char('\n') +
                        QStringLiteral("  bandwidth: ") + AnalysisText::bandwidth(f) + QLatin1Char('\n') +
                        QStringLiteral("  noise floor: ") + AnalysisText::noiseFloor(f) + QLatin1Char('\n') +
                        QStringLiteral("  ") + AnalysisText::difference(f) + QLatin1Char('\n') +  //
                        QStringLiteral("  ") + AnalysisText::budget(f) + QLatin1Char('\n');
  std::fputs(block.toUtf8().constData(), out);
}

// A B with a rate ("as a CD") is made here as the window makes it, with a
// fixed key for its dither, and measured against A.
void measureMadeB(const wav& sound, const ReducedVersion& version, AnalysisFacts& facts) {
  const SampleView a = SampleView::of(sound);
  const RateConversion job = RateWorker::versionJob({a.values, a.frames, a.channels, a.rate},
                                                    version.atRate(a.rate), kDitherKey);
  SampleArray b;
  WorkProgress progress;
  // On failure the facts stay pending, so the texts say that the difference is still to be
  // measured.
  if (convertRate(job, b, progress) != ConversionStatus::done) return;
  facts.reducedDifferenceDbfs = differenceDbfs(a, b.get());
  // Cleared together with setting the difference, because the texts look at this flag first and
  // would ignore the value.
  facts.differencePending = false;
}

}  // namespace

bool AnalyseCommand::requested(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    // After "--" everything is a file name, so a later "--analyse" is one too.
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], kAnalyse) == 0) return true;
  }
  return false;
}

int AnalyseCommand::run(int argc, const char* const* argv, const ReducedVersion& version, FILE* out, FILE* err) {
  bool json = false;
  bool optionsEnded = false;
  std::vector<const char*> files;
  // All arguments are checked before a file is opened, so a mistake in the last one prints no
  // analysis. A repeated --analyse is accepted and does nothing.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (!optionsEnded && std::strcmp(arg, kJson) == 0) {
      json = true;
    } else if (!optionsEnded && std::strcmp(arg, kAnalyse) == 0) {
    } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(err, "velmora: --analyse takes only --json and FILEs, not %s\n", arg);
      return 1;
    } else {
      // Also takes a lone "-", and anything after "--", so a file named "--json" can be given
      // there.
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fputs("velmora: --analyse needs at least one FILE\n", err);
    return 1;
  }
  int status = 0;
  for (const char* file : files) {
    // For display only; the file is opened by the bytes as they were given.
    const QString name = QString::fromLocal8Bit(file);
    WavProblem problem;
    const std::unique_ptr<wav> sound = loadSound(file, problem);
    // Stays empty when the sound can't be loaded, and `problem` then says why.
    std::optional<AnalysisFacts> facts;
    if (sound) facts = analyseSamples(SampleView::of(*sound), version);
    // Must come before printing, and while `sound` is alive, as B is made from its values.
    if (facts && facts->differencePending) measureMadeB(*sound, version, *facts);
    if (!facts) {
      status = 1;
      const QString why = problemText(problem);
      // A failed file is answered on `out`, in its place among the others, so the output keeps the
      // order of the arguments.
      const QByteArray line = json ? AnalysisText::jsonError(name, why) : (name + QStringLiteral(": ") + why).toUtf8();
      std::fprintf(out, "%s\n", line.constData());
    } else if (json) {
      std::fprintf(out, "%s\n", AnalysisText::json(name, *facts).constData());
    } else {
      printText(out, name, *facts);
    }
    // Flushed per file, so that a program reading through a pipe gets each result as soon as it is
    // ready.
    std::fflush(out);
  }
  return status;
}
