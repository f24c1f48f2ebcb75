// SPDX-License-Identifier: MIT
#include "MprisAdaptor.h"

#include "VolumeModel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>


namespace {
// Carries media control between the session bus and Playback. Calls from the bus reach the two
// adaptors, which pass them to Mpris or straight to Playback; changes come back through
// soundChanged(), stateChanged() and volumeChanged(), and announce() sends them out as
// PropertiesChanged. The service name is stored only once both object and name are registered, and
// while it is empty announce() sends nothing. Times on the bus are microseconds, converted to and
// from frames at the sound's playRate.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Microseconds in a second; its 64-bit type keeps the products with frame counts below in 64 bits.
constexpr qlonglong kMicro = 1000000;
}  // namespace

Mpris::Mpris(Playback* playback, VolumeModel* volume, QWidget* window, QObject* parent)
    : QObject(parent), playback_(playback), volumeModel_(volume), window_(window) {
  connect(playback_, &Playback::soundChanged, this, &Mpris::soundChanged);
  connect(playback_, &Playback::stateChanged, this, &Mpris::stateChanged);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Owned by this object as its children, which is also how ExportAdaptors finds them.
  new MprisRoot(this);
  auto* player = new MprisPlayer(this);
  connect(this, &Mpris::seeked, player, &MprisPlayer::Seeked);
  // The object goes up before the name, so a client that sees the name appear finds the player
  // already there.
  if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) return;
  // A second Velmora takes the name MPRIS gives to further instances.
  QString name = QString::fromLatin1(kService);
  if (!bus.registerService(name)) {
    // The process id makes the name unique: process 4711 asks for
    // org.mpris.MediaPlayer2.velmora.instance4711.
    name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    if (!bus.registerService(name)) {
      // With neither name to be had, the object is withdrawn again and registered() stays false.
      bus.unregisterObject(QString::fromLatin1(kObjectPath));
      return;
    }
  }
  service_ = name;
}

QDBusObjectPath Mpris::trackId() const {
  if (!playback_->sound()) return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
  // The number rises with each sound, so even the same file opened again gets a new id.
  return QDBusObjectPath(QStringLiteral("/org/velmora/track/%1").arg(track_));
}

qlonglong Mpris::length() const {
  const wav* sound = playback_->sound();
  if (!sound || sound->playRate <= 0) return 0;
  // Multiplied before dividing, to keep the part below a second: 66150 frames at 44100 Hz give
  // 1500000, where dividing first would give 1000000.
  return static_cast<qlonglong>(sound->playFrames) * kMicro / sound->playRate;
}

qlonglong Mpris::position() const {
  const wav* sound = playback_->sound();
  if (!sound || sound->playRate <= 0) return 0;
  return static_cast<qlonglong>(playback_->shownFrame()) * kMicro / sound->playRate;
}

QVariantMap Mpris::metadata() const {
  QVariantMap map;
  map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId()));
  const QByteArray path = playback_->path();
  // Without a sound or a path, the track id is the whole answer.
  if (!playback_->sound() || path.isEmpty()) return map;
  // The URL carries the name's own bytes, whatever their encoding.
  const QByteArray absolute = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath()) + '/' +
                              path.mid(path.lastIndexOf('/') + 1);
  // Slashes stay as they are; other reserved bytes are escaped, a space as %20.
  map.insert(QStringLiteral("xesam:url"), QString::fromLatin1("file://" + absolute.toPercentEncoding("/")));
  // The file's own tags where it has them (a FLAC file's Vorbis comment), else its name.
  const SoundTags& tags = playback_->sound()->tags;
  map.insert(QStringLiteral("xesam:title"), tags.title.empty() ? QFile::decodeName(path.mid(path.lastIndexOf('/') + 1))
                                                               : QString::fromStdString(tags.title));
  // MPRIS wants the artist as a list, even for one name.
  if (!tags.artist.empty()) map.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(tags.artist)});
  if (!tags.album.empty()) map.insert(QStringLiteral("xesam:album"), QString::fromStdString(tags.album));
  map.insert(QStringLiteral("mpris:length"), length());
  return map;
}

