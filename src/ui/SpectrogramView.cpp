// SPDX-License-Identifier: MIT
#include "SpectrogramView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pixels kept free around the picture: pictureRect() subtracts these strips, and drawAxes() and
// drawLegend() paint their labels into them, so a longer label needs a wider strip here.
constexpr int kAxisWidth = 56;
constexpr int kTimeAxisHeight = 22;
constexpr int kLegendWidth = 64;
constexpr int kLegendBar = 14;
constexpr int kMargin = 6;
// drawMarks() spells this frequency out in its label, so the two change together.
constexpr double kMarkHz = 20000;
// The log scale starts here; below it a bin is wider than the octave.
constexpr double kLogLowestHz = 20;
constexpr int kLegendStepDb = 30;
constexpr int kStepsPerDb = 10;
// While tiles arrive, the picture is painted at most this often.
constexpr int kRepaintMs = 150;
// Must ascend: drawAxes() takes the first step that is long enough, and falls back on the last.
constexpr double kTimeSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600};

// Black through blue, purple, red and orange to pale yellow: brighter is
// louder, and each step of the scale a colour of its own.
constexpr struct {
  // Runs from 0 to 1, and no two neighbours may be equal: colourOf() divides by their difference.
  double at;
  int r, g, b;
} kScale[] = {{0.0, 0, 0, 0},       {0.2, 20, 10, 90},    {0.4, 110, 20, 140}, {0.6, 200, 40, 80},
              {0.8, 250, 140, 20}, {1.0, 255, 250, 190}};

// Trailing zeros go, then the point: 22050 gives "22.05 kHz", 20000 gives "20 kHz". The test for a
// point keeps "20" from being cut to "2".
QString kiloHertzLabel(double hz) {
  QString t = QString::number(hz / 1000, 'f', 2);
  while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.')))) t.chop(1);
  return t + QStringLiteral(" kHz");
}

// Part seconds are dropped and minutes run on past an hour: 75.9 gives "1:15", 3600 gives "60:00".
QString timeLabel(double seconds) {
  const int s = static_cast<int>(seconds);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

SpectrogramView::SpectrogramView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(360, 200);
  // Qt then doesn't clear the widget before a paint, so paintEvent() has to cover every pixel
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("Click to play from there"));
}

void SpectrogramView::reset(const Spectrogram::Layout& layout) {
  layout_ = layout;
  tilesDone_ = 0;
  // At least one column, so that an empty layout still gives an image with rows to copy. RGB32 has
  // the size of a QRgb, which the memcpy calls here depend on.
  bins_ = QImage(std::max(1, layout.columns), Spectrogram::kBins, QImage::Format_RGB32);
  bins_.fill(QColor(48, 48, 48));
  displayStale_ = true;
  update();
}

// Touches no widget, so a worker may call it. The colours keep the order of the levels, which
// addTile() relies on.
std::vector<QRgb> SpectrogramView::coloursOf(const std::vector<float>& levels) {
  // The scale in steps of a tenth of a decibel, made once.
  static const std::vector<QRgb> table = [] {
    // One more than the steps, to hold both ends: 150 dB in tenths makes 1501 entries, from -150
    // at index 0 to 0 at index 1500.
    std::vector<QRgb> t(static_cast<size_t>((kTopDb - kBottomDb) * kStepsPerDb) + 1);
    for (size_t i = 0; i < t.size(); ++i) t[i] = colourOf(kBottomDb + static_cast<double>(i) / kStepsPerDb);
    return t;
  }();
  std::vector<QRgb> colours(levels.size());
  const auto last = static_cast<float>(table.size() - 1);
  for (size_t i = 0; i < levels.size(); ++i) {
    // A level of -60 gives step 900. Levels beyond either end, minus infinity among them, take the
    // colour of that end.
    const float step = std::clamp((levels[i] - static_cast<float>(kBottomDb)) * static_cast<float>(kStepsPerDb), 0.0f, last);
    colours[i] = table[static_cast<size_t>(step)];
  }
  return colours;
}

