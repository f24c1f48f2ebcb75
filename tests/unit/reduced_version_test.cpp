// SPDX-License-Identifier: MIT
// Playback → "Reduced version" as a user drives it: the three entries, the
// depth dialog, the note beside the switch, the settings that keep the
// choice; the bits in use beside the bits label; and the blind test's B.

#include "BlindTestPanel.h"
#include "OutputPath.h"
#include "PathFacts.h"
#include "RiffBuilder.h"
#include "ReducedVersionPanel.h"
#include "SwitchModel.h"
#include "WindowFixture.h"
// Named here so that AUTOUIC generates it for this target.
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Method = ReducedVersion::Method;

// 24-bit stereo whose values use `inUse` bits: the bit below them is never set.
riff::Bytes sound24(int inUse, int frames = 4000, int32_t rate = 44100) {
  // inUse has to lie between 15 and 24. The samples below are multiples of 512, so their low 9
  // bits are clear; with fewer bits in use, bits below the marker would show up as well.
  riff::Bytes data;
  // The lowest bit in use, counted down from the top of 24: 16 in use gives 1 << 8 = 256, 20 gives
  // 16, and 24 gives 1.
  const int32_t lowest = 1 << (24 - inUse);
  // The bracket runs from -8192 to 8190, so the product stays within -4194304 to 4193280 and fits
  // 24 bits. The marker bit is set in every sample, so the count of bits in use doesn't depend on
  // the pattern. Two samples are written per frame, left and right interleaved.
  for (int i = 0; i < frames * 2; ++i) riff::put24(data, ((i * 977) % 0x3FFF - 0x2000) * 512 | lowest);
  // Format 1 is integer PCM; then come 2 channels, the rate and 24 bits per sample.
  return riff::file({riff::fmt(1, 2, rate, 24), riff::chunk("data", data)});
}

// The version behind the "As a CD" entry. Its word() is what the tests pass to hasMadeVersion() to
// ask for the CD's B.
const ReducedVersion kAsCd{16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate};

}  // namespace

// Lets Qt Test carry a ReducedVersion in a data column. It has to stand outside any namespace and
// before the first addColumn<ReducedVersion>.
Q_DECLARE_METATYPE(ReducedVersion)

class ReducedVersionTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the first test. init() and cleanup() then run around each test
  // function, and around each row of one that has data.
  void initTestCase();
  void init();
  void cleanup();

  void theMenuOffersItsChoicesRightAfterTheSwitch();
  // Qt Test pairs a function with its _data twin by name: the twin fills the table, then the test
  // runs once per row. Renaming one without the other breaks the pair.
  void eachChoiceSetsWhatTheSwitchPlaysAndIsRemembered_data();
  void eachChoiceSetsWhatTheSwitchPlaysAndIsRemembered();
  void cancellingTheDepthDialogChangesNothing();
  void aStoredChoiceThatIsNoVersionLeavesTheDefault();
  void showsTheBitsInUseBesideTheBitsLabel_data();
  void showsTheBitsInUseBesideTheBitsLabel();
  void aVersionWithARateHasItsBMadeForEachSoundItPlays_data();
  void aVersionWithARateHasItsBMadeForEachSoundItPlays();
  void theDepthDialogTakesARateAndTheFullDepth();
  void theNoteSaysHowFarBIsMade();
  void theBlindTestsBIsTheVersionAndHoldsItWhileItRuns();
  void theSwitchAndItsMenuItemNameTheDepthTheyPlay_data();
  void theSwitchAndItsMenuItemNameTheDepthTheyPlay();
  void theBlindTestOfBAsADatWaitsForItAndNamesItInItsLog();
  void theBlindTestRefusesAFileWithNoBitsBelowTheDepth_data();
  void theBlindTestRefusesAFileWithNoBitsBelowTheDepth();
  void theNoteSaysWhenTheSwitchChangesNothingInThisFile_data();
  void theNoteSaysWhenTheSwitchChangesNothingInThisFile();
  void theVerdictIsJudgedAgainWithEachVersionChosen();

 private:
  // Looked up through app_ on each call, so it still gives the right menu after a test has closed
  // the window and launched another.
  QMenu* menu() const { return app_->delegate.reducedVersion()->menu(); }
  // Finds a menu entry by its text without ampersands; null if none matches.
  QAction* entry(const QString& text) const;
  // With plain spaces: the note keeps a rate and its unit together.
  QString note() const { return app_->delegate.reducedVersion()->note()->text().replace(QChar(0xA0), QLatin1Char(' ')); }
  // Writes the bytes to a file in dir_ and opens it in the window. True only if the file was
  // written, the window reports it opened, and se is set, so tests can use se right after.
  bool open(const QString& name, const riff::Bytes& bytes);
  // Chooses `version` from the menu as a user would: one of the two entries,
  // or "Other depth…" and the dialog.
  void choose(const ReducedVersion& version);

  // Both directories are declared before app_, so they outlive the window when the members are
  // destroyed in reverse order.
  QTemporaryDir config_;
  QTemporaryDir dir_;
  std::unique_ptr<LaunchedWindow> app_;
};

