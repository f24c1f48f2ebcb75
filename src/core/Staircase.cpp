// SPDX-License-Identifier: MIT
#include "Staircase.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
const char* versionName(Staircase::Version v) { return v == Staircase::Version::A ? "A" : "B"; }

QString timeText(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs); }

QString bits(double n) { return QString::number(n, 'f', 1); }

QString seconds(int64_t frame, int rate) {
  return rate > 0 ? QString::number(static_cast<double>(frame) / rate, 'f', 3) : QStringLiteral("?");
}
}  // namespace

int Staircase::topFor(int bitsInUse) { return std::min(bitsInUse - 1, ReducedVersion::kMaxBits); }

Staircase::Staircase(int top, Source source, Output output)
    : top_(std::max(top, kBottom)), source_(std::move(source)), output_(std::move(output)) {
  start_ = std::clamp(kDefaultStart, kBottom, top_);
  depth_ = start_;
}

bool Staircase::setStart(int depth) {
  if (state_ != State::setup) return false;
  start_ = std::clamp(depth, kBottom, top_);
  depth_ = start_;
  return true;
}

bool Staircase::setMethod(Method m) {
  if (state_ != State::setup) return false;
  method_ = m;
  return true;
}

bool Staircase::start() {
  if (state_ != State::setup) return false;
  state_ = State::running;
  begun_ = QDateTime::currentDateTime();
  depth_ = start_;
  openTrial();
  return true;
}

void Staircase::openTrial() {
  open_ = Trial{};
  open_.started = QDateTime::currentDateTime();
  open_.depth = depth_;
  open_.x = source_();
  // Each trial begins on A, whatever the last one ended on.
  selection_ = Choice::A;
  play(false);
}

void Staircase::play(bool reduced) {
  if (output_) output_(reduced, depth_);
}

bool Staircase::select(Choice c) {
  if (state_ != State::running) return false;
  // One path for every choice: X costs the same whichever version it is.
  const bool reducedFor[3] = {false, true, open_.x == Version::B};
  play(reducedFor[static_cast<size_t>(c)]);
  selection_ = c;
  ++open_.plays[static_cast<size_t>(c)];
  return true;
}

void Staircase::step(bool up) {
  const int direction = up ? 1 : -1;
  if (direction_ != 0 && direction != direction_) {
    reversals_.push_back(Reversal{static_cast<int>(done_.size()) - 1, depth_});
  }
  // The turn itself is already a one-bit step.
  const int size = reversals_.empty() ? kFirstStep : 1;
  depth_ = std::clamp(depth_ + direction * size, kBottom, top_);
  direction_ = direction;
}

bool Staircase::answer(Version v) {
  if (state_ != State::running) return false;
  open_.answer = v;
  open_.correct = v == open_.x;
  done_.push_back(open_);
  if (open_.correct) {
    if (++rightInRow_ == 2) {
      rightInRow_ = 0;
      step(true);
    }
  } else {
    rightInRow_ = 0;
    step(false);
  }
  if (static_cast<int>(reversals_.size()) >= kEndReversals || static_cast<int>(done_.size()) >= kMaxTrials) {
    state_ = State::finished;
    play(false);
  } else {
    openTrial();
  }
  return true;
}

void Staircase::heard(qint64 ms) {
  if (state_ == State::running && ms > 0) open_.heardMs += ms;
}

void Staircase::closeEarly() {
  if (state_ != State::running) return;
  state_ = State::closedEarly;
  play(false);
}

Staircase::Estimate Staircase::estimateOf(const std::vector<int>& depths) {
  const double n = static_cast<double>(depths.size());
  if (depths.empty()) return Estimate{0.0, 0.0};
  const double mean = std::accumulate(depths.begin(), depths.end(), 0.0) / n;
  if (depths.size() < 2) return Estimate{mean, 0.0};
  double squares = 0.0;
  for (int d : depths) squares += (d - mean) * (d - mean);
  return Estimate{mean, std::sqrt(squares / (n - 1.0)) / std::sqrt(n)};
}