void SpectrogramView::addTile(int tile, const std::vector<QRgb>& colours) {
  const int width = layout_.columnsOf(tile);
  // The copy below trusts these sizes, so a tile that doesn't fit the present layout is dropped
  // and not counted.
  if (width <= 0 || colours.size() != static_cast<size_t>(width) * Spectrogram::kBins) return;
  // Holds as long as each tile before this one has the full width; only the last may be narrower.
  const int x0 = tile * Spectrogram::kTileColumns;
  for (int k = 0; k < Spectrogram::kBins; ++k) {
    // The colours come bin by bin, lowest first, while image rows run downwards, so bin 0 goes to
    // the bottom row.
    auto* row = reinterpret_cast<QRgb*>(bins_.scanLine(Spectrogram::kBins - 1 - k));
    std::memcpy(row + x0, colours.data() + static_cast<size_t>(k) * width, static_cast<size_t>(width) * sizeof(QRgb));
  }
  // Counts deliveries, not tile numbers: tiles may come in any order, but each just once.
  ++tilesDone_;
  displayStale_ = true;
  // The last tile is shown without delay. The others share one timer, whose single repaint shows
  // all that came meanwhile.
  if (tilesDone_ == layout_.tiles) {
    update();
  } else if (!repaintPending_) {
    repaintPending_ = true;
    QTimer::singleShot(kRepaintMs, this, [this] {
      repaintPending_ = false;
      update();
    });
  }
}

void SpectrogramView::setLogFrequency(bool on) {
  if (log_ == on) return;
  log_ = on;
  // Just the scaled copy is rebuilt. The bins stay as they are, so changing the scale needs no new
  // analysis.
  displayStale_ = true;
  update();
}

void SpectrogramView::setLikelySourceRate(std::optional<int> rate) {
  sourceRate_ = rate;
  update();
}

void SpectrogramView::setPosition(double seconds) {
  // The position is sent many times a second, so an unchanged one must not cost a repaint.
  if (seconds == position_) return;
  position_ = seconds;
  update();
}

void SpectrogramView::setLoop(double startSeconds, double endSeconds) {
  loopStart_ = startSeconds;
  loopEnd_ = endSeconds;
  update();
}

QRgb SpectrogramView::colourOf(double dbfs) {
  const double t = std::clamp((dbfs - kBottomDb) / (kTopDb - kBottomDb), 0.0, 1.0);
  // Finds the pair of colours around t, stopping at the last entry. For -75 dBFS t is 0.5, between
  // 0.4 and 0.6, so f is 0.5 and the colour is (155, 30, 110).
  size_t i = 1;
  while (i + 1 < std::size(kScale) && kScale[i].at < t) ++i;
  const auto& a = kScale[i - 1];
  const auto& b = kScale[i];
  const double f = (t - a.at) / (b.at - a.at);
  const auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
  return qRgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

QRect SpectrogramView::pictureRect() const {
  // Never below one pixel either way, as other methods divide by the width and make images of the
  // height.
  return QRect(kAxisWidth, kMargin, std::max(1, width() - kAxisWidth - kLegendWidth - kMargin),
               std::max(1, height() - kMargin - kTimeAxisHeight));
}

double SpectrogramView::lowestHz() const { return log_ ? kLogLowestHz : 0; }

double SpectrogramView::hertzAt(int y) const {
  const QRect r = pictureRect();
  // QRect's bottom() is the last row inside it, so height minus one makes the bottom row exactly 0
  // and the top row 1.
  const double t = std::clamp(static_cast<double>(r.bottom() - y) / std::max(1, r.height() - 1), 0.0, 1.0);
  if (!log_) return t * nyquist();
  // Equal distances are equal ratios: with a Nyquist frequency of 20000 Hz, half way up is 20
  // times the root of 1000, about 632 Hz.
  return lowestHz() * std::pow(nyquist() / lowestHz(), t);
}

// The inverse of hertzAt(), to the nearest pixel. It needs a rate above 0, which drawMarks() and
// drawAxes() check before they call it.
int SpectrogramView::yOf(double hz) const {
  const QRect r = pictureRect();
  double t = 0;
  if (log_) {
    // Frequencies below the scale's start are raised to it, as the logarithm of 0 has no value.
    t = std::log(std::max(hz, lowestHz()) / lowestHz()) / std::log(nyquist() / lowestHz());
  } else {
    t = hz / nyquist();
  }
  return r.bottom() - static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (r.height() - 1)));
}

