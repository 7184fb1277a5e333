// ThreadSanitizer suppressions for these test programs (used only in thread-sanitizer builds).
//
// libpulse hands packet, tagstruct and shared-ring buffers, and the memory of its own mutexes,
// between its threads through lock-free free lists and queues in libpulsecommon. Their atomics
// run in the uninstrumented library, out of ThreadSanitizer's sight. The reported accesses are
// made by these libpulsecommon functions on memory that libpulse allocated; none of them calls
// back into our code, so a race of ours cannot hide behind them.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "race:pa_packet_new_data\n"
         "race:pa_srbchannel_read\n"
         "race:pa_iochannel_read_with_ancil_data\n"
         "race:pa_tagstruct_puts\n"
         "race:pa_mutex_lock\n";
}
