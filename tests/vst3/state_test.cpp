// State: what getState writes is what setState restores, on every
// platform the same bytes; truncated, foreign or corrupt streams are refused
// with kResultFalse and change nothing.
#include <cmath>
#include <cstring>
#include <string>

#include "../plugin/state_bytes.h"
#include "vst3_fixture.h"

namespace skarnel::vst3test {
namespace {

using StateTest = Vst3Test;

// The parameters the state keeps: the eleven and the bypass.
std::vector<ParamID> savedIds(IEditController* controller) {
  std::vector<ParamID> ids;
  for (ParamID id = 0; id < kNumAnnouncedParams; ++id) ids.push_back(id);
  ids.push_back(parameterWithFlag(controller, ParameterInfo::kIsBypass));
  return ids;
}

// A session with every parameter away from its default (the bypass off).
v3::ParameterChanges& settings() {
  static v3::ParameterChanges changes;
  if (changes.getParameterCount() == 0) {
    for (ParamID id = 0; id < kNumAnnouncedParams; ++id) changes.add(id, 0, 0.05 + 0.09 * id);
  }
  return changes;
}

std::vector<ParamValue> controllerValues(IEditController* controller) {
  std::vector<ParamValue> values;
  for (ParamID id : savedIds(controller)) values.push_back(controller->getParamNormalized(id));
  return values;
}

// The value the state's record for `id` holds; NaN if it has none.
double recordOf(const std::vector<unsigned char>& bytes, ParamID id) {
  for (size_t at = 12; at + 12 <= bytes.size(); at += 12) {
    if (plugintest::wordAt(bytes, at) == id) return plugintest::doubleAt(bytes, at + 4);
  }
  return std::nan("");
}

// A state of `count` records for `id`, each with value 0.5.
std::vector<unsigned char> stateOf(uint32_t count, uint32_t id) {
  std::vector<unsigned char> bytes = {'S', 'k', 'V', '3', 1, 0, 0, 0};
  bytes.resize(12);
  plugintest::putWord(bytes, 8, count);
  for (uint32_t n = 0; n < count; ++n) plugintest::appendRecord(bytes, id, 0.5);
  return bytes;
}

StereoBlock render(v3::Instance& instance) { return streamVst3(instance, 600, {600}, {}); }

TEST_F(StateTest, TheFormatIsVersionedLittleEndian) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  ASSERT_EQ(vst3->flush(&settings()), kResultOk);
  const std::vector<unsigned char> bytes = vst3->componentState();
  ASSERT_EQ(bytes.size(), 12u + 12u * (kNumAnnouncedParams + 1));
  EXPECT_EQ(std::memcmp(bytes.data(), "SkV3\x01\x00\x00\x00\x0c\x00\x00\x00", 12), 0);
  for (size_t i = 0; i < kNumAnnouncedParams; ++i) {
    const size_t record = 12 + 12 * i;
    EXPECT_EQ(plugintest::wordAt(bytes, record), i);
    EXPECT_EQ(plugintest::doubleAt(bytes, record + 4), 0.05 + 0.09 * static_cast<double>(i));
  }
  // The bypass last, and not the meter.
  EXPECT_EQ(recordOf(bytes, parameterWithFlag(vst3->controller(), ParameterInfo::kIsBypass)), 0.0);
  EXPECT_TRUE(std::isnan(
      recordOf(bytes, parameterWithFlag(vst3->controller(), ParameterInfo::kIsReadOnly))));
}

// The state holds the newest value of every parameter, whichever side set it
// last: a controller edit (with or without process calls after it, as a host
// that saves while stopped makes it), a process point, a state load. Loading
// sets both sides, on the same instance and on a fresh one.
TEST_F(StateTest, TheStateHoldsTheNewestValueWhoeverSetIt) {
  auto probe = openVst3();
  ASSERT_TRUE(probe);
  for (const ParamID id : savedIds(probe->controller())) {
    for (const bool processed : {false, true}) {
      SCOPED_TRACE(std::to_string(id) + (processed ? " with process calls" : " without"));
      auto vst3 = openVst3();
      ASSERT_TRUE(vst3);
      IEditController* controller = vst3->controller();
      const ParamValue edited = 1.0;  // a value every parameter takes as it stands
      ASSERT_EQ(controller->setParamNormalized(id, edited), kResultOk);
      if (processed) render(*vst3);
      const auto saved = vst3->componentState();
      EXPECT_EQ(recordOf(saved, id), edited) << "a controller edit";

      v3::ParameterChanges automation;
      automation.add(id, 0, 0.0);
      StereoBlock block = formatSignal(64, 0);
      ASSERT_EQ(vst3->process(block.channels(), block.channels(), 64, &automation), kResultOk);
      EXPECT_EQ(recordOf(vst3->componentState(), id), 0.0) << "a process point after it";
      ASSERT_EQ(controller->setParamNormalized(id, edited), kResultOk);
      EXPECT_EQ(recordOf(vst3->componentState(), id), edited) << "an edit after that";

      // Loading: both sides take the values, and the instance sounds as a
      // fresh one that loads the same state.
      ASSERT_EQ(controller->setParamNormalized(id, 0.0), kResultOk);
      ASSERT_EQ(vst3->setComponentState(saved), kResultOk);
      EXPECT_EQ(controller->getParamNormalized(id), edited);
      EXPECT_EQ(vst3->componentState(), saved);
      auto fresh = openVst3();
      ASSERT_TRUE(fresh);
      v3::MemoryStream stream(saved);
      ASSERT_EQ(fresh->component()->setState(&stream), kResultOk);
      EXPECT_EQ(fresh->controller()->getParamNormalized(id), edited);
      EXPECT_EQ(fresh->componentState(), saved);
      ASSERT_EQ(vst3->reset(), kResultOk);
      auto played = openVst3();
      ASSERT_TRUE(played);
      v3::ParameterChanges point;
      point.add(id, 0, edited);
      ASSERT_EQ(played->flush(&point), kResultOk);
      // Each activated after its settings, as hosts load a project: no
      // bypass fade in any of them.
      ASSERT_EQ(played->reset(), kResultOk);
      ASSERT_EQ(fresh->reset(), kResultOk);
      const StereoBlock expected = render(*played);
      EXPECT_TRUE(render(*fresh) == expected);
      EXPECT_TRUE(render(*vst3) == expected);
    }
  }
}

// The reader takes up to 256 records and refuses more, however valid.
TEST_F(StateTest, TheRecordLimitIsReachedAndHeld) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  EXPECT_EQ(vst3->setComponentState(stateOf(256, 99)), kResultOk);
  EXPECT_EQ(vst3->setComponentState(stateOf(256, kGain)), kResultOk);
  EXPECT_EQ(vst3->controller()->getParamNormalized(kGain), 0.5);
  EXPECT_EQ(vst3->setComponentState(stateOf(257, 99)), kResultFalse);
  EXPECT_EQ(vst3->setComponentState(stateOf(257, kRatio)), kResultFalse);
  EXPECT_EQ(vst3->controller()->getParamNormalized(kRatio), kDefaultValues[kRatio]);
}

