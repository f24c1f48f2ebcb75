// SPDX-License-Identifier: MIT
// The Help menu, and the one key table that its Keys dialog and --help show:
// every shortcut the windows really have is a row of it, and every row that
// claims a shortcut has it, so the two can't drift apart.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "BlindTestPanel.h"
#include "HelpPanel.h"
#include "KeyTable.h"
#include "VelmoraAppDelegate.h"
#include "WindowFixture.h"
#include "ui_MainWindow.h"

namespace {

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// "Playback → Loop": the menus an action sits in, outermost first; empty for
// one that is in no menu (the media keys' actions).
QString menuPath(const QAction* action) {
  for (QObject* o : action->associatedObjects()) {
    auto* menu = qobject_cast<QMenu*>(o);
    // A menu without a title only borrows the item (a context menu).
    if (!menu || menu->title().isEmpty()) continue;
    const QString outer = menuPath(menu->menuAction());
    return (outer.isEmpty() ? plain(menu->title()) : outer) + QStringLiteral(" → ") + plain(action->text());
  }
  return QString();
}

QString described(const QString& menu, const QStringList& keys) {
  return (menu.isEmpty() ? QStringLiteral("(no menu)") : menu) + QStringLiteral(": ") + keys.join(QStringLiteral(", "));
}

// The table's rows of `window` whose keys are the window's own shortcuts.
QStringList tableShortcuts(KeyRow::Window window) {
  QStringList rows;
  for (const KeyRow& row : keyTable()) {
    if (row.window == window && row.shortcut) rows << described(row.menu, row.keys);
  }
  rows.sort();
  return rows;
}

// What one list has and the other lacks, for a failure's message.
QByteArray difference(const QStringList& real, const QStringList& table) {
  QStringList lines;
  for (const QString& r : real) {
    if (!table.contains(r)) lines << QStringLiteral("not in the table: ") + r;
  }
  for (const QString& t : table) {
    if (!real.contains(t)) lines << QStringLiteral("in the table only: ") + t;
  }
  return lines.join(QLatin1Char('\n')).toUtf8();
}

}  // namespace

class HelpMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void everyShortcutOfTheWindowIsARowOfTheKeyTableAndNoRowMore();
  void everyShortcutOfTheBlindTestIsARowOfTheKeyTableAndNoRowMore();
  void theHelpMenuHoldsKeysAndAbout();
  void keysShowsEveryRowOfTheTableWithEveryColumnWhole();
  void aboutNamesTheVersionTheLicenceAndWhereTheLogsAreButNoBuildFolder();

 private:
  QTemporaryDir dir_;
  std::unique_ptr<LaunchedWindow> app_;
};

void HelpMenuTest::initTestCase() {
  QVERIFY(dir_.isValid());
  // The switch's item names the depth kept in the settings: the default one here.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
  QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
}

void HelpMenuTest::init() {
  QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")).clear();
  app_ = std::make_unique<LaunchedWindow>();
}

void HelpMenuTest::cleanup() { app_.reset(); }

void HelpMenuTest::everyShortcutOfTheWindowIsARowOfTheKeyTableAndNoRowMore() {
  QStringList actions;
  for (const QAction* action : app_->window.findChildren<QAction*>()) {
    QStringList keys;
    for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::PortableText);
    if (!keys.isEmpty()) actions << described(menuPath(action), keys);
  }
  actions.sort();
  const QStringList table = tableShortcuts(KeyRow::Window::player);
  QVERIFY2(actions == table, difference(actions, table).constData());
}

void HelpMenuTest::everyShortcutOfTheBlindTestIsARowOfTheKeyTableAndNoRowMore() {
  BlindTestPanel panel(&app_->delegate.playback(), &app_->delegate.sixteenBit(), &app_->window);
  QStringList shortcuts;
  for (const QShortcut* s : panel.findChildren<QShortcut*>())
    shortcuts << s->key().toString(QKeySequence::PortableText);
  shortcuts.sort();
  QStringList table;
  for (const KeyRow& row : keyTable()) {
    if (row.window == KeyRow::Window::blindTest && row.shortcut) table << row.keys;
  }
  table.sort();
  QVERIFY2(shortcuts == table, difference(shortcuts, table).constData());
}

void HelpMenuTest::theHelpMenuHoldsKeysAndAbout() {
  QMenu* help = nullptr;
  for (QAction* top : app_->window.menuBar()->actions()) {
    if (plain(top->text()) == QLatin1String("Help")) help = top->menu();
  }
  QVERIFY2(help, "the menu bar has no Help menu");
  // Last on the bar, where desktops put it.
  QCOMPARE(app_->window.menuBar()->actions().last()->menu(), help);
  QStringList items;
  for (const QAction* a : help->actions()) items << plain(a->text());
  QCOMPARE(items, (QStringList{QStringLiteral("Keys"), QStringLiteral("About Velmora")}));
  // Neither needs a sound.
  for (const QAction* a : help->actions()) QVERIFY2(a->isEnabled(), qPrintable(a->text()));
}

void HelpMenuTest::keysShowsEveryRowOfTheTableWithEveryColumnWhole() {
  app_->ui.actionKeys->trigger();
  QDialog* dialog = app_->delegate.help()->keysDialog();
  QVERIFY(dialog);
  QVERIFY(QTest::qWaitForWindowExposed(dialog));
  auto* table = dialog->findChild<QTableWidget*>();
  QVERIFY(table);
  QStringList shown;
  for (int r = 0; r < table->rowCount(); ++r) {
    if (table->columnSpan(r, 0) > 1) continue;
    shown << table->item(r, 0)->text() + QLatin1Char('|') + table->item(r, 1)->text() + QLatin1Char('|') +
                 table->item(r, 2)->text();
  }
  QStringList rows;
  for (const KeyRow& row : keyTable()) {
    rows << row.keys.join(QStringLiteral(", ")) + QLatin1Char('|') + row.does + QLatin1Char('|') + row.menu;
  }
  QCOMPARE(shown, rows);
  // Read across without scrolling sideways; F1 again brings the same dialog.
  QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
  app_->ui.actionKeys->trigger();
  QCOMPARE(app_->delegate.help()->keysDialog(), dialog);
}

void HelpMenuTest::aboutNamesTheVersionTheLicenceAndWhereTheLogsAreButNoBuildFolder() {
  app_->ui.actionAbout->trigger();
  QMessageBox* box = app_->delegate.help()->aboutBox();
  QVERIFY(box);
  QVERIFY(QTest::qWaitForWindowExposed(box));
  const QString text = box->text();
  for (const QString& part : {QStringLiteral("Velmora 9.8.7"), QStringLiteral("Licence: MIT"), QStringLiteral("README"),
                              QStringLiteral("man velmora")}) {
    QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" is not in: ") + text));
  }
  // The logs' folder, as a link to it.
  const QString logs = BlindTestPanel::logDirectory();
  QVERIFY2(text.contains(QUrl::fromLocalFile(logs).toString(QUrl::FullyEncoded)), qPrintable(text));
  // Run from its build, it has no README installed beside it, and names no folder of the build.
  QVERIFY(HelpPanel::installedReadme().isEmpty());
  QVERIFY2(!text.contains(QDir(QCoreApplication::applicationDirPath()).absolutePath()), qPrintable(text));
}

QTEST_MAIN(HelpMenuTest)
#include "help_menu_test.moc"
