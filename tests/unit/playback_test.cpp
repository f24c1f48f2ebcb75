// SPDX-License-Identifier: MIT
// The one owner of the current player: every panel hears of a new one from
// it, and the sound before is gone before the next file is read.

#include "AudioOutput.h"
#include "BlindTestPanel.h"
#include "OutputPanel.h"
#include "Playback.h"
#include "PositionPanel.h"
#include "RiffBuilder.h"
#include "SEPlayer.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
riff::Bytes stereo24(int frames, uint32_t rate) {
  riff::Bytes data;
  for (int i = 0; i < frames * 2; ++i) riff::put24(data, (i * 977 % 0x7FFF) << 8 | 0x5A);
  return riff::file({riff::fmt(1, 2, rate, 24), riff::chunk("data", data)});
}
}  // namespace

class PlaybackTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    app_ = std::make_unique<LaunchedWindow>();
  }
  void cleanup() { app_.reset(); }

  void aNewFileReachesEveryPanelAfterTheOldSoundIsGone();

 private:
  QByteArray write(const QString& name, const riff::Bytes& bytes) {
    const QByteArray path = QFile::encodeName(dir_.filePath(name));
    return riff::writeFile(path.toStdString(), bytes) ? path : QByteArray();
  }

  QTemporaryDir dir_;
  std::unique_ptr<LaunchedWindow> app_;
};

void PlaybackTest::aNewFileReachesEveryPanelAfterTheOldSoundIsGone() {
  Playback& playback = app_->delegate.playback();
  auto* position = app_->window.findChild<PositionPanel*>();
  QVERIFY(position);

  app_->delegate.openPath(write(QStringLiteral("first.wav"), stereo24(4410, 44100)));
  SEPlayer* first = playback.player();
  QVERIFY(first);
  app_->delegate.openBlindTest();
  QPointer<BlindTestPanel> blind = app_->window.findChild<BlindTestPanel*>();
  QVERIFY(blind);

  // What each observer saw when the players changed, in order.
  struct Seen {
    SEPlayer* player;
    int devicesOpen;
  };
  std::vector<Seen> seen;
  QObject watching;
  connect(&playback, &Playback::playerChanged, &watching, [&](SEPlayer* p) {
    seen.push_back({p, AudioOutput::openDevices()});
  });

  app_->delegate.openPath(write(QStringLiteral("second.wav"), stereo24(9600, 48000)));
  QVERIFY(app_->opened());
  SEPlayer* second = playback.player();
  QVERIFY(second);

  QCOMPARE(seen.size(), size_t{2});
  // First "none", while the old sound still has its output...
  QCOMPARE(seen[0].player, nullptr);
  QCOMPARE(seen[0].devicesOpen, 1);
  // ...then the new player, whose output opened with no other one open: the
  // old sound was released before the new file was read.
  QCOMPARE(seen[1].player, second);
  QCOMPARE(seen[1].devicesOpen, 1);
  QCOMPARE(second->outputUnit->openElsewhereAtOpen(), 0);
  QCOMPARE(se, second);

  // The position panel shows the new sound, the output panel judges it, and
  // the blind test of the old one has ended and gone.
  QCOMPARE(position->timeline().frames(), int64_t{9600});
  QCOMPARE(position->timeline().rate(), 48000);
  QVERIFY2(app_->delegate.outputPanel()->statusText()->text() != QStringLiteral("Output: no sound open"),
           qPrintable(app_->delegate.outputPanel()->statusText()->text()));
  QVERIFY(blind.isNull());
  QVERIFY(app_->window.findChild<BlindTestPanel*>() == nullptr);
}

QTEST_MAIN(PlaybackTest)
#include "playback_test.moc"
