// SPDX-License-Identifier: MIT
// Opens one WAV file through SEPlayer on SDL's driver and device of the
// environment's choice, follows its output path as the window's model does
// (OutputPath) and prints each verdict it sends:
//
//   verdict finding=16-bit warning=1 text=Output: ...
//   stage Our stream: s32le, 44100 Hz, ...
//
//   path_tool FILE [--device=NAME] [--play] [--hold-ms=MS] [--sixteen] [--reduce=N/METHOD]
//             [--match-rate [--again] [--rewatch | --reopen]] [--quit-on-input]
//   path_tool --devices            SDL's playback devices, one a line
//   path_tool --low-bits RAW       counts in a capture of interleaved s32le:
//                                  "values=N nonzero=N low16=N" (low16: values
//                                  whose low 16 bits are not all zero)
//   path_tool --low-bits RAW --below=N   the same, "values=N nonzero=N belowN=N":
//                                  values with a bit set below their top N
//
// Without --hold-ms it ends after the first verdict; with it, it stays MS
// milliseconds and prints every new verdict (a change the server reports;
// the same path in other words is none).
// --sixteen plays with the 16-bit switch on; --reduce makes what it plays
// the version N/METHOD ("12/truncate"), and the verdict reasons with it. --match-rate takes the output
// details' "Match PipeWire's rate to this file" where a verdict offers it
// ("matched rate=N"); with --play, playing then waits for a bit-exact verdict.
// --again takes the action a second time once the forced rate shows
// ("matched again").
// --rewatch then watches the output again, as choosing another device does
// ("rewatched"). --reopen instead closes the player as opening another file
// does ("closed"), and opens it again once a line comes on stdin ("reopened").
// --quit-on-input ends the tool as the window's Quit does once a line (or the
// end) comes on stdin, so that a test ends it when it has seen what it waits for.
// A verdict offering PipeWire's fix also prints its drop-in file, a line each
// as "dropin LINE".
// Exit status: 0, 1 for a file that can't be played, 2 for bad options, 3 when no
// verdict came within 5 s.

#include "OutputPath.h"
#include "PlayRate.h"
#include "SEPlayer.h"
#include "SoundFile.h"
#include "SwitchModel.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const char* findingName(PathFinding f) {
  switch (f) {
    case PathFinding::BitExact: return "bit-exact";
    case PathFinding::SixteenBits: return "16-bit";
    case PathFinding::Resampled: return "resampled";
    case PathFinding::TwentyFourBits: return "24-bit";
    case PathFinding::Volume: return "volume";
    case PathFinding::Mixed: return "mixed";
    case PathFinding::Unknown: return "unknown";
    case PathFinding::Refused: return "refused";
  }
  return "?";
}