// Runs before init() makes the first QSettings or window, so the environment is already redirected
// when either looks for its files.
void ReducedVersionTest::initTestCase() {
  QVERIFY(config_.isValid());
  // The choice is kept here, away from the user's own settings; the logs too.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
  // The same directory serves for settings and data; it is removed with the test object.
  qputenv("XDG_DATA_HOME", QFile::encodeName(config_.path()));
}

// The settings are cleared before the launch because a window reads its stored choice as it
// starts. Otherwise a choice kept by the previous test would become this one's starting point.
void ReducedVersionTest::init() {
  QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).clear();
  QVERIFY(dir_.isValid());
  app_ = std::make_unique<LaunchedWindow>();
}

// Also runs after a failed test. Dropping the window here keeps two from existing at once: the
// assignment in init() builds the new window before it would release an old one.
void ReducedVersionTest::cleanup() { app_.reset(); }

QAction* ReducedVersionTest::entry(const QString& text) const {
  for (QAction* a : menu()->actions()) {
    // "Other depth…" shows the depth it holds after its name: "Other depth… (12 bits, truncated)".
    const QString shown = QString(a->text()).remove(QLatin1Char('&'));
    // The " (" after the text keeps the match to a whole name plus its bracketed detail. A suffix
    // of another form doesn't match: "As a CD: 16 bits, 44.1 kHz — the file is at 32 kHz: the
    // depth alone" has to be asked for in full.
    if (shown == text || shown.startsWith(text + QStringLiteral(" ("))) return a;
  }
  return nullptr;
}

// A name used again overwrites the earlier file, since dir_ is shared by the whole run.
bool ReducedVersionTest::open(const QString& name, const riff::Bytes& bytes) {
  const QByteArray path = QFile::encodeName(dir_.filePath(name));
  if (!riff::writeFile(path.toStdString(), bytes)) return false;
  app_->delegate.openPath(path);
  return app_->opened() && se != nullptr;
}

// Goes by bits and method alone; a rate in `version` is ignored, so tests that want one use the
// menu entries or the dialog themselves. A failing check in here returns from this helper, not
// from the test that called it.
void ReducedVersionTest::choose(const ReducedVersion& version) {
  // 16 bits has an entry of its own for either method, so the dialog is used just for the other
  // depths.
  if (version.bits == 16) {
    entry(version.method == Method::tpdf ? QStringLiteral("16 bits, TPDF dither") : QStringLiteral("16 bits, truncated"))
        ->trigger();
    return;
  }
  // trigger() returns while the dialog is still open, which lets the lines below fill it in.
  entry(QStringLiteral("Other depth…"))->trigger();
  QDialog* dialog = app_->delegate.reducedVersion()->depthDialog();
  QVERIFY(dialog);
  QVERIFY(QTest::qWaitForWindowExposed(dialog));
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Reduced version"));
  auto* depth = dialog->findChild<QSpinBox*>();
  // The range leaves out 24, the full depth, which has a check box of its own in the dialog.
  QCOMPARE(depth->minimum(), 6);
  QCOMPARE(depth->maximum(), 23);
  depth->setValue(version.bits);
  // findChild gives the first combo box, the method; the rate is the second one, which
  // theDepthDialogTakesARateAndTheFullDepth reaches by index.
  auto* method = dialog->findChild<QComboBox*>();
  QCOMPARE(method->count(), 2);
  method->setCurrentIndex(method->findText(version.method == Method::tpdf ? QStringLiteral("TPDF dither")
                                                                            : QStringLiteral("truncated")));
  // The OK click takes effect at once: the dialog is hidden when click() returns, and callers read
  // the new version without waiting.
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  QVERIFY(!dialog->isVisible());
}

