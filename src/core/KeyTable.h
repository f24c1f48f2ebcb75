// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Every key Velmora answers to, in one table: Help → Keys shows it, --help
// prints it, and the window's tests hold every shortcut against it, so that a
// key can't be added, moved or dropped without the table saying so.
struct KeyRow {
  enum class Window { player, blindTest };
  Window window;
  // Each key as QKeySequence's portable text names it ("Ctrl+O", "Media Stop").
  QStringList keys;
  // The menu item that does the same ("Playback → Loop"); empty for none.
  QString menu;
  QString does;
  // The keys are the window's own shortcuts (an action's, or the blind test's
  // QShortcut), not what Qt's widgets do by themselves (Tab, Enter, Alt+letter).
  bool shortcut = true;
};

const std::vector<KeyRow>& keyTable();

// The rows of one window as plain text lines for a terminal: the keys in a
// column, then what they do and the menu item, wrapped at `width` columns.
QString keyTableText(KeyRow::Window window, int width);

// `text` wrapped at `width` columns, every line after the first indented by
// `indent` spaces (the first is the caller's to place).
QString wrappedText(const QString& text, int indent, int width);
// One entry of a terminal's two-column list: "  shown" and `does` from
// `column` on, wrapped; a `shown` too long for its column takes a line of its own.
QString columnLine(const QString& shown, const QString& does, int column, int width);
