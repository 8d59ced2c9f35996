// Presets: `skarnel preset save` writes a VST 2 program file (.fxp) or the
// JSON of `params --json`; --preset reads either back. A host reading the
// .fxp gets the same parameter bits; a preset of another plug-in, or one
// that is not a preset, is refused and nothing changes.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "command_support.h"
#include "skarnel/host.h"
#include "support.h"

namespace skarnel::cli {
namespace {

// Builds the number from the most significant byte down, so it does not depend on the machine's
// byte order. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
// others. Four bytes must exist from the given position.
uint32_t bigEndianAt(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Asks the command itself for its values, in the order of its JSON list. The bit comparisons below
// therefore also need the printed decimals to read back as the same float.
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

// A little over the limit on presets' size.
constexpr size_t kBigPresetBytes = (size_t{16} << 20) + 1;

// The same requests go to save, params and render, so differences between the results can come
// only from the way the values travelled.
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
  // A header of 56 bytes, then eleven floats of four bytes: 100 bytes in all. The size is asserted
  // first because the checks below read at fixed positions.
  ASSERT_EQ(bytes.size(), 56u + 4 * 11);
  EXPECT_EQ(bytes.substr(0, 4), "CcnK");
  // The size field leaves out the four-byte mark and itself, so it holds 92 here.
  EXPECT_EQ(bigEndianAt(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 4), "FxCk");
  EXPECT_EQ(bigEndianAt(bytes, 12), 1u);
  EXPECT_EQ(bytes.substr(16, 4), "Skrl");
  EXPECT_EQ(bigEndianAt(bytes, 24), 11u) << "the announced parameters";
  // The program name comes from the file name without its extension. Its field is 28 bytes long:
  // seven letters, then 21 zeros.
  EXPECT_EQ(bytes.substr(28, 28), std::string("squeeze") + std::string(21, '\0'));

  // A host sets each value on an instance and reads back the same bits
  // the command sets for the requests.
  const std::vector<float> expected = shownValues(kRequests);
  // The command lists all thirteen parameters, but the file holds the eleven announced ones, so
  // the comparisons below stop at eleven.
  ASSERT_EQ(expected.size(), 13u);
  std::string error;
  const auto module = host::Module::load(SKARNEL_PLUGIN, &error);
  ASSERT_TRUE(module) << error;
  const auto instance = host::Instance::create(*module, &error);
  ASSERT_TRUE(instance) << error;
  instance->dispatch(vst2::effOpen);
  for (int32_t i = 0; i < 11; ++i) {
    // The bits are reinterpreted, not converted: the file holds each float's own bit pattern, most
    // significant byte first, from byte 56 on.
    instance->setParameter(i, std::bit_cast<float>(bigEndianAt(bytes, 56 + 4 * i)));
    // Compared as integers, so that even 0 and -0, which are equal as floats, would count as
    // different.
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
  // Runs without -q, unlike the direct render, because the line that reports the preset is checked
  // below.
  const RunResult fromJson = skarnel(
      {"render", in, "-o", folder.path("json.wav"), "--preset", folder.path("listed.json")});
  ASSERT_EQ(fromJson.exitCode, 0) << fromJson.err;
  // Thirteen values, so the JSON form also carries the two parameters that a program file leaves
  // out.
  EXPECT_TRUE(contains(fromJson.out, "preset: " + folder.path("listed.json") + " (13 values)"));
  // Equal bytes in the rendered files show that no value changed on its way through the JSON text.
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
  // Bytes 16 to 19 hold the plug-in's ID. Replacing four bytes by four leaves the rest of the
  // layout valid, so the ID is the only ground for refusal.
  other.replace(16, 4, "Othr");
  writeBytes(folder.path("other.fxp"), other);
  // Sixty bytes hold the whole header but just one of the eleven values that it announces.
  writeBytes(folder.path("short.fxp"), readBytes(folder.path("good.fxp")).substr(0, 60));
  nlohmann::json renamed = nlohmann::json::parse(skarnel({"params", "--json"}).out);
  // Threshold is parameter 4 in the real plug-in, not 3 as in a table that starts with Big freq.
  // The index and value stay good, so the name alone gives the preset away.
  renamed["parameters"][4]["name"] = "Threshold of pain";
  writeBytes(folder.path("renamed.json"), renamed.dump());
  writeBytes(folder.path("notes.json"), "not a preset");

  // Each case gives the arguments, the exit code and a part of the message. Code 2 stands for a
  // request that does not fit, such as a preset of another plug-in or an output that is also an
  // input. Code 1 stands for the state of a file: missing, damaged or already there.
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

TEST(Presets, ReadsAreBoundedAndJsonIsCheckedInTheCommandsWords) {
  TempFolder folder;
  // Writes the file and returns its path, so a case can hold its own input. The files are all
  // written while the table is being built, before the first case runs.
  const auto json = [&](const std::string& name, const std::string& text) {
    writeBytes(folder.path(name), text);
    return folder.path(name);
  };
  std::string big(kBigPresetBytes, ' ');
  // The text opens like a JSON object and is one byte over 16 MiB, so the size has to be the
  // reason for the refusal.
  big.replace(0, 1, "{");
  writeBytes(folder.path("big.json"), big);
  std::filesystem::create_directories(folder.path("folder.json"));
  ASSERT_EQ(skarnel({"preset", "save", folder.path("good.fxp"), "-q"}).exitCode, 0);
  std::string noValues = readBytes(folder.path("good.fxp")).substr(0, 56);
  // With the values cut off, the size field must say 56 - 8 = 48, which is 0x30. The explicit
  // length is needed because a string built from the bare literal would end at its first zero
  // byte.
  noValues.replace(4, 4, std::string("\0\0\0\x30", 4));
  // The count is set to zero as well, so that the header agrees with itself and the lack of values
  // is what remains to be refused.
  noValues.replace(24, 4, std::string(4, '\0'));
  writeBytes(folder.path("none.fxp"), noValues);

  // Index 4294967300 is 2 to the power of 32, plus 4, so cutting it to 32 bits would silently give
  // parameter 4. Malformed entries end with code 1, while well-formed ones that do not match this
  // plug-in, such as index 400 or a different name, end with code 2.
  const Refusal cases[] = {
      // An endless file is not read to its end.
      {{"params", "--preset", "/dev/zero"}, 1, "/dev/zero: larger than 16 MiB; not a preset"},
      {{"params", "--preset", folder.path("big.json")}, 1, "larger than 16 MiB"},
      {{"params", "--preset", folder.path("folder.json")}, 1, "folder.json: is a folder"},
      {{"params", "--preset", json("cut.json", R"({"parameters": [{"index": 4, "val)")},
       1,
       "cut.json: not a preset (.fxp, or JSON as params --json writes it): not valid JSON"},
      {{"params", "--preset", json("list.json", "[1, 2]")}, 1, "a JSON object was expected"},
      {{"params", "--preset",
        json("overflow.json",
             R"({"uniqueId": 279e999, "parameters": [{"index": 4, "value": 1}]})")},
       1,
       "overflow.json: not a preset (.fxp, or JSON as params --json writes it): it holds a number "
       "beyond the range of a double"},
      {{"params", "--preset", json("empty.json", R"({"parameters": []})")},
       1,
       "its \"parameters\" list is empty"},
      {{"params", "--preset", json("object.json", R"({"parameters": {}})")},
       1,
       "\"parameters\" must be a list, not an object"},
      {{"params", "--preset", json("nolist.json", R"({"plugin": "x"})")},
       1,
       "no \"parameters\" list"},
      {{"params", "--preset", folder.path("none.fxp")}, 1, "it holds no parameter values"},
      // Wrapped, truncated or out of range today, each setting parameter 4 or worse.
      {{"params", "--preset",
        json("wraps.json", R"({"parameters": [{"index": 4294967300, "value": 0.5}]})")},
       1,
       "parameters[0]: \"index\" must be a whole number from 0 to 2147483647, not 4294967300"},
      {{"params", "--preset",
        json("fraction.json", R"({"parameters": [{"index": 4.7, "value": 0.5}]})")},
       1,
       "not 4.7"},
      {{"params", "--preset",
        json("huge.json", R"({"parameters": [{"index": 1e20, "value": 0.5}]})")},
       1,
       "not 1e+20"},
      {{"params", "--preset",
        json("negative.json", R"({"parameters": [{"index": -1, "value": 0.5}]})")},
       1,
       "not -1"},
      {{"params", "--preset",
        json("text.json", R"({"parameters": [{"index": "4", "value": 0.5}]})")},
       1,
       "not \"4\""},
      {{"params", "--preset", json("noindex.json", R"({"parameters": [{"value": 0.5}]})")},
       1,
       "parameters[0] has no \"index\""},
      {{"params", "--preset", json("novalue.json", R"({"parameters": [{"index": 4}]})")},
       1,
       "parameters[0] has no \"value\""},
      {{"params", "--preset", json("loud.json", R"({"parameters": [{"index": 4, "value": 2}]})")},
       1,
       "\"value\" must be a number from 0 to 1, not 2"},
      {{"params", "--preset",
        json("id.json", R"({"uniqueId": "Skrl", "parameters": [{"index": 4, "value": 0.5}]})")},
       1,
       "\"uniqueId\" must be a whole number of 32 bits"},
      {{"params", "--preset",
        json("beyond.json", R"({"parameters": [{"index": 400, "value": 0.5}]})")},
       2,
       "holds parameter 400, which this plug-in does not have"},
      // A name from a file reaches the terminal with its control characters escaped.
      {{"params", "--preset",
        json("escape.json",
             "{\"parameters\": [{\"index\": 4, \"name\": \"\\u001b[2Jgone\", \"value\": 0.5}]}")},
       2,
       "parameter 4 is \\x1b[2Jgone there and Threshold here"},
  };
  for (const Refusal& c : cases) expectRefused(folder, c);
  // A whole number written as 4.0 and an unsigned unique ID still read.
  const std::string id =
      nlohmann::json::parse(skarnel({"params", "--json"}).out)["uniqueId"].dump();
  const RunResult run =
      skarnel({"params", "--preset",
               json("fine.json", R"({"uniqueId": )" + id +
                                     R"(, "parameters": [{"index": 4.0, "value": 0.5}]})")});
  // The file has a single entry without a name, so success also shows that names are optional and
  // that a preset need not list every parameter.
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
}  // namespace skarnel::cli
