#pragma once
// A text that opens a web page.

#include <QUrl>

#include <functional>

#include "ui/text_item.h"

class QVariantAnimation;

namespace ostinel {

/// The footer link: bone at 80 %, full bone under the pointer (ease-out, 0.15 s); a click opens a page.
class FooterLink : public TextItem {
 public:
  FooterLink(const QString& text, const QUrl& url, QWidget* parent = nullptr);
  bool hovered() const { return hovered_; }
  /// Opens the page (what a click does); replaceable for tests.
  std::function<void(const QUrl&)> open;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void fadeTo(double opacity);
  QUrl url_;
  QVariantAnimation* anim_;
  double opacity_ = 0.8;
  bool hovered_ = false;
};

}  // namespace ostinel
