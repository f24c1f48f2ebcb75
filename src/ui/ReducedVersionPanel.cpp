// SPDX-License-Identifier: MIT
#include "ReducedVersionPanel.h"

#include "SwitchModel.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>

namespace {

QSettings settings() { return QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")); }

constexpr ReducedVersion kTruncated16{16, ReducedVersion::Method::truncate};
constexpr ReducedVersion kDithered16{16, ReducedVersion::Method::tpdf};
}  // namespace

ReducedVersionPanel::ReducedVersionPanel(const Ui::MainWindow& ui, SwitchModel& model, QWidget* content,
                                         const QRect& noteFrame, QObject* parent)
    : QObject(parent), model_(model) {
  // The underlined letters are the menu's, not the versions' names.
  menu_ = new QMenu(QStringLiteral("Red&uced version"), ui.menuPlayback);
  menu_->setObjectName(QStringLiteral("menuReducedVersion"));
  truncated16_ = menu_->addAction(kTruncated16.text().replace(QStringLiteral("truncated"), QStringLiteral("&truncated")));
  dithered16_ = menu_->addAction(kDithered16.text().replace(QStringLiteral("dither"), QStringLiteral("&dither")));
  other_ = menu_->addAction(QStringLiteral("&Other depth…"));
  auto* group = new QActionGroup(this);
  for (QAction* a : {truncated16_, dithered16_, other_}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  connect(truncated16_, &QAction::triggered, this, [this] { choose(kTruncated16); });
  connect(dithered16_, &QAction::triggered, this, [this] { choose(kDithered16); });
  connect(other_, &QAction::triggered, this, &ReducedVersionPanel::showDepthDialog);

  // Right after the switch's own item, which it qualifies.
  const QList<QAction*> items = ui.menuPlayback->actions();
  const qsizetype at = items.indexOf(ui.actionSixteenBit);
  QAction* before = at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
  ui.menuPlayback->insertMenu(before, menu_);

  note_ = new QLabel(content);
  note_->setObjectName(QStringLiteral("reducedVersionNote"));
  note_->setTextFormat(Qt::PlainText);
  note_->setGeometry(noteFrame);

  connect(&model_, &SwitchModel::versionChanged, this, &ReducedVersionPanel::show);
  connect(&model_, &SwitchModel::heldChanged, this, &ReducedVersionPanel::show);
  // A stored key that isn't a version (edited by hand, say) leaves the default.
  if (const auto stored = ReducedVersion::fromKey(settings().value(ReducedVersion::settingsKey()).toString())) {
    model_.setVersion(*stored);
  }
  show();
}

void ReducedVersionPanel::choose(const ReducedVersion& version) {
  if (model_.setVersion(version)) settings().setValue(ReducedVersion::settingsKey(), version.key());
  // A refused choice (while held) must not stay checked in the menu.
  show();
}

void ReducedVersionPanel::showDepthDialog() {
  // The menu's check stays on what plays until a choice is made.
  show();
  if (model_.held()) return;
  if (!dialog_) {
    dialog_ = new QDialog(note_->window());
    dialog_->setWindowTitle(QStringLiteral("Reduced version"));
    auto* form = new QFormLayout(dialog_);
    depth_ = new QSpinBox(dialog_);
    depth_->setRange(ReducedVersion::kMinBits, ReducedVersion::kMaxBits);
    depth_->setSuffix(QStringLiteral(" bits"));
    form->addRow(QStringLiteral("Depth:"), depth_);
    method_ = new QComboBox(dialog_);
    method_->addItem(QStringLiteral("truncated"));
    method_->addItem(QStringLiteral("TPDF dither"));
    form->addRow(QStringLiteral("Method:"), method_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog_);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog_.data(), &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog_.data(), &QDialog::reject);
    connect(dialog_.data(), &QDialog::accepted, this, [this] {
      choose({depth_->value(), method_->currentIndex() == 1 ? ReducedVersion::Method::tpdf
                                                              : ReducedVersion::Method::truncate});
    });
  }
  const ReducedVersion v = model_.version();
  depth_->setValue(v.bits);
  method_->setCurrentIndex(v.method == ReducedVersion::Method::tpdf ? 1 : 0);
  dialog_->open();
}

void ReducedVersionPanel::show() {
  const ReducedVersion v = model_.version();
  truncated16_->setChecked(v == kTruncated16);
  dithered16_->setChecked(v == kDithered16);
  const bool other = v != kTruncated16 && v != kDithered16;
  other_->setChecked(other);
  // The item shows the depth it holds, so the menu says what plays.
  other_->setText(other ? QStringLiteral("&Other depth… (%1)").arg(v.text()) : QStringLiteral("&Other depth…"));
  menu_->setEnabled(!model_.held());
  note_->setText(QStringLiteral("→ ") + v.text());
}
