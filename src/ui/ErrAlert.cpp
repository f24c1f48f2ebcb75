// SPDX-License-Identifier: MIT
#include "ErrAlert.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

void ErrAlert::alert(const std::string& title, const std::string& text) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::fprintf(stderr, "%s: %s\n", title.c_str(), line.c_str());
    std::fflush(stderr);
    return;
  }
  QMessageBox box;
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(QString::fromStdString(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(title));
  box.setInformativeText(QString::fromStdString(text));
  // QMessageBox guesses rich text for the informative label; the texts we show
  // (file names, % signs) must appear exactly as they are.
  if (auto* info = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    info->setTextFormat(Qt::PlainText);
  }
  box.setStandardButtons(QMessageBox::NoButton);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}
