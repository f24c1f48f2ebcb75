// SPDX-License-Identifier: MIT
#include "SpectrogramWindow.h"

#include "BackgroundJob.h"
#include "Spectrogram.h"
#include "Playback.h"
#include "SpectrogramView.h"
#include "wav.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The play position moves this often while the window shows.
constexpr int kFollowMs = 40;
}  // namespace

// Playback is kept by reference and read at each tick, so it has to outlive the window.
SpectrogramWindow::SpectrogramWindow(const Playback& playback, QWidget* parent)
    : QWidget(parent, Qt::Window), playback_(playback), tick_(new QTimer(this)) {
  setWindowTitle(QStringLiteral("Spectrogram"));
  resize(900, 480);
  view_ = new SpectrogramView(this);
  log_ = new QCheckBox(QStringLiteral("&Logarithmic frequency"), this);
  progress_ = new QProgressBar(this);
  progress_->setFormat(QStringLiteral("Drawing… %p%"));
  progress_->setMaximumWidth(220);
  save_ = new QPushButton(QStringLiteral("&Save as PNG…"), this);
  status_ = new QLabel(this);
  auto* controls = new QHBoxLayout;
  controls->addWidget(log_);
  controls->addWidget(progress_);
  controls->addWidget(status_, 1);
  controls->addWidget(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addLayout(controls);
  connect(log_, &QCheckBox::toggled, view_, &SpectrogramView::setLogFrequency);
  connect(view_, &SpectrogramView::seekRequested, this, [this](double seconds) {
    // The view counts in seconds, the signal in frames: 2.5 seconds at 44100 Hz is frame 110250.
    // Without a sound the click is dropped.
    if (const wav* sound = playback_.sound()) emit seekRequested(static_cast<int64_t>(seconds * sound->playRate));
  });
  connect(&playback_, &Playback::soundChanged, this, &SpectrogramWindow::showSound);
  tick_->setInterval(kFollowMs);
  connect(tick_, &QTimer::timeout, this, &SpectrogramWindow::follow);
  // Runs for the window's whole life; follow() returns early while the window is hidden.
  tick_->start();
  connect(save_, &QPushButton::clicked, this, &SpectrogramWindow::choosePng);
  // Puts the controls into their empty state first. A file that is already loaded must then be
  // shown by hand, as soundChanged tells just of later ones.
  clearSound();
  showSound(playback.sound());
}

void SpectrogramWindow::showSound(const wav* sound) {
  if (!sound) {
    clearSound();
    return;
  }
  const QByteArray& path = playback_.path();
  // The path is in the file system's encoding, hence decodeName(). Without a slash, lastIndexOf()
  // gives -1 and the whole path is the name.
  setSound(SampleView::of(*sound), QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)));
}

void SpectrogramWindow::showAnalysis(const AnalysisFacts* facts) {
  // Without facts the mark goes. setSound() clears it too, so the facts for a file have to come
  // after the file.
  view_->setLikelySourceRate(facts ? facts->bandwidth.likelySourceRate : std::nullopt);
}

void SpectrogramWindow::follow() {
  const wav* sound = playback_.sound();
  if (!isVisible() || !sound || sound->playRate <= 0) return;
  const double rate = sound->playRate;
  view_->setPosition(static_cast<double>(playback_.shownFrame()) / rate);
  const auto [first, end] = playback_.loopRange();
  if (playback_.loopOn()) {
    view_->setLoop(static_cast<double>(first) / rate, static_cast<double>(end) / rate);
  } else {
    // Equal ends make an empty loop, which takes the old one off the picture.
    view_->setLoop(0, 0);
  }
}

// The job goes first: its posted tiles reach into the view.
SpectrogramWindow::~SpectrogramWindow() { job_.reset(); }