void ReducedVersionTest::theMenuOffersItsChoicesRightAfterTheSwitch() {
  // Shown without the mnemonics' ampersands.
  QCOMPARE(QString(menu()->title()).remove(QLatin1Char('&')), QStringLiteral("Reduced version"));
  // Compared as a whole list, so the order and number of entries count as well as their names.
  // With no file open, the CD and DAT entries carry no remark about the file's rate.
  QStringList texts;
  for (QAction* a : menu()->actions()) texts << QString(a->text()).remove(QLatin1Char('&'));
  QCOMPARE(texts, (QStringList{QStringLiteral("16 bits, truncated"), QStringLiteral("16 bits, TPDF dither"),
                               QStringLiteral("As a CD: 16 bits, 44.1 kHz"), QStringLiteral("As a DAT: 16 bits, 48 kHz"),
                               QStringLiteral("Other depth…")}));
  // The submenu's own action has to be the very next one after the switch, with no separator or
  // other item between.
  const QList<QAction*> playback = app_->ui.menuPlayback->actions();
  QCOMPARE(playback.at(playback.indexOf(app_->ui.actionSixteenBit) + 1), menu()->menuAction());
  // Truncation at 16 bits, as the switch has always played.
  QVERIFY(entry(QStringLiteral("16 bits, truncated"))->isChecked());
  // The version is compared in its packed form: word() folds it into the one value that the atomic
  // holds.
  QCOMPARE(reducedVersionWord.load(), (ReducedVersion{16, Method::truncate}.word()));
  QCOMPARE(note(), QStringLiteral("→ 16 bits, truncated"));
  // The switch keeps its own text; the note beside it says what it plays.
  QCOMPARE(CheckBox->text(), QStringLiteral("16 bit Play (Switchable on playing)"));
  QLabel* label = app_->delegate.reducedVersion()->note();
  QVERIFY(label->isVisible());
  // geometry() is in the parent's coordinates, so this comparison takes the label and the check
  // box to share a parent.
  QVERIFY(!label->geometry().intersects(CheckBox->geometry()));
  // A label reaching past its parent's edge would be cut off although isVisible() is true.
  QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
}

void ReducedVersionTest::eachChoiceSetsWhatTheSwitchPlaysAndIsRemembered_data() {
  QTest::addColumn<ReducedVersion>("version");
  QTest::addColumn<QString>("checked");
  QTest::newRow("16 bits, TPDF dither") << ReducedVersion{16, Method::tpdf} << "16 bits, TPDF dither";
  QTest::newRow("back to 16 bits, truncated") << ReducedVersion{16, Method::truncate} << "16 bits, truncated";
  // Depths other than 16 are expected under "Other depth…", whose text then names the version it
  // holds.
  QTest::newRow("20 bits, TPDF dither") << ReducedVersion{20, Method::tpdf} << "Other depth… (20 bits, TPDF dither)";
  // 6 and 23, here and in the next row, are the ends of the dialog's range.
  QTest::newRow("6 bits, truncated") << ReducedVersion{6, Method::truncate} << "Other depth… (6 bits, truncated)";
  QTest::newRow("23 bits, TPDF dither") << ReducedVersion{23, Method::tpdf} << "Other depth… (23 bits, TPDF dither)";
}

void ReducedVersionTest::eachChoiceSetsWhatTheSwitchPlaysAndIsRemembered() {
  QFETCH(ReducedVersion, version);
  // The starting choice differs in both depth and method: a TPDF row starts from 12 bits
  // truncated, a truncated row from 12 bits with TPDF. So the row for 16 bits truncated can't pass
  // merely because that is the default.
  QFETCH(QString, checked);
  // From another choice, so that each row changes something.
  choose(version.method == Method::tpdf ? ReducedVersion{12, Method::truncate} : ReducedVersion{12, Method::tpdf});
  // All 24 bits are in use, so even 23 bits takes something away and the note names the version
  // instead of saying "no change".
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(24)));
  // Switched on before the choice is made, to show below that choosing another version leaves the
  // switch on.
  CheckBox->setChecked(true);
  choose(version);
  QCOMPARE(reducedVersionWord.load(), version.word());
  QVERIFY(sixteenBitPlay.load());
  QCOMPARE(note(), QStringLiteral("→ ") + version.text());
  // Checks the entries that should be unchecked too, so exactly the expected one may carry the
  // mark.
  for (QAction* a : menu()->actions()) QCOMPARE(a->isChecked(), QString(a->text()).remove(QLatin1Char('&')) == checked);

  // The next launch plays the same.
  app_.reset();
  // Wipes the value the closed window left in this global. What is found after the next launch
  // must then come from the stored settings.
  reducedVersionWord.store(0);
  app_ = std::make_unique<LaunchedWindow>();
  QCOMPARE(reducedVersionWord.load(), version.word());
  QCOMPARE(note(), QStringLiteral("→ ") + version.text());
  QVERIFY(entry(checked)->isChecked());
}

