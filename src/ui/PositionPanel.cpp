// SPDX-License-Identifier: MIT
#include "PositionPanel.h"

#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace {
constexpr int kMargin = 10;
constexpr int kBarTop = 8;
constexpr int kBarHeight = 22;
constexpr int kTextTop = 34;
constexpr int kTextHeight = 24;
constexpr int kTextPixelSize = 20;  // as the window's other labels
constexpr int kHeadGrab = 6;        // pixels either side of the play head that grab it
constexpr int kClickSlop = 3;       // a press that moves no further is a click
constexpr int kButtonTop = 5;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 28;
constexpr int kGap = 6;

const QColor kGroove(0xDD, 0xDD, 0xDD);
const QColor kPlayed(0x9A, 0xB8, 0xD8);
// The fourth value is alpha: the loop is painted over the groove and the played part, which stay
// visible through it.
const QColor kLoopOn(0x2E, 0x7D, 0x32, 0xA0);
const QColor kLoopOff(0x90, 0x90, 0x90, 0x70);
const QColor kHead(0x10, 0x10, 0x10);
}  // namespace

PositionBar::PositionBar(QWidget* parent) : QWidget(parent) {
  // Without focus, a click on the bar leaves the keyboard with the widget that had it.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Position"));
}

void PositionBar::setTimeline(const Timeline& timeline) {
  timeline_ = timeline;
  update();
}

void PositionBar::setPosition(int64_t frame) {
  // The panel's timer comes here about 20 times a second; an unchanged frame costs no repaint.
  if (frame == position_) return;
  position_ = frame;
  update();
}

// Leaves rows free above and below, where the play head sticks out, and one column at the right.
// That column is where xAt() puts the end frame, and where the outline's right edge is drawn.
QRect PositionBar::groove() const { return rect().adjusted(0, 2, -1, -3); }

int64_t PositionBar::frameAt(int x) const {
  const QRect g = groove();
  if (g.width() <= 0) return 0;
  // x may go one pixel past the groove's right edge, so that the sound's very end can be reached.
  // With 1000 frames on a groove 100 wide, x = 25 gives frame 250 and x = 100 gives 1000. It
  // multiplies before it divides, in 64 bits, to keep the precision.
  const int64_t frame = timeline_.frames() * (std::clamp(x, g.left(), g.right() + 1) - g.left()) / g.width();
  return std::clamp<int64_t>(frame, 0, timeline_.frames());
}

int PositionBar::xAt(int64_t frame) const {
  const QRect g = groove();
  // An empty timeline would divide by zero below.
  if (timeline_.frames() <= 0) return g.left();
  return g.left() + static_cast<int>(frame * g.width() / timeline_.frames());
}

void PositionBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect g = groove();
  p.fillRect(g, kGroove);
  const int head = xAt(position_);
  p.fillRect(QRect(g.left(), g.top(), head - g.left(), g.height()), kPlayed);
  // While a range is being dragged out it is shown instead of the loop, which changes on release.
  if (drag_ == Drag::kSelect) {
    p.fillRect(QRect(QPoint(std::min(pressX_, dragX_), g.top()), QPoint(std::max(pressX_, dragX_), g.bottom())),
               kLoopOff);
  } else if (timeline_.marked() || timeline_.loopOn()) {
    const Timeline::Range loop = timeline_.loop();
    // The loop's end is exclusive and QRect includes both corners, hence the - 1. A loop narrower
    // than a pixel still gets one: with both ends at x = 40, the right edge would be 39 and is
    // raised to 40.
    const QRect range(QPoint(xAt(loop.first), g.top()), QPoint(std::max(xAt(loop.end) - 1, xAt(loop.first)), g.bottom()));
    p.fillRect(range, timeline_.loopOn() ? kLoopOn : kLoopOff);
    p.setPen(timeline_.loopOn() ? kLoopOn.darker(160) : kLoopOff.darker(200));
    p.drawLine(range.topLeft(), range.bottomLeft());
    p.drawLine(range.topRight(), range.bottomRight());
  }
  p.setPen(QColor(0xA0, 0xA0, 0xA0));
  p.drawRect(g);
  p.fillRect(QRect(head - 1, 0, 3, height()), kHead);
}

void PositionBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || timeline_.frames() <= 0) return;
  pressX_ = dragX_ = event->position().toPoint().x();
  // With the head at x = 100, a press from 94 to 106 grabs it. A press elsewhere stays pending:
  // whether it is a click or a selection depends on how far the mouse moves.
  drag_ = std::abs(pressX_ - xAt(position_)) <= kHeadGrab ? Drag::kScrub : Drag::kPending;
}

