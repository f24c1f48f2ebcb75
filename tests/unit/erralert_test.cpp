// SPDX-License-Identifier: MIT
// The alert as the user sees it: a modal box whose heading and title are the
// given title, whose text is shown exactly as given, with one "OK" button
// that ends the call.

#include "ErrAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("エラー");

enum class Press { mouseOnOk, returnKey, enterKey };

// What a label puts on screen: its text as is when it is plain, otherwise the
// text that its markup renders to.
QString displayedText(const QLabel* label) {
  const QString text = label->text();
  // An AutoText label decides by its content. Given "<b>bold</b>" it would show "bold", and that
  // is what this returns, so the comparison with the given text fails.
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Everything looked at while the alert was up.
struct Seen {
  // The flags start false, so if the timer callback never finds a box, the checks after the call
  // fail.
  bool shown = false;
  bool modal = false;
  QString windowTitle;
  QString heading;
  QStringList labels;  // the text labels, top to bottom, as displayed
  // Filled in step with labels: entry i is the format of label i.
  QList<Qt::TextFormat> formats;
  QStringList buttons;
  bool openAfterWaiting = false;
  bool pressed = false;
};

// The modal box is tried first, then the visible top-level windows. A box that isn't modal is thus
// still found, and fails the check on modality instead of counting as not shown.
QMessageBox* visibleMessageBox() {
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return box;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  }
  return nullptr;
}

void look(QMessageBox* box, Seen& seen) {
  seen.shown = true;
  seen.modal = QApplication::activeModalWidget() == box;
  seen.windowTitle = box->windowTitle();
  seen.heading = box->text();
  QList<QLabel*> labels;
  // The search goes through all descendants, so labels that are hidden or hold no text, as one
  // with only a picture does, are left out.
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (label->isVisible() && !label->text().isEmpty()) labels.append(label);
  }
  // findChildren doesn't promise screen order, and labels may have different parents, so their
  // tops are compared in the box's own coordinates.
  std::sort(labels.begin(), labels.end(),
            [box](QLabel* a, QLabel* b) { return a->mapTo(box, QPoint()).y() < b->mapTo(box, QPoint()).y(); });
  for (QLabel* label : labels) {
    seen.labels.append(displayedText(label));
    seen.formats.append(label->textFormat());
  }
  // Every visible button in the box is listed, so an extra one beside "OK" makes the comparison
  // fail.
  for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
    if (button->isVisible()) seen.buttons.append(button->text());
  }
}

// The keys go to the box itself, not to a button, so they end it only if the dialog acts on Return
// or Enter. With the mouse, a box without a button reading "OK" gets no click and stays open.
void press(QMessageBox* box, Press how) {
  switch (how) {
    case Press::mouseOnOk:
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("OK")) QTest::mouseClick(button, Qt::LeftButton);
      }
      break;
    case Press::returnKey: QTest::keyClick(box, Qt::Key_Return); break;
    case Press::enterKey: QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier); break;
  }
}

}  // namespace

// Lets a Press travel in a QVariant, which the test table's column and QFETCH need. It must stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Press)

class ErrAlertTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs a slot with the one of the same name plus _data, and runs it once for each row
  // made there.
  void showsTextPlainlyAndReturnsOncePressed_data();
  void showsTextPlainlyAndReturnsOncePressed();
  void showsDetailsPlainlyAfterABlankLine_data();
  void showsDetailsPlainlyAfterABlankLine();
};

void ErrAlertTest::showsTextPlainlyAndReturnsOncePressed_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<Press>("how");
  // Used as a printf format, this text would have its %s and %d replaced by arguments that don't
  // exist.
  QTest::newRow("percent sign, clicked") << QStringLiteral("100% loaded %s %d %@") << Press::mouseOnOk;
  QTest::newRow("bold tag, Return") << QStringLiteral("<b>bold</b>") << Press::returnKey;
  QTest::newRow("tag and entity, clicked") << QStringLiteral("100% <i>x</i> &amp;") << Press::mouseOnOk;
  // Unlike the line on stderr, the box must keep the trailing newline: the label is compared with
  // the whole text.
  QTest::newRow("trailing newline, keypad Enter") << QStringLiteral("Size Error: 0x2C (0x2D)\n") << Press::enterKey;
  QTest::newRow("Japanese text, clicked") << QStringLiteral("音量設定エラー") << Press::mouseOnOk;
}

