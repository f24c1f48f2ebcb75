// SPDX-License-Identifier: MIT
#include "KeyTable.h"

namespace {
// Keeps the key list as constant data and lays it out as wrapped text for a terminal. keyTableText
// takes one window's rows in table order and hands each to columnLine, which places the keys and
// leaves the description to wrappedText. Widths are counted in QString's UTF-16 units, and the
// helpers share no state beyond the table.
constexpr auto kPlayer = KeyRow::Window::player;
constexpr auto kBlind = KeyRow::Window::blindTest;
// Where the description starts in the terminal's table.
constexpr int kKeyColumn = 26;
}  // namespace

// The rows are built on the first call and live until the program ends, so callers may keep the
// reference. Their order here is the order in which keyTableText prints them.
const std::vector<KeyRow>& keyTable() {
  static const std::vector<KeyRow> rows = {
      {kPlayer, {"Ctrl+O"}, "File → Open…", "open a WAV, FLAC or AIFF file"},
      {kPlayer, {"Space"}, "Playback → Play/Pause", "play a stopped sound; pause or resume one that has started"},
      {kPlayer, {"Shift+Space"}, "Playback → Play from position", "play from the position shown"},
      {kPlayer,
       {"P", "Toggle Media Play/Pause"},
       "Playback → Pause/Resume",
       "pause where the sound is, or go on from there"},
      {kPlayer, {"S", "Media Stop"}, "Playback → Stop", "stop, back to the start (the loop's start while it is on)"},
      {kPlayer, {"Media Play"}, "", "play, or resume a paused sound"},
      {kPlayer, {"Media Pause"}, "", "pause"},
      {kPlayer, {"Ctrl+B"}, "Playback → 16 bit Play", "switch the reduced version on or off"},
      {kPlayer, {"Ctrl+0"}, "Playback → Volume ×1.00: the file's own samples", "the volume back to ×1.00"},
      {kPlayer, {"Left"}, "Playback → Back 5 s", "seek 5 seconds back"},
      {kPlayer, {"Right"}, "Playback → Forward 5 s", "seek 5 seconds forward"},
      {kPlayer, {"["}, "Playback → Loop start here", "mark the loop's start at the position"},
      {kPlayer, {"]"}, "Playback → Loop end here", "mark the loop's end at the position"},
      {kPlayer, {"L"}, "Playback → Loop", "switch the loop on or off"},
      {kPlayer, {"Ctrl+T"}, "Playback → Blind test…", "a blind test of the loaded file"},
      {kPlayer, {"Ctrl+G"}, "Playback → Spectrogram", "the file's spectrum over time"},
      {kPlayer, {"F1"}, "Help → Keys", "this table of keys"},
      {kPlayer, {"Ctrl+Q"}, "File → Quit", "quit"},
      {kPlayer, {"Tab"}, "", "move the focus through the buttons; Space presses the focused one", false},
      {kPlayer,
       {"Left", "Right", "Up", "Down", "PgUp", "PgDown"},
       "",
       "with the volume slider focused: move the volume instead of seeking",
       false},
      {kPlayer, {"Alt"}, "", "with a menu's or an item's underlined letter: that menu or item", false},

      {kBlind, {"Return"}, "", "start the test; after the end, a new test with the same settings", false},
      {kBlind, {"1", "2", "3"}, "", "play A (full resolution), B (the reduced version), X (one of them, unknown)"},
      {kBlind, {"Space"}, "", "play from the beginning (from the loop's start while it is on)"},
      {kBlind, {"Q"}, "", "answer \"X is A\" (once X has been heard)"},
      {kBlind, {"W"}, "", "answer \"X is B\""},
      {kBlind,
       {"Alt+F", "Alt+H"},
       "",
       "the fixed test (A against B) or \"Find my threshold\", before the start",
       false},
      {kBlind, {"Alt+T"}, "", "the number of trials, before the start", false},
      {kBlind, {"Alt+P"}, "", "practice on or off, before the start", false},
      {kBlind, {"Alt+M"}, "", "the threshold test's method (Up and Down change it)", false},
      {kBlind, {"Tab"}, "", "move between the buttons", false},
      {kBlind, {"Esc"}, "", "close the window (a running test ends early)", false},
  };
  return rows;
}

// Fills each line greedily, with `column` holding the width used so far, indent included. Runs of
// spaces collapse to one, and empty text gives an empty string.
QString wrappedText(const QString& text, int indent, int width) {
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString out;
  int column = indent;
  for (const QString& word : words) {
    // The 1 is the space before the word: at column 34 with width 40, a word of 5 still fits and
    // one of 6 moves down. A word too long for any line is put down whole, and the first test
    // keeps it from leaving a blank line above it.
    if (column > indent && column + 1 + word.size() > width) {
      out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
      column = indent;
    } else if (column > indent) {
      out += QLatin1Char(' ');
      ++column;
    }
    out += word;
    column += static_cast<int>(word.size());
  }
  return out;
}

QString columnLine(const QString& shown, const QString& does, int column, int width) {
  QString line = QStringLiteral("  ") + shown;
  // The 1 keeps at least one space before the description. With column 26, keys of 23 characters
  // make a line of 25 and are padded; "P, Toggle Media Play/Pause" makes 28 and gets its own line.
  if (line.size() + 1 > column)
    line += QLatin1Char('\n') + QString(column, QLatin1Char(' '));
  else
    line = line.leftJustified(column);
  // Both branches leave the text exactly at `column`, which wrappedText relies on as its starting
  // indent.
  return line + wrappedText(does, column, width) + QLatin1Char('\n');
}

QString keyTableText(KeyRow::Window window, int width) {
  QString out;
  for (const KeyRow& row : keyTable()) {
    if (row.window != window) continue;
    // The menu item joins the description before wrapping, so it wraps along with it: "switch the
    // loop on or off (Playback → Loop)".
    const QString does = row.menu.isEmpty() ? row.does : row.does + QStringLiteral(" (") + row.menu + QLatin1Char(')');
    out += columnLine(row.keys.join(QStringLiteral(", ")), does, kKeyColumn, width);
  }
  return out;
}
