// SPDX-License-Identifier: MIT
#include "ThresholdTest.h"

#include <algorithm>

// Keeps what threshold tests share whatever their procedure: the bounds on depth, the dither
// method and the way to the output. Playback asks the procedure for its current depth on each
// call.
int ThresholdTest::topFor(int bitsInUse) { return std::min(bitsInUse - 1, ReducedVersion::kMaxBits); }

QString ThresholdTest::methodName(Method m) {
  return m == Method::tpdf ? QStringLiteral("TPDF dither") : QStringLiteral("truncation");
}

ThresholdTest::ThresholdTest(int top, Source source, Output output)
    : AbxTest(std::move(source)), top_(std::max(top, kBottom)), output_(std::move(output)) {}

bool ThresholdTest::setMethod(Method m) {
  if (state() != State::setup) return false;
  method_ = m;
  return true;
}

int ThresholdTest::lowestDepth() const {
  // Starts from the opposite bound, so with no trials yet this gives top_ and highestDepth() gives
  // kBottom.
  int lowest = top_;
  for (const Trial& t : results()) lowest = std::min(lowest, t.depth);
  return lowest;
}

int ThresholdTest::highestDepth() const {
  int highest = kBottom;
  for (const Trial& t : results()) highest = std::max(highest, t.depth);
  return highest;
}

void ThresholdTest::play(bool reduced) {
  if (output_) output_(reduced, depth());
}
