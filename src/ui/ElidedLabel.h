// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QString>

// A one-line label that draws as much of its text as it can show, with an
// ellipsis where it cuts; text() stays whole. The part it can show ends at its
// parent's right margin, so a wide frame in a narrow window elides too.
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  static constexpr int kRightMargin = 10;

  explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

  // The text as drawn now.
  QString shownText() const;
  bool elided() const { return shownText() != text(); }
  // Wide enough for the ellipsis alone, so that a layout can shrink it.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(class QPaintEvent* event) override;

 private:
  int shownWidth() const;

  Qt::TextElideMode mode_;
};
