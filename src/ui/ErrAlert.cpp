// SPDX-License-Identifier: MIT
#include "ErrAlert.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace {
std::string withoutTrailingNewlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A warning box with `title` as its heading and window title, `informative`
// below it exactly as given, and no buttons yet.
void prepare(QMessageBox& box, const std::string& title, const QString& informative) {
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(QString::fromStdString(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(title));
  box.setInformativeText(informative);
  // The box guesses rich text for its informative label, and its own
  // setTextFormat() reaches only the heading; the texts we show (file names,
  // tags, % signs) must appear exactly as they are. Escaping them would leave
  // the label a rich one, so the label is the one showing this very text.
  for (QLabel* label : box.findChildren<QLabel*>()) {
    if (label->text() == informative) label->setTextFormat(Qt::PlainText);
  }
  box.setStandardButtons(QMessageBox::NoButton);
}
}  // namespace

void ErrAlert::alert(const std::string& title, const std::string& text) { alert(title, text, {}); }

bool ErrAlert::ask(const std::string& title, const std::string& text, const std::string& go, const std::string& stop) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), withoutTrailingNewlines(text).c_str());
    std::fflush(stderr);
    return true;
  }
  QMessageBox box;
  prepare(box, title, QString::fromStdString(text));
  QPushButton* yes = box.addButton(QString::fromStdString(go), QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(QString::fromStdString(stop), QMessageBox::RejectRole);
  // Nothing damaged plays by a stray Enter.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void ErrAlert::alert(const std::string& title, const std::string& text, const std::string& details) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    const std::string line = withoutTrailingNewlines(text);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), line.c_str());
    std::fflush(stderr);
    return;
  }
  // The text stays exactly as given (a trailing newline too); the details
  // come after a blank line.
  QString informative = QString::fromStdString(text);
  if (!details.empty()) {
    if (!informative.endsWith(QLatin1Char('\n'))) informative += QLatin1Char('\n');
    informative += QLatin1Char('\n') + QString::fromStdString(details);
  }
  QMessageBox box;
  prepare(box, title, informative);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}
