// What the VST 3 suite shares: the VST 3 module under test and the VST 2
// plug-in of the same build (the plug-in suite's fixture loads that one),
// both loaded through the test host as hosts load them, and the drivers that
// run the same session through both.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../plugin/format_streams.h"
#include "../plugin/plugin_fixture.h"
#include "skarnel/parameters.h"
#include "skarnel/vst3_host.h"

namespace skarnel::vst3test {

using namespace ::vst3;
using plugintest::StereoBlock;
namespace v3 = host::vst3;

// The bundle (or binary) under test: --vst3=PATH, else $SKARNEL_VST3, else
// the bundle this build made.
const std::string& vst3Path();
void setVst3Path(std::string path);

// One parameter change, at an absolute frame of a stream.
struct Change {
  int32 frame;
  ParamID id;
  ParamValue value;
};

// Every announced parameter at frame 0, parameter n at first + step * n.
std::vector<Change> spreadSettings(double first, double step);

// The signal the suite streams (format_streams.h).
using plugintest::formatSignal;

// Streams `frames` of the signal through the VST 3 instance in blocks of
// the given lengths (cycled), each block's changes sent as queue points at
// their offsets; answers the whole output.
StereoBlock streamVst3(v3::Instance& instance, int32 frames, const std::vector<int32>& blocks,
                       const std::vector<Change>& changes);
// The same through the VST 2 instance, from the VST 3 plug-in's defaults:
// the stream cut at every change, the changes sent with setParameter (as
// the float nearest each value) between the pieces.
StereoBlock streamVst2(const host::Instance& instance, int32 frames,
                       const std::vector<Change>& changes);

// The ID of the first listed parameter whose flags include `flag`
// (ParameterInfo::kIsBypass, kIsReadOnly), as a host finds it; kNoParamId if
// there is none.
ParamID parameterWithFlag(IEditController* controller, int32 flag);

class Vst3Test : public plugintest::PluginTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // A new instance set up for processing; fails the test if none is made.
  std::unique_ptr<v3::Instance> openVst3(double sampleRate = 44100.0) const;
  // A bare object from the factory, queried for Interface, before any
  // initialize; null (and a failure) if none is made.
  template <typename Interface>
  Interface* createRaw() const {
    PClassInfo info{};
    void* object = nullptr;
    EXPECT_TRUE(vst3Module().effectClass(&info));
    EXPECT_EQ(vst3Module().factory()->createInstance(info.cid, Interface::kIid.data(), &object),
              kResultOk);
    return static_cast<Interface*>(object);
  }
  static const v3::Module& vst3Module() { return *vst3Module_; }

 private:
  static std::unique_ptr<v3::Module> vst3Module_;
  static std::string vst3Error_;
};

}  // namespace skarnel::vst3test
