// SPDX-License-Identifier: MIT
#include "FileFactsPanel.h"

#include "AnalysisText.h"
#include "PlayRate.h"
#include "Playback.h"
#include "ReducedVersion.h"
#include "WavTypes.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QStatusBar>
#include <QRect>
#include <QWidget>

namespace {
// The notes beside the labels are smaller than the labels.
constexpr int kNotePixelSize = 14;
constexpr int kNoteX = 110;  // past "Monoral" and "32 bits" at 20 pixels
constexpr int kNoteWidth = 380;
constexpr int kRateNoteWidth = 400;
constexpr int kInUseWidth = 520;
constexpr int kNoteGap = 16;
constexpr int kFloatTag = 3;
const QColor kNoteColor(0x55, 0x55, 0x55);
// The facts line: right of Play, under the switch, four lines of small text.
constexpr int kFactsX = 230;
constexpr int kFactsY = 204;  // from the top: beside Play, under the switch
constexpr int kFactsWidth = 236;  // up to the reduced version's note
constexpr int kFactsHeight = 86;
constexpr int kFactsPixelSize = 11;
const QColor kDamagedColor(0xB0, 0x00, 0x20);

// "Title — Artist" from the file's tags, or its name without them.
QString titleOf(const wav& sound, const QString& name) {
  if (sound.tags.title.empty()) return name;
  const QString title = QString::fromStdString(sound.tags.title);
  return sound.tags.artist.empty() ? title : title + QStringLiteral(" — ") + QString::fromStdString(sound.tags.artist);
}

QFont noteFont() {
  QFont font = QApplication::font();
  font.setPixelSize(kNotePixelSize);
  return font;
}
}  // namespace

FileFactsPanel::FileFactsPanel(const Playback& playback, const Labels& labels, QWidget* content, QWidget* window,
                               QObject* parent)
    : QObject(parent), playback_(playback), labels_(labels), window_(window) {
  // Beside the bits label, whose text stays as it is.
  bitsInUse_ = new QLabel(content);
  bitsInUse_->setObjectName(QStringLiteral("bitsInUse"));
  bitsInUse_->setTextFormat(Qt::PlainText);
  bitsInUse_->setGeometry(kNoteX, labels_.bits->y(), kInUseWidth, labels_.bits->height());
  bitsInUse_->setFont(noteFont());
  // What the labels leave unsaid: float samples, and channels that don't play.
  bitsNote_ = makeNote(content, QRect(kNoteX, labels_.bits->y(), kNoteWidth, labels_.bits->height()));
  bitsNote_->setObjectName(QStringLiteral("floatNote"));
  channelNote_ = makeNote(content, QRect(kNoteX, labels_.channel->y(), kNoteWidth, labels_.channel->height()));
  channelNote_->setObjectName(QStringLiteral("channelNote"));
  analysis_ = makeNote(content, QRect(kFactsX, kFactsY, kFactsWidth, kFactsHeight));
  analysis_->setObjectName(QStringLiteral("analysisFacts"));
  analysis_->setWordWrap(true);
  analysis_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont small = noteFont();
  small.setPixelSize(kFactsPixelSize);
  analysis_->setFont(small);
  // How a hi-res file plays, after the rate it plays at.
  rateNote_ = makeNote(content, QRect(kNoteX, labels_.freq->y(), kRateNoteWidth, labels_.freq->height()));
  rateNote_->setObjectName(QStringLiteral("rateNote"));
  integrityNote_ = makeNote(content, QRect(kNoteX, labels_.freq->y(), kNoteWidth, labels_.freq->height()));
  integrityNote_->setObjectName(QStringLiteral("integrityNote"));
  // In the status bar, at its right, beside what the output panel shows there.
  damaged_ = new QLabel(content);
  damaged_->setObjectName(QStringLiteral("damaged"));
  damaged_->setTextFormat(Qt::PlainText);
  QPalette palette = damaged_->palette();
  palette.setColor(QPalette::WindowText, kDamagedColor);
  damaged_->setPalette(palette);
  damaged_->hide();
  if (auto* main = qobject_cast<QMainWindow*>(window)) main->statusBar()->addPermanentWidget(damaged_);
}