TEST_F(StateTest, ARestoredStateSoundsTheSame) {
  auto original = openVst3();
  auto restored = openVst3();
  ASSERT_TRUE(original && restored);
  ASSERT_EQ(original->flush(&settings()), kResultOk);
  const auto bytes = original->componentState();
  ASSERT_EQ(restored->setComponentState(bytes), kResultOk);
  EXPECT_EQ(controllerValues(restored->controller()), controllerValues([&] {
              auto reference = openVst3();
              reference->setComponentState(bytes);
              return reference;
            }()
                                                                           ->controller()));
  EXPECT_EQ(restored->controller()->getParamNormalized(kGain),
            0.05 + 0.09 * static_cast<int>(kGain));
  EXPECT_EQ(restored->componentState(), bytes);
  const StereoBlock sound = render(*restored);
  EXPECT_TRUE(sound == render(*original));

  // The component alone (a host that never calls setComponentState) moves
  // the controller's copy too.
  auto componentOnly = openVst3();
  ASSERT_TRUE(componentOnly);
  v3::MemoryStream stream(bytes);
  stream.setReadLimit(5);  // and the stream hands out a few bytes a call
  ASSERT_EQ(componentOnly->component()->setState(&stream), kResultOk);
  EXPECT_EQ(controllerValues(componentOnly->controller()),
            controllerValues(restored->controller()));
  EXPECT_TRUE(render(*componentOnly) == sound);
}

