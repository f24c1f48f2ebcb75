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
};
