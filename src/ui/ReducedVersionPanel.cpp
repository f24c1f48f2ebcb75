// SPDX-License-Identifier: MIT
#include "ReducedVersionPanel.h"

#include "SwitchModel.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

namespace {

QSettings settings() { return QSettings(QStringLiteral("velmora"), QStringLiteral("velmora")); }

constexpr ReducedVersion kTruncated16{16, ReducedVersion::Method::truncate};
constexpr ReducedVersion kDithered16{16, ReducedVersion::Method::tpdf};
constexpr ReducedVersion kAsCd{16, ReducedVersion::Method::tpdf, ReducedVersion::kCdRate};
constexpr ReducedVersion kAsDat{16, ReducedVersion::Method::tpdf, ReducedVersion::kDatRate};
const QString kAsCdText = QStringLiteral("As a &CD: 16 bits, 44.1 kHz");
const QString kAsDatText = QStringLiteral("As a D&AT: 16 bits, 48 kHz");
// The rates "Other depth…" offers, in its list's order.
constexpr int32_t kRates[] = {ReducedVersion::kFileRate, ReducedVersion::kCdRate, ReducedVersion::kDatRate};

QString khz(int32_t rate) { return QString::number(rate / 1000.0, 'g', 4) + QStringLiteral(" kHz"); }
}  // namespace

