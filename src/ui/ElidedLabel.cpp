// SPDX-License-Identifier: MIT
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

// The label's own width, cut at the parent's right margin. In a parent 300 wide, a label 400 wide
// at x 100 without insets gets min(400, 300 - 10 - 100) = 190.
int ElidedLabel::shownWidth() const {
  int width = contentsRect().width();
  if (const QWidget* parent = parentWidget(); parent && !isWindow()) {
    width = std::min(width, parent->width() - kRightMargin - x() - contentsRect().left());
  }
  // A label that starts beyond the margin would give a negative width.
  return std::max(width, 0);
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text(), mode_, shownWidth()); }

QSize ElidedLabel::minimumSizeHint() const {
  const QSize hint = QLabel::minimumSizeHint();
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * margin(), hint.height()};
}

// Draws the text itself, since QLabel would paint the whole of text().
void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shownText(), foregroundRole());
}
