// The CLAP 1.2 binary interface as this project uses it: scalar types, the
// version, the calling convention and the layout checks. Written from the
// interface's published facts; shared by the plug-in binding and the test
// host.
//
// Every struct is a plain C struct with natural alignment. Every function
// pointer, and every function the plug-in hands out through one, uses
// CLAP_CALL: __cdecl on Windows (on 32-bit x86 it keeps the caller popping
// the arguments whatever the compiler's default), nothing elsewhere. The
// structs' sizes and offsets are checked at compile time for the two layouts
// in use: 64-bit (Linux x86_64 and Windows x64 agree) and Windows x86.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define CLAP_CALL __cdecl
#define CLAP_EXPORT __attribute__((dllexport))
#else
#define CLAP_CALL
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

// Size or offset `a` on 64-bit targets, `b` on 32-bit Windows.
#define CLAP_BY_ARCH(a, b) (sizeof(void*) == 8 ? (a) : (b))
#define CLAP_CHECK_SIZE(type, a, b) static_assert(sizeof(type) == CLAP_BY_ARCH(a, b))
#define CLAP_CHECK_OFFSET(type, field, a, b) \
  static_assert(offsetof(type, field) == CLAP_BY_ARCH(a, b))

namespace clap {

using id = uint32_t;
constexpr id kInvalidId = UINT32_MAX;
constexpr size_t kNameSize = 256;
constexpr size_t kPathSize = 1024;

struct version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
};
CLAP_CHECK_SIZE(version, 12, 12);

// The interface version this binding was written from.
constexpr version kVersion = {1, 2, 10};
// A version a host or plug-in may be talked to with.
constexpr bool isCompatible(const version& v) { return v.major >= 1; }

}  // namespace clap
