// ThreadSanitizer suppressions built into the window's test programs; the same as qt-tsan.supp,
// which the programs they start read through TSAN_OPTIONS.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Gui.so.6\n"
         "race:libQt6Core.so.6\n";
}
