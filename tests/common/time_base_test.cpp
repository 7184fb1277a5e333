// The time bases stay apart: a time on one is never taken for a time on another.

#include "common/time_base.h"

#include <gtest/gtest.h>

#include <concepts>
#include <type_traits>

namespace ostinel {
namespace {

static_assert(!std::is_convertible_v<SampleSec, HeardSec>);
static_assert(!std::is_convertible_v<HeardSec, SampleSec>);
static_assert(!std::is_constructible_v<HeardSec, SampleSec>);
static_assert(!std::is_constructible_v<SampleSec, HeardSec>);
static_assert(!std::is_convertible_v<double, HeardSec>);
static_assert(!std::is_convertible_v<double, SampleSec>);
static_assert(!std::is_convertible_v<HeardSec, double>);
static_assert(!std::equality_comparable_with<HeardSec, SampleSec>);
static_assert(!std::totally_ordered_with<HeardSec, SampleSec>);
// A span between two times on one base is seconds, and moves a time along its own base.
static_assert(std::is_same_v<decltype(HeardSec{} - HeardSec{}), Seconds>);
static_assert(std::is_same_v<decltype(SampleSec{} + Seconds{}), SampleSec>);
template <class A, class B>
concept Subtractable = requires(A a, B b) {
  a - b;
};
static_assert(!Subtractable<HeardSec, SampleSec>);
static_assert(!Subtractable<SampleSec, HeardSec>);

TEST(TimeBase, SecondsRoundTripOnEachBase) {
  EXPECT_EQ(secondsOf(heardAt(12.5)), 12.5);
  EXPECT_EQ(secondsOf(sampleAt(-0.25)), -0.25);
  EXPECT_EQ(secondsOf(heardAt(10) + Seconds{0.5}), 10.5);
  EXPECT_EQ((heardAt(10.5) - heardAt(10)).count(), 0.5);
}

}  // namespace
}  // namespace ostinel