void SpectrogramWindow::setSound(const SampleView& samples, const QString& fileName) {
  // Must come before the samples and the layout change, or tiles of the old file could land in the
  // new picture.
  job_.reset();
  samples_ = samples;
  hasSound_ = true;
  started_ = false;
  fileName_ = fileName;
  setWindowTitle(QStringLiteral("Spectrogram: %1").arg(fileName));
  // The view keeps the layout, and start() reads it back from there, so this has to come before
  // start().
  view_->reset(Spectrogram::layoutFor(samples, kColumns));
  view_->setLikelySourceRate(std::nullopt);
  view_->setLoop(0, 0);
  view_->setPosition(0);
  progress_->setValue(0);
  progress_->show();
  save_->setEnabled(false);
  status_->clear();
  // A hidden window puts the work off: showEvent() starts it when the window is first shown.
  if (isVisible()) start();
}

void SpectrogramWindow::clearSound() {
  job_.reset();
  hasSound_ = false;
  started_ = false;
  samples_ = {};
  view_->reset({});
  progress_->hide();
  save_->setEnabled(false);
  status_->setText(QStringLiteral("No file"));
  setWindowTitle(QStringLiteral("Spectrogram"));
}

void SpectrogramWindow::setLikelySourceRate(std::optional<int> rate) { view_->setLikelySourceRate(rate); }
void SpectrogramWindow::setPosition(double seconds) { view_->setPosition(seconds); }
void SpectrogramWindow::setLoop(double startSeconds, double endSeconds) { view_->setLoop(startSeconds, endSeconds); }

bool SpectrogramWindow::complete() const {
  // An empty layout has 0 of 0 tiles done, which must not count as complete.
  return hasSound_ && view_->layout().tiles > 0 && view_->tilesDone() == view_->layout().tiles;
}

void SpectrogramWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // started_ keeps a window that is hidden and shown again from drawing the same file twice.
  if (hasSound_ && !started_) start();
}

void SpectrogramWindow::start() {
  started_ = true;
  const Spectrogram::Layout layout = view_->layout();
  // At least 1, because QProgressBar takes a range of 0 to 0 as a busy indicator.
  progress_->setRange(0, std::max(1, layout.tiles));
  // Copied for the worker, so that it reads no member of the window while it runs.
  const SampleView samples = samples_;
  // A tile arrives only while the job lives, and the job only while this window does.
  job_ = std::make_unique<BackgroundJob>([samples, layout, window = this](BackgroundJob::Link& job) {
    // The levels come on the worker, and widgets belong to the window's thread, so each tile is
    // posted there instead of being added here.
    Spectrogram::run(samples, layout, job.cancelled(), [&job, window](int tile, std::vector<float> levels) {
      // Coloured here, on the worker: the window only copies them in.
      job.post([window, tile, colours = SpectrogramView::coloursOf(levels)] { window->tileArrived(tile, colours); });
    });
  }, this);
}

void SpectrogramWindow::tileArrived(int tile, const std::vector<QRgb>& colours) {
  view_->addTile(tile, colours);
  // Taken from the count, not the tile's number, so the bar doesn't jump when tiles come out of
  // order.
  progress_->setValue(view_->tilesDone());
  if (!complete()) return;
  progress_->hide();
  save_->setEnabled(true);
  status_->setText(QStringLiteral("Click to play from there"));
  emit pictureComplete();
}

// Saves the view as it looks now, at its present size, with axes, legend, marks, loop and play
// position.
bool SpectrogramWindow::savePng(const QString& path) { return view_->grab().save(path, "PNG"); }

void SpectrogramWindow::choosePng() {
  // Just the last suffix goes: "a.b.wav" suggests "a.b spectrogram.png".
  const QString suggested = QFileInfo(fileName_).completeBaseName() + QStringLiteral(" spectrogram.png");
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the spectrogram"), suggested,
                                                    QStringLiteral("PNG images (*.png)"));
  // Empty when the dialog was cancelled; the status text then stays as it was.
  if (path.isEmpty()) return;
  status_->setText(savePng(path) ? QStringLiteral("Saved %1").arg(QFileInfo(path).fileName())
                                 : QStringLiteral("Could not save %1").arg(QFileInfo(path).fileName()));
}
