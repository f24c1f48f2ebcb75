// SPDX-License-Identifier: MIT
// The delegate's part for what the file really holds: the analysis's
// connections, and the spectrogram's window.
#include "VelmoraAppDelegate.h"

#include "BlindTestPanel.h"
#include "FileFactsPanel.h"
#include "Playback.h"
#include "SoundAnalysis.h"
#include "SpectrogramWindow.h"
#include "SwitchModel.h"
#include "ui_MainWindow.h"

void VelmoraAppDelegate::connectAnalysis() {
  // The analysis starts (and a sound that goes cancels its own) before
  // anything else shows the sound, and stops reading B before Playback makes
  // another.
  connect(playback_, &Playback::soundChanged, analysis_, &SoundAnalysis::soundChanged);
  connect(switch_, &SwitchModel::versionChanged, analysis_, &SoundAnalysis::versionChanged);
  connect(analysis_, &SoundAnalysis::factsChanged, fileFacts_, &FileFactsPanel::showAnalysis);
  // A B made ahead (with a rate) is measured against A once it is there.
  connect(playback_, &Playback::makingB, analysis_, [this](double fraction) {
    if (fraction < 0) analysis_->bMade(playback_->madeB());
  });
  connect(ui_->actionSpectrogram, &QAction::triggered, this, &VelmoraAppDelegate::openSpectrogram);
}

VelmoraAppDelegate::~VelmoraAppDelegate() {
  delete spectrogram_;
  delete analysis_;
}

SpectrogramWindow* VelmoraAppDelegate::spectrogram() const { return spectrogram_; }

void VelmoraAppDelegate::openSpectrogram() {
  if (!spectrogram_) {
    spectrogram_ = new SpectrogramWindow(*playback_, window_);
    // A click plays from there, through Playback as every seek does.
    connect(spectrogram_.data(), &SpectrogramWindow::seekRequested, playback_, &Playback::seek);
    connect(analysis_, &SoundAnalysis::factsChanged, spectrogram_.data(), &SpectrogramWindow::showAnalysis);
    spectrogram_->showAnalysis(analysis_->facts());
  }
  spectrogram_->show();
  spectrogram_->raise();
  spectrogram_->activateWindow();
}
