// SPDX-License-Identifier: MIT
#pragma once

#include "Spectrogram.h"

#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

// The picture of the loaded file's spectrum: time across, frequency up
// (linear, or logarithmic), a dBFS colour scale with its legend, marks at
// 20 kHz and at the likely source's Nyquist frequency, the play position and
// the loop over it. It takes its state and holds no player: a click asks for
// a seek by a signal.
class SpectrogramView : public QWidget {
  Q_OBJECT

 public:
  // The colour scale's ends.
  static constexpr double kTopDb = 0;
  static constexpr double kBottomDb = -150;

  explicit SpectrogramView(QWidget* parent = nullptr);

  // A new picture to fill: every tile blank until it arrives.
  void reset(const Spectrogram::Layout& layout);
  // A tile's colours, made from its levels on the worker that made them.
  static std::vector<QRgb> coloursOf(const std::vector<float>& levels);
  void addTile(int tile, const std::vector<QRgb>& colours);
  int tilesDone() const { return tilesDone_; }
  const Spectrogram::Layout& layout() const { return layout_; }

  void setLogFrequency(bool on);
  bool logFrequency() const { return log_; }
  // None: no mark for a source.
  void setLikelySourceRate(std::optional<int> rate);
  void setPosition(double seconds);
  // An empty loop draws nothing.
  void setLoop(double startSeconds, double endSeconds);

  // The colour of a level, as the legend shows it.
  static QRgb colourOf(double dbfs);
  // The rectangle the picture fills, inside the axes and the legend.
  QRect pictureRect() const;
  // The time at a point of the picture, clamped to the file; the frequency at a height.
  double secondsAt(int x) const;
  double hertzAt(int y) const;
  int yOf(double hz) const;

 signals:
  void seekRequested(double seconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(class QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double nyquist() const { return layout_.rate / 2.0; }
  double lowestHz() const;
  // The bins' image scaled to the picture's height, rebuilt when stale.
  const QImage& display();
  void drawAxes(class QPainter& p, const QRect& r) const;
  void drawLegend(class QPainter& p, const QRect& r) const;
  void drawMarks(class QPainter& p, const QRect& r) const;

  Spectrogram::Layout layout_;
  QImage bins_;  // a column per column, a row per bin, row 0 the highest
  QImage display_;
  bool displayStale_ = true;
  // Tiles arrive faster than a picture is worth painting.
  bool repaintPending_ = false;
  int tilesDone_ = 0;
  bool log_ = false;
  std::optional<int> sourceRate_;
  double position_ = 0;
  double loopStart_ = 0;
  double loopEnd_ = 0;
};
