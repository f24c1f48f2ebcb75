// SPDX-License-Identifier: MIT
// The render callback driven directly: each row is a sound, a script of
// starts, seeks, loop changes, switch changes and render calls, and the output
// and play state that must result. The player's device renders through a
// callback that does nothing, so only the test renders.

#include "SoundFixture.h"
#include "SEPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

// A sound as its source samples (interleaved), in the file's own width.
struct Sound {
  uint16_t bits;
  uint16_t channels;
  std::vector<int32_t> samples;
  // Bytes of a data chunk that holds no whole frame; overrides `samples`.
  uint32_t shortDataBytes = 0;

  riff::Bytes file() const {
    riff::Bytes data;
    if (shortDataBytes > 0) {
      data.assign(shortDataBytes, 0x7F);
    } else {
      for (int32_t s : samples) {
        if (bits == 16) riff::put16(data, static_cast<uint16_t>(s));
        if (bits == 24) riff::put24(data, s);
        if (bits == 32) riff::put32(data, static_cast<uint32_t>(s));
      }
    }
    return riff::file({riff::fmt(1, channels, 44100, bits), riff::chunk("data", data)});
  }
  int frames() const { return static_cast<int>(samples.size()) / channels; }
  // The sample left-justified in 32 bits, as the output carries it.
  int32_t value(int index) const {
    return static_cast<int32_t>(static_cast<uint32_t>(samples[index]) << (32 - bits));
  }
};

// The top `bits` bits of a value, as the switch keeps them by truncation.
int32_t truncated(int32_t v, int bits = 16) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) & (~0u << (32 - bits)));
}

// The output a row expects, built from its sound's samples.
struct Output {
  std::vector<int32_t> left;
  std::vector<int32_t> right;

  // `count` frames of `sound` from frame `first`: its first channel on the left,
  // its second (the first again for mono) on the right.
  // With `sixteenBit`, truncated to the top `bits` bits.
  Output& play(const Sound& sound, int first, int count, bool sixteenBit = false, int bits = 16) {
    for (int f = first; f < first + count; ++f) {
      const int base = f * sound.channels;
      const int32_t l = sound.value(base);
      const int32_t r = sound.value(sound.channels == 1 ? base : base + 1);
      left.push_back(sixteenBit ? truncated(l, bits) : l);
      right.push_back(sixteenBit ? truncated(r, bits) : r);
    }
    return *this;
  }
  Output& silence(int count) {
    left.insert(left.end(), count, 0);
    right.insert(right.end(), count, 0);
    return *this;
  }
};

struct Step {
  enum Kind { kStart, kSwitch, kRender, kState, kSeek, kPlayHere, kLoop, kLoopOn, kRawLoop, kRawSeek, kPlay, kDepth, kPause, kStop, kShows } kind;
  uint32_t frames = 0;     // kRender
  bool on = false;         // kSwitch, kLoopOn
  int32_t position = 0;    // kState
  bool playing = false;    // kState
  int64_t a = 0;           // kSeek: the frame; kLoop, kRawLoop: the marks; kRawSeek: the request; kDepth: bits
  int64_t b = 0;
  SEPlayer::State shown = SEPlayer::State::stopped;  // kShows
};
Step start() { return {Step::kStart}; }
Step switchTo(bool on) { return {Step::kSwitch, 0, on}; }
Step render(uint32_t frames) { return {Step::kRender, frames}; }
Step state(int32_t position, bool playing) { return {Step::kState, 0, false, position, playing}; }
// As the window asks: through the player's own calls.
Step seek(int64_t frame) { return {Step::kSeek, 0, false, 0, false, frame}; }
Step playHere() { return {Step::kPlayHere}; }
Step play() { return {Step::kPlay}; }
Step pause() { return {Step::kPause}; }
Step stop() { return {Step::kStop}; }
// What the window and the desktop's controls are told.
Step shows(SEPlayer::State state) { return {Step::kShows, 0, false, 0, false, 0, 0, state}; }
constexpr SEPlayer::State kPlaying = SEPlayer::State::playing;
constexpr SEPlayer::State kPaused = SEPlayer::State::paused;
constexpr SEPlayer::State kStopped = SEPlayer::State::stopped;
Step loop(int64_t a, int64_t b) { return {Step::kLoop, 0, false, 0, false, a, b}; }
Step loopOn(bool on) { return {Step::kLoopOn, 0, on}; }
// A range stored as it is, as no call of the player would store it.
Step rawLoop(int64_t first, int64_t end) { return {Step::kRawLoop, 0, false, 0, false, first, end}; }
Step rawSeek(uint64_t request) { return {Step::kRawSeek, 0, false, 0, false, static_cast<int64_t>(request)}; }
// The reduced version: truncation to `bits` bits.
Step depth(int bits) { return {Step::kDepth, 0, false, 0, false, bits}; }

struct Row {
  const char* name;
  Sound sound;
  std::vector<Step> script;
  Output expected;
  int32_t endPosition;
  bool endPlaying;
};

// Low bytes are non-zero everywhere so the switch always shows, and every
// value differs so a swap, repeat or skip shows too.
const Sound kMono16{16, 1, {0x1234, -0x2000, 0x7FFF, -0x8000}};
const Sound kStereo16{16, 2, {0x0101, -0x0202, 0x0303, -0x0404, 0x0505, -0x0606, 0x0707, -0x0808}};
const Sound kStereo24{24, 2, {0x123456, -0x654321, 0x7FFFFF, -0x800000, 0x0000FF, -0x000001}};
const Sound kMono24{24, 1, {0x123456, -0x654321, 0x0180FF}};
const Sound kStereo32{32, 2, {0x12345678, -0x12345678, 0x7FFFFFFF, INT32_MIN, 0x0000FFFF, -0x00010001}};
// Every bit of every value set somewhere, so that each depth's mask shows.
const Sound kStereo32AllBits{32, 2, {0x12345678, -0x12345678, 0x7FFFFFFF, INT32_MIN, -1, 0x5A5A5A5A, 0x0000FFFF, 1}};
const Sound kLongStereo24{24, 2, {0x100001, 0x200002, 0x300003, 0x400004, 0x500005, 0x600006,
                                  -0x100001, -0x200002, -0x300003, -0x400004, -0x500005, -0x600006}};