// `top`: the bits counted as high; those below make a value count as low.
int lowBits(const char* path, int top) {
  std::ifstream in(path, std::ios::binary);
  if (!in || top < 1 || top > 31) return 2;
  const uint32_t mask = (1u << (32 - top)) - 1u;
  long long values = 0, nonzero = 0, low = 0;
  int32_t v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) {
    ++values;
    nonzero += v != 0;
    low += (static_cast<uint32_t>(v) & mask) != 0;
  }
  if (top == 16) {
    std::printf("values=%lld nonzero=%lld low16=%lld\n", values, nonzero, low);
  } else {
    std::printf("values=%lld nonzero=%lld below%d=%lld\n", values, nonzero, top, low);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--devices") == 0) {
    for (const std::string& name : OutputPath::deviceNames()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--low-bits") == 0) return lowBits(argv[2], 16);
  if (argc == 4 && std::strcmp(argv[1], "--low-bits") == 0 && std::strncmp(argv[3], "--below=", 8) == 0) {
    return lowBits(argv[2], std::atoi(argv[3] + 8));
  }
  if (argc == 2 && std::strcmp(argv[1], "--direct-devices") == 0) {
    for (const AlsaDirect::Device& d : OutputPath::directDevices()) {
      std::printf("%s %s\n", d.choice.c_str(), d.description.c_str());
    }
    return 0;
  }

  const char* file = nullptr;
  std::string device;
  bool play = false;
  bool matchRate = false;
  bool rewatch = false;
  bool reopen = false;
  bool quitOnInput = false;
  bool again = false;
  int holdMs = -1;
  ReducedVersion version;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--device=", 0) == 0) {
      device = a.substr(9);
    } else if (a == "--play") {
      play = true;
    } else if (a == "--sixteen") {
      sixteenBitPlay = true;
    } else if (a.rfind("--reduce=", 0) == 0 && ReducedVersion::fromKey(QString::fromStdString(a.substr(9)))) {
      version = *ReducedVersion::fromKey(QString::fromStdString(a.substr(9)));
    } else if (a == "--match-rate") {
      matchRate = true;
    } else if (a == "--again") {
      again = true;
    } else if (a == "--rewatch") {
      rewatch = true;
    } else if (a == "--reopen") {
      reopen = true;
    } else if (a == "--quit-on-input") {
      quitOnInput = true;
    } else if (a.rfind("--hold-ms=", 0) == 0) {
      holdMs = std::atoi(a.c_str() + 10);
    } else if (a[0] != '-' && !file) {
      file = argv[i];
    } else {
      std::fprintf(stderr, "usage: %s FILE [--device=NAME] [--play] [--hold-ms=MS] [--sixteen] [--reduce=N/METHOD] "
                   "[--match-rate [--again] [--rewatch | --reopen]] [--quit-on-input]\n", argv[0]);
      return 2;
    }
  }
  if (!file) return 2;
  QCoreApplication app(argc, argv);
  WavProblem problem;
  std::unique_ptr<wav> sound = loadSound(file, problem);
  if (!sound) {
    std::fprintf(stderr, "%s: %s\n", file, wavConsoleText(problem).c_str());
    return 1;
  }
  reducedVersionWord = version.word();
  // A hi-res file plays filtered down to the usual top, as the window plays it.
  const int32_t playRate = playrate::playRateFor(sound->sampleRate, playrate::kUsualTop);
  if (playRate != sound->playRate) {
    WorkProgress progress;
    SampleArray lowered;
    if (convertRate(playrate::job(*sound, playRate), lowered, progress) != ConversionStatus::done) return 5;
    playrate::adopt(*sound, std::move(lowered), playRate);
  }
  SEPlayer player(std::move(sound), device);
  // A direct device that refuses the file plays nothing, and the verdict says why.
  if (player.formatStatus != 0 && !player.outputUnit->refused()) return 3;
  std::printf("driver=%s device=%s\n", player.outputUnit->driver().c_str(), player.outputUnit->openDevice().c_str());
  if (play && !matchRate) player.start();
  bool matched = false;

  OutputPath path;
  path.setVersion(version);
  int status = 3;
  QObject::connect(&path, &OutputPath::verdictChanged, [&] {
    const PathVerdict v = *path.verdict();
    std::printf("verdict finding=%s warning=%d text=%s\n", findingName(v.headline().finding), v.warning() ? 1 : 0,
                v.headline().text.c_str());
    for (const auto& line : v.lines) std::printf("line finding=%s %s\n", findingName(line.finding), line.text.c_str());
    for (const std::string& stage : v.stages) std::printf("stage %s\n", stage.c_str());
    if (!v.pipeWireDropIn.empty()) {
      std::istringstream lines(v.pipeWireDropIn);
      for (std::string line; std::getline(lines, line);) std::printf("dropin %s\n", line.c_str());
    }
    if (matchRate && !matched && v.pipeWireRate > 0 && path.matchPipeWireRate()) {
      matched = true;
      std::printf("matched rate=%d\n", v.pipeWireRate);
    }
    if (matchRate && matched && again && v.headline().finding == PathFinding::BitExact) {
      // The forced rate is now what PipeWire's settings hold.
      again = false;
      std::printf("matched again=%d\n", path.matchPipeWireRate() ? 1 : 0);
    }
    if (matchRate && matched && play && v.headline().finding == PathFinding::BitExact) {
      play = false;
      player.start();
      std::printf("playing\n");
    }
    if (matchRate && matched && reopen && v.headline().finding == PathFinding::BitExact) {
      // As the window does when another file opens: the player goes first.
      reopen = false;
      QTimer::singleShot(0, &app, [&] {
        path.playerOpened(nullptr);
        std::printf("closed\n");
        std::fflush(stdout);
        auto* line = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(line, &QSocketNotifier::activated, &app, [&, line] {
          line->setEnabled(false);
          path.playerOpened(&player);
          std::printf("reopened\n");
          std::fflush(stdout);
        });
      });
    }
    if (matchRate && matched && rewatch && v.headline().finding == PathFinding::BitExact) {
      // As the window does when another file opens.
      rewatch = false;
      QTimer::singleShot(0, &app, [&] {
        path.playerOpened(&player);
        std::printf("rewatched\n");
        std::fflush(stdout);
      });
    }
    std::fflush(stdout);
    status = 0;
    if (holdMs < 0 && !matchRate) app.quit();
  });
  path.playerOpened(&player);
  if (quitOnInput) {
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  }
  QTimer::singleShot(holdMs < 0 ? 5000 : holdMs, &app, &QCoreApplication::quit);
  app.exec();
  return status;
}
