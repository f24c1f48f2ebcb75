// SPDX-License-Identifier: MIT
// The threshold test's track picture, read back from the PNG it saves: a
// mark of the right kind at every trial, higher N higher up, the reversals
// circled and the estimate's line only where there is an estimate.

#include "Staircase.h"
#include "StaircasePicture.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using Version = Staircase::Version;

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

}  // namespace

class StaircasePictureTest : public QObject {
  Q_OBJECT

 private slots:
  void theSavedPngShowsEveryTrialItsTurnsAndTheEstimate_data();
  void theSavedPngShowsEveryTrialItsTurnsAndTheEstimate();
};

void StaircasePictureTest::theSavedPngShowsEveryTrialItsTurnsAndTheEstimate_data() {
  QTest::addColumn<int>("top");
  QTest::addColumn<QString>("answers");
  QTest::addColumn<bool>("closeEarly");
  // Eight turns between 14 and 16, ended by the rule: an estimate of 14.5.
  QTest::newRow("finished") << 23 << QStringLiteral("RRRRWWRRWRRWRRWRR") << false;
  // Closed before six turns: no estimate, so no line.
  QTest::newRow("closed early") << 23 << QStringLiteral("RRRRWWRRW") << true;
  // Held at a low top: the marks sit on the top row.
  QTest::newRow("top held") << 12 << QStringLiteral("RRRRRRRRRRRRW") << true;
}

void StaircasePictureTest::theSavedPngShowsEveryTrialItsTurnsAndTheEstimate() {
  QFETCH(int, top);
  QFETCH(QString, answers);
  QFETCH(bool, closeEarly);
  Staircase s(top, [] { return Version::A; });
  s.start();
  for (QChar c : answers) QVERIFY(s.answer(c == QLatin1Char('R') ? Version::A : Version::B));
  if (closeEarly) s.closeEarly();

  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("track.png"));
  const StaircasePicture picture(s);
  QVERIFY(picture.save(png));
  const QImage image(png);
  QCOMPARE(image.size(), QSize(StaircasePicture::kWidth, StaircasePicture::kHeight));

  const std::vector<Staircase::Trial>& trials = s.results();
  QCOMPARE(static_cast<int>(trials.size()), static_cast<int>(answers.size()));
  std::vector<double> rows;
  for (size_t i = 0; i < trials.size(); ++i) {
    const QPointF at = picture.point(static_cast<int>(i), trials[i].depth);
    const QColor mark = trials[i].correct ? StaircasePicture::rightColour() : StaircasePicture::wrongColour();
    const QColor other = trials[i].correct ? StaircasePicture::wrongColour() : StaircasePicture::rightColour();
    QVERIFY2(near(image, at, mark, 1), qPrintable(QStringLiteral("trial %1's mark").arg(i + 1)));
    QVERIFY2(!near(image, at, other, 2), qPrintable(QStringLiteral("trial %1's other mark").arg(i + 1)));
    rows.push_back(markRow(image, at.x(), mark));
  }
  // Higher N is higher up, one bit is one step, found from the image alone.
  for (size_t i = 0; i < trials.size(); ++i) {
    for (size_t j = 0; j < trials.size(); ++j) {
      if (trials[i].depth > trials[j].depth) QVERIFY2(rows[i] < rows[j] - 5, qPrintable(QString::number(i)));
      if (trials[i].depth == trials[j].depth) QVERIFY(std::fabs(rows[i] - rows[j]) < 2.0);
    }
  }

  // A ring beside each reversal's mark, and none beside the others'.
  std::vector<bool> turned(trials.size(), false);
  for (const Staircase::Reversal& r : s.reversals()) turned[static_cast<size_t>(r.trial)] = true;
  for (size_t i = 0; i < trials.size(); ++i) {
    const QPointF at = picture.point(static_cast<int>(i), trials[i].depth);
    const QPointF ring(StaircasePicture::kReversalRadius, 0);
    const bool circled = near(image, at + ring, StaircasePicture::reversalColour(), 1) &&
                         near(image, at - ring, StaircasePicture::reversalColour(), 1);
    QVERIFY2(circled == turned[i], qPrintable(QStringLiteral("trial %1's ring").arg(i + 1)));
  }

  // The estimate's line runs across the plot at its depth; without one, nothing is blue.
  const std::optional<Staircase::Estimate> e = s.estimate();
  QCOMPARE(bool(e), !closeEarly);
  if (e) {
    QCOMPARE(e->mean, 14.5);
    int onLine = 0;
    const int samples = 50;
    for (int k = 0; k < samples; ++k) {
      const QPointF at = picture.point(0, e->mean) + QPointF(k * 11.0, 0);
      onLine += near(image, at, StaircasePicture::estimateColour(), 1) ? 1 : 0;
    }
    // Marks and rings cover a few places on the line.
    QVERIFY2(onLine >= samples * 8 / 10, qPrintable(QString::number(onLine)));
  } else {
    QCOMPARE(countColour(image, StaircasePicture::estimateColour()), 0);
  }
}

QTEST_MAIN(StaircasePictureTest)
#include "staircase_picture_test.moc"
