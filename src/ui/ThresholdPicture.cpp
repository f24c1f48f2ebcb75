// SPDX-License-Identifier: MIT
#include "ThresholdPicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace {
constexpr double kLeft = 52.0;
constexpr double kRight = 18.0;
// Room for a title of two lines: the longest sentence needs them.
constexpr double kTop = 44.0;
constexpr double kBottom = 40.0;
// Half a bit of room above the top bound and below the bottom one.
constexpr double kDepthPad = 0.5;
}  // namespace

ThresholdPicture::ThresholdPicture(const ThresholdTest& test)
    : test_(test), trials_(std::max<int>(kMinAxisTrials, static_cast<int>(test.results().size()))) {}

QString ThresholdPicture::title() const {
  if (test_.running() || test_.state() == ThresholdTest::State::setup) {
    return QStringLiteral("Threshold test, %1: trial %2")
        .arg(ThresholdTest::methodName(test_.method()))
        .arg(test_.results().size() + (test_.running() ? 1 : 0));
  }
  return test_.resultText();
}

QPointF ThresholdPicture::point(int index, double depth) const {
  const double width = kWidth - kLeft - kRight;
  const double height = kHeight - kTop - kBottom;
  const double x = kLeft + width * (index + 0.5) / trials_;
  const double lowest = ThresholdTest::kBottom - kDepthPad;
  const double highest = test_.top() + kDepthPad;
  // More bits (harder) is higher up.
  const double y = kTop + height * (highest - depth) / (highest - lowest);
  return {x, y};
}

QImage ThresholdPicture::image() const {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  draw(p);
  return image;
}

void ThresholdPicture::drawAxes(QPainter& p) const {
  const QRectF plot(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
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
      p.setPen(Qt::darkGray);
      p.drawText(QRectF(0, y - 8, kLeft - 8, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(n));
    }
  }
  for (int i = 0; i < trials_; i += 5) {
    const double x = point(i, 0).x();
    p.setPen(Qt::darkGray);
    p.drawText(QRectF(x - 15, plot.bottom() + 3, 30, 14), Qt::AlignCenter, QString::number(i + 1));
  }
  p.setPen(QPen(Qt::gray, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
  p.setPen(Qt::black);
  p.drawText(QRectF(0, plot.bottom() + 19, kWidth, 18), Qt::AlignCenter,
             QStringLiteral("trial    ● right   ✕ wrong   ▮ 95 % interval after each trial   — threshold"));
  p.save();
  p.translate(12, plot.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-60, -8, 120, 16), Qt::AlignCenter, QStringLiteral("B's bits (N)"));
  p.restore();

  QFont heading = p.font();
  heading.setPixelSize(12);
  p.setFont(heading);
  p.drawText(QRectF(kLeft, 3, plot.width(), kTop - 6), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, title());
}

void ThresholdPicture::drawBand(QPainter& p) const {
  const std::vector<AbxTest::Trial>& trials = test_.results();
  if (trials.empty()) return;
  // Each trial's interval spans its own column, so a step in the band is the answer that moved it.
  const double half = (point(1, 0).x() - point(0, 0).x()) / 2.0;
  QPolygonF band;
  for (size_t i = 0; i < trials.size(); ++i) {
    const QPointF at = point(static_cast<int>(i), test_.after(i).high);
    band << at - QPointF(half, 0) << at + QPointF(half, 0);
  }
  for (size_t i = trials.size(); i-- > 0;) {
    const QPointF at = point(static_cast<int>(i), test_.after(i).low);
    band << at + QPointF(half, 0) << at - QPointF(half, 0);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(bandColour());
  p.drawPolygon(band);
}

void ThresholdPicture::drawTrack(QPainter& p) const {
  const std::vector<AbxTest::Trial>& trials = test_.results();
  const QRectF plot(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  // No number, no line: the title says why.
  if (const std::optional<ThresholdTest::Estimate> e = test_.estimate()) {
    const double y = point(0, e->mean).y();
    p.setPen(QPen(estimateColour(), 2));
    p.drawLine(QPointF(plot.left() + 1, y), QPointF(plot.right() - 1, y));
  }
  // The track, then the marks on it, so that no line crosses a mark.
  if (!trials.empty()) {
    QPainterPath path(point(0, trials[0].depth));
    for (size_t i = 1; i < trials.size(); ++i) path.lineTo(point(static_cast<int>(i), trials[i].depth));
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
  for (size_t i = 0; i < trials.size(); ++i) {
    const QPointF c = point(static_cast<int>(i), trials[i].depth);
    if (trials[i].correct) {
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

void ThresholdPicture::draw(QPainter& p) const {
  p.setRenderHint(QPainter::Antialiasing);
  // The band first, so that the grid's lines still cross it.
  drawBand(p);
  drawAxes(p);
  drawTrack(p);
}

bool ThresholdPicture::save(const QString& pngPath) const { return image().save(pngPath, "PNG"); }
