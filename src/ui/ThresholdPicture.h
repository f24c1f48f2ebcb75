// SPDX-License-Identifier: MIT
#pragma once

#include "ThresholdTest.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

class QPainter;

// The track of a threshold test as a picture: N for each trial joined by a
// line, right answers as green dots, wrong ones as red crosses, behind them
// the band of the threshold's 95 % interval after each answer, and the
// threshold as a blue line only when the test gave a number. The title is
// the result's sentence. The window shows it and the log keeps it as a PNG.
class ThresholdPicture {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 300;
  // Fewer trials than this still get an axis this long, so early steps stay apart.
  static constexpr int kMinAxisTrials = 20;
  static constexpr double kMarkRadius = 4.0;

  static QColor rightColour() { return QColor(0x1b, 0x9e, 0x3a); }
  static QColor wrongColour() { return QColor(0xd6, 0x1f, 0x1f); }
  static QColor bandColour() { return QColor(0xc9, 0xd9, 0xf5); }
  static QColor estimateColour() { return QColor(0x1f, 0x5f, 0xd6); }

  explicit ThresholdPicture(const ThresholdTest& test);

  // What the title says: the result's sentence once the test is over.
  QString title() const;
  // Where trial `index` (0-based) at depth `depth` is drawn.
  QPointF point(int index, double depth) const;
  QImage image() const;
  void draw(QPainter& p) const;
  bool save(const QString& pngPath) const;

 private:
  void drawAxes(QPainter& p) const;
  void drawBand(QPainter& p) const;
  void drawTrack(QPainter& p) const;

  const ThresholdTest& test_;
  int trials_;
};
