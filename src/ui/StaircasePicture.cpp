// SPDX-License-Identifier: MIT
#include "StaircasePicture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
// Margins in pixels around the plot: of the 640 by 300 picture they leave 570 by 226. The kBottom
// here is such a margin, while ThresholdTest::kBottom is the lowest depth in bits.
constexpr double kLeft = 52.0;
constexpr double kRight = 18.0;
constexpr double kTop = 30.0;
constexpr double kBottom = 44.0;
// Half a bit of room above the top bound and below the bottom one.
constexpr double kDepthPad = 0.5;
}  // namespace

// The axis length is fixed here, but draw() reads the results afresh, so a picture kept through
// further answers keeps its old scale. The test is held by reference and must outlive the picture.
StaircasePicture::StaircasePicture(const ThresholdTest& test)
    : test_(test), trials_(std::max<int>(kMinAxisTrials, static_cast<int>(test.results().size()))) {}

// Each trial sits in the middle of its own column: with 20 trials a column is 28.5 pixels wide, so
// index 0 lands at x = 52 + 14.25 = 66.25. The depth may be fractional, as the estimate's mean is.
QPointF StaircasePicture::point(int index, double depth) const {
  const double width = kWidth - kLeft - kRight;
  const double height = kHeight - kTop - kBottom;
  const double x = kLeft + width * (index + 0.5) / trials_;
  const double lowest = ThresholdTest::kBottom - kDepthPad;
  const double highest = test_.top() + kDepthPad;
  // More bits (harder) is higher up.
  const double y = kTop + height * (highest - depth) / (highest - lowest);
  return {x, y};
}

QImage StaircasePicture::image() const {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  // A new QImage's pixels are uninitialised, and draw() paints no background.
  image.fill(Qt::white);
  QPainter p(&image);
  draw(p);
  return image;
}

void StaircasePicture::drawAxes(QPainter& p, const QRectF& plot) const {
  // A grid line for every bit, a label for every even one.
  QFont small = p.font();
  small.setPixelSize(11);
  p.setFont(small);
  for (int n = ThresholdTest::kBottom; n <= test_.top(); ++n) {
    const double y = point(0, n).y();
    p.setPen(QPen(QColor(0xe4, 0xe4, 0xe4), 1));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    // The top bound is labelled too, unless the even label below it would touch it.
    if (n == test_.top() || (n % 2 == 0 && n != test_.top() - 1)) {
      // Going down from a top of 15 the labels are 15, 12, 10; from 16 they are 16, 14, 12.
      p.setPen(Qt::darkGray);
      p.drawText(QRectF(0, y - 8, kLeft - 8, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(n));
    }
  }
  // Labels count from 1, so a 20-trial axis shows 1, 6, 11 and 16.
  for (int i = 0; i < trials_; i += 5) {
    const double x = point(i, 0).x();
    p.setPen(Qt::darkGray);
    p.drawText(QRectF(x - 15, plot.bottom() + 4, 30, 14), Qt::AlignCenter, QString::number(i + 1));
  }
  p.setPen(QPen(Qt::gray, 1));
  p.drawRect(plot);
  p.setPen(Qt::black);
  p.drawText(QRectF(0, plot.bottom() + 20, kWidth, 18), Qt::AlignCenter,
             QStringLiteral("trial    ● right   ✕ wrong   ○ %1   — estimate").arg(test_.markName()));
  // The rotation must be undone, or the title and track that draw() adds next would be turned too.
  p.save();
  p.translate(12, plot.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-60, -8, 120, 16), Qt::AlignCenter, QStringLiteral("B's bits (N)"));
  p.restore();
}

void StaircasePicture::draw(QPainter& p) const {
  p.setRenderHint(QPainter::Antialiasing);
  const std::vector<AbxTest::Trial>& trials = test_.results();
  const QRectF plot(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  drawAxes(p, plot);

  // This starts from the 11-pixel font drawAxes() left in the painter.
  QFont title = p.font();
  title.setPixelSize(13);
  p.setFont(title);
  const std::optional<ThresholdTest::Estimate> estimate = test_.estimate();
  QString heading = QStringLiteral("Threshold test, %1").arg(ThresholdTest::methodName(test_.method()));
  if (estimate) {
    heading += QStringLiteral(": about %1 bits (±%2)")
                   .arg(QString::number(estimate->mean, 'f', 1), QString::number(estimate->standardError, 'f', 1));
  }
  p.drawText(QRectF(kLeft, 4, plot.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, heading);

  if (estimate) {
    const double y = point(0, estimate->mean).y();
    p.setPen(QPen(estimateColour(), 2));
    p.drawLine(QPointF(plot.left() + 1, y), QPointF(plot.right() - 1, y));
  }

  // The track, then the marks on it, so that no line crosses a mark.
  if (!trials.empty()) {
    QPainterPath path(point(0, trials[0].depth));
    for (size_t i = 1; i < trials.size(); ++i) path.lineTo(point(static_cast<int>(i), trials[i].depth));
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.5));
    // Filling closes an open path, so a brush would colour the area between the track and its
    // chord.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
  for (const int i : test_.markedTrials()) {
    // The check comes before the cast to size_t, which would turn a negative index into a huge
    // one.
    if (i < 0 || i >= static_cast<int>(trials.size())) continue;
    p.setPen(QPen(reversalColour(), 2.5));
    p.setBrush(Qt::NoBrush);
    // A cross reaches about 6.9 pixels from its centre, cap included, and the ring's inner edge is
    // at 7.75, so they stay apart.
    p.drawEllipse(point(i, trials[static_cast<size_t>(i)].depth), kReversalRadius, kReversalRadius);
  }
  for (size_t i = 0; i < trials.size(); ++i) {
    const QPointF c = point(static_cast<int>(i), trials[i].depth);
    if (trials[i].correct) {
      // The pen still set from a ring or cross would outline the dot.
      p.setPen(Qt::NoPen);
      p.setBrush(rightColour());
      p.drawEllipse(c, kMarkRadius, kMarkRadius);
    } else {
      p.setPen(QPen(wrongColour(), 2.5, Qt::SolidLine, Qt::RoundCap));
      const double d = kMarkRadius;
      p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
      p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
    }
  }
}

// Renders afresh at each call and writes PNG whatever the path's suffix; false means the file was
// not written.
bool StaircasePicture::save(const QString& pngPath) const { return image().save(pngPath, "PNG"); }