ReducedVersionPanel::ReducedVersionPanel(const Ui::MainWindow& ui, SwitchModel& model, QWidget* content,
                                         const QRect& noteFrame, QObject* parent)
    : QObject(parent), model_(model) {
  // The underlined letters are the menu's, not the versions' names.
  menu_ = new QMenu(QStringLiteral("Red&uced version"), ui.menuPlayback);
  menu_->setObjectName(QStringLiteral("menuReducedVersion"));
  truncated16_ = menu_->addAction(kTruncated16.text().replace(QStringLiteral("truncated"), QStringLiteral("&truncated")));
  dithered16_ = menu_->addAction(kDithered16.text().replace(QStringLiteral("dither"), QStringLiteral("&dither")));
  asCd_ = menu_->addAction(kAsCdText);
  asDat_ = menu_->addAction(kAsDatText);
  other_ = menu_->addAction(QStringLiteral("&Other depth…"));
  auto* group = new QActionGroup(this);
  for (QAction* a : {truncated16_, dithered16_, asCd_, asDat_, other_}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  connect(truncated16_, &QAction::triggered, this, [this] { choose(kTruncated16); });
  connect(dithered16_, &QAction::triggered, this, [this] { choose(kDithered16); });
  connect(asCd_, &QAction::triggered, this, [this] { choose(kAsCd); });
  connect(asDat_, &QAction::triggered, this, [this] { choose(kAsDat); });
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
  // A long version wraps downwards, its first line beside the switch's text.
  note_->setWordWrap(true);
  note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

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

void ReducedVersionPanel::setSound(int32_t playRate, int fileBits) {
  playRate_ = playRate;
  fileBits_ = fileBits;
  show();
}

void ReducedVersionPanel::showMaking(double fraction) {
  making_ = fraction;
  show();
}

void ReducedVersionPanel::buildDepthDialog() {
  dialog_ = new QDialog(note_->window());
  dialog_->setWindowTitle(QStringLiteral("Reduced version"));
  auto* form = new QFormLayout(dialog_);
  depth_ = new QSpinBox(dialog_);
  depth_->setRange(ReducedVersion::kMinBits, ReducedVersion::kMaxBits);
  depth_->setSuffix(QStringLiteral(" bits"));
  form->addRow(QStringLiteral("Depth:"), depth_);
  fullDepth_ = new QCheckBox(QStringLiteral("Every bit of the file: the rate alone"), dialog_);
  form->addRow(QString(), fullDepth_);
  // Made before the rate's list, so that it is the dialog's first.
  method_ = new QComboBox(dialog_);
  method_->addItem(QStringLiteral("truncated"));
  method_->addItem(QStringLiteral("TPDF dither"));
  rate_ = new QComboBox(dialog_);
  rate_->addItem(QStringLiteral("the file's own"));
  rate_->addItem(khz(ReducedVersion::kCdRate));
  rate_->addItem(khz(ReducedVersion::kDatRate));
  form->addRow(QStringLiteral("Rate:"), rate_);
  form->addRow(QStringLiteral("Method:"), method_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog_);
  form->addRow(buttons);
  // Every bit kept changes nothing at the file's own rate.
  const auto fit = [this, buttons] {
    const bool full = fullDepth_->isChecked();
    depth_->setEnabled(!full);
    method_->setEnabled(!full);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!full || rate_->currentIndex() != 0);
  };
  connect(fullDepth_, &QCheckBox::toggled, dialog_.data(), fit);
  connect(rate_, &QComboBox::currentIndexChanged, dialog_.data(), fit);
  connect(buttons, &QDialogButtonBox::accepted, dialog_.data(), &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog_.data(), &QDialog::reject);
  connect(dialog_.data(), &QDialog::accepted, this, [this] {
    const int bits = fullDepth_->isChecked() ? ReducedVersion::kFullDepth : depth_->value();
    const auto method = method_->currentIndex() == 1 ? ReducedVersion::Method::tpdf : ReducedVersion::Method::truncate;
    choose({bits, method, kRates[rate_->currentIndex()]});
  });
}

void ReducedVersionPanel::showDepthDialog() {
  // The menu's check stays on what plays until a choice is made.
  show();
  if (model_.held()) return;
  if (!dialog_) buildDepthDialog();
  const ReducedVersion v = model_.version();
  depth_->setValue(v.changesDepth() ? v.bits : ReducedVersion::kDefaultBits);
  fullDepth_->setChecked(!v.changesDepth());
  rate_->setCurrentIndex(v.rate == ReducedVersion::kCdRate ? 1 : v.rate == ReducedVersion::kDatRate ? 2 : 0);
  method_->setCurrentIndex(v.method == ReducedVersion::Method::tpdf ? 1 : 0);
  dialog_->open();
}

void ReducedVersionPanel::show() {
  const ReducedVersion v = model_.version();
  const bool other = v != kTruncated16 && v != kDithered16 && v != kAsCd && v != kAsDat;
  truncated16_->setChecked(v == kTruncated16);
  dithered16_->setChecked(v == kDithered16);
  asCd_->setChecked(v == kAsCd);
  asDat_->setChecked(v == kAsDat);
  other_->setChecked(other);
  // A file at or below a version's rate loses nothing to it: the menu says so.
  const auto atFileRate = [this](const QString& text, const ReducedVersion& version) {
    if (playRate_ <= 0 || version.changesRate(playRate_)) return text;
    return text + QStringLiteral(" — the file is at %1: the depth alone").arg(khz(playRate_));
  };
  asCd_->setText(atFileRate(kAsCdText, kAsCd));
  asDat_->setText(atFileRate(kAsDatText, kAsDat));
  // The item shows the depth it holds, so the menu says what plays.
  other_->setText(other ? QStringLiteral("&Other depth… (%1)").arg(v.text()) : QStringLiteral("&Other depth…"));
  menu_->setEnabled(!model_.held());
  QString text = QStringLiteral("→ ") + v.text(fileBits_);
  const ReducedVersion plays = v.atRate(playRate_);
  // The switch plays the file unchanged when it has nothing below B's depth
  // and B keeps its rate.
  if (bitsInUse_ >= 0 && plays.changesDepth() && !plays.reduces(bitsInUse_) && !plays.changesRate(playRate_)) {
    text = QStringLiteral("→ no change: this file has no bits below %1").arg(plays.bits);
  } else if (playRate_ > 0 && v.rate != ReducedVersion::kFileRate && !plays.changesRate(playRate_)) {
    text += plays.changesDepth() ? QStringLiteral(" (the file is at %1: the depth alone)").arg(khz(playRate_))
                                 : QStringLiteral(" (the file is at %1: nothing to change)").arg(khz(playRate_));
  } else if (making_ >= 0) {
    text += QStringLiteral(" (making B: %1 %; the switch waits for it)").arg(qRound(making_ * 100));
  }
  // A wrapped line never parts a rate from its unit.
  note_->setText(text.replace(QStringLiteral(" kHz"), QStringLiteral("\u00A0kHz")));
}

void ReducedVersionPanel::setBitsInUse(int bits) {
  bitsInUse_ = bits;
  show();
}