double SpectrogramView::secondsAt(int x) const {
  const QRect r = pictureRect();
  const double seconds = layout_.rate > 0 ? static_cast<double>(layout_.frames) / layout_.rate : 0;
  // Divides by the whole width, so the last column of a 600-pixel picture is 599/600 of the file,
  // and a click inside the picture stays short of its end.
  return std::clamp(static_cast<double>(x - r.left()) / r.width(), 0.0, 1.0) * seconds;
}

const QImage& SpectrogramView::display() {
  const QRect r = pictureRect();
  if (!displayStale_ && display_.height() == r.height()) return display_;
  // A row per pixel of height, each the bin of its frequency; the columns
  // stay the picture's own, and painting scales them across.
  display_ = QImage(bins_.width(), r.height(), QImage::Format_RGB32);
  for (int y = 0; y < r.height(); ++y) {
    const double hz = hertzAt(r.top() + y);
    // The nearest bin: with bins 10 Hz apart, 1004 Hz takes bin 100. On the log scale, several low
    // rows may repeat one bin. The floor of 1 keeps the divisor above zero.
    const int bin = std::clamp(static_cast<int>(std::lround(hz / std::max(1.0, layout_.binHz()))), 0,
                               Spectrogram::kBins - 1);
    std::memcpy(display_.scanLine(y), bins_.constScanLine(Spectrogram::kBins - 1 - bin),
                static_cast<size_t>(bins_.width()) * sizeof(QRgb));
  }
  displayStale_ = false;
  return display_;
}

void SpectrogramView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const QRect r = pictureRect();
  if (layout_.columns > 0) {
    p.drawImage(r, display());
  } else {
    p.fillRect(r, QColor(48, 48, 48));
  }
  drawMarks(p, r);
  // The loop, then the play position over everything.
  const double seconds = layout_.rate > 0 ? static_cast<double>(layout_.frames) / layout_.rate : 0;
  // The length is tested first because the lines below divide by it.
  if (seconds > 0 && loopEnd_ > loopStart_) {
    const int x0 = r.left() + static_cast<int>(loopStart_ / seconds * r.width());
    const int x1 = r.left() + static_cast<int>(loopEnd_ / seconds * r.width());
    p.fillRect(QRect(QPoint(x0, r.top()), QPoint(x1, r.bottom())), QColor(80, 200, 255, 50));
    p.setPen(QPen(QColor(80, 200, 255), 1));
    p.drawLine(x0, r.top(), x0, r.bottom());
    p.drawLine(x1, r.top(), x1, r.bottom());
  }
  if (seconds > 0) {
    const int x = r.left() + static_cast<int>(std::clamp(position_ / seconds, 0.0, 1.0) * r.width());
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(x, r.top(), x, r.bottom());
  }
  drawAxes(p, r);
  drawLegend(p, r);
}

void SpectrogramView::drawMarks(QPainter& p, const QRect& r) const {
  if (layout_.rate <= 0) return;
  const auto mark = [&](double hz, const QString& text, const QColor& colour) {
    // A mark needs room below the top: at a rate of 32000 Hz the picture ends at 16 kHz and the 20
    // kHz mark is left out. A source at the file's own rate gets none either.
    if (hz >= nyquist()) return;
    const int y = yOf(hz);
    p.setPen(QPen(colour, 1, Qt::DashLine));
    p.drawLine(r.left(), y, r.right(), y);
    p.setPen(colour);
    p.drawText(QRect(r.left() + 4, y - 16, r.width() - 8, 14), Qt::AlignRight | Qt::AlignBottom, text);
  };
  mark(kMarkHz, QStringLiteral("20 kHz"), QColor(120, 255, 120));
  if (sourceRate_) {
    // A source rate of 44100 puts the line at 22050 Hz, labelled "22.05 kHz: Nyquist of a 44.1 kHz
    // master".
    mark(*sourceRate_ / 2.0,
         QStringLiteral("%1: Nyquist of a %2 master").arg(kiloHertzLabel(*sourceRate_ / 2.0), kiloHertzLabel(*sourceRate_)),
         QColor(255, 220, 80));
  }
}

