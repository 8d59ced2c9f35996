// What the CLAP suite shares: the CLAP file under test and the VST 2 plug-in
// of the same build (the plug-in suite's fixture loads that one), both
// loaded through the test host as hosts load them, and the drivers that run
// the same session through both.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../plugin/format_streams.h"
#include "../plugin/plugin_fixture.h"
#include "skarnel/clap_host.h"
#include "skarnel/parameters.h"

namespace skarnel::claptest {

using plugintest::StereoBlock;
namespace ch = host::clap_host;

// The file under test: --clap=PATH, else $SKARNEL_CLAP, else this build's.
const std::string& clapPath();
void setClapPath(std::string path);

constexpr clap::id kBypass = 1000;

// One parameter event at an absolute frame of a stream, in CLAP values.
struct Change {
  uint32_t frame;
  clap::id id;
  double value;
  uint16_t type = clap::kEventParamValue;
};

// The normalised float the VST 2 plug-in is given for a CLAP value (in
// display units), and the CLAP value that reads as normalised value x.
float vst2Value(clap::id id, double value);
double plain(clap::id id, double normalised);
// Gives the VST 2 instance the defaults the CLAP plug-in announces.
void setAnnouncedDefaults(const host::Instance& vst2);

// The signal the suite streams (format_streams.h).
using plugintest::formatSignal;

// Streams `frames` of the signal through the CLAP instance in blocks of the
// given lengths (cycled), each block's changes sent as events at their
// frames; answers the whole output. The instance must be processing.
StereoBlock streamClap(ch::Instance& instance, int32_t frames, const std::vector<int32_t>& blocks,
                       const std::vector<Change>& changes);
// The same through the VST 2 instance: the stream cut at every change, each
// change sent with setParameter between the pieces. Only value changes.
StereoBlock streamVst2(const host::Instance& instance, int32_t frames,
                       const std::vector<Change>& changes);

class ClapTest : public plugintest::PluginTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // A new instance, activated at the rate and processing when `processing`;
  // fails the test if none is made.
  std::unique_ptr<ch::Instance> openClap(double sampleRate = 44100.0, bool processing = true) const;
  static const ch::Module& clapModule() { return *clapModule_; }

 private:
  static std::unique_ptr<ch::Module> clapModule_;
  static std::string clapError_;
};

}  // namespace skarnel::claptest
