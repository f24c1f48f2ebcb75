// SPDX-License-Identifier: MIT
#pragma once

// The window as main() builds it: the interface description, the delegate,
// its controls; and the teardown the program itself never does.

#include "Playback.h"
#include "SEPlayer.h"
#include "VelmoraAppDelegate.h"
#include "ui_MainWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>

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
  LaunchedWindow(const LaunchedWindow&) = delete;
  LaunchedWindow& operator=(const LaunchedWindow&) = delete;

  QMainWindow window;
  Ui::MainWindow ui;
  VelmoraAppDelegate delegate;
};