void PositionBar::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == Drag::kNone) return;
  dragX_ = event->position().toPoint().x();
  if (drag_ == Drag::kScrub) {
    emit seekRequested(frameAt(dragX_));
    return;
  }
  // Pressed at 50, moving to 53 is still a click and 54 starts a selection. Once begun, it stays a
  // selection even if the mouse comes back to where it was pressed.
  if (std::abs(dragX_ - pressX_) > kClickSlop) drag_ = Drag::kSelect;
  update();
}

void PositionBar::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_ == Drag::kNone || event->button() != Qt::LeftButton) return;
  dragX_ = event->position().toPoint().x();
  // The drag is over before the signal goes out, so slots that run at once find the bar at rest.
  const Drag drag = drag_;
  drag_ = Drag::kNone;
  if (drag == Drag::kSelect) {
    // The frames go out in the order of the drag: after a drag to the left, the first is the later
    // one.
    emit rangeSelected(frameAt(pressX_), frameAt(dragX_));
  } else {
    // Both a click and the end of a scrub seek to where the button was released.
    emit seekRequested(frameAt(dragX_));
  }
  update();
}

PositionPanel::PositionPanel(Playback& playback, int width, QWidget* parent) : QWidget(parent), playback_(playback) {
  pause_ = new QPushButton(QStringLiteral("Pause"), this);
  pause_->setToolTip(QStringLiteral("Pause or resume where the sound is (P)"));
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  stop_->setToolTip(QStringLiteral("Stop, back to the start or the loop's start (S)"));
  bar_ = new PositionBar(this);
  QFont font = QApplication::font();
  font.setPixelSize(kTextPixelSize);
  auto label = [&](Qt::Alignment alignment) {
    auto* l = new QLabel(this);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(alignment | Qt::AlignVCenter);
    l->setFocusPolicy(Qt::NoFocus);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(palette);
    return l;
  };
  time_ = label(Qt::AlignLeft);
  loopText_ = label(Qt::AlignRight);
  resize(width, kHeight);
  connect(bar_, &PositionBar::seekRequested, this, &PositionPanel::seekTo);
  connect(bar_, &PositionBar::rangeSelected, this, &PositionPanel::select);
  connect(&timer_, &QTimer::timeout, this, &PositionPanel::refresh);
  timer_.start(kUpdateMs);
  // Comes last because it writes to the bar, both texts and the Pause button, which must exist by
  // then. loopAction_ is still null here, and stays so until connectActions().
  showSound(nullptr);
}

void PositionPanel::resizeEvent(QResizeEvent*) {
  // The buttons keep their size; the bar and the texts take the rest of the width.
  pause_->setGeometry(kMargin, kButtonTop, kButtonWidth, kButtonHeight);
  stop_->setGeometry(kMargin + kButtonWidth + kGap, kButtonTop, kButtonWidth, kButtonHeight);
  // 10 + 2 * (76 + 6) = 174, so a panel 600 wide leaves the bar 416. A panel too narrow gives the
  // bar no width rather than a negative one.
  const int barLeft = kMargin + 2 * (kButtonWidth + kGap);
  bar_->setGeometry(barLeft, kBarTop, std::max(width() - barLeft - kMargin, 0), kBarHeight);
  const int half = (width() - 2 * kMargin) / 2;
  time_->setGeometry(kMargin, kTextTop, half, kTextHeight);
  loopText_->setGeometry(kMargin + half, kTextTop, half, kTextHeight);
}

void PositionPanel::connectActions(const Ui::MainWindow& ui) {
  connect(ui.actionPlayFromPosition, &QAction::triggered, this, &PositionPanel::playFromPosition);
  connect(ui.actionLoopStart, &QAction::triggered, this, &PositionPanel::markStart);
  connect(ui.actionLoopEnd, &QAction::triggered, this, &PositionPanel::markEnd);
  connect(ui.actionSeekBack, &QAction::triggered, this, [this] { step(-1); });
  connect(ui.actionSeekForward, &QAction::triggered, this, [this] { step(+1); });
  loopAction_ = ui.actionLoop;
  connect(loopAction_, &QAction::toggled, this, &PositionPanel::setLoopOn);
  // The buttons do what the menu items do, and are there when those are.
  connect(pause_, &QPushButton::clicked, ui.actionPause, &QAction::trigger);
  connect(stop_, &QPushButton::clicked, ui.actionStop, &QAction::trigger);
  // Pause depends on two things, the action being enabled and the sound not being stopped, so it
  // goes through showState(). Stop follows its action alone.
  connect(ui.actionPause, &QAction::enabledChanged, this, [this](bool on) {
    pauseOffered_ = on;
    showState(shown_);
  });
  connect(ui.actionStop, &QAction::enabledChanged, stop_, &QWidget::setEnabled);
  // enabledChanged tells changes and not the present state, so both buttons read it once here.
  pauseOffered_ = ui.actionPause->isEnabled();
  showState(shown_);
  stop_->setEnabled(ui.actionStop->isEnabled());
}

