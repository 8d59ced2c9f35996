// The audio thread allocates nothing: process, with parameter points that
// split the block and with flushes, counted by the validator's heap counter
// (operator new and the C allocator, which the module reaches through the
// dynamic linker).
#include <gtest/gtest.h>

#include "../plugin/plugin_fixture.h"
#include "skarnel/alloc_count.h"
#include "skarnel/vst3_host.h"

namespace skarnel::vst3test {
namespace {

namespace alloc = validate::alloc;
using namespace ::vst3;

TEST(Vst3AllocationTest, ProcessAllocatesNothing) {
  ASSERT_TRUE(alloc::selfTest()) << alloc::coverage();
  std::string error;
  auto module = host::vst3::Module::load(SKARNEL_VST3_PATH, &error);
  ASSERT_TRUE(module) << error;
  auto instance = host::vst3::Instance::create(*module, &error);
  ASSERT_TRUE(instance) << error;
  host::vst3::ParameterChanges changes;
  for (ParamID id = 0; id < 11; ++id) changes.add(id, 0, 0.1 * id);
  for (int32 f = 1; f < 512; f += 37) changes.add(0, f, f / 512.0);  // Big freq.: redesigns
  plugintest::StereoBlock block = plugintest::testSignal(512);
  const uint64_t before = alloc::counts().total();
  {
    alloc::Gate gate;
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(instance->process(block.channels(), block.channels(), 512, &changes), kResultOk);
      EXPECT_EQ(instance->flush(&changes), kResultOk);
    }
  }
  EXPECT_EQ(alloc::counts().total() - before, 0u) << alloc::coverage();
}

}  // namespace
}  // namespace skarnel::vst3test