const Sound kMono16Seven{16, 1, {11, -22, 33, -44, 55, -66, 77}};
const Sound kThree24{24, 3, {0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777, -0x111111,
                             -0x222222}};
const Sound kSix16{16, 6, {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                           0x2006, -0x3001, -0x3002, -0x3003, -0x3004, -0x3005, -0x3006}};
// `frames` frames of `channels` channels, each value its own, so a frame
// taken at the wrong stride shows.
Sound manyChannels(uint16_t bits, uint16_t channels, int frames) {
  Sound sound{bits, channels, {}};
  for (int f = 1; f <= frames; ++f) {
    for (int c = 1; c <= channels; ++c) {
      const int32_t v = (f << (bits - 8)) | (c * 0x11);
      sound.samples.push_back(c % 2 ? v : -v);
    }
  }
  return sound;
}
const Sound kThree24Long = manyChannels(24, 3, 8);
const Sound kSix16Long = manyChannels(16, 6, 8);
// Long enough for calls to copy many frames at a time.
Sound ramp24(int frames) {
  Sound sound{24, 2, {}};
  for (int f = 1; f <= frames; ++f) {
    sound.samples.push_back(0x010101 * f);
    sound.samples.push_back(-0x010101 * f - 0x10);
  }
  return sound;
}
const Sound kRamp = ramp24(45);
// Six channels whose every value differs.
Sound six16(int frames) {
  Sound sound{16, 6, {}};
  for (int f = 0; f < frames; ++f) {
    for (int c = 1; c <= 6; ++c) sound.samples.push_back((f % 2 ? -1 : 1) * (0x100 * f + 0x10 * c + 1));
  }
  return sound;
}
const Sound kSixTen = six16(10);
// Stereo 16-bit whose data chunk is one byte short of a frame.
const Sound kNoFrames{16, 2, {}, 3};