// The labels depend on the depth and not on the method, hence two rows at 16 bits with the same
// texts.
void ReducedVersionTest::theSwitchAndItsMenuItemNameTheDepthTheyPlay_data() {
  QTest::addColumn<ReducedVersion>("version");
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("item");
  QTest::newRow("16 bits, truncated") << ReducedVersion{16, Method::truncate}
                                      << "16 bit Play (Switchable on playing)" << "16 bit Play";
  QTest::newRow("16 bits, TPDF dither") << ReducedVersion{16, Method::tpdf}
                                        << "16 bit Play (Switchable on playing)" << "16 bit Play";
  QTest::newRow("12 bits, TPDF dither") << ReducedVersion{12, Method::tpdf}
                                        << "12 bit Play (Switchable on playing)" << "12 bit Play";
  QTest::newRow("20 bits, truncated") << ReducedVersion{20, Method::truncate}
                                      << "20 bit Play (Switchable on playing)" << "20 bit Play";
}

void ReducedVersionTest::theSwitchAndItsMenuItemNameTheDepthTheyPlay() {
  QFETCH(ReducedVersion, version);
  QFETCH(QString, box);
  QFETCH(QString, item);
  // Reads the action through app_ at each call, so it stays valid after the relaunch below
  // replaces the window.
  const auto itemText = [&] { return QString(app_->ui.actionSixteenBit->text()).remove(QLatin1Char('&')); };
  // From another depth, so that each row changes the label.
  choose({version.bits == 12 ? 20 : 12, Method::truncate});
  // For 16 bits this is a menu entry, for 12 and 20 the dialog; the label has to follow either
  // way.
  choose(version);
  QCOMPARE(CheckBox->text(), box);
  QCOMPARE(itemText(), item);
  // The next launch names it at once.
  app_.reset();
  app_ = std::make_unique<LaunchedWindow>();
  QCOMPARE(CheckBox->text(), box);
  QCOMPARE(itemText(), item);
  // A blind test's hold says so, with the same depth.
  QVERIFY(app_->delegate.sixteenBit().hold());
  QCOMPARE(CheckBox->text(), QStringLiteral("%1 bit Play (blind test running)").arg(version.bits));
  QCOMPARE(itemText(), item + QStringLiteral(" (blind test running)"));
  // Giving up the hold has to bring the plain text back, not leave the blind test's remark
  // standing.
  app_->delegate.sixteenBit().release();
  QCOMPARE(CheckBox->text(), box);
}

void ReducedVersionTest::cancellingTheDepthDialogChangesNothing() {
  // Something other than the default, so that a cancel which fell back to 16 bits truncated would
  // be noticed.
  choose({16, Method::tpdf});
  entry(QStringLiteral("Other depth…"))->trigger();
  QDialog* dialog = app_->delegate.reducedVersion()->depthDialog();
  QVERIFY(QTest::qWaitForWindowExposed(dialog));
  // It opens on what plays now.
  QCOMPARE(dialog->findChild<QSpinBox*>()->value(), 16);
  QCOMPARE(dialog->findChild<QComboBox*>()->currentText(), QStringLiteral("TPDF dither"));
  // 9 differs from the 16 it opened with, so Escape has an edit to throw away.
  dialog->findChild<QSpinBox*>()->setValue(9);
  QTest::keyClick(dialog, Qt::Key_Escape);
  QVERIFY(!dialog->isVisible());
  QCOMPARE(reducedVersionWord.load(), (ReducedVersion{16, Method::tpdf}.word()));
  QCOMPARE(note(), QStringLiteral("→ 16 bits, TPDF dither"));
  QVERIFY(entry(QStringLiteral("16 bits, TPDF dither"))->isChecked());
  QVERIFY(!entry(QStringLiteral("Other depth…"))->isChecked());
}

void ReducedVersionTest::aStoredChoiceThatIsNoVersionLeavesTheDefault() {
  // The window is closed first, so each value below is stored while none is running and is read by
  // a fresh launch.
  app_.reset();
  // Each breaks a different rule: 24 bits without a rate would reduce nothing, 5 is below the
  // lowest depth of 6, "round" is no known method, and "sixteen" lacks the depth/method form.
  for (const char* stored : {"24/tpdf", "5/truncate", "16/round", "sixteen", ""}) {
    // The temporary QSettings ends with this statement and hands its value over before the window
    // is launched.
    QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).setValue(QStringLiteral("playback/reducedVersion"),
                                                                          QString::fromLatin1(stored));
    app_ = std::make_unique<LaunchedWindow>();
    QCOMPARE(reducedVersionWord.load(), (ReducedVersion{16, Method::truncate}.word()));
    QCOMPARE(note(), QStringLiteral("→ 16 bits, truncated"));
    app_.reset();
  }
  app_ = std::make_unique<LaunchedWindow>();
}

