// The dispatcher's answers: the identity, every remaining request opcode by
// opcode, the single program and its name, the parameter texts and the
// speaker arrangement. All through the record, as a host sends them.
#include <climits>
#include <cstring>
#include <ostream>

#include "plugin_fixture.h"

namespace skarnel::plugintest {
namespace {

// The fill may still occur inside an answer, as in the program name that ends in x, because a zero
// follows it and written() looks for the last changed byte.
constexpr char kUntouched = 'x';

// A host buffer far longer than any answer, filled with a byte that no
// answer writes, so the bytes written can be counted.
struct HostBuffer {
  // Fills 511 of the 512 bytes. The zero left at the end lets requests that read a text, such as
  // effCanDo, take the buffer as one long string.
  HostBuffer() { std::memset(bytes, kUntouched, sizeof bytes - 1); }
  char* data() { return bytes; }
  // Bytes from the start up to the last one that changed.
  size_t written() const {
    // This is a position and not a tally of changed bytes: a write at byte 24 alone gives 25. An
    // untouched buffer gives 0.
    size_t last = 0;
    for (size_t i = 0; i < sizeof bytes - 1; ++i) {
      if (bytes[i] != kUntouched) last = i + 1;
    }
    return last;
  }
  bool untouched() const { return written() == 0; }
  char bytes[512] = {};  // the last byte stays zero, so it is also a text
};

// ---------------------------------------------------------------------------
// Identity

struct IdentityRow {
  const char* name;
  int32_t opcode;
  // The return value of the request, which is separate from the text. The version rows answer
  // through it alone and leave the buffer as it was.
  intptr_t answer;
  const char* text;  // null where nothing is written
  size_t limit;      // N: the text takes N + 1 bytes
};

// GoogleTest prints a failing row through this operator. It must stay in the namespace of the row
// type, where the lookup by argument finds it.
std::ostream& operator<<(std::ostream& out, const IdentityRow& row) { return out << row.name; }

class IdentityTest : public PluginTest, public ::testing::WithParamInterface<IdentityRow> {};

TEST_P(IdentityTest, Answers) {
  const IdentityRow& row = GetParam();
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  HostBuffer buffer;
  EXPECT_EQ(instance->dispatch(row.opcode, 0, 0, buffer.data()), row.answer);
  if (row.text == nullptr) {
    EXPECT_TRUE(buffer.untouched());
    return;
  }
  // The text, then zeros up to and including position N: N + 1 bytes.
  EXPECT_EQ(buffer.written(), row.limit + 1);
  // For "Brenmark" with limit 64 the length is 8: bytes 0 to 7 hold the text, bytes 8 to 64 must
  // be zero, and 65 bytes are written in all.
  const size_t length = std::strlen(row.text);
  EXPECT_EQ(std::string(buffer.bytes, length), row.text);
  for (size_t i = length; i <= row.limit; ++i) EXPECT_EQ(buffer.bytes[i], '\0') << "byte " << i;
  // A host that passes no buffer gets nothing written and no crash.
  instance->dispatch(row.opcode, 0, 0, nullptr);
}

// The function at the end turns the row's name into the test's name, so names must be unique and
// made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Plugin, IdentityTest,
    ::testing::Values(IdentityRow{"EffectName", vst2::effGetEffectName, 1, SKARNEL_EFFECT_NAME, 32},
                      IdentityRow{"VendorString", vst2::effGetVendorString, 1, "Orvantis", 64},
                      IdentityRow{"ProductString", vst2::effGetProductString, 1, "Brenmark", 64},
                      IdentityRow{"VendorVersion", vst2::effGetVendorVersion, 1000, nullptr, 0},
                      IdentityRow{"VstVersion", vst2::effGetVstVersion, 2400, nullptr, 0},
                      IdentityRow{"PlugCategory", vst2::effGetPlugCategory, 0, nullptr, 0},
                      IdentityRow{"TailSize", vst2::effGetTailSize, 0, nullptr, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Requests that reach no operation of the plug-in: each answers as listed,
// writes nothing into the buffer the host passes, and changes nothing a host
// can observe.

struct RequestRow {
  // Rows are filled by position, and the answer comes second, before index and value, unlike the
  // order of dispatch's arguments. A row {effCanBeAutomated, 1, 10} asks about index 10 and
  // expects 1.
  int32_t opcode;
  intptr_t answer;
  // The defaults let a row name only the arguments that matter to its request.
  int32_t index = 0;
  intptr_t value = 0;
  float opt = 0.0f;
};

// The rows below get no names of their own and their tests are only numbered, so this text is what
// tells which request failed.
std::ostream& operator<<(std::ostream& out, const RequestRow& row) {
  return out << "opcode " << row.opcode << " index " << row.index << " value " << row.value;
}

class RequestTest : public PluginTest, public ::testing::WithParamInterface<RequestRow> {};

// Sends the request twice, with and without a buffer, to one instance and not at all to the other.
// The observation at the end then covers the effects of both calls.
TEST_P(RequestTest, AnswersAndChangesNothing) {
  const RequestRow& row = GetParam();
  auto instance = open();
  auto reference = open();
  ASSERT_TRUE(instance && reference);
  HostBuffer buffer;
  // The buffer holds a long readable text here, so requests that take input from the pointer, such
  // as effSetChunk, have something to read and must still have no effect.
  EXPECT_EQ(instance->dispatch(row.opcode, row.index, row.value, buffer.data(), row.opt),
            row.answer);
  EXPECT_TRUE(buffer.untouched()) << buffer.written() << " bytes written";
  // The same without a buffer.
  EXPECT_EQ(instance->dispatch(row.opcode, row.index, row.value, nullptr, row.opt), row.answer);
  EXPECT_EQ(observe(*instance), observe(*reference));
}

constexpr int32_t kNvEf = 0x4E764566;

// Most rows expect 0. The others are effIdentify, effGetCurrentMidiProgram with -1,
// effSetTotalSampleToProcess, which hands its value back (4096 and -7), and effCanBeAutomated,
// which answers 1 even for 13 and -1, outside the 13 parameters. A row belongs here only if its
// request leaves values, texts, program and sound alone.
INSTANTIATE_TEST_SUITE_P(
    Plugin, RequestTest,
    ::testing::Values(
        RequestRow{vst2::effOpen, 0}, RequestRow{vst2::effMainsChanged, 0, 0, 0},
        RequestRow{vst2::effMainsChanged, 0, 0, 1}, RequestRow{vst2::effSetBlockSize, 0, 0, 512},
        RequestRow{vst2::effEditGetRect, 0}, RequestRow{vst2::effEditOpen, 0},
        RequestRow{vst2::effEditClose, 0}, RequestRow{vst2::effEditIdle, 0},
        RequestRow{vst2::effEditKeyDown, 0, 65, 1}, RequestRow{vst2::effEditKeyUp, 0, 65, 1},
        RequestRow{vst2::effSetEditKnobMode, 0, 0, 2}, RequestRow{vst2::effIdentify, kNvEf},
        RequestRow{vst2::effGetChunk, 0}, RequestRow{vst2::effGetChunk, 0, 1},
        RequestRow{vst2::effSetChunk, 0, 0, 16}, RequestRow{vst2::effProcessEvents, 0},
        RequestRow{vst2::effCanBeAutomated, 1, 0}, RequestRow{vst2::effCanBeAutomated, 1, 10},
        RequestRow{vst2::effCanBeAutomated, 1, 12}, RequestRow{vst2::effCanBeAutomated, 1, 13},
        RequestRow{vst2::effCanBeAutomated, 1, -1}, RequestRow{vst2::effString2Parameter, 0, 0},
        RequestRow{vst2::effString2Parameter, 0, 4}, RequestRow{vst2::effGetProgramNameIndexed, 0},
        RequestRow{vst2::effGetInputProperties, 0}, RequestRow{vst2::effGetOutputProperties, 0, 1},
        RequestRow{vst2::effOfflineNotify, 0}, RequestRow{vst2::effOfflinePrepare, 0},
        RequestRow{vst2::effOfflineRun, 0}, RequestRow{vst2::effProcessVarIo, 0},
        RequestRow{vst2::effSetSpeakerArrangement, 0}, RequestRow{vst2::effSetBypass, 0, 0, 1},
        RequestRow{vst2::effVendorSpecific, 0, 1, 2, 3.0f}, RequestRow{vst2::effCanDo, 0},
        RequestRow{vst2::effGetParameterProperties, 0}, RequestRow{vst2::effGetMidiProgramName, 0},
        RequestRow{vst2::effGetCurrentMidiProgram, -1},
        RequestRow{vst2::effGetMidiProgramCategory, 0},
        RequestRow{vst2::effHasMidiProgramsChanged, 0}, RequestRow{vst2::effGetMidiKeyName, 0},
        RequestRow{vst2::effBeginSetProgram, 0}, RequestRow{vst2::effEndSetProgram, 0},
        RequestRow{vst2::effShellGetNextPlugin, 0}, RequestRow{vst2::effStartProcess, 0},
        RequestRow{vst2::effStopProcess, 0},
        RequestRow{vst2::effSetTotalSampleToProcess, 4096, 0, 4096},
        RequestRow{vst2::effSetTotalSampleToProcess, -7, 0, -7},
        RequestRow{vst2::effSetPanLaw, 0, 0, 1}, RequestRow{vst2::effBeginLoadBank, 0},
        RequestRow{vst2::effBeginLoadProgram, 0}, RequestRow{vst2::effSetProcessPrecision, 0, 0, 1},
        RequestRow{vst2::effGetNumMidiInputChannels, 0},
        RequestRow{vst2::effGetNumMidiOutputChannels, 0},
        // Deprecated and unnumbered opcodes, and all above 79.
        RequestRow{9, 0}, RequestRow{16, 0}, RequestRow{17, 0}, RequestRow{18, 0},
        RequestRow{20, 0}, RequestRow{21, 0}, RequestRow{28, 0}, RequestRow{30, 0},
        RequestRow{31, 0}, RequestRow{32, 0}, RequestRow{36, 0}, RequestRow{37, 0},
        RequestRow{43, 0}, RequestRow{46, 0}, RequestRow{53, 0}, RequestRow{54, 0},
        RequestRow{55, 0}, RequestRow{57, 0}, RequestRow{80, 0}, RequestRow{81, 0},
        RequestRow{1000, 0}, RequestRow{INT32_MAX, 0}, RequestRow{-1, 0},
        RequestRow{INT32_MIN, 0}));

TEST_F(PluginTest, CanDoAnswersZeroForEveryText) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  // The request passes its text through the same writable pointer that other requests use for
  // answers, hence the cast. The literals must not be written to.
  for (const char* text : {"receiveVstMidiEvent", "receiveVstEvents", "sendVstMidiEvent", "bypass",
                           "plugAsChannelInsert", ""}) {
    EXPECT_EQ(instance->dispatch(vst2::effCanDo, 0, 0, const_cast<char*>(text)), 0) << text;
  }
}

TEST_F(PluginTest, SpeakerArrangementSetsOnlyNonNullPointersToNull) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  // Both pointers start at a real address, so that null afterwards can only come from the request.
  int dummy = 0;
  void* input = &dummy;
  void* output = &dummy;
  // The two results travel differently: the address of the input pointer goes as an integer in the
  // value argument, that of the output pointer in the pointer argument.
  EXPECT_EQ(instance->dispatch(vst2::effGetSpeakerArrangement, 0,
                               reinterpret_cast<intptr_t>(&input), &output),
            0);
  EXPECT_EQ(input, nullptr);
  EXPECT_EQ(output, nullptr);

  // One of the two, or neither, may be missing.
  input = output = &dummy;
  EXPECT_EQ(instance->dispatch(vst2::effGetSpeakerArrangement, 0, 0, &output), 0);
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(instance->dispatch(vst2::effGetSpeakerArrangement, 0,
                               reinterpret_cast<intptr_t>(&input), nullptr),
            0);
  EXPECT_EQ(input, nullptr);
  // With neither address there is nothing to store, and the answer is still 0.
  EXPECT_EQ(instance->dispatch(vst2::effGetSpeakerArrangement, 0, 0, nullptr), 0);
}

// ---------------------------------------------------------------------------
// The program

TEST_F(PluginTest, OnlyProgramZeroIsAccepted) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->dispatch(vst2::effGetProgram), 0);
  // Zero comes last, so the one valid program is also requested after the refused ones.
  for (intptr_t program : {intptr_t{1}, intptr_t{-1}, intptr_t{2}, intptr_t{0}}) {
    // The answer is 0 whether the program is accepted or refused, so only asking for the current
    // program afterwards tells the two apart.
    EXPECT_EQ(instance->dispatch(vst2::effSetProgram, 0, program), 0);
    EXPECT_EQ(instance->dispatch(vst2::effGetProgram), 0) << "after " << program;
  }
}