std::optional<Staircase::Estimate> Staircase::estimate() const {
  if (static_cast<int>(reversals_.size()) < kEstimateReversals) return std::nullopt;
  std::vector<int> depths;
  for (auto r = reversals_.end() - kEstimateReversals; r != reversals_.end(); ++r) depths.push_back(r->depth);
  return estimateOf(depths);
}

Staircase::Outcome Staircase::outcome() const {
  switch (state_) {
    case State::setup:
    case State::running:
      return Outcome::pending;
    case State::closedEarly:
      return Outcome::closedEarly;
    case State::finished:
      break;
  }
  double where = 0.0;
  if (const std::optional<Estimate> e = estimate()) {
    where = e->mean;
  } else {
    // Out of trials before enough turns: where the track ended says why.
    const size_t tail = std::min<size_t>(done_.size(), kTailTrials);
    for (size_t i = done_.size() - tail; i < done_.size(); ++i) where += done_[i].depth;
    where /= static_cast<double>(std::max<size_t>(tail, 1));
  }
  if (where - kBottom <= kBoundMargin) return Outcome::bottomBound;
  if (top_ - where <= kBoundMargin) return Outcome::topBound;
  if (!estimate()) return Outcome::fewReversals;
  // A guess also turns, and its track can settle anywhere on the way down:
  // a threshold needs answers better than chance where it says B was heard.
  return BlindTest::significant(evidence().trials, evidence().right) ? Outcome::threshold : Outcome::bottomBound;
}

Staircase::Evidence Staircase::evidence() const {
  Evidence e;
  const std::optional<Estimate> at = estimate();
  if (!at) return e;
  for (const Trial& t : done_) {
    if (t.depth > at->mean) continue;
    ++e.trials;
    if (t.correct) ++e.right;
  }
  return e;
}

int Staircase::lowestDepth() const {
  int lowest = top_;
  for (const Trial& t : done_) lowest = std::min(lowest, t.depth);
  return lowest;
}

QString Staircase::methodName(Method m) {
  return m == Method::tpdf ? QStringLiteral("TPDF dither") : QStringLiteral("truncation");
}

QString Staircase::resultText() const {
  switch (outcome()) {
    case Outcome::pending:
      return state_ == State::running ? QStringLiteral("Trial %1").arg(done_.size() + 1) : QString();
    case Outcome::closedEarly:
      return QStringLiteral("Closed early after %1 trials: no threshold.").arg(done_.size());
    case Outcome::topBound:
      return QStringLiteral("No threshold found: still hearing it at %1 bits, the most this file allows.").arg(top_);
    case Outcome::bottomBound:
      // The bound when the track got there; else the easiest depth tried, where guessing was all there was.
      return QStringLiteral("No threshold found: not heard even at %1 bits.").arg(lowestDepth());
    case Outcome::fewReversals:
      return QStringLiteral("No threshold found: the track turned only %1 times in %2 trials; %3 turns are needed.")
          .arg(reversals_.size())
          .arg(done_.size())
          .arg(kEstimateReversals);
    case Outcome::threshold:
      break;
  }
  const Estimate e = *estimate();
  return QStringLiteral(
             "You told full resolution from B down to about %1 bits (±%2) on this passage, at this volume, with %3.")
      .arg(bits(e.mean), bits(e.standardError), methodName(method_));
}

