#pragma once
// The bottom of the window: a rule and the credit with its link.

#include <QWidget>

#include "ui/footer_link.h"

namespace ostinel {

/// A rule, then "Made for live sets · ostinel.app" with the page behind the link. Main thread only.
class FooterSection : public QWidget {
 public:
  explicit FooterSection(QWidget* parent = nullptr);
  /// The page the footer link opens.
  static const char* const siteUrl;
  /// The link, for the tests.
  FooterLink* webLink() const { return webLink_; }

 private:
  FooterLink* webLink_;
};

}  // namespace ostinel
