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
  const int height = layout()->totalHeightForWidth(ContentView::widthPx);
  if (size() != QSize(ContentView::widthPx, height)) setFixedSize(ContentView::widthPx, height);
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A child changed its size (the note wrapped, a button's label changed): follow the content.
  if (event->type() == QEvent::LayoutRequest) fitContent();
  return handled;
}

// Without a title bar the window moves by its background. A move starts only on a real drag
// (press, then motion with the button held): starting the platform's move at the press lets a quick
// tap leave the window stuck to the pointer when the release reaches the window manager first.
void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressAt_ = event->globalPosition().toPoint();
  pressWindowPos_ = pos();
  dragging_ = false;
  event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  // A release that never reached us ends the drag too.
  if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) {
    pressAt_.reset();
    dragging_ = false;
    QWidget::mouseMoveEvent(event);
    return;
  }
  const QPoint delta = event->globalPosition().toPoint() - *pressAt_;
  if (!dragging_ && delta.manhattanLength() < QApplication::startDragDistance()) return;
  if (!dragging_ && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
    // The window manager has the pointer now and ends the move on its own release.
    pressAt_.reset();
  } else {
    dragging_ = true;
    move(pressWindowPos_ + delta);
  }
  event->accept();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressAt_.reset();
    dragging_ = false;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace ostinel
