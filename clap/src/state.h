// The saved state: every parameter's value, in a small versioned
// little-endian format that is the same on every platform.
//
//   bytes 0-3   "SkCL"
//   bytes 4-7   version, uint32 (1)
//   bytes 8-11  record count n, uint32 (at most kMaxStateRecords)
//   then n records of 12 bytes: parameter ID uint32, value IEEE double
//
// A record for an ID this version does not know is skipped; a parameter
// without a record keeps its value. A stream that ends before its header
// says, that does not start with the tag, that has another version, more
// records than allowed or a value outside its parameter's range (or NaN) is
// refused: readState answers false and nothing changes.
#pragma once

#include <array>
#include <bitset>

#include "clap/state.h"
#include "parameters.h"

namespace skarnel::clap_binding {

constexpr uint32_t kStateVersion = 1;
constexpr uint32_t kMaxStateRecords = 256;

using ParameterValues = std::array<double, kParameterCount>;

struct StateRecords {
  ParameterValues values{};
  std::bitset<kParameterCount> present;
};

// False for a null stream or one that takes fewer bytes than written.
bool writeState(const clap::ostream* stream, const ParameterValues& values);
// True with *records filled, or false (see above) with *records untouched.
bool readState(const clap::istream* stream, StateRecords* records);

}  // namespace skarnel::clap_binding
