// SPDX-License-Identifier: MIT
#pragma once

#include "ThresholdTest.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

// The track of a threshold test as a picture: N for each trial joined by a
// line, right answers as green dots, wrong ones as red crosses, the trials
// the procedure marks (a staircase's reversals) circled and the estimate as a
// blue line. The window shows it and the log keeps it as a PNG.
class StaircasePicture {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 300;
  // Fewer trials than this still get an axis this long, so early steps stay apart.
  static constexpr int kMinAxisTrials = 20;
  static constexpr double kMarkRadius = 4.0;
  static constexpr double kReversalRadius = 9.0;

  static QColor rightColour() { return QColor(0x1b, 0x9e, 0x3a); }
  static QColor wrongColour() { return QColor(0xd6, 0x1f, 0x1f); }
  static QColor reversalColour() { return QColor(0xe0, 0x8a, 0x00); }
  static QColor estimateColour() { return QColor(0x1f, 0x5f, 0xd6); }

  explicit StaircasePicture(const ThresholdTest& test);

  // Where trial `index` (0-based) at depth `depth` is drawn.
  QPointF point(int index, double depth) const;
  QImage image() const;
  void draw(QPainter& p) const;
  bool save(const QString& pngPath) const;

 private:
  // The grid, the depths and trials on the axes, and the legend.
  void drawAxes(QPainter& p, const QRectF& plot) const;

  const ThresholdTest& test_;
  int trials_;
};
