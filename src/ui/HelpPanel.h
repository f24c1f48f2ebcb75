// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
namespace Ui {
class MainWindow;
}

// The Help menu: "Keys", every key of the windows in a dialog, made from the
// same table that --help prints, and "About Velmora": the version, the
// licence, and where the README and the blind tests' logs are.
class HelpPanel : public QObject {
  Q_OBJECT

 public:
  HelpPanel(QWidget* window, const Ui::MainWindow& ui, QObject* parent = nullptr);

  void showKeys();
  void showAbout();
  // The dialogs while they are open; null before and after.
  QDialog* keysDialog() const { return keys_; }
  QMessageBox* aboutBox() const { return about_; }

  // The About box's text (rich text, with links to the folders).
  static QString aboutText();
  // Where an installed Velmora keeps its README; empty when it isn't there,
  // as for a program run from its build.
  static QString installedReadme();

 private:
  QWidget* window_;
  QPointer<QDialog> keys_;
  QPointer<QMessageBox> about_;
};