void SpectrogramView::drawAxes(QPainter& p, const QRect& r) const {
  p.setPen(palette().windowText().color());
  if (layout_.rate <= 0) return;
  // Frequencies: round ones, a few of them.
  std::vector<double> ticks;
  if (log_) {
    for (double hz : {20.0, 100.0, 1000.0, 5000.0, 10000.0, 20000.0, 40000.0}) ticks.push_back(hz);
  } else {
    // Keeps the labels few: 44.1 kHz files get 0 to 20 kHz by fives, 96 kHz files 0 to 40 kHz by
    // tens.
    const double step = nyquist() > 30000 ? 10000 : 5000;
    for (double hz = 0; hz <= nyquist(); hz += step) ticks.push_back(hz);
  }
  for (const double hz : ticks) {
    if (hz > nyquist() || hz < lowestHz()) continue;
    const int y = yOf(hz);
    p.drawLine(r.left() - 4, y, r.left() - 1, y);
    p.drawText(QRect(0, y - 8, kAxisWidth - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
               hz == 0 ? QStringLiteral("0") : kiloHertzLabel(hz));
  }
  // Time: about one label per 80 pixels, at round times.
  const double seconds = static_cast<double>(layout_.frames) / layout_.rate;
  if (seconds <= 0) return;
  // A file of 300 seconds across 800 pixels has room for 10 labels, so it wants 30 seconds between
  // them and gets the step of 30.
  const double wanted = seconds / std::max(1, r.width() / 80);
  double every = kTimeSteps[std::size(kTimeSteps) - 1];
  for (const double step : kTimeSteps) {
    if (step >= wanted) {
      every = step;
      break;
    }
  }
  for (double s = 0; s <= seconds; s += every) {
    const int x = r.left() + static_cast<int>(s / seconds * r.width());
    p.drawLine(x, r.bottom() + 1, x, r.bottom() + 4);
    p.drawText(QRect(x - 30, r.bottom() + 4, 60, kTimeAxisHeight - 4), Qt::AlignHCenter | Qt::AlignTop, timeLabel(s));
  }
}

void SpectrogramView::drawLegend(QPainter& p, const QRect& r) const {
  const QRect bar(r.right() + 10, r.top(), kLegendBar, r.height());
  for (int y = 0; y < bar.height(); ++y) {
    // Runs from kTopDb in the first row to kBottomDb in the last, through the same colourOf() that
    // fills the tiles' table, so legend and picture agree.
    const double db = kTopDb - (kTopDb - kBottomDb) * y / std::max(1, bar.height() - 1);
    p.setPen(QColor::fromRgb(colourOf(db)));
    p.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
  }
  p.setPen(palette().windowText().color());
  for (int db = static_cast<int>(kTopDb); db >= kBottomDb; db -= kLegendStepDb) {
    const int y = bar.top() + static_cast<int>((kTopDb - db) / (kTopDb - kBottomDb) * (bar.height() - 1));
    p.drawText(QRect(bar.right() + 3, y - 8, kLegendWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
               db == 0 ? QStringLiteral("0 dBFS") : QString::number(db).replace(QLatin1Char('-'), QChar(0x2212)));
  }
}

void SpectrogramView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || layout_.rate <= 0) return;
  if (!pictureRect().contains(event->position().toPoint())) return;
  // The position line doesn't move here; it follows when setPosition() brings the new place.
  emit seekRequested(secondsAt(event->position().toPoint().x()));
}

// Rebuilding waits for the paint that follows, so a size that isn't painted costs nothing.
void SpectrogramView::resizeEvent(QResizeEvent*) { displayStale_ = true; }
