// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>

class Playback;
class QLabel;
class QRect;
class QWidget;
class wav;
struct AnalysisFacts;

// What the window says of the open file: its name (in the label, and in the
// title unless its tags give a title), its frequency, its bits and the bits
// it uses, its channels, the notes beside them on what plays, and what a
// FLAC file's own MD5 said of its samples, and what the file really holds once
// its analysis is done. It fills the window's labels from each
// sound Playback announces (soundChanged); they keep their texts without one.
class FileFactsPanel : public QObject {
  Q_OBJECT

 public:
  // The window's own labels, made by the delegate in the window's order.
  struct Labels {
    QLabel* file;
    QLabel* freq;
    QLabel* bits;
    QLabel* channel;
  };
  // The notes go into `content`, beside the bits and channel labels; the
  // title is `window`'s.
  FileFactsPanel(const Playback& playback, const Labels& labels, QWidget* content, QWidget* window,
                 QObject* parent = nullptr);

  // How many bits the sound really uses, beside the bits label.
  QLabel* bitsInUse() const { return bitsInUse_; }
  // "32-bit float" beside the bits, "N channels: the first 2 play" beside the channels.
  QLabel* bitsNote() const { return bitsNote_; }
  QLabel* channelNote() const { return channelNote_; }
  // "192 kHz file, played at 96 kHz (filtered by Velmora)" beside the frequency.
  QLabel* rateNote() const { return rateNote_; }
  // What a FLAC file's own check said ("FLAC: decoded bit-exact (its MD5
  // matches)"), beside the frequency; and, in the status bar for as long as
  // a damaged file is open, "Damaged: …".
  QLabel* integrityNote() const { return integrityNote_; }
  QLabel* damaged() const { return damaged_; }

  // Fills the labels from `sound`, the current one; null before it goes.
  void showSound(const wav* sound);
  // What the file really holds, in the facts line under the switch: its
  // real resolution, bandwidth and noise floor, then the budget; null while
  // they are being found (or without a sound).
  void showAnalysis(const AnalysisFacts* facts);
  QLabel* analysis() const { return analysis_; }
  // How far a hi-res file is filtered down to `playRate` before it plays (0 to 1; -1: done).
  void showFiltering(int32_t fileRate, int32_t playRate, double fraction);

 private:
  QLabel* makeNote(QWidget* content, const QRect& frame);

  const Playback& playback_;
  Labels labels_;
  QPointer<QWidget> window_;
  QLabel* bitsInUse_ = nullptr;
  QLabel* bitsNote_ = nullptr;
  QLabel* channelNote_ = nullptr;
  QLabel* analysis_ = nullptr;
  bool hasSound_ = false;
  QLabel* rateNote_ = nullptr;
  QLabel* integrityNote_ = nullptr;
  QLabel* damaged_ = nullptr;
};
