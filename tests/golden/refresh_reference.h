// The peaking band's designs for every band gain, recorded on Linux
// (x86-64) as one hash per sample rate and centre frequency: the reference
// that every binary of the engine is held to. refresh_exhaustive_test prints
// the table anew when a build's designs differ from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace skarnel {

constexpr size_t kRefreshRates = 6;    // 44.1, 48, 88.2, 96, 176.4, 192 kHz
constexpr size_t kRefreshCentres = 3;  // 8000, 1100, 150 Hz
constexpr size_t kRefreshCombos = kRefreshRates * kRefreshCentres;
using RefreshHashes = std::array<uint64_t, kRefreshCombos>;

// By rate, then by centre.
constexpr RefreshHashes kRecordedRefreshHashes = {
    0x535ce52573eb20eeu, 0xa443d0bc0728c39fu, 0x3dd4bf0ccc9aca78u, 0x01148169bf0ae895u,
    0xbfb5e23c857ab745u, 0x411907156a7c0ebau, 0x7b72311329d8c270u, 0xa490230b42083505u,
    0xb9da93aecb3f7695u, 0x1b227a85979638e8u, 0x4986d400742ac58du, 0x7c61ec6ce96322a7u,
    0xbd920cfff6e57f4du, 0x0959ee8e226b8454u, 0x38f56df13bd5ae39u, 0x88f8dacd8f59d644u,
    0x21e0a96e051d17b3u, 0x0e6374a2db2e94f5u,
};

}  // namespace skarnel
