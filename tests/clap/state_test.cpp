// The saved state: every parameter's newest value whichever way it came,
// the same bytes after a load, streams that move a few bytes a call, and bad
// streams that are refused without changing anything.
#include <cmath>
#include <random>

#include "../plugin/state_bytes.h"
#include "clap_fixture.h"

namespace skarnel::claptest {
namespace {

using StateTest = ClapTest;

// Reads the eleven parameters and ID 1000 in a fixed order, so two results can be compared
// directly. A failed read is reported and leaves -1.0 in its place; the function returns a value,
// which rules out the ASSERT macros.
std::vector<double> valuesOf(const ch::Instance& instance) {
  std::vector<double> values;
  for (clap::id id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 1000u}) {
    double value = -1.0;
    EXPECT_TRUE(instance.value(id, &value));
    values.push_back(value);
  }
  return values;
}

// The bypass goes last, and a caller that wants audible processing relies on that to drop it with
// pop_back.
std::vector<ch::Event> randomSets(std::mt19937& random) {
  std::vector<ch::Event> sets;
  for (clap::id id = 0; id < kNumAnnouncedParams; ++id) {
    const double v = id == static_cast<clap::id>(kClip)
                         ? std::uniform_int_distribution<int>(0, 4)(random)
                         : plain(id, std::uniform_real_distribution<double>(0.0, 1.0)(random));
    sets.push_back({0, clap::kEventParamValue, id, v});
  }
  sets.push_back({0, clap::kEventParamValue, kBypass, 1.0});
  return sets;
}

TEST_F(StateTest, SaveLoadRoundTripsEveryValueAndByte) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The chunk sizes cut the stream in awkward places: the header takes 12 bytes, so a first piece
  // of 17 or 23 ends inside the first record's value, and 1 splits everything.
  for (const uint64_t chunk : {0u, 23u, 17u, 1u}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    std::string error;
    auto source = ch::Instance::create(clapModule(), &error);
    ASSERT_TRUE(source) << error;
    source->flush(randomSets(random));
    std::vector<uint8_t> saved;
    ASSERT_TRUE(source->save(&saved, {chunk}));
    // A 12-byte header and twelve records of 12 bytes, each a 4-byte ID and an 8-byte value: 156
    // bytes.
    EXPECT_EQ(saved.size(), 12u + 12u * 12u);
    for (const bool activeTarget : {false, true}) {
      auto target = activeTarget ? openClap() : ch::Instance::create(clapModule(), &error);
      ASSERT_TRUE(target);
      ASSERT_TRUE(target->load(saved, {chunk}));
      EXPECT_EQ(valuesOf(*target), valuesOf(*source));
      std::vector<uint8_t> again;
      ASSERT_TRUE(target->save(&again, {chunk}));
      EXPECT_EQ(again, saved);
      // A load changes values behind the host's back, so the plug-in must ask for a rescan.
      EXPECT_GE(target->rescans(), 1);
      EXPECT_TRUE(target->faults().empty());
    }
  }
}

// A state loaded while processing reaches the audio from the next block:
// the output is that of an instance that had the values all along.
TEST_F(StateTest, ALoadWhileProcessingReachesTheAudio) {
  std::mt19937 random(7);
  std::string error;
  auto source = ch::Instance::create(clapModule(), &error);
  ASSERT_TRUE(source);
  std::vector<ch::Event> sets = randomSets(random);
  sets.pop_back();  // not bypassed
  source->flush(sets);
  std::vector<uint8_t> saved;
  ASSERT_TRUE(source->save(&saved));
  auto loaded = openClap();
  auto reference = openClap();
  ASSERT_TRUE(loaded && reference);
  ASSERT_TRUE(loaded->load(saved));
  std::vector<Change> changes;
  // The reference gets the same values as events at frame 0, so the loaded ones must be in force
  // from the first frame too, without gliding there from the defaults.
  for (const ch::Event& e : sets) changes.push_back({0, e.param, e.value});
  EXPECT_TRUE(streamClap(*loaded, 2000, {512}, {}) == streamClap(*reference, 2000, {512}, changes));
}

TEST_F(StateTest, BadStreamsAreRefusedAndChangeNothing) {
  auto clap = openClap(44100.0, false);
  ASSERT_TRUE(clap);
  // A threshold away from its default lets the test notice a refused load that resets the values.
  clap->flush({{0, clap::kEventParamValue, kThreshold, -25.0}});
  std::vector<uint8_t> good;
  ASSERT_TRUE(clap->save(&good));
  const std::vector<double> before = valuesOf(*clap);
  // Both helpers patch a copy of the good stream, so a case differs from it in one field only.
  const auto withWord = [&](size_t at, uint32_t word) {
    std::vector<uint8_t> bytes = good;
    plugintest::putWord(bytes, at, word);
    return bytes;
  };
  const auto withDouble = [&](size_t at, double value) {
    std::vector<uint8_t> bytes = good;
    plugintest::putDouble(bytes, at, value);
    return bytes;
  };
  std::mt19937 random(11);
  std::vector<uint8_t> noise(3 << 20);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The header holds the tag at 0, the version at 4 and the record count at 8. Record n starts at
  // 12 + 12 * n with its ID, and its value follows 4 bytes later, so the infinite value goes to
  // byte 76, in record 5.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"the header only, half", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"ends inside a record", std::vector<uint8_t>(good.begin(), good.end() - 5)},
      {"claims more records than it has", withWord(8, 13)},
      {"claims too many records", withWord(8, 100000)},
      {"another tag", withWord(0, 0x33565354)},
      {"another version", withWord(4, 2)},
      {"a value beyond its range", withDouble(12 + 4, 1.5)},
      {"an infinite value", withDouble(12 + 12 * 5 + 4, HUGE_VAL)},
      {"a NaN value", withDouble(12 + 12 * 3 + 4, std::nan(""))},
      {"a clip mode beyond its range", withDouble(12 + 12 * 10 + 4, 5.0)},
      {"noise", noise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(clap->load(c.bytes, {17}));
    // Some bad fields sit behind good records, so values may be applied only once the whole stream
    // has been checked.
    EXPECT_EQ(valuesOf(*clap), before);
  }
  // An unknown ID is skipped, the rest taken.
  std::vector<uint8_t> unknown = withWord(12, 4242);
  // Offset 12 is the first record's ID; the other eleven records are still known.
  EXPECT_TRUE(clap->load(unknown));
}

}  // namespace
}  // namespace skarnel::claptest
