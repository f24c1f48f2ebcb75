// SPDX-License-Identifier: MIT
// The threshold test's track picture, read back from the PNG it saves: a
// mark of the right kind at every trial, higher N higher up, the band of each
// trial's interval, the threshold's line only where there is a number, and a
// title that says what the result's sentence says.

#include "PsiThreshold.h"
#include "ThresholdPicture.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

using Version = PsiThreshold::Version;
using Outcome = PsiThreshold::Outcome;

int distance(QRgb a, const QColor& b) {
  return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

// Whether a pixel within `reach` of `at` has the colour (antialiasing blurs edges only).
bool near(const QImage& image, QPointF at, const QColor& colour, int reach = 2) {
  const int cx = static_cast<int>(std::floor(at.x()));
  const int cy = static_cast<int>(std::floor(at.y()));
  for (int y = cy - reach; y <= cy + reach; ++y) {
    for (int x = cx - reach; x <= cx + reach; ++x) {
      if (image.valid(x, y) && distance(image.pixel(x, y), colour) <= 30) return true;
    }
  }
  return false;
}

int countColour(const QImage& image, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += distance(image.pixel(x, y), colour) <= 30 ? 1 : 0;
  }
  return n;
}

// The mean row of the mark's colour in a small column around x, found in the image itself.
double markRow(const QImage& image, double x, const QColor& colour) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = static_cast<int>(x) + dx;
      if (image.valid(px, y) && distance(image.pixel(px, y), colour) <= 30) {
        sum += y;
        ++n;
      }
    }
  }
  return n ? sum / n : -1.0;
}

using Listener = std::function<bool(int depth, int trial)>;

}  // namespace

Q_DECLARE_METATYPE(Listener)

class ThresholdPictureTest : public QObject {
  Q_OBJECT

 private slots:
  void theSavedPngShowsEveryTrialItsBandAndOnlyANumbersLine_data();
  void theSavedPngShowsEveryTrialItsBandAndOnlyANumbersLine();
};

void ThresholdPictureTest::theSavedPngShowsEveryTrialItsBandAndOnlyANumbersLine_data() {
  QTest::addColumn<int>("top");
  QTest::addColumn<Listener>("listener");
  QTest::addColumn<int>("closeAfter");  // 0: runs to its end
  QTest::addColumn<int>("outcome");
  // Right up to 13 bits and never above: a number, and its line.
  QTest::newRow("threshold") << 23 << Listener([](int n, int) { return n <= 13; }) << 0
                             << static_cast<int>(Outcome::threshold);
  // Never right: no number, so no line, whatever the posterior's mean.
  QTest::newRow("not heard") << 23 << Listener([](int, int) { return false; }) << 0
                             << static_cast<int>(Outcome::notHeard);
  // Always right below a low top: no number either.
  QTest::newRow("top") << 12 << Listener([](int, int) { return true; }) << 0 << static_cast<int>(Outcome::topBound);
  // Closed before its end.
  QTest::newRow("closed early") << 23 << Listener([](int n, int i) { return n <= 13 || i % 2; }) << 7
                                << static_cast<int>(Outcome::closedEarly);
}

void ThresholdPictureTest::theSavedPngShowsEveryTrialItsBandAndOnlyANumbersLine() {
  QFETCH(int, top);
  QFETCH(Listener, listener);
  QFETCH(int, closeAfter);
  QFETCH(int, outcome);
  PsiThreshold s(top, [] { return Version::A; });
  s.start();
  for (int i = 0; s.running() && (closeAfter == 0 || i < closeAfter); ++i) {
    QVERIFY(s.answer(listener(s.depth(), i) ? Version::A : Version::B));
  }
  if (closeAfter) s.closeEarly();
  QCOMPARE(static_cast<int>(s.outcome()), outcome);

  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("track.png"));
  const ThresholdPicture picture(s);
  QVERIFY(picture.save(png));
  const QImage image(png);
  QCOMPARE(image.size(), QSize(ThresholdPicture::kWidth, ThresholdPicture::kHeight));
  // The title is the sentence the window and the log give.
  QCOMPARE(picture.title(), s.resultText());

  const std::vector<AbxTest::Trial>& trials = s.results();
  std::vector<double> rows;
  for (size_t i = 0; i < trials.size(); ++i) {
    const QPointF at = picture.point(static_cast<int>(i), trials[i].depth);
    const QColor mark = trials[i].correct ? ThresholdPicture::rightColour() : ThresholdPicture::wrongColour();
    const QColor other = trials[i].correct ? ThresholdPicture::wrongColour() : ThresholdPicture::rightColour();
    QVERIFY2(near(image, at, mark, 1), qPrintable(QStringLiteral("trial %1's mark").arg(i + 1)));
    QVERIFY2(!near(image, at, other, 2), qPrintable(QStringLiteral("trial %1's other mark").arg(i + 1)));
    rows.push_back(markRow(image, at.x(), mark));
  }
  // Higher N is higher up, found from the image alone.
  for (size_t i = 0; i < trials.size(); ++i) {
    for (size_t j = 0; j < trials.size(); ++j) {
      if (trials[i].depth > trials[j].depth) QVERIFY2(rows[i] < rows[j] - 5, qPrintable(QString::number(i)));
    }
  }

  // Each trial's column is banded from its interval's low to its high, and
  // not a quarter bit beyond either, where the neighbours' bands allow.
  const double quarter = 0.25;
  for (size_t i = 0; i < trials.size(); ++i) {
    const PsiThreshold::Estimate e = s.after(i);
    const double x = picture.point(static_cast<int>(i), 0).x() + ThresholdPicture::kMarkRadius + 2.0;
    for (double f : {0.15, 0.5, 0.85}) {
      const double depth = e.low + f * (e.high - e.low);
      if (std::fabs(depth - trials[i].depth) < 0.6) continue;  // under the mark or the track
      QVERIFY2(near(image, QPointF(x, picture.point(0, depth).y()), ThresholdPicture::bandColour(), 1),
               qPrintable(QStringLiteral("trial %1's band at %2 bits").arg(i + 1).arg(depth)));
    }
    const bool lowest = (i == 0 || s.after(i - 1).low >= e.low) && (i + 1 == trials.size() || s.after(i + 1).low >= e.low);
    if (lowest && e.low - quarter > PsiThreshold::kBottom) {
      QVERIFY2(!near(image, QPointF(x, picture.point(0, e.low - quarter).y()), ThresholdPicture::bandColour(), 0),
               qPrintable(QStringLiteral("trial %1's band below its low").arg(i + 1)));
    }
  }

  // The threshold's line runs across the plot at the number; without one, nothing is blue.
  const std::optional<PsiThreshold::Estimate> e = s.estimate();
  QCOMPARE(bool(e), outcome == static_cast<int>(Outcome::threshold));
  if (e) {
    int onLine = 0;
    const int samples = 50;
    for (int k = 0; k < samples; ++k) {
      const QPointF at = picture.point(0, e->mean) + QPointF(k * 11.0, 0);
      onLine += near(image, at, ThresholdPicture::estimateColour(), 1) ? 1 : 0;
    }
    // Marks cover a few places on the line.
    QVERIFY2(onLine >= samples * 8 / 10, qPrintable(QString::number(onLine)));
  } else {
    QCOMPARE(countColour(image, ThresholdPicture::estimateColour()), 0);
  }
}

QTEST_MAIN(ThresholdPictureTest)
#include "threshold_picture_test.moc"
