/*
 * Draws a finished run's data into an image and writes it as PNG, inside a Qt application that
 * lives only for this call.
 */
#include "app/plot.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>

#include <ostream>

#include "offline/plot_data.h"
#include "ui/brand.h"
#include "ui/qt_main_thread.h"
#include "ui/run_plot.h"

namespace ostinel {

int writeRunPlot(const std::string& pngPath, const PlotData& data, const std::string& audioPath, std::ostream& err) {
  // Drawn off screen whatever the session has: no display needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  keepQtQuiet();
  int argc = 1;
  // Qt keeps references to argc and argv, so they are declared before the application and outlive
  // it.
  char name[] = "ostinel";
  char* argv[] = {name, nullptr};
  const QGuiApplication app(argc, argv);
  Brand::loadFonts();

  const QString audio = QFile::decodeName(QByteArray::fromStdString(audioPath));
  const QImage image = drawRunPlot(data, QFileInfo(audio).fileName());
  QImageWriter writer(QFile::decodeName(QByteArray::fromStdString(pngPath)), "png");
  // A null image is never handed to the writer; both failures end in the same message.
  if (image.isNull() || !writer.write(image)) {
    err << "ostinel: can't write the plot " << pngPath << ": " << writer.errorString().toStdString() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace ostinel