void ErrAlertTest::showsTextPlainlyAndReturnsOncePressed() {
  QFETCH(QString, text);
  QFETCH(Press, how);

  Seen seen;
  // Becomes null when the box is deleted, which the later callback checks before touching it.
  QPointer<QMessageBox> box;
  // Queued before the call because alert() blocks. It fires from the event loop that runs inside
  // alert(), when the box is already up.
  QTimer::singleShot(0, [&] {
    box = visibleMessageBox();
    if (!box) return;
    look(box, seen);
    // Still up a while later: only the press may end it.
    QTimer::singleShot(100, [&] {
      if (!box) return;
      seen.openAfterWaiting = box->isVisible();
      seen.pressed = true;
      press(box, how);
    });
  });
  // A box that the press didn't close is closed here, so a fault fails the
  // test instead of hanging it.
  bool forced = false;
  QTimer failSafe;
  failSafe.setSingleShot(true);
  QObject::connect(&failSafe, &QTimer::timeout, [&] {
    if (QMessageBox* open = visibleMessageBox()) {
      // Set only if a box was still open at the timeout, which tells a forced end from one made by
      // the press.
      forced = true;
      open->done(0);
    }
  });
  // Far longer than the 100 ms wait before the press, so it doesn't cut in on a normal run.
  failSafe.start(5000);

  ErrAlert::alert(kTitle.toStdString(), text.toStdString());
  failSafe.stop();

  // The checks wait until the call is over: a failing QVERIFY only returns from the function it
  // stands in, so inside a callback it would leave the box open.
  QVERIFY2(seen.shown, "no message box was up while the call ran");
  QVERIFY(seen.modal);
  QCOMPARE(seen.windowTitle, kTitle);
  QCOMPARE(seen.heading, kTitle);
  QCOMPARE(seen.labels, QStringList({kTitle, text}));
  // Checked apart from the displayed text, since an AutoText label would also show a text without
  // markup correctly.
  QCOMPARE(seen.formats, QList<Qt::TextFormat>({Qt::PlainText, Qt::PlainText}));
  QCOMPARE(seen.buttons, QStringList({QStringLiteral("OK")}));
  QVERIFY2(seen.openAfterWaiting, "the alert closed before it was dismissed");
  QVERIFY(seen.pressed);
  QVERIFY2(!forced, "pressing OK did not end the call");
  QVERIFY(visibleMessageBox() == nullptr);
}

// The shown column is the text, a blank line, then the details. "RIFF tag Error." needs two
// newlines put between, while a text that already ends in one needs one more. Empty details add
// nothing.
void ErrAlertTest::showsDetailsPlainlyAfterABlankLine_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("details");
  QTest::addColumn<QString>("shown");
  QTest::newRow("a file's path with markup and a percent sign")
      << QStringLiteral("RIFF tag Error.") << QStringLiteral("/tmp/<b>50%</b> &amp;.wav")
      << QStringLiteral("RIFF tag Error.\n\n/tmp/<b>50%</b> &amp;.wav");
  // The text's own newline is the first of the two.
  QTest::newRow("after a text ending in a newline")
      << QStringLiteral("Size Error: 0x31 (0x30)\n") << QStringLiteral("/a.wav\nThe file is 1 byte shorter.")
      << QStringLiteral("Size Error: 0x31 (0x30)\n\n/a.wav\nThe file is 1 byte shorter.");
  QTest::newRow("no details: the text alone") << QStringLiteral("File Read Error.") << QString()
                                              << QStringLiteral("File Read Error.");
}

void ErrAlertTest::showsDetailsPlainlyAfterABlankLine() {
  QFETCH(QString, text);
  QFETCH(QString, details);
  QFETCH(QString, shown);
  Seen seen;
  // Looks and presses in one go; that the box stays up until pressed is for the other test to
  // check.
  QTimer::singleShot(0, [&] {
    QMessageBox* box = visibleMessageBox();
    if (!box) return;
    look(box, seen);
    press(box, Press::mouseOnOk);
  });
  QTimer failSafe;
  failSafe.setSingleShot(true);
  QObject::connect(&failSafe, &QTimer::timeout, [] {
    if (QMessageBox* open = visibleMessageBox()) open->done(0);
  });
  failSafe.start(5000);

  ErrAlert::alert(kTitle.toStdString(), text.toStdString(), details.toStdString());
  failSafe.stop();

  QVERIFY2(seen.shown, "no message box was up while the call ran");
  // The heading is a label of its own, so text and details must share the second one: a separate
  // label for the details would make three.
  QCOMPARE(seen.labels, QStringList({kTitle, shown}));
  QCOMPARE(seen.formats, QList<Qt::TextFormat>({Qt::PlainText, Qt::PlainText}));
  QCOMPARE(seen.buttons, QStringList({QStringLiteral("OK")}));
}

// With Qt Widgets in use this main creates a QApplication, so the alert takes its window path
// here.
QTEST_MAIN(ErrAlertTest)
#include "erralert_test.moc"
