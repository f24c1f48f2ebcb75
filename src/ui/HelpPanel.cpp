// SPDX-License-Identifier: MIT
#include "HelpPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "BlindTestController.h"
#include "KeyTable.h"
#include "ui_MainWindow.h"

namespace {
// Builds two dialogs on demand: a table of keys, and an About box with links to local files. The
// constructor ties the two menu actions to the show methods. Each show method builds its dialog
// only while its QPointer is null; closing deletes the dialog, which nulls the pointer, so the
// next call builds it afresh. The table's rows come from keyTable(), sorted by window, and the
// box's text from aboutText(), which looks for the README at that moment.
const QString kWindowHeading = QStringLiteral("In the window");
const QString kBlindHeading = QStringLiteral("In the blind test's window");

// A folder's name as its owner knows it: the home folder as ~.
QString shownPath(const QString& path) {
  const QString home = QDir::homePath();
  // The slash keeps a sibling folder from matching: with /home/me as home, /home/me/logs becomes
  // ~/logs, while /home/me2 stays whole.
  if (path == home || path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
  return path;
}

// The address is percent-encoded and the shown text HTML-escaped, each for its own place in the
// tag. Both go in through one arg() call: with chained calls, a %20 in the address would be taken
// for a place marker.
QString link(const QString& path) {
  return QStringLiteral("<a href=\"%1\">%2</a>")
      .arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), shownPath(path).toHtmlEscaped());
}

// One window's rows under a heading that spans the table.
void addRows(QTableWidget* table, const QString& heading, KeyRow::Window window) {
  // The row count is the index of the next free row, so the heading lands below whatever an
  // earlier call added.
  int row = table->rowCount();
  table->insertRow(row);
  auto* title = new QTableWidgetItem(heading);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  table->setItem(row, 0, title);
  table->setSpan(row, 0, 1, table->columnCount());
  for (const KeyRow& key : keyTable()) {
    if (key.window != window) continue;
    // Incremented first, so each key goes directly under the row before it and the table's order
    // is kept.
    table->insertRow(++row);
    table->setItem(row, 0, new QTableWidgetItem(key.keys.join(QStringLiteral(", "))));
    table->setItem(row, 1, new QTableWidgetItem(key.does));
    table->setItem(row, 2, new QTableWidgetItem(key.menu));
  }
}
}  // namespace

HelpPanel::HelpPanel(QWidget* window, const Ui::MainWindow& ui, QObject* parent) : QObject(parent), window_(window) {
  connect(ui.actionKeys, &QAction::triggered, this, &HelpPanel::showKeys);
  connect(ui.actionAbout, &QAction::triggered, this, &HelpPanel::showAbout);
}

void HelpPanel::showKeys() {
  // An open dialog is kept and only brought to the front below.
  if (!keys_) {
    keys_ = new QDialog(window_);
    keys_->setObjectName(QStringLiteral("keysDialog"));
    keys_->setWindowTitle(QStringLiteral("Keys"));
    keys_->setAttribute(Qt::WA_DeleteOnClose);
    auto* table = new QTableWidget(0, 3, keys_);
    table->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("Does"), QStringLiteral("Menu")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // Nothing to pick in it: no cell looks chosen.
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    addRows(table, kWindowHeading, KeyRow::Window::player);
    addRows(table, kBlindHeading, KeyRow::Window::blindTest);
    // Measures the cells, so it has to follow both addRows() calls.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, keys_);
    // Close has the reject role, so the button arrives here as rejected; close() then sets off the
    // deletion asked for above.
    connect(buttons, &QDialogButtonBox::rejected, keys_.data(), &QDialog::close);
    auto* layout = new QVBoxLayout(keys_);
    layout->addWidget(table);
    layout->addWidget(buttons);
    // Every column whole, and every row where the screen is tall enough; they scroll otherwise.
    table->resizeRowsToContents();
    // Room for the vertical scroll bar is counted even if it stays hidden, so that its appearing
    // doesn't cover part of the last column.
    int width = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < table->columnCount(); ++c) width += table->columnWidth(c);
    int height = 2 * table->frameWidth() + table->horizontalHeader()->sizeHint().height();
    for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
    const QMargins margins = layout->contentsMargins();
    // One spacing is enough: the layout holds two widgets, the table and the buttons.
    height += margins.top() + margins.bottom() + layout->spacing() + buttons->sizeHint().height();
    const QScreen* screen = window_->screen();
    // At most nine tenths of the usable screen height, 972 of 1080 pixels for instance; without a
    // screen there is no limit.
    const int tallest = screen ? screen->availableGeometry().height() * 9 / 10 : height;
    keys_->resize(width + margins.left() + margins.right(), std::min(height, tallest));
  }
  keys_->show();
  keys_->raise();
  keys_->activateWindow();
}

QString HelpPanel::installedReadme() {
  // Relative to the program's folder, so any install prefix works: /usr/bin leads to
  // /usr/share/doc/velmora/README.md. The canonical path returned has the ".." resolved.
  const QString readme = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/velmora/README.md");
  return QFileInfo::exists(readme) ? QFileInfo(readme).canonicalFilePath() : QString();
}

// The version is escaped because the text is rich text; the results of link() are HTML already and
// go in as they are.
QString HelpPanel::aboutText() {
  const QString readme = installedReadme();
  const QString readmeLine =
      readme.isEmpty() ? QStringLiteral("README.md, beside the sources (this copy of Velmora is not installed)")
                       : link(readme);
  return QStringLiteral(
             "<p><b>Velmora %1</b></p>"
             "<p>Compares a lossless PCM file at full resolution with a reduced version by ear, with blind "
             "tests and a verdict on the output path.</p>"
             "<p>Licence: MIT. Copyright © 2026 The Velmora developers.</p>"
             "<p>README: %2<br>Manual: <tt>man velmora</tt>, and Help → Keys (F1)</p>"
             "<p>The blind tests' and threshold tests' logs: %3</p>")
      .arg(QCoreApplication::applicationVersion().toHtmlEscaped(), readmeLine,
           link(BlindTestController::logDirectory()));
}

void HelpPanel::showAbout() {
  if (!about_) {
    about_ =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Velmora"), aboutText(), QMessageBox::Ok, window_);
    about_->setObjectName(QStringLiteral("aboutBox"));
    about_->setTextFormat(Qt::RichText);
    about_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    about_->setAttribute(Qt::WA_DeleteOnClose);
    about_->setIconPixmap(window_->windowIcon().pixmap(64, 64));
  }
  // Modal to the window, yet it returns at once, without waiting for an answer.
  about_->open();
}