const Row kRows[] = {
    {"MonoGoesToBothChannels", kMono16, {start(), render(6)}, Output().play(kMono16, 0, 4).silence(2), 0, false},
    {"NothingPlaysBeforeAStart",
     kStereo16,
     {render(3), state(0, false), start(), render(2)},
     Output().silence(3).play(kStereo16, 0, 2),
     4,
     true},
    {"StereoPlaysToItsLastFrameThenFallsSilent",
     kStereo24,
     {start(), render(3), state(0, false), render(4)},
     Output().play(kStereo24, 0, 3).silence(4),
     0,
     false},
    {"StartDuringPlaybackRestartsAtOnce",
     kStereo16,
     {start(), render(3), start(), render(2)},
     Output().play(kStereo16, 0, 3).play(kStereo16, 0, 2),
     4,
     true},
    {"RepeatedStartsRestartEachTimeAndTheSoundStillEnds",
     kStereo16,
     {start(), render(1), start(), start(), render(2), start(), render(1), start(), render(6)},
     Output().play(kStereo16, 0, 1).play(kStereo16, 0, 2).play(kStereo16, 0, 1).play(kStereo16, 0, 4).silence(2),
     0,
     false},
    {"StartAfterTheEndPlaysTheWholeSoundAgain",
     kStereo24,
     {start(), render(5), start(), render(4)},
     Output().play(kStereo24, 0, 3).silence(2).play(kStereo24, 0, 3).silence(1),
     0,
     false},
    {"SoundWithoutFramesStaysSilent",
     kNoFrames,
     {start(), render(1), state(0, false), render(3), start(), render(2)},
     Output().silence(6),
     0,
     false},
    {"SwitchKeepsTheTopSixteenBitsOfA24BitSound",
     kStereo24,
     {switchTo(true), start(), render(4)},
     Output().play(kStereo24, 0, 3, true).silence(1),
     0,
     false},
    {"SwitchMasksBothChannelsOfAMonoSound",
     kMono24,
     {switchTo(true), start(), render(3)},
     Output().play(kMono24, 0, 3, true),
     0,
     false},
    {"SwitchKeepsTheTopSixteenBitsOfA32BitSound",
     kStereo32,
     {switchTo(true), start(), render(3)},
     Output().play(kStereo32, 0, 3, true),
     0,
     false},
    {"SwitchAtSixBitsKeepsTheTopSixBits",
     kStereo32AllBits,
     {depth(6), switchTo(true), start(), render(4)},
     Output().play(kStereo32AllBits, 0, 4, true, 6),
     0,
     false},
    {"SwitchAtEightBitsKeepsTheTopEightBits",
     kStereo32AllBits,
     {depth(8), switchTo(true), start(), render(4)},
     Output().play(kStereo32AllBits, 0, 4, true, 8),
     0,
     false},
    {"SwitchAtTwelveBitsKeepsTheTopTwelveBits",
     kStereo32AllBits,
     {depth(12), switchTo(true), start(), render(4)},
     Output().play(kStereo32AllBits, 0, 4, true, 12),
     0,
     false},
    {"SwitchAtTwentyBitsKeepsTheTopTwentyBits",
     kStereo32AllBits,
     {depth(20), switchTo(true), start(), render(4)},
     Output().play(kStereo32AllBits, 0, 4, true, 20),
     0,
     false},
    {"SwitchAtTwentyThreeBitsKeepsTheTopTwentyThreeBits",
     kStereo32AllBits,
     {depth(23), switchTo(true), start(), render(4)},
     Output().play(kStereo32AllBits, 0, 4, true, 23),
     0,
     false},
    {"SwitchAtTwentyThreeBitsKeepsTheTopTwentyThreeBitsOfA24BitSound",
     kStereo24,
     {depth(23), switchTo(true), start(), render(3)},
     Output().play(kStereo24, 0, 3, true, 23),
     0,
     false},
    {"ADepthChangedBetweenCallsActsFromTheNextFrame",
     kRamp,
     {switchTo(true), start(), render(3), depth(8), render(2), depth(20), render(4)},
     Output().play(kRamp, 0, 3, true).play(kRamp, 3, 2, true, 8).play(kRamp, 5, 4, true, 20),
     18,
     true},
    {"SwitchLeavesA16BitSoundUnchanged",
     kStereo16,
     {switchTo(true), start(), render(5)},
     Output().play(kStereo16, 0, 4).silence(1),
     0,
     false},
    {"ToggleBetweenCallsActsFromTheNextFrameAndOnTheLastOne",
     kLongStereo24,
     {start(), render(2), switchTo(true), render(2), switchTo(false), render(1), switchTo(true), render(3)},
     Output()
         .play(kLongStereo24, 0, 2)
         .play(kLongStereo24, 2, 2, true)
         .play(kLongStereo24, 4, 1)
         .play(kLongStereo24, 5, 1, true)
         .silence(2),
     0,
     false},
    {"ThreeChannelsGiveTheirFirstTwo",
     kThree24,
     {start(), render(2), state(6, true), render(2)},
     Output().play(kThree24, 0, 3).silence(1),
     0,
     false},
    {"SixChannelsGiveTheirFirstTwo",
     kSix16,
     {start(), render(1), state(6, true), render(3)},
     Output().play(kSix16, 0, 3).silence(1),
     0,
     false},
    // Several frames in one call, so that every frame after the first is found by its stride.
    {"ThreeChannelsGiveTheirFirstTwoWhenManyFramesGoInOneCall",
     kThree24Long,
     {start(), render(10)},
     Output().play(kThree24Long, 0, 8).silence(2),
     0,
     false},
    {"SixChannelsGiveTheirFirstTwoWhenManyFramesGoInOneCall",
     kSix16Long,
     {start(), render(5), state(30, true), render(5)},
     Output().play(kSix16Long, 0, 8).silence(2),
     0,
     false},
    {"LongSoundTakesTheSwitchFromTheNextCallOn",
     kRamp,
     {start(), render(21), switchTo(true), render(18), switchTo(false), render(9)},
     Output().play(kRamp, 0, 21).play(kRamp, 21, 18, true).play(kRamp, 39, 6).silence(3),
     0,
     false},
    {"StartInsideALongSoundRestartsItAtOnce",
     kRamp,
     {start(), render(10), state(20, true), start(), render(40), start(), switchTo(true), render(50)},
     Output().play(kRamp, 0, 10).play(kRamp, 0, 40).play(kRamp, 0, 45, true).silence(5),
     0,
     false},
    {"OneFrameCallsPlayEveryFrameOnce",
     kStereo16,
     {start(), render(0), render(1), render(1), render(1), render(1), state(0, false), render(1)},
     Output().play(kStereo16, 0, 4).silence(1),
     0,
     false},
    {"OddCallsCrossTheEndInsideACall",
     kMono16Seven,
     {start(), render(3), state(3, true), render(5)},
     Output().play(kMono16Seven, 0, 7).silence(1),
     0,
     false},
    {"CallLargerThanTheSoundFillsTheRestWithSilence",
     kStereo24,
     {start(), render(1000)},
     Output().play(kStereo24, 0, 3).silence(997),
     0,
     false},
    {"SeekWhilePlayingGoesOnFromThatFrame",
     kRamp,
     {start(), render(5), seek(20), render(4), state(48, true), seek(-3), render(2)},
     Output().play(kRamp, 0, 5).play(kRamp, 20, 4).play(kRamp, 0, 2),
     4,
     true},
    {"SeekWhileStoppedSetsWherePlayFromPositionStartsAndPlayStillStartsAtTheBeginning",
     kRamp,
     {render(2), seek(30), render(3), state(60, false), playHere(), render(4), start(), render(2)},
     Output().silence(5).play(kRamp, 30, 4).play(kRamp, 0, 2),
     4,
     true},
    {"PlayFromPositionRightAfterASeekPlaysFromItsFrame",
     kRamp,
     {seek(30), playHere(), render(2)},
     Output().play(kRamp, 30, 2),
     64,
     true},
    {"SeekRightAfterPlayFromPositionStillPlays",
     kRamp,
     {playHere(), seek(10), render(2)},
     Output().play(kRamp, 10, 2),
     24,
     true},
    {"PlayRightAfterASeekStartsAtTheBeginning",
     kRamp,
     {seek(30), play(), render(2)},
     Output().play(kRamp, 0, 2),
     4,
     true},
    {"SeekRightAfterPlayPlaysFromTheSeek",
     kRamp,
     {play(), seek(20), render(2)},
     Output().play(kRamp, 20, 2),
     44,
     true},
    {"SeekAfterTheEndLeavesTheSoundStoppedThere",
     kMono16Seven,
     {start(), render(8), seek(4), render(2), state(4, false), playHere(), render(4)},
     Output().play(kMono16Seven, 0, 7).silence(3).play(kMono16Seven, 4, 3).silence(1),
     0,
     false},
    {"SeekToTheLastFramePlaysItThenTheSoundEnds",
     kRamp,
     {start(), render(1), seek(44), render(3)},
     Output().play(kRamp, 0, 1).play(kRamp, 44, 1).silence(2),
     0,
     false},
    {"SeekPastTheEndIsClampedToTheLastFrame",
     kRamp,
     {start(), render(2), seek(1000), render(2), seek(int64_t{1} << 40), playHere(), render(2)},
     Output().play(kRamp, 0, 2).play(kRamp, 44, 1).silence(1).play(kRamp, 44, 1).silence(1),
     0,
     false},
    {"PlayWithTheLoopOnStartsAtItsStartAndWrapsInsideOneBuffer",
     kRamp,
     {loop(3, 7), loopOn(true), start(), render(13)},
     Output().play(kRamp, 3, 4).play(kRamp, 3, 4).play(kRamp, 3, 4).play(kRamp, 3, 1),
     8,
     true},
    {"PlayingIntoALoopWrapsAtItsEnd",
     kRamp,
     {start(), render(2), loop(5, 8), loopOn(true), render(8)},
     Output().play(kRamp, 0, 8).play(kRamp, 5, 2),
     14,
     true},
    {"LoopWrapsExactlyAtABufferBoundary",
     kRamp,
     {loop(10, 14), loopOn(true), start(), render(4), state(20, true), render(4), render(3)},
     Output().play(kRamp, 10, 4).play(kRamp, 10, 4).play(kRamp, 10, 3),
     26,
     true},
    {"LoopToTheSoundsLastFrameWrapsInsteadOfEnding",
     kRamp,
     {loop(43, 45), loopOn(true), start(), render(5)},
     Output().play(kRamp, 43, 2).play(kRamp, 43, 2).play(kRamp, 43, 1),
     88,
     true},
    {"LoopOfOneFrameRepeatsIt",
     kRamp,
     {loop(9, 10), loopOn(true), start(), render(5)},
     Output().play(kRamp, 9, 1).play(kRamp, 9, 1).play(kRamp, 9, 1).play(kRamp, 9, 1).play(kRamp, 9, 1),
     18,
     true},
    {"LoopEndBeforeItsStartIsSwapped",
     kRamp,
     {loop(12, 8), loopOn(true), start(), render(6)},
     Output().play(kRamp, 8, 4).play(kRamp, 8, 2),
     20,
     true},
    {"LoopMarksThatMeetLeaveTheLoopAsItWas",
     kRamp,
     {loop(8, 12), loop(5, 5), loopOn(true), start(), render(5)},
     Output().play(kRamp, 8, 4).play(kRamp, 8, 1),
     18,
     true},
    {"LoopOnAndOffWhilePlaying",
     kRamp,
     {loop(4, 6), start(), render(3), loopOn(true), render(5), loopOn(false), render(43)},
     Output().play(kRamp, 0, 3).play(kRamp, 3, 3).play(kRamp, 4, 2).play(kRamp, 4, 41).silence(2),
     0,
     false},
    {"LoopTurnedOnPastItsEndGoesBackToItsStartAfterOneFrame",
     kRamp,
     {loop(4, 6), start(), render(30), loopOn(true), render(4)},
     Output().play(kRamp, 0, 31).play(kRamp, 4, 2).play(kRamp, 4, 1),
     10,
     true},
    {"SeekInsideALoopStaysInIt",
     kRamp,
     {loop(10, 20), loopOn(true), start(), render(2), seek(18), render(4)},
     Output().play(kRamp, 10, 2).play(kRamp, 18, 2).play(kRamp, 10, 2),
     24,
     true},
    {"SwitchToggledInsideALoopActsFromTheNextFrame",
     kRamp,
     {loop(2, 5), loopOn(true), start(), render(4), switchTo(true), render(4), switchTo(false), render(2)},
     Output()
         .play(kRamp, 2, 3)
         .play(kRamp, 2, 1)
         .play(kRamp, 3, 2, true)
         .play(kRamp, 2, 2, true)
         .play(kRamp, 4, 1)
         .play(kRamp, 2, 1),
     6,
     true},
    {"MonoLoopsAndSeeksOnBothChannels",
     kMono16Seven,
     {loop(2, 5), loopOn(true), start(), render(4), seek(0), render(6)},
     Output().play(kMono16Seven, 2, 3).play(kMono16Seven, 2, 1).play(kMono16Seven, 0, 5).play(kMono16Seven, 2, 1),
     3,
     true},
    {"SixChannelsLoopOnTheirFirstTwo",
     kSixTen,
     {loop(3, 6), loopOn(true), start(), render(7), loopOn(false), seek(5), render(6)},
     Output().play(kSixTen, 3, 3).play(kSixTen, 3, 3).play(kSixTen, 3, 1).play(kSixTen, 5, 5).silence(1),
     0,
     false},
    {"ASeekRequestPastTheEndIsClampedByTheRendererToo",
     kRamp,
     {start(), render(1), rawSeek(0xFFFFFFFEu), render(2), rawSeek(SEPlayer::kSeekPlay | 45), render(2)},
     Output().play(kRamp, 0, 1).play(kRamp, 44, 1).silence(1).play(kRamp, 44, 1).silence(1),
     0,
     false},
    {"ALoopRangeOutsideTheSoundNeverLoops",
     kRamp,
     {rawLoop(40, 60), loopOn(true), start(), render(46), rawLoop(0x7FFFFFFF, 0xFFFFFFFF), start(), render(2)},
     Output().play(kRamp, 0, 45).silence(1).play(kRamp, 0, 2),
     4,
     true},
    {"PauseHoldsItsFrameAndResumeGoesOnFromItWithNothingLostOrRepeated",
     kRamp,
     {play(), render(5), pause(), shows(kPaused), render(3), state(10, false), playHere(), shows(kPlaying), render(4)},
     Output().play(kRamp, 0, 5).silence(3).play(kRamp, 5, 4),
     18,
     true},
    {"APauseInsideALoopResumesInsideIt",
     kRamp,
     {loop(2, 6), loopOn(true), play(), render(6), pause(), render(2), seek(3), render(1), playHere(), render(4)},
     Output().play(kRamp, 2, 4).play(kRamp, 2, 2).silence(3).play(kRamp, 3, 3).play(kRamp, 2, 1),
     6,
     true},
    {"StopGoesBackToTheStartOrToTheLoopsFirstFrame",
     kRamp,
     {loop(10, 20), play(), render(3), stop(), shows(kStopped), render(2), state(0, false), playHere(), render(2),
      loopOn(true), stop(), render(1), playHere(), render(2)},
     Output().play(kRamp, 0, 3).silence(2).play(kRamp, 0, 2).silence(1).play(kRamp, 10, 2),
     24,
     true},
    {"APauseBeforeTheStartIsTakenHoldsTheStart",
     kRamp,
     {play(), render(4), play(), pause(), render(2), shows(kPaused), playHere(), render(2)},
     Output().play(kRamp, 0, 4).silence(2).play(kRamp, 0, 2),
     4,
     true},
    {"ASoundThatEndsByItselfShowsStoppedAndIgnoresPause",
     kStereo24,
     {shows(kStopped), pause(), shows(kStopped), play(), shows(kPlaying), render(2), shows(kPlaying), render(2),
      shows(kStopped), pause(), shows(kStopped), render(1)},
     Output().play(kStereo24, 0, 3).silence(2),
     0,
     false},
};

