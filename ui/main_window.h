#pragma once
// The top-level window around the content view.

#include <QPoint>
#include <QWidget>

#include <optional>

#include "engine/engine_control.h"
#include "ui/content_view.h"

namespace ostinel {

/// The reverse-DNS id of the application (desktop file, metainfo, icon).
inline constexpr const char* appId = "app.ostinel.Ostinel";

/// The top-level window: ContentView::widthPx wide, as tall as its content, no title bar; dragging the
/// background moves it, Ctrl+Q quits and Ctrl+W closes it.
class MainWindow : public QWidget {
 public:
  /// Shows `engine` (owned elsewhere); `autostart` starts listening when first shown.
  MainWindow(EngineControl& engine, DeviceLister lister, bool autostart);
  ContentView* content() const { return content_; }
  /// Sets the window to the content's fitting size (ContentView::widthPx wide).
  void fitContent();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ContentView* content_;
  // Where a press on the background began (global position) and the window's position then;
  // none when no press is held.
  std::optional<QPoint> pressAt_;
  QPoint pressWindowPos_;
  bool dragging_ = false;  // moving by hand, the platform having no move of its own
};

}  // namespace ostinel
