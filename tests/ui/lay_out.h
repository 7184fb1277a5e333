#pragma once
// Lays out a window that is never shown.

#include <QLayout>
#include <QWidget>

namespace ostinel::test {

/// Lays out `w`, then every widget inside it top down, as showing it would. A hidden widget's
/// own layout waits for the show otherwise, so a section inside the view keeps its first size.
inline void layOutHidden(QWidget& w) {
  if (w.layout()) w.layout()->activate();
  for (QWidget* child : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) layOutHidden(*child);
}

}  // namespace ostinel::test