// The device's own calls while the test renders by hand.
int renderNothing(void*, uint32_t*, const RenderTimeStamp*, uint32_t, uint32_t, RenderBufferList*) { return 0; }

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Written before each call, so a frame the renderer skips shows up.
constexpr int32_t kUnwritten = 0x5A5A5A5A;

class Renderer : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    sixteenBitPlay.store(false);
    reducedVersionWord.store(ReducedVersion{}.word());
  }
  void TearDown() override { SetUp(); }
};

TEST_P(Renderer, FollowsTheScript) {
  const Row& row = GetParam();
  const riff::Bytes bytes = row.sound.file();
  WavProblem problem;
  std::unique_ptr<wav> sound = riff::readSound(bytes, problem);
  ASSERT_NE(sound, nullptr) << wavConsoleText(problem);
  ASSERT_EQ(sound->playFrames, row.sound.shortDataBytes > 0 ? 0 : row.sound.frames());
  SEPlayer player(std::move(sound));
  player.outputUnit->setRenderCallback(&renderNothing, nullptr);

  std::vector<int32_t> left;
  std::vector<int32_t> right;
  for (size_t s = 0; s < row.script.size(); ++s) {
    const Step& step = row.script[s];
    SCOPED_TRACE("step " + std::to_string(s));
    switch (step.kind) {
      case Step::kStart:
        player.startRequest.store(true);
        break;
      case Step::kSwitch:
        sixteenBitPlay.store(step.on);
        break;
      case Step::kDepth:
        reducedVersionWord.store(ReducedVersion{static_cast<int>(step.a), ReducedVersion::Method::truncate}.word());
        break;
      case Step::kSeek:
        player.seek(step.a);
        break;
      case Step::kPlay:
        player.start();
        break;
      case Step::kPlayHere:
        player.playFromPosition();
        break;
      case Step::kPause:
        player.pause();
        break;
      case Step::kStop:
        player.stop();
        break;
      case Step::kShows:
        EXPECT_EQ(player.state(), step.shown);
        break;
      case Step::kLoop:
        player.setLoop(step.a, step.b);
        break;
      case Step::kLoopOn:
        player.setLoopOn(step.on);
        break;
      case Step::kRawLoop:
        player.loopRange.store(static_cast<uint64_t>(step.a) << 32 | static_cast<uint64_t>(step.b));
        break;
      case Step::kRawSeek:
        player.seekRequest.store(static_cast<uint64_t>(step.a));
        break;
      case Step::kState:
        EXPECT_EQ(player.position, step.position);
        EXPECT_EQ(player.playing, step.playing);
        break;
      case Step::kRender: {
        // One guard value past the end catches a write beyond the frames asked for.
        std::vector<int32_t> l(step.frames + 1, kUnwritten);
        std::vector<int32_t> r(step.frames + 1, kUnwritten);
        RenderBufferList list;
        list.buffers[0] = {step.frames * 4, l.data()};
        list.buffers[1] = {step.frames * 4, r.data()};
        uint32_t flags = 0;
        const RenderTimeStamp time{};
        EXPECT_EQ(renderer(&player, &flags, &time, 0, step.frames, &list), 0);
        EXPECT_EQ(l.back(), kUnwritten);
        EXPECT_EQ(r.back(), kUnwritten);
        left.insert(left.end(), l.begin(), l.end() - 1);
        right.insert(right.end(), r.begin(), r.end() - 1);
        break;
      }
    }
  }
  EXPECT_EQ(left, row.expected.left);
  EXPECT_EQ(right, row.expected.right);
  EXPECT_EQ(player.position, row.endPosition);
  EXPECT_EQ(player.playing, row.endPlaying);
  // Published for the window as a frame.
  EXPECT_EQ(player.framePosition.load(), row.endPosition / row.sound.channels);
}

