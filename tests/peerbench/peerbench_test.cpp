// The peer benchmark: the PATH@SETTINGS syntax and how keys find parameters,
// the table's ratios and goal verdicts, and the command end to end on the
// plug-in built in this tree.
#include "skarnel/peerbench.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "measure.h"
#include "settings.h"
#include "table.h"

namespace skarnel::peerbench {
namespace {

// The expected settings keep their written order, and the values are compared exactly: each text
// must parse to the very float of the literal beside it.
TEST(PeerbenchSpec, ParsesPathsAndSettings) {
  struct Case {
    const char* text;
    const char* path;
    std::vector<std::pair<std::string, float>> settings;
  };
  // Spaces around a key and a value are dropped, but the one inside "Stereo Detectio" stays, and a
  // trailing comma adds no setting. In "/x/me@home/a.so@al=0.6" the split falls at the second '@',
  // so a directory name may hold one too. A negative value such as -0.5 parses like the others.
  const Case cases[] = {
      {"/usr/lib/vst/a.so", "/usr/lib/vst/a.so", {}},
      {"/x/comp@2.so", "/x/comp@2.so", {}},  // an '@' with no '=' after it is the path's
      {"/x/a.so@Threshold=0.7", "/x/a.so", {{"Threshold", 0.7f}}},
      {"/x/a.so@ 4 = 0.25 ,Stereo Detectio=1,",
       "/x/a.so",
       {{"4", 0.25f}, {"Stereo Detectio", 1.0f}}},
      {"/x/me@home/a.so@al=0.6", "/x/me@home/a.so", {{"al", 0.6f}}},
      {"/x/a.so@k=-0.5", "/x/a.so", {{"k", -0.5f}}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto choice = parseChoice(c.text, &error);
    // A fatal check, because the choice is dereferenced right below.
    ASSERT_TRUE(choice) << c.text << ": " << error;
    EXPECT_EQ(choice->path, c.path) << c.text;
    // The sizes must agree before the loop indexes both lists by the same i.
    ASSERT_EQ(choice->settings.size(), c.settings.size()) << c.text;
    for (size_t i = 0; i < c.settings.size(); ++i) {
      EXPECT_EQ(choice->settings[i].key, c.settings[i].first) << c.text;
      EXPECT_EQ(choice->settings[i].value, c.settings[i].second) << c.text;
    }
  }
}

TEST(PeerbenchSpec, RejectsMalformedSettings) {
  // In turn: a second item without '=', an empty key, a value that is no number, an empty value,
  // settings without a path, and an empty text. One bad item refuses the whole text, even when the
  // item before it is good.
  for (const char* text : {"/x/a.so@Threshold=0.7,Ratio", "/x/a.so@=0.5", "/x/a.so@k=high",
                           "/x/a.so@k=", "@k=0.5", ""}) {
    std::string error;
    EXPECT_FALSE(parseChoice(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

#ifdef SKARNEL_TEST_PLUGIN
class PeerbenchOnPlugin : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may dereference both
  // pointers unchecked.
  void SetUp() override {
    std::string error;
    module_ = loadModule(SKARNEL_TEST_PLUGIN, &error);
    ASSERT_TRUE(module_) << error;
    instance_ = createInstance(*module_, 44100.0f, 512, &error);
    ASSERT_TRUE(instance_) << error;
  }
  // Members are destroyed in reverse order of declaration, so the instance goes before the module
  // whose code it runs. Swapping these two lines would unload the module first.
  std::unique_ptr<host::Module> module_;
  std::unique_ptr<host::Instance> instance_;
};

TEST_F(PeerbenchOnPlugin, KeysAreIndicesOrNamesIgnoringCase) {
  std::string error;
  // "4" and "threshold" name the same parameter. Both entries stay, in the order given, so the
  // result holds index 4 twice, with 0.6 and then 0.5.
  const auto resolved = resolveSettings(
      *instance_, {{"4", 0.6f}, {"threshold", 0.5f}, {"0 DB CLIP", 1.0f}, {"Ratio", 0.9f}}, &error);
  ASSERT_TRUE(resolved) << error;
  const std::vector<std::pair<int32_t, float>> expected = {
      {4, 0.6f}, {4, 0.5f}, {10, 1.0f}, {5, 0.9f}};
  EXPECT_EQ(*resolved, expected);
}

TEST_F(PeerbenchOnPlugin, UnknownKeysAreErrors) {
  // 11 parameters are announced: index 11 is out of range for a host.
  for (const char* key : {"11", "Treshold", "-1"}) {
    std::string error;
    EXPECT_FALSE(resolveSettings(*instance_, {{key, 0.5f}}, &error)) << key;
    EXPECT_FALSE(error.empty()) << key;
  }
}

TEST_F(PeerbenchOnPlugin, MeasuresEveryCellAndReadsTheLevel) {
  instance_.reset();  // before its module goes to the subject
  std::vector<Subject> subjects(1);
  subjects[0].label = "Skarnel";
  subjects[0].path = SKARNEL_TEST_PLUGIN;
  // The subject takes over the module, which leaves module_ null, so the fixture has nothing left
  // to unload at its end.
  subjects[0].module = std::move(module_);
  // Gain at +15 dB, nothing else: the noise comes out 15 dB louder.
  subjects[0].settings = {{8, 1.0f}};
  const std::vector<Cell> cells = {{32, Signal::kNoise}, {100, Signal::kSilenceAfterBurst}};
  RunConfig config;
  // Rounds this short keep the test quick. The times are therefore checked only for being positive
  // and in order, not against any figure.
  config.secondsPerRound = 0.01;
  config.rounds = 3;
  std::string error;
  const auto results = measure(subjects, cells, config, &error);
  // The results hold one entry per cell, in the order of cells, and in each of these one entry per
  // subject. The size check is fatal because results[0][0] is read at the end.
  ASSERT_EQ(results.size(), 2u) << error;
  for (const auto& cell : results) {
    ASSERT_EQ(cell.size(), 1u);
    EXPECT_GT(cell[0].nsPerFrame, 0.0);
    EXPECT_LE(cell[0].minNsPerFrame, cell[0].nsPerFrame);
  }
  // The noise cell is the first of the two; the level is not checked for the silence cell.
  EXPECT_NEAR(results[0][0].levelChangeDb, 15.0, 0.01);
}
#endif

// Made-up figures in round numbers, so that the ratios and verdicts expected below can be worked
// out by hand.
Table sampleTable() {
  Table table;
  table.blocks = {32, 512, 4096};
  table.labels = {"Skarnel", "Peer A", "Peer B"};
  const auto row = [](std::vector<double> figures) {
    std::vector<Result> results;
    for (double f : figures) results.push_back({f, f, -6.0});
    return results;
  };
  // The order is label, then signal (noise before silence), then block size. Peer B's noise at
  // block 512 is thus figures[2][0][1], which is 40.0.
  table.figures = {
      {row({12.0, 10.0, 10.0}), row({10.5, 10.2, 10.9})},
      {row({70.0, 50.0, 50.0}), row({66.0, 48.0, 49.0})},
      {row({60.0, 40.0, 40.0}), row({20.0, 18.0, 18.0})},
  };
  return table;
}

TEST(PeerbenchTable, RatiosToSkarnel) {
  std::ostringstream out;
  printTable(sampleTable(), false, out);
  const std::string text = out.str();
  // Each ratio divides a peer's figure by Skarnel's for the same signal and block: 70.0 / 12.0 is
  // 5.83 and 50.0 / 10.0 is 5.00.
  EXPECT_NE(text.find("Peer A   noise    70.0 (5.83x)  50.0 (5.00x)"), std::string::npos) << text;
  // Peer B on silence at block 4096: 18.0 / 10.9 is 1.65.
  EXPECT_NE(text.find("18.0 (1.65x)"), std::string::npos) << text;
  std::ostringstream markdown;
  printTable(sampleTable(), true, markdown);
  EXPECT_NE(markdown.str().find("| Peer B | silence | 20.0 (1.90x) |"), std::string::npos)
      << markdown.str();
}

TEST(PeerbenchTable, GoalVerdicts) {
  const std::vector<std::string> lines = goalLines(sampleTable());
  // Worked from the sample table: 10.0 / 40.0 gives 0.25 at block 512. Silence over noise at block
  // 32 is 10.5 / 12.0 = 0.875, which misses the 10 % by being too low, so the limit holds in both
  // directions. Across blocks, noise gives 12.0 / 10.0 = 1.2 and silence 10.5 / 10.9 = 0.963.
  const std::vector<std::string> expected = {
      "below every peer on noise: held; in every cell: held",
      "at block 512 on noise Skarnel costs 0.25 of the fastest peer (Peer B, 40.0 ns); aim 0.33: "
      "held",
      "block 32: silence / noise 0.875 (within 10 %: MISSED)",
      "block 512: silence / noise 1.020 (within 10 %: held)",
      "block 4096: silence / noise 1.090 (within 10 %: held)",
      "noise: block 32 / block 4096 1.200 (within 30 %: held)",
      "silence: block 32 / block 4096 0.963 (within 30 %: held)"};
  EXPECT_EQ(lines, expected);
}

TEST(PeerbenchCommand, Arguments) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // The exit code is 0 for help, 2 for a command line that is refused and 1 for a plug-in that
  // cannot be loaded. A single bad entry spoils a list, as the 0 in "32,0" does, and an option
  // without its value is refused as well.
  const Case cases[] = {
      {{"--help"}, 0},
      {{"--blocks", "32,0"}, 2},
      {{"--blocks", "x"}, 2},
      {{"--rate", "12"}, 2},
      {{"--rounds", "0"}, 2},
      {{"--seconds", "-1"}, 2},
      {{"--plugin"}, 2},
      {{"--plugin", "/x/a.so@k=1,j"}, 2},
      {{"--frobnicate", "1"}, 2},
      {{"--skarnel", "/nonexistent/plugin.so"}, 1},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(main(c.args, out, err), c.code) << c.args[0];
    // Every failing run must say why on the error stream.
    if (c.code != 0) {
      EXPECT_FALSE(err.str().empty()) << c.args[0];
    }
  }
}

#ifdef SKARNEL_TEST_PLUGIN
TEST(PeerbenchCommand, ShortRunPrintsTheTable) {
  std::ostringstream out;
  std::ostringstream err;
  // The test plug-in serves as both subject and peer, so no other plug-in needs to be installed.
  const int code = main({"--skarnel", SKARNEL_TEST_PLUGIN, "--plugin",
                         std::string(SKARNEL_TEST_PLUGIN) + "@Threshold=0.5", "--blocks", "32,64",
                         "--seconds", "0.01", "--rounds", "2"},
                        out, err);
  ASSERT_EQ(code, 0) << err.str();
  const std::string text = out.str();
  // The text "@0=0.4,1=0.2" was not passed in, so the command must supply and print those settings
  // for Skarnel itself. Only fixed parts of the output are looked for, since the times differ from
  // run to run.
  for (const char* expected : {"Skarnel v1.3: ", "@0=0.4,1=0.2", "block 32", "block 64", "silence",
                               "x)", "block 32: silence / noise"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}
#endif

}  // namespace
}  // namespace skarnel::peerbench
