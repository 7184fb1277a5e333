// Entry points of the window module (see window_module.h).

#include "app/window_module.h"

#include <iostream>

#include "app/module_exit.h"
#include "app/plot.h"
#include "app/snapshot.h"
#include "ui/ostinel_app.h"
#include "ui/run_plot.h"

// The program sizes its PlotData from plotBuckets without seeing the drawing code, so a differing
// plot width must stop the build.
static_assert(ostinel::plotBuckets == ostinel::runplot::plotPixels);

extern "C" __attribute__((visibility("default"))) int ostinel_window_main(int argc, char** argv) {
  return ostinel::moduleExit(ostinel::runWindowApp(argc, argv));
}

// Returns directly, as the drawn window's engine is never started.
extern "C" __attribute__((visibility("default"))) int ostinel_snapshot_main(const char* path, int demo) {
  return ostinel::snapshot(path, demo != 0, std::cout, std::cerr);
}

// The data crosses by reference, so program and module must be built with the same PlotData
// layout.
extern "C" __attribute__((visibility("default"))) int ostinel_plot_main(const char* pngPath,
                                                                        const ostinel::PlotData& data,
                                                                        const char* audioPath) {
  return ostinel::writeRunPlot(pngPath, data, audioPath, std::cerr);
}