void ReducedVersionTest::showsTheBitsInUseBesideTheBitsLabel_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("bits");
  QTest::addColumn<QString>("inUse");
  // sound24 runs twice, for the pointer and for the size, and gives the same bytes both times.
  // Both temporaries last until the end of the statement, and QByteArray has copied the bytes by
  // then.
  QTest::newRow("24 bits holding 16") << QByteArray(reinterpret_cast<const char*>(sound24(16).data()),
                                                    static_cast<int>(sound24(16).size()))
                                      << "24 bits" << "16 in use: the low 8 bits are always 0";
  QTest::newRow("24 bits, all of them") << QByteArray(reinterpret_cast<const char*>(sound24(24).data()),
                                                      static_cast<int>(sound24(24).size()))
                                        << "24 bits" << "all in use";
  // 800 zero bytes are 400 mono frames of 16 bits. With no bit set in any sample, the count in use
  // is 0 and all 16 are reported as zero.
  const riff::Bytes silence = riff::file({riff::fmt(1, 1, 44100, 16), riff::chunk("data", riff::Bytes(800, 0))});
  QTest::newRow("silence") << QByteArray(reinterpret_cast<const char*>(silence.data()), static_cast<int>(silence.size()))
                           << "16 bits" << "0 in use: the low 16 bits are always 0";
}

void ReducedVersionTest::showsTheBitsInUseBesideTheBitsLabel() {
  QFETCH(QByteArray, file);
  QFETCH(QString, bits);
  QFETCH(QString, inUse);
  QVERIFY(open(QStringLiteral("sound.wav"), riff::Bytes(file.begin(), file.end())));
  auto* label = app_->window.centralWidget()->findChild<QLabel*>(QStringLiteral("bitsInUse"));
  QVERIFY(label);
  // The bits label keeps its text; the note beside it says how many are used.
  QCOMPARE(bitsLab->text(), bits);
  QCOMPARE(label->text(), inUse);
  QVERIFY(label->isVisible());
  // The same vertical centre puts the note on the label's line, whatever the two heights are.
  QCOMPARE(label->geometry().center().y(), bitsLab->geometry().center().y());
  // Measured from the end of the drawn text, not the widget's edge, because the label may be wider
  // than its text.
  QVERIFY(label->x() > bitsLab->x() + bitsLab->fontMetrics().horizontalAdvance(bits));
  QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
}

// `made` tells whether a separate B has to be converted. That is so just when the file's rate is
// above the version's 44.1 kHz.
void ReducedVersionTest::aVersionWithARateHasItsBMadeForEachSoundItPlays_data() {
  QTest::addColumn<int>("rate");
  QTest::addColumn<QString>("entryText");
  QTest::addColumn<QString>("noteText");
  QTest::addColumn<bool>("made");
  QTest::newRow("a 96 kHz file as a CD") << 96000 << "As a CD: 16 bits, 44.1 kHz"
                                        << "→ as a CD, 16 bits at 44.1 kHz, TPDF dither" << true;
  QTest::newRow("a 48 kHz file as a CD") << 48000 << "As a CD: 16 bits, 44.1 kHz"
                                        << "→ as a CD, 16 bits at 44.1 kHz, TPDF dither" << true;
  // The rate step changes nothing for a file at or below the version's rate.
  QTest::newRow("a 44.1 kHz file as a CD")
      << 44100 << "As a CD: 16 bits, 44.1 kHz — the file is at 44.1 kHz: the depth alone"
      << "→ as a CD, 16 bits at 44.1 kHz, TPDF dither (the file is at 44.1 kHz: the depth alone)" << false;
  QTest::newRow("a 32 kHz file as a CD")
      << 32000 << "As a CD: 16 bits, 44.1 kHz — the file is at 32 kHz: the depth alone"
      << "→ as a CD, 16 bits at 44.1 kHz, TPDF dither (the file is at 32 kHz: the depth alone)" << false;
}

void ReducedVersionTest::aVersionWithARateHasItsBMadeForEachSoundItPlays() {
  QFETCH(int, rate);
  QFETCH(QString, entryText);
  QFETCH(QString, noteText);
  QFETCH(bool, made);
  // Half a second of sound, e.g. 48000 frames at 96 kHz. It has to be open before the entry is
  // looked up, since the entry's text depends on the file's rate.
  QVERIFY(open(QStringLiteral("first.wav"), sound24(24, rate / 2, rate)));
  QVERIFY(entry(entryText));
  entry(entryText)->trigger();
  QVERIFY(entry(entryText)->isChecked());
  // With nothing to convert, the switch is expected to play 16 bits with TPDF and no rate: a 32
  // kHz file chosen "as a CD" has its depth reduced and keeps its 32 kHz.
  const ReducedVersion plays = made ? kAsCd : ReducedVersion{16, Method::tpdf};
  QCOMPARE(reducedVersionWord.load(), plays.word());
  // Waits, because the note carries a progress remark while B is being made. Once the plain text
  // is there, the next line can ask for B without waiting.
  QTRY_COMPARE(note(), noteText);
  QCOMPARE(se->hasMadeVersion(kAsCd.word()), made);
  // The next sound while it stays chosen gets its own B.
  QVERIFY(open(QStringLiteral("second.wav"), sound24(20, rate, rate)));
  QTRY_COMPARE(se->hasMadeVersion(kAsCd.word()), made);
  // The pointer is null exactly in the rows where no B is made.
  QCOMPARE(se->madeValues.load() != nullptr, made);
  // A version without a rate lets B go: only A is held.
  choose({16, Method::tpdf});
  // No waiting here: B has to be gone as soon as the choice is made.
  QVERIFY(!se->hasMadeVersion(kAsCd.word()));
  QCOMPARE(se->madeValues.load(), nullptr);
}

