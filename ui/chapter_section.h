#pragma once
// The frame of a numbered section of the window. Sizes are device-independent pixels.

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace ostinel {

/// A numbered section: its chapter header, then its rows 16 px below, stacked `rowSpacingPx` apart.
class ChapterSection : public QWidget {
 protected:
  ChapterSection(const QString& number, const QString& title, int rowSpacingPx, QWidget* parent = nullptr);
  /// Appends `row` below the rows added so far.
  void addRow(QWidget* row);

 private:
  QVBoxLayout* stack_;
  int rowSpacingPx_;
  bool empty_ = true;
};

}  // namespace ostinel
