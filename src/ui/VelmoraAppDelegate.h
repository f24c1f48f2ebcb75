// SPDX-License-Identifier: MIT
#pragma once

#include "Playback.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QAction;
class QCheckBox;
class QEvent;
class QLabel;

class QSlider;
class SEPlayer;
class SwitchModel;
class VolumeModel;
class wav;
namespace Ui {
class MainWindow;
}

// A label text with its look: the system font at 20 pixels, black.
struct AttributedString {
  QString text;
  QFont font;
  QColor color;
};

// The window's controls; they live as long as the window. The current player
// is Playback's.
extern QSlider* slider;
extern QLabel* volValue;
extern QLabel* volLab;
extern QCheckBox* CheckBox;
extern QLabel* fileLab;
extern QLabel* freqLab;
extern QLabel* bitsLab;
extern QLabel* channelLab;

// The application's delegate, the program's composition root: it builds the
// window's controls, its labels, its menus and its panels, connects them to
// the models (the volume, the 16-bit switch, Playback), and carries out the
// controls' actions.
class VelmoraAppDelegate : public QObject {
  Q_OBJECT
  Q_PROPERTY(QMainWindow* window READ window WRITE setWindow)

 public:
  // Height of the area the controls are placed in; frames are given with
  // their origin at its bottom-left corner.
  static constexpr int kContentWidth = 640;
  static constexpr int kContentHeight = 350;

  explicit VelmoraAppDelegate(QObject* parent = nullptr);
  // Ends the work on the sound's samples before Playback, which owns them, goes.
  ~VelmoraAppDelegate() override;

  QMainWindow* window() const { return window_; }
  void setWindow(QMainWindow* window) { window_ = window; }
  // The window's interface description, set up on window(); its actions are
  // taken from here, by type.
  void setUi(Ui::MainWindow* ui) { ui_ = ui; }

  void applicationDidFinishLaunching();
  void applicationWillTerminate();
  bool windowShouldClose();

  void open();
  // The rest of open() once a file is chosen; the command line and a drop come here too.
  // The path is the file name's bytes, whatever their encoding. A file that
  // can't be played has been told to the user and is refused; the sound
  // before plays on, and the command line ends the program.
  Playback::Opened openPath(const QByteArray& path);
  void play();
  // The slider moved: the volume model takes its position.
  void changeVolume();
  void toggleSixteenBit();
  // Applies `volume` to the value label and the player, through the model.
  void setVolume(float volume);
  // Playback → Blind test…: the test's window on the loaded file.
  void openBlindTest();
  // Playback → Spectrogram: the picture of the loaded file, made when first shown.
  void openSpectrogram();
  class SpectrogramWindow* spectrogram() const;

  // The window's icon: the icon theme's, else the SVG installed beside the program.
  static QIcon appIcon();
  static QString installedIconPath();
  // The notes beside the bits and the channel labels: what plays, in words.
  QLabel* bitsNote() const;
  QLabel* channelNote() const;
  QLabel* rateNote() const;
  class FileFactsPanel* fileFacts() const { return fileFacts_; }
  // What the current file really holds, found on worker threads.
  class SoundAnalysis* analysis() const { return analysis_; }
  class PositionPanel* positionPanel() const { return positionPanel_; }
  // The desktop's media controls (MPRIS).
  class Mpris* mpris() const { return mpris_; }
  // Help → Keys and Help → About Velmora.
  class HelpPanel* help() const { return help_; }
  // The actions that need a sound, in the order the state table lists them.
  QList<QAction*> soundActions() const;

  AttributedString getAttString(const QString& text) const;
  QLabel* makeLabel(const QRect& frame, const QString& text);
  // Converts a bottom-left-origin frame to the content view's own coordinates.
  static QRect contentFrame(int x, int y, int width, int height);
  // Whether a drop carries exactly one local file named as a sound file
  // (.wav, .flac, .aif, .aiff, .aifc, in any case); `path` gets its bytes.
  static bool acceptsDrop(const class QMimeData* data, QByteArray* path = nullptr);
  // The output path's status and device choice.
  class OutputPanel* outputPanel() const { return outputPanel_; }
  // The output path: its watches, its verdict and the device chosen.
  class OutputPath* outputPath() const { return outputPath_; }
  // Playback → "Reduced version" and the note beside the switch.
  class ReducedVersionPanel* reducedVersion() const { return reducedVersion_; }
  // The owner of the current player.
  Playback& playback() const { return *playback_; }
  SwitchModel& sixteenBit() const { return *switch_; }
  VolumeModel& volume() const { return *volume_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setLabel(QLabel* label, const QString& text) const;
  // makeLabel() for a label of any kind.
  QLabel* placeLabel(QLabel* label, const QRect& frame, const QString& text);
  // The steps of launching, in their order.
  void buildControls(QWidget* content);
  void buildLabels(QWidget* content);
  void buildPanels(QWidget* content);
  void connectMenus();
  void connectKeys(QWidget* content);
  void connectVolume();
  void connectPlayback();
  // The actions that need a sound follow it, and a new player takes the volume.
  void playerChanged(SEPlayer* player);
  void soundChanged(const wav* sound);
  // What the switch plays for the sound, to the player and the output path.
  void showPlayingVersion();
  // The value label and the tooltips show the model's volume.
  void showVolume(float volume);
  // The switch and its menu item show the model; a blind test's hold greys both.
  void showSixteenBit();
  // The slider's own keys, its double-click and buttons' Space.
  bool controlEvent(QObject* watched, QEvent* event);
  void sliderMoved(int value);
  // Lays out what stretches with the content view's width.
  void contentResized();
  // The analysis's connections and the spectrogram's action (VelmoraAppDelegateAnalysis.cpp).
  void connectAnalysis();

  QPointer<QMainWindow> window_;
  Ui::MainWindow* ui_ = nullptr;
  VolumeModel* volume_;
  Playback* playback_;
  SwitchModel* switch_;
  class PositionPanel* positionPanel_ = nullptr;
  class OutputPath* outputPath_ = nullptr;
  class OutputPanel* outputPanel_ = nullptr;
  class ReducedVersionPanel* reducedVersion_ = nullptr;
  class FileFactsPanel* fileFacts_ = nullptr;
  class SoundAnalysis* analysis_ = nullptr;
  QPointer<class SpectrogramWindow> spectrogram_;
  QPointer<class BlindTestPanel> blindTest_;
  QAction* mediaPlay_ = nullptr;
  QAction* mediaPause_ = nullptr;
  class Mpris* mpris_ = nullptr;
  class HelpPanel* help_ = nullptr;
};
