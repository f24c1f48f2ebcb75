// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The one way the program tells the user of a failure.
class ErrAlert {
 public:
  ErrAlert() {}
  ~ErrAlert() {}

  // Shows a modal box with `title` as its heading and window title, `text`
  // below it, and a single "OK" button; returns once it is dismissed. Without
  // a QApplication (tools, tests) the two go to stderr as one line instead.
  static void alert(const std::string& title, const std::string& text);
  // The same, with `details` (what the text is about, and why: a file's
  // path, the system's reason) after a blank line below the text. Without a
  // QApplication the line on stderr is the same as without details.
  static void alert(const std::string& title, const std::string& text, const std::string& details);
  // A modal box that asks: `text` with `go` and `stop` buttons; true for
  // `go`. Escape and closing the box are `stop`. Without a QApplication the
  // text goes to stderr and the answer is `go`, so that a tool goes on.
  static bool ask(const std::string& title, const std::string& text, const std::string& go, const std::string& stop);
};