void ReducedVersionTest::theDepthDialogTakesARateAndTheFullDepth() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(24, 9600, 96000)));
  // One version with both a depth and a rate, one with a rate alone. Both truncate, and the method
  // box is left untouched: the dialog opens on the version in use, which starts as 16 bits
  // truncated.
  for (const ReducedVersion& v : {ReducedVersion{20, Method::truncate, 48000},
                                  ReducedVersion{ReducedVersion::kFullDepth, Method::truncate, 44100}}) {
    entry(QStringLiteral("Other depth…"))->trigger();
    QDialog* dialog = app_->delegate.reducedVersion()->depthDialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The second combo box in the dialog; the first is the method. Reordering them would break
    // this and choose() alike.
    auto* rate = dialog->findChildren<QComboBox*>().at(1);
    // Index 0 keeps the file's own rate, and the other two are 44.1 and 48 kHz.
    QCOMPARE(rate->count(), 3);
    rate->setCurrentIndex(rate->findText(v.rate == 48000 ? QStringLiteral("48 kHz") : QStringLiteral("44.1 kHz")));
    auto* full = dialog->findChild<QCheckBox*>();
    // Set explicitly in both rounds, as the dialog carries over the state of the version chosen
    // before.
    full->setChecked(!v.changesDepth());
    // The depth is left alone at full depth, as 24 lies beyond the spin box's highest value, 23.
    if (v.changesDepth()) dialog->findChild<QSpinBox*>()->setValue(v.bits);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(app_->delegate.sixteenBit().version(), v);
    QTRY_VERIFY(se->hasMadeVersion(v.word()));
    // The stored value is the version's key(), the text form a later launch reads back.
    QCOMPARE(QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).value(QStringLiteral("playback/reducedVersion")),
             QVariant(v.key()));
  }
  QCOMPARE(note(), QStringLiteral("→ 24 bits at 44.1 kHz"));
  // The full depth at the file's own rate would change nothing: OK refuses it.
  entry(QStringLiteral("Other depth…"))->trigger();
  QDialog* dialog = app_->delegate.reducedVersion()->depthDialog();
  // The dialog opens on the 24 bits at 44.1 kHz chosen last, so the full depth is already ticked
  // and only the rate needs to go back to the file's own.
  dialog->findChildren<QComboBox*>().at(1)->setCurrentIndex(0);
  QVERIFY(!dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
  QTest::keyClick(dialog, Qt::Key_Escape);
}

void ReducedVersionTest::theNoteSaysHowFarBIsMade() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(24, 9600, 96000)));
  entry(QStringLiteral("As a CD: 16 bits, 44.1 kHz"))->trigger();
  // The progress is given by hand, as a fraction of 1, so the text doesn't hang on how fast a real
  // conversion runs. 0.45 shows as 45 %, and the -1 further down takes the remark away.
  app_->delegate.reducedVersion()->showMaking(0.45);
  QCOMPARE(note(), QStringLiteral("→ as a CD, 16 bits at 44.1 kHz, TPDF dither (making B: 45 %; the switch waits for it)"));
  app_->delegate.reducedVersion()->showMaking(-1);
  QCOMPARE(note(), QStringLiteral("→ as a CD, 16 bits at 44.1 kHz, TPDF dither"));
}

