// SPDX-License-Identifier: MIT
#pragma once

#include "Playback.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QWidget;
class VolumeModel;

// The player on the session bus as the desktop's media controls expect it
// (MPRIS: org.mpris.MediaPlayer2.velmora at /org/mpris/MediaPlayer2). Where
// there is no session bus it registers nothing and says nothing.
class Mpris : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
  static constexpr const char* kService = "org.mpris.MediaPlayer2.velmora";

  // Drives `playback` and asks `volume` for the volume the bus sets.
  Mpris(Playback* playback, VolumeModel* volume, QWidget* window, QObject* parent = nullptr);

  // Whether the player is on the bus, and under which name.
  bool registered() const { return !service_.isEmpty(); }
  const QString& service() const { return service_; }

  Playback& playback() const { return *playback_; }
  QWidget* window() const { return window_; }
  // The sound's track id, its metadata and its position in microseconds.
  QDBusObjectPath trackId() const;
  QVariantMap metadata() const;
  qlonglong position() const;
  qlonglong length() const;
  double volume() const { return volume_; }
  void seekTo(qlonglong microseconds);
  // Volume set from the bus; the model, and so the slider, take it.
  void requestVolume(double volume);

  // The model's volume changed.
  void volumeChanged(double volume);

 signals:
  // Org.mpris.MediaPlayer2.Player's Seeked, after a seek from the bus.
  void seeked(qlonglong position);

 private:
  void soundChanged(const wav* sound);
  void stateChanged();
  // PropertiesChanged for the Player interface.
  void announce(const QVariantMap& changed);

  Playback* playback_;
  VolumeModel* volumeModel_;
  QPointer<QWidget> window_;
  QString service_;
  int track_ = 0;
  double volume_ = 1.0;
};

// org.mpris.MediaPlayer2
class MprisRoot : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  explicit MprisRoot(Mpris* mpris);
  bool canQuit() const { return true; }
  bool canRaise() const { return true; }
  bool hasTrackList() const { return false; }
  QString identity() const { return QStringLiteral("Velmora"); }
  QString desktopEntry() const { return QStringLiteral("velmora"); }
  QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList supportedMimeTypes() const {
    return {QStringLiteral("audio/x-wav"), QStringLiteral("audio/wav"), QStringLiteral("audio/flac"),
            QStringLiteral("audio/x-aiff")};
  }

 public slots:
  void Raise();
  void Quit();

 private:
  Mpris* mpris_;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayer : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(bool CanGoNext READ no)
  Q_PROPERTY(bool CanGoPrevious READ no)
  Q_PROPERTY(bool CanPlay READ hasSound)
  Q_PROPERTY(bool CanPause READ hasSound)
  Q_PROPERTY(bool CanSeek READ hasSound)
  Q_PROPERTY(bool CanControl READ yes)

 public:
  explicit MprisPlayer(Mpris* mpris);
  static QString statusText(Playback::State state);
  QString playbackStatus() const;
  double rate() const { return 1.0; }
  void setRate(double) {}
  QVariantMap metadata() const { return mpris_->metadata(); }
  double volume() const { return mpris_->volume(); }
  void setVolume(double volume);
  qlonglong position() const { return mpris_->position(); }
  bool no() const { return false; }
  bool yes() const { return true; }
  bool hasSound() const;

 public slots:
  void Next() {}
  void Previous() {}
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong offset);
  void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
  void OpenUri(const QString&) {}

 signals:
  void Seeked(qlonglong position);

 private:
  Mpris* mpris_;
};
