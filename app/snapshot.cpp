#include "app/snapshot.h"

#include "common/clock.h"
#include "common/input_channel.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTimer>

#include <memory>
#include <ostream>

#include "common/number_text.h"
#include "engine/engine_control.h"
#include "ui/brand.h"
#include "ui/content_view.h"
#include "ui/qt_main_thread.h"

namespace ostinel {

namespace {

// The window's engine while it is drawn: never started, showing fixed values.
class StillEngine final : public EngineControl {
 public:
  explicit StillEngine(PublishedState values) : values_(std::move(values)) {}
  const PublishedState& published() const override { return values_; }
  void setObserver(std::function<void()>) override {}
  void start(StartRequest) override {}
  void setStartSource(std::function<StartRequest()>) override {}
  void stop() override {}
  void resync() override {}
  void command(const Command&) override {}

 private:
  PublishedState values_;
};

PublishedState demoValues() {
  PublishedState values;
  values.running = true;
  values.bpm = 131.0;
  values.state = FollowState::locked;
  values.note = "beat 131.0";
  values.level = 0.62;
  values.levelDbfs = peakDbfs(0.62f);
  // Beat 1, kept ahead of the clock so that the marks show it lit however long drawing takes.
  const HeardSec one = heardAt(SteadyClock().nowSec() + 3600);
  values.beat = HeardGrid{.valid = true,
                          .lastBeatSec = one,
                          .nextBeatSec = one + Seconds{60 / values.bpm},
                          .periodSec = 60 / values.bpm,
                          .confidence = 0.9,
                          .placeInBar = 1,
                          .confident = true};
  return values;
}

}  // namespace

int snapshot(const std::string& path, bool demo, std::ostream& out, std::ostream& err) {
  // No display, no X server, no environment needed: this mode always draws off screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  keepQtQuiet();
  int argc = 1;
  char name[] = "ostinel";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const QtMainThreadScope handOver;  // closes before the application goes

  Brand::loadFonts();
  applyDarkLook();

  StillEngine engine(demo ? demoValues() : PublishedState{});

  auto view = std::make_unique<ContentView>(engine, inputDevices, /*autostart=*/false);
  view->setWindowFlag(Qt::FramelessWindowHint);
  view->setAttribute(Qt::WA_DontShowOnScreen);
  view->ensurePolished();
  view->resize(ContentView::widthPx, view->heightForWidth(ContentView::widthPx));
  view->show();

  // Let queued layout, publications and painting settle.
  QEventLoop wait;
  QTimer::singleShot(500, &wait, &QEventLoop::quit);
  wait.exec();
  view->resize(ContentView::widthPx, view->heightForWidth(ContentView::widthPx));

  const double width = view->width();
  const double height = view->height();
  constexpr int k = snapshotPixelsPerPoint;
  QImage image(static_cast<int>(k * width), static_cast<int>(k * height), QImage::Format_RGBA8888);
  image.setDevicePixelRatio(k);
  image.fill(Qt::transparent);
  view->render(&image);

  // Encoded in memory, then written and closed here: a file error (a full disk) is told once, by
  // this program, and counts even when the last buffered bytes are the ones lost.
  QByteArray png;
  QBuffer buffer(&png);
  QImageWriter writer(&buffer, "png");
  QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
  bool written = !image.isNull() && buffer.open(QIODevice::WriteOnly) && writer.write(image);
  QString problem = writer.errorString();
  if (written) {
    written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size() && file.flush();
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    problem = file.errorString();
  }

  view.reset();
  // Success is told only once the file is written.
  if (!written) {
    err << "snapshot: can't write " << path << ": " << problem.toStdString() << '\n';
    return 1;
  }
  out << "snapshot: " << path << " (" << shortestDecimal(width) << ", " << shortestDecimal(height) << ")\n";
  out.flush();
  return 0;
}

}  // namespace ostinel