QString Staircase::logText(const BlindLog::Facts& f, const Conditions& c, const QString& pictureName) const {
  QString text;
  auto line = [&text](const QString& s) { text += s + QLatin1Char('\n'); };
  line(QStringLiteral("Velmora %1 threshold test: full resolution (A) against the reduced version (B) at a depth "
                      "that follows the answers")
           .arg(f.version));
  line(QStringLiteral("Date: %1").arg(timeText(begun_)));
  line(QString());
  text += BlindLog::factLines(f);
  line(QStringLiteral("Bits in use: %1").arg(c.bitsInUse));
  const QString volume = QString::number(c.volume, 'f', 2);
  if (c.volumeAtEnd && *c.volumeAtEnd != c.volume) {
    line(QStringLiteral("Volume: %1, changed during the test to %2").arg(volume, QString::number(*c.volumeAtEnd, 'f', 2)));
  } else {
    line(QStringLiteral("Volume: %1").arg(volume));
  }
  if (c.loopOn) {
    line(QStringLiteral("Loop: %1 s to %2 s (frames %3 to %4)")
             .arg(seconds(c.loopFirst, c.sampleRate), seconds(c.loopEnd, c.sampleRate))
             .arg(c.loopFirst)
             .arg(c.loopEnd));
  } else {
    line(QStringLiteral("Loop: off (the whole sound)"));
  }
  line(QStringLiteral("Method: %1").arg(methodName(method_)));
  line(QStringLiteral("Start: %1 bits").arg(start_));
  line(QStringLiteral("Rule: two right in a row, one bit more; one wrong, one bit fewer; %1-bit steps until the "
                      "first reversal; N from %2 to %3 bits; the end after %4 reversals or %5 trials")
           .arg(kFirstStep)
           .arg(kBottom)
           .arg(top_)
           .arg(kEndReversals)
           .arg(kMaxTrials));
  line(QString());
  for (size_t i = 0; i < done_.size(); ++i) {
    const Trial& t = done_[i];
    line(QStringLiteral("Trial %1, started %2: N %3 bits, X was %4, answered %5 (%6); played A %7, B %8, X %9; "
                        "heard %10 s")
             .arg(i + 1)
             .arg(timeText(t.started))
             .arg(t.depth)
             .arg(QLatin1String(versionName(t.x)), QLatin1String(versionName(t.answer)),
                  t.correct ? QStringLiteral("correct") : QStringLiteral("wrong"))
             .arg(t.plays[0])
             .arg(t.plays[1])
             .arg(t.plays[2])
             .arg(QString::number(static_cast<double>(t.heardMs) / 1000.0, 'f', 1)));
  }
  line(QString());
  QStringList turns;
  for (const Reversal& r : reversals_) turns << QStringLiteral("trial %1 at %2").arg(r.trial + 1).arg(r.depth);
  const QString list = turns.isEmpty() ? QString() : QStringLiteral(": ") + turns.join(QStringLiteral(", "));
  line(QStringLiteral("Reversals: %1%2").arg(reversals_.size()).arg(list));
  if (const std::optional<Estimate> e = estimate()) {
    line(QStringLiteral("Estimate: %1 bits, standard error %2 (mean of N at the last %3 reversals)")
             .arg(QString::number(e->mean, 'f', 2), QString::number(e->standardError, 'f', 2))
             .arg(kEstimateReversals));
  } else {
    line(QStringLiteral("Estimate: none (fewer than %1 reversals)").arg(kEstimateReversals));
  }
  line(resultText());
  if (!pictureName.isEmpty()) line(QStringLiteral("Track picture: %1").arg(pictureName));
  return text;
}

QString Staircase::writeLog(const QString& dir, const BlindLog::Facts& facts, const Conditions& conditions,
                            const PictureWriter& picture) const {
  if (!QDir().mkpath(dir)) return QString();
  // Named apart from the fixed test's logs, so that their counts never mix;
  // the log and its picture share a stem no earlier test took.
  const QString stem = QLatin1String(kLogPrefix) + begun_.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString base = QDir(dir).filePath(stem);
  for (int i = 2; QFileInfo::exists(base + QStringLiteral(".txt")) || QFileInfo::exists(base + QStringLiteral(".png"));
       ++i) {
    base = QDir(dir).filePath(stem + QStringLiteral("-%1").arg(i));
  }
  const QString png = base + QStringLiteral(".png");
  const bool drawn = picture && picture(png);
  const QString path = base + QStringLiteral(".txt");
  return writeLogTo(path, facts, conditions, drawn ? QFileInfo(png).fileName() : QString()) ? path : QString();
}

bool Staircase::writeLogTo(const QString& path, const BlindLog::Facts& facts, const Conditions& conditions,
                           const QString& pictureName) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write(logText(facts, conditions, pictureName).toUtf8());
  return file.commit();
}