struct ProgramNameRow {
  const char* name;
  // Null skips the request to set a name, which is not the same as setting an empty one: the first
  // leaves "Default" in place, the second expects 25 zeros.
  const char* set;       // null: the name of a new instance
  const char* expected;  // then zeros up to position 24: 25 bytes
};

std::ostream& operator<<(std::ostream& out, const ProgramNameRow& row) { return out << row.name; }

class ProgramNameTest : public PluginTest, public ::testing::WithParamInterface<ProgramNameRow> {};

// Sets a name, reads it back and checks the full width. A name longer than 24 characters is cut:
// the row of 30 characters comes back as its first 24, a to x, with a zero in byte 24.
TEST_P(ProgramNameTest, IsWrittenInTwentyFiveBytes) {
  const ProgramNameRow& row = GetParam();
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  if (row.set != nullptr) {
    EXPECT_EQ(instance->dispatch(vst2::effSetProgramName, 0, 0, const_cast<char*>(row.set)), 0);
  }
  HostBuffer buffer;
  EXPECT_EQ(instance->dispatch(vst2::effGetProgramName, 0, 0, buffer.data()), 0);
  // The count is the same for every name: "Vocals" takes 6 bytes and is followed by 19 zeros.
  // Padding to the full width also leaves nothing of a longer text that the host's buffer held
  // before.
  EXPECT_EQ(buffer.written(), 25u);
  const size_t length = std::strlen(row.expected);
  EXPECT_EQ(std::string(buffer.bytes, length), row.expected);
  for (size_t i = length; i < 25; ++i) EXPECT_EQ(buffer.bytes[i], '\0') << "byte " << i;
}