void FileFactsPanel::showAnalysis(const AnalysisFacts* facts) {
  if (!facts) {
    analysis_->setText(hasSound_ ? QStringLiteral("Finding what the file really holds…") : QString());
    analysis_->setToolTip(QString());
    return;
  }
  analysis_->setText(AnalysisText::summary(*facts) + QLatin1Char('\n') + AnalysisText::budget(*facts));
  analysis_->setToolTip(AnalysisText::logLines(*facts).join(QLatin1Char('\n')));
}

QLabel* FileFactsPanel::makeNote(QWidget* content, const QRect& frame) {
  auto* note = new QLabel(content);
  note->setGeometry(frame);
  note->setTextFormat(Qt::PlainText);
  note->setFocusPolicy(Qt::NoFocus);
  note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  note->setFont(noteFont());
  QPalette palette = note->palette();
  palette.setColor(QPalette::WindowText, kNoteColor);
  note->setPalette(palette);
  note->show();
  return note;
}

void FileFactsPanel::showFiltering(int32_t fileRate, int32_t playRate, double fraction) {
  if (fraction < 0) return;
  labels_.freq->setText(QStringLiteral("SamplingFreq: filtering the %1 Hz file for %2 Hz: %3 %")
                            .arg(fileRate)
                            .arg(playRate)
                            .arg(qRound(fraction * 100)));
}

void FileFactsPanel::showSound(const wav* sound) {
  hasSound_ = sound != nullptr;
  if (!sound) {
    if (window_) window_->setWindowTitle(QStringLiteral("Velmora"));
    rateNote_->clear();
    damaged_->hide();
    return;
  }
  const QByteArray& path = playback_.path();
  // Shown readable, with U+FFFD for bytes that aren't UTF-8. The labels keep
  // the look the delegate gave them; only their texts change.
  const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
  labels_.file->setText(QStringLiteral("File: %1").arg(name));
  labels_.file->setToolTip(QFileInfo(QFile::decodeName(path)).absoluteFilePath());
  if (window_) window_->setWindowTitle(QStringLiteral("%1 — Velmora").arg(titleOf(*sound, name)));
  bitsNote_->setText(sound->formatTag == kFloatTag ? QStringLiteral("32-bit float") : QString());
  channelNote_->setText(sound->channels > 2 ? QStringLiteral("%1 channels: the first 2 play").arg(sound->channels)
                                            : QString());
  labels_.freq->setText(QString::asprintf("SamplingFreq: %d Hz", sound->playRate));
  rateNote_->setText(playrate::filteredText(sound->sampleRate, sound->playRate));
  rateNote_->move(labels_.freq->x() + labels_.freq->fontMetrics().horizontalAdvance(labels_.freq->text()) + kNoteGap,
                  rateNote_->y());
  labels_.bits->setText(QString::asprintf("%d bits", sound->bitsPerSample));
  bitsInUse_->setText(bitsInUseText(sound->bitsInUse(), sound->bitsPerSample));
  // The float note follows the bits in use, in the same row.
  bitsNote_->move(bitsInUse_->x() + bitsInUse_->fontMetrics().horizontalAdvance(bitsInUse_->text()) + kNoteGap,
                  bitsInUse_->y());
  labels_.channel->setText(sound->channels == 1 ? QStringLiteral("Monoral") : QStringLiteral("Stereo"));
  integrityNote_->setText(QString::fromStdString(integrityFactsLine(sound->integrity)));
  // After the rate note, when there is one, in the same row.
  const QLabel* before = rateNote_->text().isEmpty() ? labels_.freq : rateNote_;
  integrityNote_->move(before->x() + before->fontMetrics().horizontalAdvance(before->text()) + kNoteGap,
                       labels_.freq->y());
  damaged_->setText(QString::fromStdString(damageStatusText(sound->integrity)));
  damaged_->setVisible(sound->integrity.damaged());
}
