// ThreadSanitizer suppressions for these test programs (used only in thread-sanitizer builds).
//
// libpulse hands packet, tagstruct and shared-ring buffers, and the memory of its own mutexes,
// between its threads through lock-free free lists and queues in libpulsecommon. Their atomics
// run in the uninstrumented library, out of ThreadSanitizer's sight. The reported accesses are
// made by these libpulsecommon functions on memory that libpulse allocated; none of them calls
// back into our code, so a race of ours cannot hide behind them.
//
// JACK hands a port's MIDI buffer from the client that writes it to the one that reads it through the
// server's graph, whose semaphores live in shared memory out of ThreadSanitizer's sight: the writer's
// jack_midi_clear_buffer and jack_midi_event_write are reported against the test receiver's reads.
// Only JACK's own functions write that buffer.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return "race:pa_packet_new_data\n"
         "race:pa_srbchannel_read\n"
         "race:pa_iochannel_read_with_ancil_data\n"
         "race:pa_tagstruct_puts\n"
         "race:pa_mutex_lock\n"
         "race:jack_midi_event_write\n"
         "race:jack_midi_clear_buffer\n";
}