void ReducedVersionTest::theBlindTestsBIsTheVersionAndHoldsItWhileItRuns() {
  choose({16, Method::tpdf});
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(24)));
  // The last argument decides what X stands for; fixed to B, it makes the outcome of choosing X
  // certain. The panel has the window as its parent but is owned here, so it has to be destroyed
  // before the window is, which happens when the test returns.
  auto panel = std::make_unique<BlindTestPanel>(&app_->delegate.playback(), &app_->delegate.sixteenBit(),
                                                &app_->window, [] { return BlindTest::Version::B; });
  // Looks the button up anew each time, as its text changes with the version; gives an empty
  // string if there is no such button.
  auto bText = [&panel] {
    for (QPushButton* b : panel->findChildren<QPushButton*>()) {
      if (b->text().startsWith(QLatin1String("B: "))) return b->text();
    }
    return QString();
  };
  QCOMPARE(bText(), QStringLiteral("B: 16 bits, TPDF dither (2)"));
  // Before the start it follows the menu.
  choose({20, Method::truncate});
  QCOMPARE(bText(), QStringLiteral("B: 20 bits, truncated (2)"));
  choose({16, Method::tpdf});
  // The output's verdict lets a test start: an unknown path allows one.
  panel->outputJudged(judgeOutputPath(OutputFacts{}));
  panel->startTest();
  QVERIFY(panel->test().running());
  // X is B here, so choosing it has to turn the reduced playback on.
  panel->choose(BlindTest::Choice::X);
  QVERIFY(sixteenBitPlay.load());
  // While it runs, B can't change.
  QVERIFY(!menu()->isEnabled());
  // The refusal must also hold below the menu: setVersion() itself returns false during the test,
  // and the word that is played stays as it was.
  QVERIFY(!app_->delegate.sixteenBit().setVersion({12, Method::truncate}));
  QCOMPARE(reducedVersionWord.load(), (ReducedVersion{16, Method::tpdf}.word()));
  QCOMPARE(bText(), QStringLiteral("B: 16 bits, TPDF dither (2)"));
  // Ending the test frees the version again and leaves a log, whose path is asked for next.
  panel->stopTest();
  QVERIFY(menu()->isEnabled());
  const QString logPath = panel->logPath();
  QVERIFY(!logPath.isEmpty());
  QFile log(logPath);
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
  // A whole line has to match, so a longer text that merely contains the version's name wouldn't
  // do.
  QVERIFY2(lines.contains(QStringLiteral("B: 16 bits, TPDF dither")), qPrintable(lines.join('\n')));
  QVERIFY(lines.front().endsWith(QStringLiteral("full resolution (A) against 16 bits, TPDF dither (B)")));
}

void ReducedVersionTest::theBlindTestOfBAsADatWaitsForItAndNamesItInItsLog() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(24, 96000, 96000)));
  entry(QStringLiteral("As a CD: 16 bits, 44.1 kHz"))->trigger();
  // The first B has to be finished before the panel is built; otherwise the panel would rightly
  // start out in the waiting state that is ruled out below.
  QTRY_VERIFY(se->hasMadeVersion(kAsCd.word()));
  BlindTestPanel panel(&app_->delegate.playback(), &app_->delegate.sixteenBit(), &app_->window);
  panel.outputJudged(judgeOutputPath(OutputFacts{}));
  auto* status = panel.findChild<QLabel*>(QStringLiteral("status"));
  const QString waiting = QStringLiteral("B is still being made: the test can start once it is there.");
  QVERIFY(status->text() != waiting);
  // Another B is being made now: until it is there B would play as A.
  entry(QStringLiteral("As a DAT: 16 bits, 48 kHz"))->trigger();
  // Compared without waiting: the state must change at the moment of the choice, before any event
  // reports the new B as ready.
  QCOMPARE(status->text(), waiting);
  // The output is already judged and allows a test, so the unfinished B is what holds this start
  // back. The same call goes through once the status has changed.
  panel.startTest();
  QVERIFY(!panel.test().running());
  QTRY_VERIFY(status->text() != waiting);
  panel.startTest();
  QVERIFY(panel.test().running());
  panel.stopTest();
  QFile log(panel.logPath());
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
  QVERIFY2(lines.contains(QStringLiteral("B: as a DAT, 16 bits at 48 kHz, TPDF dither")), qPrintable(lines.join('\n')));
}

void ReducedVersionTest::theBlindTestRefusesAFileWithNoBitsBelowTheDepth_data() {
  QTest::addColumn<int>("inUse");
  QTest::addColumn<int>("depth");
  QTest::addColumn<bool>("testable");
  // A test makes sense only if the file uses more bits than the depth keeps. 20 in use at 20 bits
  // leaves none to cut, while 19 bits cuts one.
  QTest::newRow("20 in use at 20 bits") << 20 << 20 << false;
  QTest::newRow("20 in use at 19 bits") << 20 << 19 << true;
  QTest::newRow("16 in use at 16 bits") << 16 << 16 << false;
  QTest::newRow("16 in use at 12 bits") << 16 << 12 << true;
}

