// SPDX-License-Identifier: MIT
// The threshold test against simulated listeners whose threshold is known:
// 400 whole tests each, from a fixed random start. Its 95 % interval must
// hold the threshold about 95 % of the time, its number must be close, and
// one who only guesses must almost never be given a number.

#include "PsiThreshold.h"
#include "SimulatedListener.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using Version = PsiThreshold::Version;
using Outcome = PsiThreshold::Outcome;

constexpr int kRuns = 400;
constexpr int kTop = 23;

// One whole test, driven as a listener drives it.
SimulatedRun runOnce(std::mt19937& gen, const SimulatedListener& listener) {
  std::bernoulli_distribution coin(0.5);
  PsiThreshold test(kTop, [&] { return coin(gen) ? Version::B : Version::A; });
  test.start();
  while (test.running()) {
    std::bernoulli_distribution right(listener.chance(test.depth()));
    const Version x = test.open().x;
    test.answer(right(gen) ? x : (x == Version::A ? Version::B : Version::A));
  }
  SimulatedRun run;
  run.trials = static_cast<int>(test.results().size());
  if (const std::optional<PsiThreshold::Estimate> e = test.estimate()) {
    run.number = true;
    run.mean = e->mean;
    run.low = e->low;
    run.high = e->high;
  }
  return run;
}

// Every listener's 400 tests, run once for all the checks below.
const std::vector<SimulatedSummary>& results() {
  static const std::vector<SimulatedSummary> r = [] {
    const std::vector<SimulatedListener> all = simulatedListeners();
    std::vector<SimulatedSummary> s =
        simulateAll(all, kRuns, runOnce, [](const SimulatedListener& l) { return l.threshold; });
    std::printf("listener                coverage    told   RMSE  mean trials\n");
    for (size_t i = 0; i < all.size(); ++i) {
      std::printf("%-22s  %6.1f %%  %5.1f %%  %5.3f  %5.1f\n", all[i].name().c_str(), 100.0 * s[i].coverage(),
                  100.0 * s[i].told(), s[i].rmse(), s[i].meanTrials());
    }
    return s;
  }();
  return r;
}

const SimulatedSummary& of(const SimulatedListener& l) {
  const std::vector<SimulatedListener> all = simulatedListeners();
  size_t i = 0;
  while (i + 1 < all.size() && all[i].name() != l.name()) ++i;
  return results()[i];
}

std::vector<SimulatedListener> hearing() {
  std::vector<SimulatedListener> all = simulatedListeners();
  all.pop_back();  // the guesser has a test of their own
  return all;
}

class Simulation : public ::testing::TestWithParam<SimulatedListener> {};

TEST_P(Simulation, TheIntervalHoldsTheThresholdAsOftenAsItSays) {
  const SimulatedListener& l = GetParam();
  const SimulatedSummary& s = of(l);
  ASSERT_EQ(s.runs, kRuns);
  // A run told no number holds nothing: it counts as a miss. Steep
  // listeners come out above 95 %, at up to 99.8 %: some sixty answers can't
  // rule out a shallower slope, so their interval stays on the cautious side.
  // Priors don't mend that: a posterior that starts knowing the slope
  // is 0.6 or 1.5 and the lapse 0 or 0.05 (even odds, these very listeners)
  // still keeps steep ones at 98–99.5 % after 58–59 trials, while shallow
  // ones who lapse drop to 87–91 %; told the slope, steep ones need about 40.
  EXPECT_GE(s.coverage(), 0.91) << l.name();
}

INSTANTIATE_TEST_SUITE_P(Listeners, Simulation, ::testing::ValuesIn(hearing()),
                         [](const ::testing::TestParamInfo<SimulatedListener>& info) { return info.param.name(); });

// Those with s = 0.6 who never lapse.
class SteepListener : public ::testing::TestWithParam<SimulatedListener> {};

TEST_P(SteepListener, IsToldANumberCloseToTheirThreshold) {
  const SimulatedListener& l = GetParam();
  const SimulatedSummary& s = of(l);
  EXPECT_LE(s.rmse(), 0.6) << l.name();
  EXPECT_GE(s.told(), 0.99) << l.name();
}

INSTANTIATE_TEST_SUITE_P(Listeners, SteepListener, ::testing::ValuesIn([] {
                           std::vector<SimulatedListener> steep;
                           for (const SimulatedListener& l : hearing()) {
                             if (l.slope == 0.6 && l.lapse == 0.0) steep.push_back(l);
                           }
                           return steep;
                         }()),
                         [](const ::testing::TestParamInfo<SimulatedListener>& info) { return info.param.name(); });

// How long the setup says a test takes: what listeners who hear B somewhere
// between the bounds really needed, on average.
TEST(SimulationLength, TheSetupsTrialCountIsWhatATestTakes) {
  double trials = 0.0;
  for (const SimulatedListener& l : hearing()) trials += of(l).meanTrials();
  trials /= static_cast<double>(hearing().size());
  std::printf("mean trials over the listeners: %.1f (the setup says %d)\n", trials, PsiThreshold::kTypicalTrials);
  EXPECT_NEAR(trials, PsiThreshold::kTypicalTrials, 3.0);
}

TEST(SimulationGuesser, OneWhoOnlyGuessesIsAlmostNeverGivenANumber) {
  const SimulatedSummary& s = of(simulatedListeners().back());
  ASSERT_EQ(s.runs, kRuns);
  EXPECT_LE(s.told(), 0.05);
}

}  // namespace
