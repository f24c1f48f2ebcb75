// SPDX-License-Identifier: MIT
#pragma once

#include "Playback.h"
#include "Timeline.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>

class QAction;
class QLabel;
class QMainWindow;
class QPushButton;
namespace Ui {
class MainWindow;
}

// The position bar: where the sound is, and the loop's range. A click seeks,
// dragging the play head scrubs, dragging anywhere else selects a range.
class PositionBar : public QWidget {
  Q_OBJECT

 public:
  explicit PositionBar(QWidget* parent = nullptr);

  void setTimeline(const Timeline& timeline);
  void setPosition(int64_t frame);
  int64_t position() const { return position_; }
  // The frame under x, and the x of a frame, in the bar's own coordinates.
  int64_t frameAt(int x) const;
  int xAt(int64_t frame) const;

 signals:
  void seekRequested(int64_t frame);
  void rangeSelected(int64_t a, int64_t b);

 protected:
  void paintEvent(class QPaintEvent* event) override;
  void mousePressEvent(class QMouseEvent* event) override;
  void mouseMoveEvent(class QMouseEvent* event) override;
  void mouseReleaseEvent(class QMouseEvent* event) override;

 private:
  enum class Drag { kNone, kPending, kScrub, kSelect };
  QRect groove() const;

  Timeline timeline_;
  int64_t position_ = 0;
  Drag drag_ = Drag::kNone;
  int pressX_ = 0;
  int dragX_ = 0;
};

// Pause/Resume and Stop, the position bar, the time text and the loop text
// below the window's controls, as wide as the window; carries the position,
// seek and loop keys to the current sound, through Playback.
class PositionPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 64;
  static constexpr int kUpdateMs = 50;  // about 20 times a second

  // `width` wide, kHeight high; shows and drives `playback`'s sound.
  PositionPanel(Playback& playback, int width, QWidget* parent);

  // Takes the window's play-from-position, seek and loop actions; its
  // buttons trigger Pause/Resume and Stop.
  void connectActions(const Ui::MainWindow& ui);
  // The sound shown and driven; null before it goes.
  void showSound(const wav* sound);

  const Timeline& timeline() const { return timeline_; }
  QLabel* timeLabel() const { return time_; }
  QLabel* loopLabel() const { return loopText_; }
  PositionBar* bar() const { return bar_; }
  QPushButton* pauseButton() const { return pause_; }
  QPushButton* stopButton() const { return stop_; }
  // "Resume" while the sound is paused, else "Pause"; a stopped sound has
  // nothing to pause, so the button is off then.
  void showState(Playback::State state);

  void playFromPosition();
  void step(int direction);
  void markStart();
  void markEnd();
  void setLoopOn(bool on);
  void seekTo(int64_t frame);
  void select(int64_t a, int64_t b);
  // Shows the player's position; the timer calls it.
  void refresh();

 protected:
  void resizeEvent(class QResizeEvent* event) override;

 private:
  // Hands a changed loop to the sound and shows it.
  void loopChanged();

  Playback& playback_;
  bool hasSound_ = false;
  Timeline timeline_;
  QTimer timer_;
  QLabel* time_ = nullptr;
  QLabel* loopText_ = nullptr;
  PositionBar* bar_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* stop_ = nullptr;
  QAction* loopAction_ = nullptr;
  // Pause/Resume's action is enabled (there is a sound), and the state shown.
  bool pauseOffered_ = false;
  Playback::State shown_ = Playback::State::stopped;
};
