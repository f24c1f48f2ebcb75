// SPDX-License-Identifier: MIT
#pragma once

// Answers every modal alert as a user would, pressing OK (or the button
// named by `press`), and keeps what it showed. Each alert is also logged as it is answered: an unwanted one that
// ends the process (a file refused after a wrong acceptance) then says so in
// the test's output instead of leaving a timeout.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>

class AlertAnswerer : public QObject {
 public:
  AlertAnswerer() {
    connect(&timer_, &QTimer::timeout, this, &AlertAnswerer::answer);
    timer_.start(10);
  }

  int count = 0;
  QString title;
  QStringList texts;
  QStringList buttons;  // the last alert's, in the box's order
  bool pressedOk = false;
  // The button to press where there is no OK.
  QString press = QStringLiteral("OK");

 private:
  void answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    ++count;
    title = box->windowTitle();
    texts.clear();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
    }
    qWarning("answered alert %d, \"%s\": %s", count, qPrintable(title), qPrintable(texts.join(QStringLiteral(" | "))));
    buttons.clear();
    for (QAbstractButton* button : box->buttons()) buttons << button->text();
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == QLatin1String("OK") || button->text() == press) {
        pressedOk = button->text() == QLatin1String("OK");
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    box->done(0);  // no OK to press: end it anyway so the test fails instead of hanging
  }

  QTimer timer_;
};
