// The entry, the record it answers, and the life of instances: what a host
// sees before it sends its first request and after its last.
#include <cstring>

#include "plugin_fixture.h"

namespace skarnel::plugintest {
namespace {

// A host callback that records its calls and answers audioMasterVersion with
// a chosen version.
struct CallbackLog {
  // The number fields start at -1, which differs from what the test expects in them, so a field
  // the callback never filled would show.
  int calls = 0;
  vst2::AEffect* effect = nullptr;
  int32_t opcode = -1;
  int32_t index = -1;
  intptr_t value = -1;
  void* ptr = nullptr;
  float opt = -1.0f;
  intptr_t versionAnswer = host::kHostVstVersion;
};
// The log is global because the callback is a plain function with no argument for a test's own
// data. It keeps the arguments of the last call only, and each test that reads it resets it first.
CallbackLog callbackLog;

intptr_t VST2_CALL loggingHost(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                               void* ptr, float opt) {
  callbackLog.calls++;
  callbackLog.effect = effect;
  callbackLog.opcode = opcode;
  callbackLog.index = index;
  callbackLog.value = value;
  callbackLog.ptr = ptr;
  callbackLog.opt = opt;
  // Requests other than the version get 0.
  return opcode == vst2::audioMasterVersion ? callbackLog.versionAnswer : 0;
}

using EntryTest = PluginTest;

TEST_F(EntryTest, AsksTheHostsVersionOnceAndNothingElse) {
  // The reset must come before create, because the plug-in calls the host while the instance is
  // being made.
  callbackLog = CallbackLog{};
  std::string error;
  auto instance = host::Instance::create(module(), &error, loggingHost);
  ASSERT_NE(instance, nullptr) << error;
  EXPECT_EQ(callbackLog.calls, 1);
  // The version is asked with a null effect, so a host callback must not dereference that argument
  // during the entry call.
  EXPECT_EQ(callbackLog.effect, nullptr);
  EXPECT_EQ(callbackLog.opcode, vst2::audioMasterVersion);
  EXPECT_EQ(callbackLog.index, 0);
  EXPECT_EQ(callbackLog.value, 0);
  EXPECT_EQ(callbackLog.ptr, nullptr);
  EXPECT_EQ(callbackLog.opt, 0.0f);

  // Later requests make no call to the host.
  StereoBlock input = testSignal(64);
  StereoBlock output(64);
  // A whole life follows, from resume through a parameter change and a block to suspend and close.
  // The count is read after close, so a call made at any of these steps would raise it above 1.
  instance->resume();
  instance->setParameter(0, 0.2f);
  instance->processReplacing(input.channels(), output.channels(), 64);
  instance->suspend();
  EXPECT_EQ(instance->close(), 1);
  EXPECT_EQ(callbackLog.calls, 1);
}

TEST_F(EntryTest, HostAnsweringZeroToVersionGetsNoInstance) {
  callbackLog = CallbackLog{};
  callbackLog.versionAnswer = 0;
  // The entry is called directly, to see the raw pointer it returns. One logged call shows that
  // the version was asked and that the plug-in gave up on the answer.
  EXPECT_EQ(module().entry()(loggingHost), nullptr);
  EXPECT_EQ(callbackLog.calls, 1);
}

TEST_F(EntryTest, NullCallbackGetsNoInstance) { EXPECT_EQ(module().entry()(nullptr), nullptr); }

TEST_F(EntryTest, MainIsTheSameFunctionAsVSTPluginMain) {
  const vst2::EntryProc entry = module().findEntry("VSTPluginMain");
  // Without this check, two missing names would compare equal as null pointers and the test would
  // pass.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(module().findEntry("main"), entry);
}

TEST(HostLibrary, ReportsAMissingBinary) {
  std::string error;
  EXPECT_EQ(host::Module::load("no-such-plugin-binary", &error), nullptr);
  // The message must name the file that was asked for.
  EXPECT_NE(error.find("no-such-plugin-binary"), std::string::npos) << error;
}

using RecordTest = PluginTest;

TEST_F(RecordTest, FieldsAreTheIdentity) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  // The reference points into the living instance, so it must not be used after the instance is
  // closed.
  const vst2::AEffect& e = *instance->effect();
  EXPECT_EQ(e.magic, vst2::fourCharCode('V', 's', 't', 'P'));
  EXPECT_EQ(e.numPrograms, 1);
  EXPECT_EQ(e.numParams, 11);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.flags, 0x10);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_NE(e.object, nullptr);
  EXPECT_EQ(e.uniqueID, 0x536B726C);
  EXPECT_EQ(e.version, 1);
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.process, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_NE(e.processDoubleReplacing, nullptr);
  // Every other field is zero.
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.user, nullptr);
  // The array takes its size from the field itself, so the comparison covers all of it.
  const char zeros[sizeof e.future] = {};
  EXPECT_EQ(std::memcmp(e.future, zeros, sizeof zeros), 0);
}

TEST_F(RecordTest, EntriesIgnoreANullRecord) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  const vst2::AEffect& e = *instance->effect();
  // The entry points are taken from a real record, but each gets null in place of it. The calls
  // that return something answer 0.
  EXPECT_EQ(e.dispatcher(nullptr, vst2::effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(e.getParameter(nullptr, 0), 0.0f);
  e.setParameter(nullptr, 0, 0.1f);
  StereoBlock block = testSignal(8);
  // The block is both input and output, so any sample written would change it. The comparison
  // relies on testSignal giving the same samples for the same length.
  e.processReplacing(nullptr, block.channels(), block.channels(), 8);
  EXPECT_EQ(block, testSignal(8));
}

using LifecycleTest = PluginTest;

TEST_F(LifecycleTest, CloseAnswersOne) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->close(), 1);
}

// Under the address sanitizer a leaked or doubly released instance fails
// this test.
TEST_F(LifecycleTest, ThousandOpenCloseCycles) {
  for (int cycle = 0; cycle < 1000; ++cycle) {
    // The raw entry is used without the host's wrapper, so effClose alone has to release the
    // instance. The effect pointer is dead after that call.
    vst2::AEffect* effect = module().entry()(host::defaultHostCallback);
    ASSERT_NE(effect, nullptr) << "cycle " << cycle;
    ASSERT_EQ(effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f), 1);
  }
}

TEST_F(LifecycleTest, TwoInstancesHaveSeparateState) {
  auto first = open();
  auto second = open();
  // A third, untouched instance supplies the expected values, so the test needs no figures of its
  // own.
  auto reference = open();
  ASSERT_TRUE(first && second && reference);
  EXPECT_NE(first->effect(), second->effect());

  // The first instance is changed in every way at hand: parameters, program name, sample rate and
  // the state that a processed block leaves behind.
  setWorkingSettings(*first);
  // The dispatcher's pointer argument is not const, hence the cast.
  first->dispatch(vst2::effSetProgramName, 0, 0, const_cast<char*>("First"));
  first->setSampleRate(96000.0f);
  StereoBlock input = testSignal(512);
  StereoBlock output(512);
  first->processReplacing(input.channels(), output.channels(), 512);

  // The second instance saw none of it.
  const Observation expected = observe(*reference);
  EXPECT_EQ(observe(*second), expected);

  // Closing one leaves the other working.
  EXPECT_EQ(first->close(), 1);
  // Both have now been observed equally often, so whatever observing does to an instance has
  // happened to both alike.
  EXPECT_EQ(observe(*second), observe(*reference));
}

}  // namespace
}  // namespace skarnel::plugintest
