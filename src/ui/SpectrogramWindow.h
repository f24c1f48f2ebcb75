// SPDX-License-Identifier: MIT
#pragma once

#include "SampleAnalysis.h"

#include <QRgb>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class BackgroundJob;
class Playback;
class QTimer;
class wav;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class SpectrogramView;

// Playback → Spectrogram: the view with its log-frequency option, its
// progress while the tiles are made on worker threads, and Save as PNG.
// The picture of a sound is made the first time the window shows it. It
// follows the sounds Playback announces and reads its position and loop; a
// click asks for a seek by a signal.
class SpectrogramWindow : public QWidget {
  Q_OBJECT

 public:
  // Columns of the whole file's picture: more than a screen is wide.
  static constexpr int kColumns = 2400;

  explicit SpectrogramWindow(const Playback& playback, QWidget* parent = nullptr);
  ~SpectrogramWindow() override;

  // The samples stay valid until the next setSound() or clearSound().
  void setSound(const SampleView& samples, const QString& fileName);
  void clearSound();
  void setLikelySourceRate(std::optional<int> rate);
  // The analysis's facts: the mark at the likely source's Nyquist frequency.
  void showAnalysis(const AnalysisFacts* facts);
  // The current sound, or null just before it goes (Playback::soundChanged).
  void showSound(const wav* sound);
  void setPosition(double seconds);
  void setLoop(double startSeconds, double endSeconds);
  // Saves what the window shows; false when the file can't be written.
  bool savePng(const QString& path);

  bool complete() const;
  SpectrogramView* view() const { return view_; }

 signals:
  // A frame of the sound to play from.
  void seekRequested(int64_t frame);
  void pictureComplete();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void start();
  void tileArrived(int tile, const std::vector<QRgb>& colours);
  void choosePng();
  // The play position and the loop, from Playback.
  void follow();

  const Playback& playback_;
  QTimer* tick_;
  SpectrogramView* view_;
  QCheckBox* log_;
  QProgressBar* progress_;
  QPushButton* save_;
  QLabel* status_;
  SampleView samples_;
  bool hasSound_ = false;
  bool started_ = false;
  QString fileName_;
  std::unique_ptr<BackgroundJob> job_;
};
