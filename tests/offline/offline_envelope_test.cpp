#include "offline/offline_envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "analysis/onsets.h"
#include "tests/support/signals.h"

namespace ostinel {
namespace {

// Hands the stream out in uneven chunks, as decoders do.
OfflineEnvelope::Source chunks(const std::vector<float>& stream, std::size_t& at) {
  return [&stream, &at, piece = std::size_t{1}](std::vector<float>& out) mutable {
    out.clear();
    if (at == stream.size()) return false;
    piece = piece * 13 % 70001 + 1;
    const std::size_t n = std::min(piece, stream.size() - at);
    out.assign(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return true;
  };
}

// The values and every band and profile beside them.
TEST(OfflineEnvelope, GivesOneDetectorsValuesInOrderWhateverTheWorkersAndLength) {
  const std::vector<float> all = test::noise(1'000'000, 3);
  // Empty, shorter than a hop, shorter than a segment, segments and a part, many segments.
  for (std::size_t length :
       {std::size_t{0}, std::size_t{100}, std::size_t{20'000}, std::size_t{64 * 2048 * 2 + 777}, all.size()}) {
    for (double rate : {44100.0, 96000.0}) {
      const std::vector<float> stream(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
      auto one = Onsets::create(rate);
      const std::vector<float> want = one->push(stream);
      const std::vector<float> wantLow(one->lowValues().begin(), one->lowValues().end());
      const std::vector<float> wantBass(one->bassValues().begin(), one->bassValues().end());
      const std::vector<ChromaVector> wantChroma(one->chromaValues().begin(), one->chromaValues().end());
      for (int workers : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << length << " samples at " << rate << " Hz, " << workers << " workers");
        std::size_t at = 0;
        auto envelope = OfflineEnvelope::create(rate, workers, chunks(stream, at));
        ASSERT_TRUE(envelope);
        std::vector<float> got, gotLow, gotBass;
        std::vector<ChromaVector> gotChroma;
        std::vector<float> values, low, bass;
        std::vector<ChromaVector> chroma;
        while (envelope->next(values, low, chroma, bass)) {
          got.insert(got.end(), values.begin(), values.end());
          gotLow.insert(gotLow.end(), low.begin(), low.end());
          gotBass.insert(gotBass.end(), bass.begin(), bass.end());
          gotChroma.insert(gotChroma.end(), chroma.begin(), chroma.end());
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(gotLow, wantLow);
        EXPECT_EQ(gotBass, wantBass);
        EXPECT_TRUE(gotChroma == wantChroma);
        EXPECT_FALSE(envelope->next(values));
        EXPECT_EQ(at, stream.size());  // the source's last writes are visible after the end
      }
    }
  }
}

TEST(OfflineEnvelope, StopsCleanlyWhenLeftEarly) {
  const std::vector<float> stream = test::noise(2'000'000, 3);
  std::size_t at = 0;
  auto envelope = OfflineEnvelope::create(44100, 2, chunks(stream, at));
  std::vector<float> values;
  ASSERT_TRUE(envelope->next(values));
  envelope.reset();  // the reader is blocked on a full queue; it must still end
  EXPECT_LT(at, stream.size());
}

}  // namespace
}  // namespace ostinel