// Turns the time into a frame, rounding down: 1500000 at 44100 Hz is frame 66150. Seek() and
// SetPosition() check the range before calling. The signal carries the position read back after
// the seek, not the one asked for.
void Mpris::seekTo(qlonglong microseconds) {
  const wav* sound = playback_->sound();
  if (!sound) return;
  playback_->seek(microseconds * sound->playRate / kMicro);
  emit seeked(position());
}

// The value isn't stored here: volume_ changes only in volumeChanged().
void Mpris::requestVolume(double volume) { volumeModel_->request(volume); }

void Mpris::volumeChanged(double volume) {
  // An unchanged value sends no signal.
  if (volume == volume_) return;
  volume_ = volume;
  announce({{QStringLiteral("Volume"), volume_}});
}

void Mpris::soundChanged(const wav* sound) {
  // Counted before metadata() is built below, which puts the new id into the announcement.
  if (sound) ++track_;
  const bool can = sound != nullptr;
  announce({{QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("CanPlay"), can},
            {QStringLiteral("CanPause"), can},
            {QStringLiteral("CanSeek"), can}});
}

void Mpris::stateChanged() {
  announce({{QStringLiteral("PlaybackStatus"), MprisPlayer::statusText(playback_->state())}});
}

void Mpris::announce(const QVariantMap& changed) {
  if (!registered()) return;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // The arguments are the interface, the new values and the names of properties to be read again;
  // that last list is empty because the values are sent along.
  signal << kPlayerInterface << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}

MprisRoot::MprisRoot(Mpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris) {}

void MprisRoot::Raise() {
  if (QWidget* window = mpris_->window()) {
    // Brings a minimised window back first; raising alone would leave it minimised.
    window->showNormal();
    window->raise();
    window->activateWindow();
  }
}

void MprisRoot::Quit() {
  // Closes the window as its user would, so its own close handling runs.
  if (QWidget* window = mpris_->window()) window->close();
}

MprisPlayer::MprisPlayer(Mpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris) {}

// Shared by the property and by stateChanged(), so both report a state in the same word.
QString MprisPlayer::statusText(Playback::State state) {
  switch (state) {
    case Playback::State::playing:
      return QStringLiteral("Playing");
    case Playback::State::paused:
      return QStringLiteral("Paused");
    case Playback::State::stopped:
      break;
  }
  return QStringLiteral("Stopped");
}

QString MprisPlayer::playbackStatus() const { return statusText(mpris_->playback().state()); }

bool MprisPlayer::hasSound() const { return mpris_->playback().sound() != nullptr; }

void MprisPlayer::setVolume(double volume) { mpris_->requestVolume(volume); }

void MprisPlayer::Pause() { mpris_->playback().pause(); }

void MprisPlayer::PlayPause() { mpris_->playback().pauseOrResume(); }

void MprisPlayer::Stop() { mpris_->playback().stop(); }

void MprisPlayer::Play() {
  // Play during playback has no effect, as MPRIS asks.
  if (mpris_->playback().state() != Playback::State::playing) mpris_->playback().resume();
}

// The offset is relative to the current position: 2 s in, -5000000 would give -3000000 and so goes
// to 0. A target at or past the end is ignored, and a length of 0 therefore refuses every seek.
void MprisPlayer::Seek(qlonglong offset) {
  if (!hasSound()) return;
  // Past the end would be Next, which there is none of.
  const qlonglong target = std::max<qlonglong>(mpris_->position() + offset, 0);
  if (target >= mpris_->length()) return;
  mpris_->seekTo(target);
}

// Takes an absolute position from 0 up to length() - 1. Unlike in Seek(), a negative one is
// dropped, not moved to 0.
void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
  // A position for a track that went, or outside this one, is ignored.
  if (!hasSound() || trackId != mpris_->trackId() || position < 0 || position >= mpris_->length()) return;
  mpris_->seekTo(position);
}