TEST_F(StateTest, BadStreamsAreRefusedAndChangeNothing) {
  auto source = openVst3();
  ASSERT_TRUE(source);
  ASSERT_EQ(source->flush(&settings()), kResultOk);
  const auto good = source->componentState();

  std::vector<std::pair<std::string, std::vector<unsigned char>>> bad;
  for (size_t length = 0; length < good.size(); ++length) {
    bad.emplace_back("cut to " + std::to_string(length),
                     std::vector<unsigned char>(good.begin(), good.begin() + length));
  }
  auto spoilt = [&](const char* name, size_t at, unsigned char byte) {
    auto bytes = good;
    bytes[at] = byte;
    bad.emplace_back(name, bytes);
  };
  spoilt("foreign tag", 0, 'X');
  spoilt("version 2", 4, 2);
  spoilt("too many records", 11, 0x10);
  spoilt("a value above 1", 12 + 4 + 7, 0x40);   // 2.x
  spoilt("a NaN value", 12 + 4 + 7, 0x7F);       // exponent all ones
  spoilt("a negative value", 12 + 4 + 7, 0xBF);  // sign set
  bad.emplace_back("another plug-in's chunk", std::vector<unsigned char>(200, 0x5A));

  auto target = openVst3();
  auto reference = openVst3();
  ASSERT_TRUE(target && reference);
  const auto before = controllerValues(target->controller());
  for (const auto& [name, bytes] : bad) {
    SCOPED_TRACE(name);
    v3::MemoryStream stream(bytes);
    EXPECT_EQ(target->component()->setState(&stream), kResultFalse);
    v3::MemoryStream again(bytes);
    EXPECT_EQ(target->controller()->setComponentState(&again), kResultFalse);
  }
  EXPECT_EQ(target->component()->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(target->component()->getState(nullptr), kInvalidArgument);
  EXPECT_EQ(target->controller()->setComponentState(nullptr), kInvalidArgument);
  EXPECT_EQ(controllerValues(target->controller()), before);
  EXPECT_TRUE(render(*target) == render(*reference));
}

// Unknown IDs are skipped and missing ones keep their values, so that a
// later version's state with more parameters still loads.
TEST_F(StateTest, RecordsAreKeyedByParameterId) {
  std::vector<unsigned char> bytes = {'S', 'k', 'V', '3', 1, 0, 0, 0, 2, 0, 0, 0};
  plugintest::appendRecord(bytes, 99, 0.5);
  plugintest::appendRecord(bytes, kGain, 0.125);
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  ASSERT_EQ(vst3->setComponentState(bytes), kResultOk);
  EXPECT_EQ(vst3->controller()->getParamNormalized(kGain), 0.125);
  EXPECT_EQ(vst3->controller()->getParamNormalized(kRatio), kDefaultValues[kRatio]);
}

// The controller has no state of its own: it writes nothing, and takes any
// stream (the host's empty or foreign chunk) without changing a value.
TEST_F(StateTest, TheControllerChunkIsEmptyAndHarmless) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  ASSERT_EQ(vst3->flush(&settings()), kResultOk);
  const auto component = vst3->componentState();
  v3::MemoryStream out;
  ASSERT_EQ(vst3->controller()->getState(&out), kResultOk);
  EXPECT_TRUE(out.bytes().empty());
  const auto before = controllerValues(vst3->controller());
  v3::MemoryStream empty;
  v3::MemoryStream foreign(component);
  EXPECT_EQ(vst3->controller()->setState(&empty), kResultOk);
  EXPECT_EQ(vst3->controller()->setState(&foreign), kResultOk);
  EXPECT_EQ(controllerValues(vst3->controller()), before);
  EXPECT_EQ(vst3->componentState(), component);
}

}  // namespace
}  // namespace skarnel::vst3test