void PositionPanel::showState(Playback::State state) {
  shown_ = state;
  pause_->setText(state == Playback::State::paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  pause_->setEnabled(pauseOffered_ && state != Playback::State::stopped);
}

// The new timeline is in place before the loop action is unchecked, because unchecking calls
// setLoopOn(), which works on timeline_. With null, hasSound_ is already false, so nothing here
// reaches the player that is about to go.
void PositionPanel::showSound(const wav* sound) {
  hasSound_ = sound != nullptr;
  // A new sound starts without a loop.
  timeline_ = sound ? Timeline(sound->playFrames, sound->playRate) : Timeline();
  if (loopAction_) loopAction_->setChecked(false);
  bar_->setTimeline(timeline_);
  loopChanged();
  refresh();
  // Playback::close() announces null while it still holds the old player, whose state may still be
  // playing; so null is shown as stopped without asking.
  showState(sound ? playback_.state() : Playback::State::stopped);
}

void PositionPanel::playFromPosition() {
  if (hasSound_) playback_.resume();
}

void PositionPanel::step(int direction) {
  // shownFrame() counts a seek not yet taken, so quick presses step on from the last target.
  if (hasSound_) seekTo(timeline_.stepped(playback_.shownFrame(), direction));
}

void PositionPanel::seekTo(int64_t frame) {
  if (!hasSound_) return;
  playback_.seek(frame);
  // Shows the new place at once instead of at the timer's next tick.
  refresh();
}

void PositionPanel::markStart() {
  // The player and the bar get the loop again just when the timeline returns true for the mark;
  // markEnd() and select() do the same.
  if (hasSound_ && timeline_.markStart(playback_.shownFrame())) loopChanged();
}

void PositionPanel::markEnd() {
  if (hasSound_ && timeline_.markEnd(playback_.shownFrame())) loopChanged();
}

void PositionPanel::select(int64_t a, int64_t b) {
  if (hasSound_ && timeline_.select(a, b)) loopChanged();
}

// Called by the menu item and directly. Checking the item without a sound turns `on` to false, so
// the last line unchecks it again.
void PositionPanel::setLoopOn(bool on) {
  if (!hasSound_) on = false;  // nothing to loop
  if (timeline_.loopOn() != on) {
    timeline_.setLoopOn(on);
    loopChanged();
  }
  // The menu item follows, and its signal comes back here changing nothing.
  if (loopAction_ && loopAction_->isChecked() != on) loopAction_->setChecked(on);
}

void PositionPanel::loopChanged() {
  if (hasSound_) {
    const Timeline::Range loop = timeline_.loop();
    // The range is handed over even while the loop is off, so the player has it before the loop is
    // switched on.
    playback_.setLoop(loop.first, loop.end, timeline_.loopOn());
  }
  // The bar paints from its own copy of the timeline, so each change must be given to it again.
  bar_->setTimeline(timeline_);
  if (!timeline_.marked() && !timeline_.loopOn()) {
    loopText_->clear();
    return;
  }
  const Timeline::Range loop = timeline_.loop();
  loopText_->setText(QStringLiteral("Loop %1 – %2 %3")
                         .arg(Timeline::timeText(loop.first, timeline_.rate()),
                              Timeline::timeText(loop.end, timeline_.rate()),
                              timeline_.loopOn() ? QStringLiteral("on") : QStringLiteral("off")));
}

void PositionPanel::refresh() {
  const int64_t frame = hasSound_ ? playback_.shownFrame() : 0;
  const QString text = timeline_.positionText(frame);
  // Setting the label just when its text differs spares it needless updates, as this runs on each
  // tick.
  if (time_->text() != text) time_->setText(text);
  bar_->setPosition(frame);
}
