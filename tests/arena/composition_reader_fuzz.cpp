// libFuzzer target (clang only): the parse-time reduction of Arena's composition never crashes and
// always agrees with a whole parse. Run: composition_reader_fuzz -max_len=4096 -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tests/arena/composition_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* member : {"tempo", "resync"})
    if (ostinel::readComposition(text, member) != ostinel::test::reducedByWholeParse(text, member)) std::abort();
  return 0;
}