// The row of 24 characters is the longest name that fits uncut, and the row of 30 must give the
// same result.
INSTANTIATE_TEST_SUITE_P(Plugin, ProgramNameTest,
                         ::testing::Values(ProgramNameRow{"Default", nullptr, "Default"},
                                           ProgramNameRow{"ThirtyCharacters",
                                                          "abcdefghijklmnopqrstuvwxyz0123",
                                                          "abcdefghijklmnopqrstuvwx"},
                                           ProgramNameRow{"TwentyFour", "abcdefghijklmnopqrstuvwx",
                                                          "abcdefghijklmnopqrstuvwx"},
                                           ProgramNameRow{"Short", "Vocals", "Vocals"},
                                           ProgramNameRow{"Empty", "", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PluginTest, ProgramNameRequestsWithoutBufferChangeNothing) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  // A missing text must not be taken as an empty name. The check at the end would find the name
  // cleared.
  EXPECT_EQ(instance->dispatch(vst2::effSetProgramName, 0, 0, nullptr), 0);
  EXPECT_EQ(instance->dispatch(vst2::effGetProgramName, 0, 0, nullptr), 0);
  EXPECT_EQ(instance->programName(), "Default");
}

// ---------------------------------------------------------------------------
// Parameter texts and values through the record

struct ParameterRow {
  // Indices start at 0 and the last is 12, one below kDefinedParams.
  int32_t index;
  // The normalised value as a host sends it, while the display text is in the parameter's own
  // unit.
  float value;
  const char* name;
  const char* label;
  const char* display;
};

std::ostream& operator<<(std::ostream& out, const ParameterRow& row) {
  return out << row.index << " at " << row.value;
}

class ParameterTextTest : public PluginTest, public ::testing::WithParamInterface<ParameterRow> {};

// Sets one parameter and reads it back through the four requests a host uses to show it, so a
// mix-up of indices in any of them fails the row.
TEST_P(ParameterTextTest, ReachesTheEngine) {
  const ParameterRow& row = GetParam();
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  instance->setParameter(row.index, row.value);
  // The value must come back exactly as it was set. This holds for a parameter shown as a choice
  // too: index 10 shows "Sharp sinus" at 0.7 and must still return 0.7, not a value snapped to
  // that choice.
  EXPECT_EQ(instance->getParameter(row.index), row.value);
  EXPECT_EQ(instance->parameterName(row.index), row.name);
  EXPECT_EQ(instance->parameterLabel(row.index), row.label);
  EXPECT_EQ(instance->parameterDisplay(row.index), row.display);
}

// The rows cover plain numbers, a ratio, a named choice and empty labels. Numbers are expected
// with one decimal, so Drive at 0.75 reads "0.8".
INSTANTIATE_TEST_SUITE_P(Plugin, ParameterTextTest,
                         ::testing::Values(ParameterRow{0, 0.5f, "Big freq.", "Hz", "86.6"},
                                           ParameterRow{1, 0.0f, "Affect highs", "dB", "15.0"},
                                           ParameterRow{4, 0.5f, "Threshold", "dB", "-20.1"},
                                           ParameterRow{5, 0.5f, "Ratio", "", "1:2.0"},
                                           ParameterRow{7, 1.0f, "Release", "ms", "1000.0"},
                                           ParameterRow{8, 0.5f, "Gain", "dB", "-3.1"},
                                           ParameterRow{10, 0.7f, "0 dB clip", "", "Sharp sinus"},
                                           ParameterRow{11, 0.75f, "Drive", "", "0.8"},
                                           ParameterRow{12, 0.0f, "Stereo link", "", "0.0"}));

TEST_F(PluginTest, NameIsWrittenWithItsTerminatorOnly) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  HostBuffer buffer;
  EXPECT_EQ(instance->dispatch(vst2::effGetParamName, 8, 0, buffer.data()), 0);
  // Four letters and one zero. Unlike the effect name and the program name, a parameter's name is
  // not padded, so the rest of the host's buffer keeps its content.
  EXPECT_EQ(buffer.written(), 5u);
  EXPECT_STREQ(buffer.bytes, "Gain");
  EXPECT_EQ(buffer.bytes[5], kUntouched);
}

TEST_F(PluginTest, ParameterRequestsOutsideTheRangeWriteNothing) {
  auto instance = open();
  ASSERT_NE(instance, nullptr);
  // 13 is the first index past the last parameter, -1 lies just below the first, and 1000 is far
  // outside.
  for (int32_t index : {13, -1, 1000}) {
    for (int32_t opcode :
         {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay}) {
      // A new buffer for each request, so a stray write is blamed on the opcode and index that
      // caused it.
      HostBuffer buffer;
      EXPECT_EQ(instance->dispatch(opcode, index, 0, buffer.data()), 0);
      EXPECT_TRUE(buffer.untouched()) << "opcode " << opcode << " index " << index;
    }
    // An index outside the range reads as 0, so a host cannot tell it from a parameter set to 0 by
    // the value alone.
    EXPECT_EQ(instance->getParameter(index), 0.0f);
  }
  // Text requests without a buffer are ignored.
  for (int32_t opcode : {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay}) {
    // Index 0 is valid, so only the missing buffer can be the reason that nothing is written.
    EXPECT_EQ(instance->dispatch(opcode, 0, 0, nullptr), 0);
  }
}

}  // namespace
}  // namespace skarnel::plugintest