void ReducedVersionTest::theBlindTestRefusesAFileWithNoBitsBelowTheDepth() {
  QFETCH(int, inUse);
  QFETCH(int, depth);
  QFETCH(bool, testable);
  choose({depth, Method::tpdf});
  QVERIFY(open(QStringLiteral("sound.wav"), sound24(inUse)));
  BlindTestPanel panel(&app_->delegate.playback(), &app_->delegate.sixteenBit(), &app_->window);
  // Read before the output is judged, so the remark about the bits has to come from the file and
  // the version alone.
  const QString status = panel.findChild<QLabel*>(QStringLiteral("status"))->text();
  QCOMPARE(status.contains(QStringLiteral("no bits below the top %1").arg(depth)), !testable);
  // An unknown path allows a test, so whether it starts now depends on the bits.
  panel.outputJudged(judgeOutputPath(OutputFacts{}));
  panel.startTest();
  QCOMPARE(panel.test().running(), testable);
  panel.stopTest();
}

// QTEST_MAIN needs just the class declared above, so test functions defined after it are run as
// well.
QTEST_MAIN(ReducedVersionTest)
void ReducedVersionTest::theNoteSaysWhenTheSwitchChangesNothingInThisFile_data() {
  QTest::addColumn<int>("inUse");
  QTest::addColumn<int>("depth");
  QTest::addColumn<QString>("note");
  // The note says "no change" when the depth is at least the bits in use: 16 at 16 and 20 at 20,
  // but not 16 at 12 or 24 at 16.
  QTest::newRow("a padded 24-bit file at 16 bits") << 16 << 16 << "→ no change: this file has no bits below 16";
  QTest::newRow("20 in use at 20 bits") << 20 << 20 << "→ no change: this file has no bits below 20";
  QTest::newRow("16 in use at 12 bits") << 16 << 12 << "→ 12 bits, TPDF dither";
  QTest::newRow("all 24 in use at 16 bits") << 24 << 16 << "→ 16 bits, TPDF dither";
}

void ReducedVersionTest::theNoteSaysWhenTheSwitchChangesNothingInThisFile() {
  QFETCH(int, inUse);
  QFETCH(int, depth);
  QFETCH(QString, note);
  choose({depth, Method::tpdf});
  QVERIFY(open(QStringLiteral("sound.wav"), sound24(inUse)));
  // `this->` is needed because the fetched column `note` hides the member function of that name.
  QCOMPARE(this->note(), note);
  // Its whole text fits the label, however many lines it takes.
  QLabel* label = app_->delegate.reducedVersion()->note();
  QVERIFY(label->isVisible());
  // Asks the label how tall its wrapped text is at its present width; the next line measures the
  // expected text separately with the label's font.
  QVERIFY(label->heightForWidth(label->width()) <= label->height());
  QVERIFY(label->fontMetrics().boundingRect(label->rect(), Qt::TextWordWrap, note).height() <= label->height());
  QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
  // A version that reduces it again brings the version's name back.
  choose({inUse - 1, Method::truncate});
  // One bit fewer than the file uses leaves exactly one to cut: 16 in use gives 15, 24 gives 23.
  // These depths stay within the dialog's range, and the note follows without the file being
  // opened again.
  QCOMPARE(this->note(), QStringLiteral("→ %1 bits, truncated").arg(inUse - 1));
}

void ReducedVersionTest::theVerdictIsJudgedAgainWithEachVersionChosen() {
  QVERIFY(open(QStringLiteral("hires.wav"), sound24(24)));
  OutputPath* path = app_->delegate.outputPath();
  // Set up before the facts are handed over, so that the first verdict is counted.
  QSignalSpy sent(path, &OutputPath::verdictChanged);
  // The output takes 16-bit samples. Cutting to 16 bits is therefore lost in what the output does
  // anyway, while cutting to 12 still shows.
  path->take(pathfacts::pulseFacts("s16le"));
  QCOMPARE(sent.count(), 1);
  // Fetches the verdict at each call, since a new choice replaces it.
  const auto headline = [path] { return QString::fromStdString(path->verdict()->headline().text); };
  QVERIFY2(headline().contains(QStringLiteral("the 16-bit switch can't change what you hear")), qPrintable(headline()));
  choose({12, Method::truncate});
  // No new facts were handed over in between; the change of version alone has to bring the second
  // verdict, and just one.
  QCOMPARE(sent.count(), 2);
  QVERIFY2(headline().contains(QStringLiteral("the 12-bit switch still changes what you hear")), qPrintable(headline()));
  QCOMPARE(path->verdict()->data.version.bits, 12);
  // The file's bits in use are kept with the new verdict: 24, as sound24(24) made them.
  QCOMPARE(path->verdict()->data.bitsInUse, 24);
}

#include "reduced_version_test.moc"
