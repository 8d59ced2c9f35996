// What a VST 3 host reads of Skarnel before it makes an instance: the class
// ID, names and versions. The version strings come from the project version,
// which the build passes in.
#pragma once

#include "vst3/base.h"

#ifndef SKARNEL_VERSION
#error "the build passes SKARNEL_VERSION (major.minor.patch)"
#endif
#ifndef SKARNEL_VERSION_SHORT
#error "the build passes SKARNEL_VERSION_SHORT (major.minor)"
#endif

namespace skarnel::vst3 {

// The class ID, by the platform rule for IDs, so that its hex form (and so
// every saved project) is the same on Windows and Linux: "Skrl" "VST3" ...
inline constexpr ::vst3::Tuid kClassId =
    ::vst3::makeTuid(0x536B726C, 0x56535433, 0x9A41C2E7, 0x0D5B8F16);

inline constexpr const char* kClassName = "Skarnel v" SKARNEL_VERSION_SHORT;
inline constexpr const char* kVendor = "Orvantis";
inline constexpr const char* kUrl = "";
inline constexpr const char* kEmail = "";
inline constexpr const char* kCategory = "Audio Module Class";
inline constexpr const char* kSubCategories = "Fx|Dynamics";
// "Major.Minor.Sub.Build".
inline constexpr const char* kClassVersion = SKARNEL_VERSION ".0";
inline constexpr const char* kSdkVersion = "VST 3.7.14";

}  // namespace skarnel::vst3
