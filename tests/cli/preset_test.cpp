// Presets: `skarnel preset save` writes a VST 2 program file (.fxp) or the
// JSON of `params --json`; --preset reads either back. A host reading the
// .fxp gets the same parameter bits; a preset of another plug-in, or one
// that is not a preset, is refused and nothing changes.
#include <gtest/gtest.h>

#include <bit>
#include <nlohmann/json.hpp>

#include "command_support.h"
#include "skarnel/host.h"
#include "support.h"

namespace skarnel::cli {
namespace {

uint32_t bigEndianAt(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::vector<float> shownValues(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"params", "--json"};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult run = skarnel(all);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<float> values;
  const auto document = nlohmann::json::parse(run.out);
  for (const auto& parameter : document["parameters"]) {
    values.push_back(parameter["value"].get<float>());
  }
  return values;
}

const std::vector<std::string> kRequests = {"-p", "Threshold=-20", "-p", "Ratio=4",
                                            "-p", "clip=atan",     "-p", "Drive=0.8"};

TEST(Presets, AProgramFileHasTheLayoutHostsReadAndTheSameBits) {
  TempFolder folder;
  const std::string fxp = folder.path("squeeze.fxp");
  std::vector<std::string> args = {"preset", "save", fxp, "-q"};
  args.insert(args.end(), kRequests.begin(), kRequests.end());
  const RunResult saved = skarnel(args);
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  const std::string bytes = readBytes(fxp);
  ASSERT_EQ(bytes.size(), 56u + 4 * 11);
  EXPECT_EQ(bytes.substr(0, 4), "CcnK");
  EXPECT_EQ(bigEndianAt(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 4), "FxCk");
  EXPECT_EQ(bigEndianAt(bytes, 12), 1u);
  EXPECT_EQ(bytes.substr(16, 4), "Skrl");
  EXPECT_EQ(bigEndianAt(bytes, 24), 11u) << "the announced parameters";
  EXPECT_EQ(bytes.substr(28, 28), std::string("squeeze") + std::string(21, '\0'));

  // A host sets each value on an instance and reads back the same bits
  // the command sets for the requests.
  const std::vector<float> expected = shownValues(kRequests);
  ASSERT_EQ(expected.size(), 13u);
  std::string error;
  const auto module = host::Module::load(SKARNEL_PLUGIN, &error);
  ASSERT_TRUE(module) << error;
  const auto instance = host::Instance::create(*module, &error);
  ASSERT_TRUE(instance) << error;
  instance->dispatch(vst2::effOpen);
  for (int32_t i = 0; i < 11; ++i) {
    instance->setParameter(i, std::bit_cast<float>(bigEndianAt(bytes, 56 + 4 * i)));
    EXPECT_EQ(std::bit_cast<uint32_t>(instance->getParameter(i)),
              std::bit_cast<uint32_t>(expected[i]))
        << "parameter " << i;
  }
  // And the command reads it back to the same values.
  const std::vector<float> loaded = shownValues({"--preset", fxp});
  EXPECT_EQ(std::vector<float>(loaded.begin(), loaded.begin() + 11),
            std::vector<float>(expected.begin(), expected.begin() + 11));
}

TEST(Presets, JsonFromParamsRendersAsTheRequestsDo) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 8000, 44100));
  std::vector<std::string> params = {"params", "--json"};
  params.insert(params.end(), kRequests.begin(), kRequests.end());
  const RunResult listed = skarnel(params);
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  writeBytes(folder.path("listed.json"), listed.out);

  std::vector<std::string> direct = {"render", in, "-o", folder.path("direct.wav"), "-q"};
  direct.insert(direct.end(), kRequests.begin(), kRequests.end());
  ASSERT_EQ(skarnel(direct).exitCode, 0);
  const RunResult fromJson = skarnel(
      {"render", in, "-o", folder.path("json.wav"), "--preset", folder.path("listed.json")});
  ASSERT_EQ(fromJson.exitCode, 0) << fromJson.err;
  EXPECT_TRUE(contains(fromJson.out, "preset: " + folder.path("listed.json") + " (13 values)"));
  EXPECT_EQ(readBytes(folder.path("json.wav")), readBytes(folder.path("direct.wav")));

  // preset save writes the same JSON.
  std::vector<std::string> save = {"preset", "save", folder.path("saved.json"), "-q"};
  save.insert(save.end(), kRequests.begin(), kRequests.end());
  ASSERT_EQ(skarnel(save).exitCode, 0);
  EXPECT_EQ(readBytes(folder.path("saved.json")), listed.out);
}

TEST(Presets, RefusalsLeaveEveryFileAsItWas) {
  TempFolder folder;
  ASSERT_EQ(skarnel({"preset", "save", folder.path("good.fxp"), "-q"}).exitCode, 0);
  std::string other = readBytes(folder.path("good.fxp"));
  other.replace(16, 4, "Othr");
  writeBytes(folder.path("other.fxp"), other);
  writeBytes(folder.path("short.fxp"), readBytes(folder.path("good.fxp")).substr(0, 60));
  nlohmann::json renamed = nlohmann::json::parse(skarnel({"params", "--json"}).out);
  renamed["parameters"][4]["name"] = "Threshold of pain";
  writeBytes(folder.path("renamed.json"), renamed.dump());
  writeBytes(folder.path("notes.json"), "not a preset");

  const Refusal cases[] = {
      {{"params", "--preset", folder.path("other.fxp")},
       2,
       "other.fxp: a preset of the plug-in 'Othr', not of this one ('Skrl')"},
      {{"params", "--preset", folder.path("short.fxp")},
       1,
       "short.fxp: not a VST 2 program file: shorter than its values"},
      {{"params", "--preset", folder.path("renamed.json")},
       2,
       "parameter 4 is Threshold of pain there and Threshold here"},
      {{"params", "--preset", folder.path("notes.json")}, 1, "notes.json: not a preset"},
      {{"params", "--preset", folder.path("missing.fxp")}, 1, "missing.fxp: cannot read"},
      {{"preset", "save", folder.path("good.txt")}, 2, "preset save writes FILE.fxp or FILE.json"},
      {{"preset", "save", folder.path("good.fxp")}, 1, "good.fxp: exists; use --force"},
      {{"preset", "save", folder.path("other.fxp"), "--preset", folder.path("other.fxp"),
        "--force"},
       2,
       "is an input file"},
  };
  for (const Refusal& c : cases) expectRefused(folder, c);
}

}  // namespace
}  // namespace skarnel::cli
