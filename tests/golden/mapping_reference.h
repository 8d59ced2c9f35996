// The settings of the mappings that evaluate e^x, for every normalised
// value from 0 to 1, recorded on Linux (x86-64) as one hash per mapping:
// the reference that every binary of the engine is held to.
// mapping_exhaustive_test prints a build's hash when it differs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace skarnel {

constexpr size_t kMappings = 3;  // Big freq., Attack, Release

// The sampled run takes the values whose bit pattern is a multiple of this.
constexpr uint32_t kMappingSampleStride = 61;

constexpr std::array<uint64_t, kMappings> kRecordedMappingHashes = {
    0x55f06396f66fbad0u, 0xe8f02c0c69cc851du, 0xcbc577cb1a792fb5u};
constexpr std::array<uint64_t, kMappings> kRecordedSampledMappingHashes = {
    0xae3a441d7f5252aeu, 0x562a8b327641f876u, 0xb3c2058371ca2d35u};

}  // namespace skarnel