INSTANTIATE_TEST_SUITE_P(Script, Renderer, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The reduced version measured over a long sound: what a listener's ear
// integrates, from the renderer's own output with a fixed generator state.
constexpr uint64_t kFixedKey = 0x5EC0DEDull;

// The whole of `bytes` through the renderer at `version` with the switch on,
// in calls of 4096 frames; the left and right outputs interleaved.
std::vector<int32_t> renderWhole(const riff::Bytes& bytes, const ReducedVersion& version,
                                 std::vector<int32_t>* input = nullptr) {
  std::unique_ptr<wav> sound = riff::readSound(bytes);
  if (!sound) return {};
  const int frames = sound->playFrames;
  if (input) input->assign(sound->playData.get(), sound->playData.get() + 2 * int64_t{frames});
  SEPlayer player(std::move(sound));
  player.outputUnit->setRenderCallback(&renderNothing, nullptr);
  reducedVersionWord.store(version.word());
  sixteenBitPlay.store(true);
  player.start(kFixedKey);
  std::vector<int32_t> l(4096);
  std::vector<int32_t> r(4096);
  std::vector<int32_t> out;
  out.reserve(2 * static_cast<size_t>(frames));
  for (int done = 0; done < frames; done += 4096) {
    const uint32_t n = static_cast<uint32_t>(std::min(4096, frames - done));
    RenderBufferList list;
    list.buffers[0] = {n * 4, l.data()};
    list.buffers[1] = {n * 4, r.data()};
    uint32_t flags = 0;
    const RenderTimeStamp time{};
    renderer(&player, &flags, &time, 0, n, &list);
    for (uint32_t i = 0; i < n; ++i) {
      out.push_back(l[i]);
      out.push_back(r[i]);
    }
  }
  player.outputUnit->stop();
  sixteenBitPlay.store(false);
  reducedVersionWord.store(ReducedVersion{}.word());
  return out;
}

// 500 000 stereo frames of uniform random 24-bit data, kept 1/8 of full scale
// from the limits so that not even 6 bits saturate.
riff::Bytes randomStereo24(int frames = 500000) {
  std::mt19937 draw(20240611u);
  std::uniform_int_distribution<int32_t> value(-0x700000, 0x6FFFFF);
  riff::Bytes data;
  data.reserve(static_cast<size_t>(frames) * 6);
  for (int i = 0; i < 2 * frames; ++i) riff::put24(data, value(draw));
  return riff::file({riff::fmt(1, 2, 96000, 24), riff::chunk("data", data)});
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

struct ErrorStats {
  double mean = 0;
  double variance = 0;
  double withSignal = 0;        // the larger |r| of the two channels
  double betweenChannels = 0;
  size_t offGrid = 0;
};

// The error (output - input) in LSBs at `bits`, per channel and over both.
ErrorStats errorStats(const std::vector<int32_t>& in, const std::vector<int32_t>& out, int bits) {
  ErrorStats st;
  const double lsb = std::ldexp(1.0, 32 - bits);
  std::vector<double> e[2];
  std::vector<double> x[2];
  for (size_t i = 0; i < in.size(); ++i) {
    if ((static_cast<uint32_t>(out[i]) & ~(~0u << (32 - bits))) != 0) ++st.offGrid;
    e[i % 2].push_back((static_cast<double>(out[i]) - static_cast<double>(in[i])) / lsb);
    x[i % 2].push_back(static_cast<double>(in[i]));
  }
  double sum = 0, squares = 0;
  for (const auto& c : e) {
    for (double v : c) {
      sum += v;
      squares += v * v;
    }
  }
  const double n = static_cast<double>(in.size());
  st.mean = sum / n;
  st.variance = squares / n - st.mean * st.mean;
  st.withSignal = std::max(std::abs(correlation(e[0], x[0])), std::abs(correlation(e[1], x[1])));
  st.betweenChannels = correlation(e[0], e[1]);
  return st;
}

class DitherDepth : public ::testing::TestWithParam<int> {};

// TPDF over ±1 LSB and rounding: the error's mean is 0 and its variance
// 1/12 + 1/6 = 1/4 LSB², whatever the signal, at any depth.
TEST_P(DitherDepth, ErrorIsZeroMeanQuarterLsbVarianceAndIndependentOfTheSignalAndTheOtherChannel) {
  const int bits = GetParam();
  std::vector<int32_t> in;
  const std::vector<int32_t> out = renderWhole(randomStereo24(), {bits, ReducedVersion::Method::tpdf}, &in);
  ASSERT_EQ(out.size(), 1000000u);
  const ErrorStats st = errorStats(in, out, bits);
  std::printf("%d bits, TPDF dither: mean %+.5f LSB, variance %.5f LSB², |r| with the signal %.5f, r between "
              "channels %+.5f\n",
              bits, st.mean, st.variance, st.withSignal, st.betweenChannels);
  EXPECT_EQ(st.offGrid, 0u) << "every value lies on the grid of " << bits << " bits";
  EXPECT_NEAR(st.mean, 0.0, 0.01);
  EXPECT_NEAR(st.variance, 0.25, 0.01);
  EXPECT_LT(st.withSignal, 0.01);
  EXPECT_LT(std::abs(st.betweenChannels), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Depths, DitherDepth, ::testing::Values(6, 8, 12, 16, 20, 23),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Bits"; });

TEST(Truncation, ErrsByHalfAnLsbDownwardsOnAverage) {
  std::vector<int32_t> in;
  const std::vector<int32_t> out = renderWhole(randomStereo24(), {16, ReducedVersion::Method::truncate}, &in);
  ASSERT_EQ(out.size(), 1000000u);
  const ErrorStats st = errorStats(in, out, 16);
  std::printf("16 bits, truncated: mean %+.5f LSB, variance %.5f LSB²\n", st.mean, st.variance);
  EXPECT_EQ(st.offGrid, 0u);
  EXPECT_NEAR(st.mean, -0.5, 0.01);
  EXPECT_NEAR(st.variance, 1.0 / 12, 0.01);
}

// The extremes with the noise on top: a value past the last step of the grid
// saturates to it and never wraps to the other end.
TEST_P(DitherDepth, FullScaleSaturatesAndNeverWraps) {
  const int bits = GetParam();
  riff::Bytes data;
  for (int i = 0; i < 20000; ++i) {
    for (const int32_t v : {INT32_MAX, INT32_MIN, -INT32_MAX, INT32_MAX - (1 << 8)}) riff::put32(data, static_cast<uint32_t>(v));
  }
  const riff::Bytes bytes = riff::file({riff::fmt(1, 2, 96000, 32), riff::chunk("data", data)});
  std::vector<int32_t> in;
  const std::vector<int32_t> out = renderWhole(bytes, {bits, ReducedVersion::Method::tpdf}, &in);
  ASSERT_EQ(out.size(), 80000u);
  const int64_t lsb = int64_t{1} << (32 - bits);
  const int32_t top = static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) & (~0u << (32 - bits)));
  std::map<int32_t, int> seen;
  for (size_t i = 0; i < out.size(); ++i) {
    const int64_t error = int64_t{out[i]} - int64_t{in[i]};
    ASSERT_LT(std::abs(error), lsb + lsb / 2) << "value " << in[i] << " became " << out[i];
    ++seen[out[i]];
  }
  // The top value can only stay at the grid's top; the bottom one at or one step above its bottom.
  for (size_t i = 0; i < out.size(); i += 4) EXPECT_EQ(out[i], top);
  EXPECT_GT(seen[INT32_MIN], 0);
  EXPECT_GT(seen[static_cast<int32_t>(INT32_MIN + lsb)], 0);
}

// A mono sound is one channel on both sides, dithered once.
TEST(Dither, MonoStaysTheSameOnBothChannels) {
  riff::Bytes data;
  for (int i = 0; i < 5000; ++i) riff::put24(data, (i * 7919) % 0x7FFFFF - 0x400000);
  const riff::Bytes bytes = riff::file({riff::fmt(1, 1, 48000, 24), riff::chunk("data", data)});
  std::unique_ptr<wav> sound = riff::readSound(bytes);
  ASSERT_TRUE(sound);
  SEPlayer player(std::move(sound));
  player.outputUnit->setRenderCallback(&renderNothing, nullptr);
  reducedVersionWord.store(ReducedVersion{16, ReducedVersion::Method::tpdf}.word());
  sixteenBitPlay.store(true);
  player.start(kFixedKey);
  std::vector<int32_t> l(5000);
  std::vector<int32_t> r(5000);
  RenderBufferList list;
  list.buffers[0] = {5000 * 4, l.data()};
  list.buffers[1] = {5000 * 4, r.data()};
  uint32_t flags = 0;
  const RenderTimeStamp time{};
  renderer(&player, &flags, &time, 0, 5000, &list);
  player.outputUnit->stop();
  sixteenBitPlay.store(false);
  reducedVersionWord.store(ReducedVersion{}.word());
  EXPECT_EQ(l, r);
  std::vector<int32_t> plain(5000);
  for (int i = 0; i < 5000; ++i) plain[static_cast<size_t>(i)] = truncated(player.wave->playData[i]);
  EXPECT_NE(l, plain) << "the sound must be dithered, not truncated";
}

// Dither changes nothing where there is nothing to reduce: a 16-bit sound at
// 16 bits plays as it is, without added noise.
TEST(Dither, LeavesASoundWithoutBitsBelowTheDepthUnchanged) {
  riff::Bytes data;
  for (int i = 0; i < 8000; ++i) riff::put16(data, static_cast<uint16_t>(i * 331));
  const riff::Bytes bytes = riff::file({riff::fmt(1, 2, 44100, 16), riff::chunk("data", data)});
  std::vector<int32_t> in;
  const std::vector<int32_t> out = renderWhole(bytes, {16, ReducedVersion::Method::tpdf}, &in);
  EXPECT_EQ(out, in);
  // At 12 bits the same sound has bits to lose, and is dithered.
  const std::vector<int32_t> twelve = renderWhole(bytes, {12, ReducedVersion::Method::tpdf});
  EXPECT_NE(twelve, in);
  EXPECT_EQ(errorStats(in, twelve, 12).offGrid, 0u);
}

// The same fixed state gives the same noise; another gives other noise.
TEST(Dither, AFixedGeneratorStateRepeatsTheNoiseAndEachStartDrawsAfresh) {
  const riff::Bytes bytes = randomStereo24(20000);
  const ReducedVersion dithered{16, ReducedVersion::Method::tpdf};
  EXPECT_EQ(renderWhole(bytes, dithered), renderWhole(bytes, dithered));
  std::unique_ptr<wav> sound = riff::readSound(bytes);
  ASSERT_TRUE(sound);
  SEPlayer player(std::move(sound));
  player.outputUnit->setRenderCallback(&renderNothing, nullptr);
  reducedVersionWord.store(dithered.word());
  sixteenBitPlay.store(true);
  std::vector<int32_t> takes[2];
  for (std::vector<int32_t>& take : takes) {
    take.assign(2048, 0);
    std::vector<int32_t> r(1024);
    RenderBufferList list;
    list.buffers[0] = {1024 * 4, take.data()};
    list.buffers[1] = {1024 * 4, r.data()};
    uint32_t flags = 0;
    const RenderTimeStamp time{};
    // Play as the window does: a random key each time.
    player.start();
    renderer(&player, &flags, &time, 0, 1024, &list);
  }
  player.outputUnit->stop();
  sixteenBitPlay.store(false);
  reducedVersionWord.store(ReducedVersion{}.word());
  EXPECT_NE(takes[0], takes[1]) << "two plays dithered alike";
}

// The version is read every frame, not once per call: changed by another
// thread while one long call renders, it acts from a frame inside that call.
TEST(ReducedVersionRead, AChangeDuringACallActsFromTheNextFrameInsideIt) {
  // Bits 8 to 11 of every sample set, so that 16 and 12 bits differ in every frame.
  constexpr int kFrames = 1 << 21;
  riff::Bytes data;
  data.reserve(size_t{kFrames} * 6);
  for (int i = 0; i < kFrames; ++i) {
    riff::put24(data, (i % 0x7FF) << 12 | 0xF00);
    riff::put24(data, -((i % 0x3FF) << 12) - 0xF00);
  }
  std::unique_ptr<wav> sound = riff::readSound(riff::file({riff::fmt(1, 2, 96000, 24), riff::chunk("data", data)}));
  ASSERT_TRUE(sound);
  const std::vector<int32_t> values(sound->playData.get(), sound->playData.get() + 2 * int64_t{kFrames});
  SEPlayer player(std::move(sound));
  player.outputUnit->setRenderCallback(&renderNothing, nullptr);
  const uint32_t sixteen = ReducedVersion{16, ReducedVersion::Method::truncate}.word();
  const uint32_t twelve = ReducedVersion{12, ReducedVersion::Method::truncate}.word();
  sixteenBitPlay.store(true);
  std::vector<int32_t> l(kFrames);
  std::vector<int32_t> r(kFrames);
  size_t boundary = 0;
  // A busy machine may finish the call before the change lands, or land it
  // before the call begins: then it is tried again.
  for (int attempt = 0; attempt < 20 && (boundary == 0 || boundary == kFrames); ++attempt) {
    reducedVersionWord.store(sixteen);
    player.startRequest.store(true);
    std::atomic<bool> begun{false};
    std::thread audio([&] {
      RenderBufferList list;
      list.buffers[0] = {uint32_t{kFrames} * 4, l.data()};
      list.buffers[1] = {uint32_t{kFrames} * 4, r.data()};
      uint32_t flags = 0;
      const RenderTimeStamp time{};
      begun.store(true);
      renderer(&player, &flags, &time, 0, kFrames, &list);
    });
    while (!begun.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(200 << (attempt % 4)));
    reducedVersionWord.store(twelve);
    audio.join();
    // Every frame wholly one version: 16 bits up to the boundary, 12 from it.
    boundary = 0;
    while (boundary < kFrames && l[boundary] == truncated(values[2 * boundary], 16)) ++boundary;
    for (size_t f = 0; f < kFrames; ++f) {
      const int bits = f < boundary ? 16 : 12;
      ASSERT_EQ(l[f], truncated(values[2 * f], bits)) << "frame " << f;
      ASSERT_EQ(r[f], truncated(values[2 * f + 1], bits)) << "frame " << f;
    }
  }
  sixteenBitPlay.store(false);
  reducedVersionWord.store(ReducedVersion{}.word());
  EXPECT_GT(boundary, 0u);
  EXPECT_LT(boundary, size_t{kFrames}) << "the change never acted inside the call";
}

// A version with a rate plays the B made ahead for it, frame for frame beside
// A: the switch flips between them at a frame, with nothing lost or repeated.
// Until that B is there, or while the B there is another version's, A plays.
struct MadeCase {
  std::string name;
  bool made;            // a B is handed to the player
  bool sameVersion;     // made for the version chosen (else for another one)
  bool expectB;         // the frames after the switch come from B
};

void PrintTo(const MadeCase& c, std::ostream* os) { *os << c.name; }

class MadeVersion : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadeVersion, TheSwitchReadsTheSameFrameOfBOrWaitsWithA) {
  const MadeCase& c = GetParam();
  constexpr int kFrames = 3000;
  constexpr uint32_t kCall = 700;
  riff::Bytes data;
  for (int i = 0; i < 2 * kFrames; ++i) riff::put24(data, (i * 37) % 0x7FFFFF);
  std::unique_ptr<wav> sound = riff::readSound(riff::file({riff::fmt(1, 2, 96000, 24), riff::chunk("data", data)}));
  ASSERT_TRUE(sound);
  const std::vector<int32_t> a(sound->playData.get(), sound->playData.get() + 2 * kFrames);
  // B: every value of A negated and marked in its lowest bit, so that a
  // frame of B read one off would show.
  SampleArray b(static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * kFrames)));
  for (int i = 0; i < 2 * kFrames; ++i) b[i] = -a[i] | 1;
  const std::vector<int32_t> bValues(b.get(), b.get() + 2 * kFrames);
  const ReducedVersion asCd{16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate};
  const ReducedVersion asDat{16, ReducedVersion::Method::tpdf, ReducedVersion::kDatRate};
  SEPlayer player(std::move(sound));
  player.outputUnit->setRenderCallback(&renderNothing, nullptr);
  if (c.made) player.setMadeVersion(std::move(b), (c.sameVersion ? asCd : asDat).word());
  reducedVersionWord.store(asCd.word());
  sixteenBitPlay.store(false);
  player.start(kFixedKey);
  std::vector<int32_t> l(kCall), r(kCall), left, right;
  for (int call = 0; call < 3; ++call) {
    // On from the second call, between calls at a frame of its own.
    sixteenBitPlay.store(call >= 1);
    RenderBufferList list;
    list.buffers[0] = {kCall * 4, l.data()};
    list.buffers[1] = {kCall * 4, r.data()};
    uint32_t flags = 0;
    const RenderTimeStamp time{};
    renderer(&player, &flags, &time, 0, kCall, &list);
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
  }
  sixteenBitPlay.store(false);
  reducedVersionWord.store(ReducedVersion{}.word());
  for (size_t f = 0; f < left.size(); ++f) {
    const std::vector<int32_t>& from = f >= kCall && c.expectB ? bValues : a;
    ASSERT_EQ(left[f], from[2 * f]) << "frame " << f;
    ASSERT_EQ(right[f], from[2 * f + 1]) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MadeVersion,
                         ::testing::Values(MadeCase{"PlaysTheMadeB", true, true, true},
                                           MadeCase{"WaitsWithAUntilBIsMade", false, true, false},
                                           MadeCase{"IgnoresABMadeForAnotherVersion", true, false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
