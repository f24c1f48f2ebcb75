// SPDX-License-Identifier: MIT
#pragma once

// A drag as the platform delivers it: enter, move and drop, sent to the
// window at one point, and whether each was accepted.

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPoint>
#include <QWidget>
#include <QWindow>

#include <functional>

struct Dragged {
  bool entered = false;
  bool moved = false;
  bool dropped = false;
};

// `beforeDrop` runs between the move and the drop. The whole drag is
// delivered whatever happens: Qt keeps the drag's target until the drop, and
// one stopped halfway would leave it pointing into a destroyed window.
inline Dragged dragAndDrop(QWidget& window, const QMimeData& mime, QPoint at,
                           const std::function<void()>& beforeDrop = {}) {
  QWindow* target = window.windowHandle();
  const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
  Dragged d;
  QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  d.entered = enter.isAccepted();
  QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &move);
  d.moved = move.isAccepted();
  if (beforeDrop) beforeDrop();
  QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  d.dropped = drop.isAccepted();
  return d;
}
