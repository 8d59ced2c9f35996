// The saved state: the announced parameters' and the bypass's normalised
// values (not the meter's), in a small
// versioned little-endian format that is the same on every platform.
//
//   bytes 0-3   "SkV3"
//   bytes 4-7   version, uint32 (1)
//   bytes 8-11  record count n, uint32 (at most kMaxStateRecords)
//   then n records of 12 bytes: ParamID uint32, value IEEE double
//
// A record for an ID this version does not know is skipped; a parameter
// without a record keeps its value. A stream that is shorter than its header
// says, that does not start with the tag, that has another version, more
// records than allowed or a value outside 0..1 (or NaN) is refused:
// readState answers kResultFalse and nothing changes.
#pragma once

#include <array>
#include <bitset>

#include "extra_parameters.h"
#include "vst3/stream.h"

namespace skarnel::vst3 {

constexpr uint32_t kStateVersion = 1;
constexpr uint32_t kMaxStateRecords = 256;

// By list position (slotOf): the eleven, then the bypass.
using ParameterValues = std::array<ParamValue, kSavedCount>;

struct StateRecords {
  ParameterValues values{};
  std::bitset<kSavedCount> present;
};

// kResultOk, kInvalidArgument for a null stream, kResultFalse when the
// stream takes fewer bytes than written.
::vst3::tresult writeState(::vst3::IBStream* stream, const ParameterValues& values);
// kResultOk with *records filled, kInvalidArgument for a null stream, or
// kResultFalse (see above) with *records untouched.
::vst3::tresult readState(::vst3::IBStream* stream, StateRecords* records);

}  // namespace skarnel::vst3
