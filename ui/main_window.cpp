#include "ui/main_window.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/brand.h"

namespace ostinel {

MainWindow::MainWindow(EngineControl& engine, DeviceLister lister, bool autostart) {
  setWindowTitle(QStringLiteral("Ostinel"));
  setWindowFlag(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  content_ = new ContentView(engine, std::move(lister), autostart);
  layout->addWidget(content_);
  setPalette(darkPalette());
  setAutoFillBackground(true);

  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  connect(quit, &QShortcut::activated, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);
  fitContent();
}

void MainWindow::fitContent() {
  const int height = layout()->totalHeightForWidth(ContentView::kWidth);
  if (size() != QSize(ContentView::kWidth, height)) setFixedSize(ContentView::kWidth, height);
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A child changed its size (the note wrapped, a button's label changed): follow the content.
  if (event->type() == QEvent::LayoutRequest) fitContent();
  return handled;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  // Without a title bar the window moves by its background.
  if (event->button() == Qt::LeftButton && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace ostinel
