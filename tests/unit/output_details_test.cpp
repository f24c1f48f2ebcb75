// SPDX-License-Identifier: MIT
// Playback → Output details… in the window, while the verdict it shows
// changes under it: the dialog fits each new text, read from its own picture
// (rows of ink and the blank rows between them), and after PipeWire's fix
// the words still say what is left to do. Paths made up by hand come in
// through the output path's model, as the watch's answers do.

#include "OutputPanel.h"
#include "PathFacts.h"
#include "WindowFixture.h"

#include <QAction>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using pathfacts::clockAt;
using pathfacts::kPipeWire;
using pathfacts::stage;

// Our 44.1 kHz stream on WirePlumber's Dummy Output (float32, 48 kHz, no
// card), with PipeWire's graph at `graphRate`.
OutputFacts dummyOutput(int graphRate, bool forcedByUs) {
  OutputFacts f = pathfacts::pulseFacts("float32le", 48000);
  f.serverName = kPipeWire;
  f.sink = stage("Dummy Output", "float32le", 48000);
  f.sinkNode = "auto_null";
  f.pipeWire = clockAt(graphRate);
  f.pipeWire.driverName = "auto_null";
  if (forcedByUs) {
    f.pipeWire.forceRate = graphRate;
    f.pipeWire.forcedByUs = true;
  }
  return f;
}

// Everything at once: a 16-bit sink at another rate, volumes, another stream.
OutputFacts everythingWrong() {
  OutputFacts f = pathfacts::pulseFacts("s16le", 48000);
  f.stream = stage("Velmora playback", "s32le", 44100, 70);
  f.sink = stage("Studio DAC", "s16le", 48000, 50);
  f.otherStreams = 2;
  f.playerVolume = 0.5f;
  return f;
}

// The blank rows of a picture of the dialog: before its first row of ink,
// the longest run between two, and after its last.
struct Blank {
  int top = 0, inner = 0, bottom = 0;
};

Blank blankRows(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb background = image.pixel(0, 0);
  std::vector<bool> ink(static_cast<size_t>(image.height()), false);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width() && !ink[static_cast<size_t>(y)]; ++x) {
      const QRgb p = image.pixel(x, y);
      ink[static_cast<size_t>(y)] = std::abs(qGray(p) - qGray(background)) > 40;
    }
  }
  Blank b;
  int first = -1, last = -1, run = 0;
  for (int y = 0; y < image.height(); ++y) {
    if (!ink[static_cast<size_t>(y)]) {
      ++run;
      continue;
    }
    if (first < 0) {
      first = y;
    } else {
      b.inner = std::max(b.inner, run);
    }
    last = y;
    run = 0;
  }
  b.top = first < 0 ? image.height() : first;
  b.bottom = last < 0 ? image.height() : image.height() - 1 - last;
  return b;
}

struct Change {
  const char* name;
  OutputFacts before, after;
  const char* afterSays;  // in the dialog's text after the change
};

}  // namespace

class OutputDetailsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).clear();
    app_ = std::make_unique<LaunchedWindow>();
  }
  void cleanup() { app_.reset(); }

  void theDialogFitsEachNewVerdictWithNoBlankBand();

 private:
  std::unique_ptr<LaunchedWindow> app_;
};

void OutputDetailsTest::theDialogFitsEachNewVerdictWithNoBlankBand() {
  const std::vector<Change> changes = {
      // "Match PipeWire's rate" taken: the clock follows, the sink keeps its rate.
      {"the Dummy Output once its clock is forced", dummyOutput(48000, false), dummyOutput(44100, true),
       "which neither a forced rate nor default.clock.allowed-rates changes. Fix: choose a sound card"},
      {"a long verdict that turns bit-exact", everythingWrong(), pathfacts::pulseFacts("s32le"),
       "Output: bit-exact to Studio DAC"},
      // The other way: a text that grows is shown whole.
      {"a bit-exact path that turns into a long verdict", pathfacts::pulseFacts("s32le"), everythingWrong(),
       "other sounds (2) are mixed in"},
  };
  for (const Change& c : changes) {
    OutputPath* path = app_->delegate.outputPath();
    emit path->judging();
    path->take(c.before);
    app_->window.findChild<QAction*>(QStringLiteral("actionOutputDetails"))->trigger();
    auto* dialog = app_->window.findChild<QDialog*>(QStringLiteral("outputDetails"));
    QVERIFY2(dialog, c.name);
    QVERIFY2(QTest::qWaitForWindowExposed(dialog), c.name);
    auto* text = dialog->findChild<QLabel*>();
    QVERIFY2(text, c.name);
    const int line = text->fontMetrics().lineSpacing();
    const Blank shown = blankRows(dialog->grab().toImage());

    path->take(c.after);
    QCoreApplication::processEvents();
    QVERIFY2(text->text().contains(QString::fromUtf8(c.afterSays)), qPrintable(QString::fromUtf8(c.name) + QStringLiteral(": ") + text->text()));
    const Blank now = blankRows(dialog->grab().toImage());
    // The margins, and the one empty line between the findings and the
    // stages: no band of two lines or more anywhere, before or after.
    for (const Blank& b : {shown, now}) {
      QVERIFY2(b.top < 2 * line, qPrintable(QStringLiteral("%1: %2 blank rows at the top (a line is %3)")
                                                .arg(QString::fromUtf8(c.name)).arg(b.top).arg(line)));
      QVERIFY2(b.inner < 2 * line, qPrintable(QStringLiteral("%1: %2 blank rows inside (a line is %3)")
                                                  .arg(QString::fromUtf8(c.name)).arg(b.inner).arg(line)));
      QVERIFY2(b.bottom < 2 * line, qPrintable(QStringLiteral("%1: %2 blank rows at the bottom (a line is %3)")
                                                   .arg(QString::fromUtf8(c.name)).arg(b.bottom).arg(line)));
    }
    // Not a line cut off.
    QVERIFY2(text->height() >= text->heightForWidth(text->width()), c.name);
    dialog->close();
  }
}

QTEST_MAIN(OutputDetailsTest)
#include "output_details_test.moc"
