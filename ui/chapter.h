#pragma once
// The numbered header above a section of the window.

#include <QString>
#include <QWidget>

namespace ostinel {

/// Numbered section header: "01 /" at 60 % ash, then the title, 6 px apart.
class Chapter : public QWidget {
 public:
  Chapter(const QString& number, const QString& title, QWidget* parent = nullptr);
};

}  // namespace ostinel
