// The parse-time reduction of Arena's composition against a whole parse: shapes, duplicate keys,
// the depth and token bounds, and random cuts and mutations of real-looking answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/arena/composition_oracle.h"

namespace ostinel {
namespace {

using nlohmann::json;

const std::vector<std::string> seeds = {
    R"({"name":{"value":"x"},"layers":[{"id":1,"clips":[]}],"tempocontroller":{"tempo":{"id":1824357891293,"valuetype":"ParamRange","min":20,"max":500,"value":128.0,"view":{"step":0.01}},"resync":{"id":1824357891304,"valuetype":"ParamEvent"}}})",
    R"({"tempocontroller":{"tempo":{"value":120},"tempo":{"value":"x"}}})",
    R"({"tempocontroller":{"tempo":{"value":120}},"tempocontroller":7})",
    R"({"tempocontroller":{"tempo":{"value":1,"value":2,"id":-7,"id":1e20}}})",
    R"({"a":[{"tempocontroller":{"tempo":{"value":9}}}],"tempocontroller":{"resync":{"id":18446744073709551615}}})",
    R"({"tempocontroller":{"tempo":{"value":{"value":3}},"x":{"tempo":{"value":4}}}})",
    R"([{"tempocontroller":{"tempo":{"value":120}}}])",
};

TEST(CompositionReader, KeepsWhatAWholeParseWouldGiveForEveryMember) {
  for (const std::string& text : seeds)
    for (const char* member : {"tempo", "resync", "x"})
      EXPECT_EQ(readComposition(text, member), test::reducedByWholeParse(text, member)) << text << " " << member;
}

TEST(CompositionReader, RefusesNestingAndTokensBeyondItsBounds) {
  const auto nested = [](std::size_t levels) { return std::string(levels - 1, '[') + std::string(levels - 1, ']'); };
  const std::string tail = R"("tempocontroller":{"tempo":{"value":124.5}}})";
  EXPECT_TRUE(readComposition(R"({"a":)" + nested(maxAnswerDepthLevels) + "," + tail, "tempo"));
  EXPECT_FALSE(readComposition(R"({"a":)" + nested(maxAnswerDepthLevels + 1) + "," + tail, "tempo"));
  // A string's inside and a number, up to the bound and one byte over it.
  for (const std::size_t bytes : {maxAnswerTokenBytes, maxAnswerTokenBytes + 1}) {
    const bool within = bytes == maxAnswerTokenBytes;
    EXPECT_EQ(readComposition(R"({"a":")" + std::string(bytes, 'x') + R"(",)" + tail, "tempo").has_value(), within);
    EXPECT_EQ(readComposition(R"({"a":0.)" + std::string(bytes - 2, '1') + "," + tail, "tempo").has_value(), within);
  }
}

// Cut short, bytes changed, bytes dropped or repeated: never a crash, always the whole parse's answer.
TEST(CompositionReader, RandomlyDamagedAnswersGiveWhatAWholeParseGives) {
  std::mt19937 gen(23);
  const std::string alphabet = "{}[],:\" \\0123456789.eE+-tfnulrasx";
  for (int i = 0; i < 20000; ++i) {
    std::string text = seeds[gen() % seeds.size()];
    const int edits = 1 + static_cast<int>(gen() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = gen() % text.size();
      switch (gen() % 4) {
        case 0: text.resize(at); break;
        case 1: text[at] = alphabet[gen() % alphabet.size()]; break;
        case 2: text.erase(at, 1 + gen() % 8); break;
        default: text.insert(at, text.substr(at, 1 + gen() % 16)); break;
      }
    }
    for (const char* member : {"tempo", "resync"})
      ASSERT_EQ(readComposition(text, member), test::reducedByWholeParse(text, member)) << text;
  }
}

}  // namespace
}  // namespace ostinel
