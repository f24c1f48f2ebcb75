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
}  // namespace

void ErrAlert::alert(const std::string& title, const std::string& text) { alert(title, text, {}); }

void ErrAlert::alert(const std::string& title, const std::string& text, const std::string& details) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    const std::string line = withoutTrailingNewlines(text);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), line.c_str());
    std::fflush(stderr);
    return;
  }
  QMessageBox box;
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(QString::fromStdString(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(title));
  // The text stays exactly as given (a trailing newline too); the details
  // come after a blank line.
  QString informative = QString::fromStdString(text);
  if (!details.empty()) {
    if (!informative.endsWith(QLatin1Char('\n'))) informative += QLatin1Char('\n');
    informative += QLatin1Char('\n') + QString::fromStdString(details);
  }
  box.setInformativeText(informative);
  // The box guesses rich text for its informative label, and its own
  // setTextFormat() reaches only the heading; the texts we show (file names,
  // tags, % signs) must appear exactly as they are. Escaping them would leave
  // the label a rich one, so the label is the one showing this very text.
  for (QLabel* label : box.findChildren<QLabel*>()) {
    if (label->text() == informative) label->setTextFormat(Qt::PlainText);
  }
  box.setStandardButtons(QMessageBox::NoButton);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}
