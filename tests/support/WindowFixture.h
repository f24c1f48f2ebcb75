// SPDX-License-Identifier: MIT
#pragma once

// The window as main() builds it: the interface description, the delegate,
// its controls; and the teardown the program itself never does.

#include "Playback.h"
#include "Retirement.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "ui_MainWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QTest>

#include <chrono>
#include <memory>

struct LaunchedWindow {
  LaunchedWindow() {
    ui.setupUi(&window);
    delegate.setWindow(&window);
    delegate.setUi(&ui);
    delegate.applicationDidFinishLaunching();
    window.show();
  }
  ~LaunchedWindow() {
    // The program never destroys its last player; a test must.
    delegate.playback().close();
    slider = nullptr;
    CheckBox = nullptr;
    volLab = volValue = fileLab = freqLab = bitsLab = channelLab = nullptr;
  }
  // Waits until a file just opened has its player (the output before it
  // closes first, off the window's thread); true at once when none is coming.
  bool opened() {
    return QTest::qWaitFor([this] { return !delegate.playback().opening(); }, 20000);
  }
  LaunchedWindow(const LaunchedWindow&) = delete;
  LaunchedWindow& operator=(const LaunchedWindow&) = delete;

  // First, so that it ends last: what the window handed to the retirement
  // thread (its output above all) is gone before the next test opens one.
  // A test of the teardown itself turns it off.
  struct Settled {
    bool waits = true;
    ~Settled() {
      if (waits) retirement::settle(std::chrono::seconds(30));
    }
  } settled;
  QMainWindow window;
  Ui::MainWindow ui;
  VelmoraAppDelegate delegate;
};
