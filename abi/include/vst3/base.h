// The VST 3 binary interface as this project uses it: scalar types,
// result codes, interface IDs and FUnknown. Written from the interface's
// published facts; shared by the plug-in binding and the test host.
//
// Every interface is a C++ class of pure virtual methods, declared in slot
// order, with no virtual destructor and no overloads, so that its vtable is
// the interface's. Where the interface passes a struct by reference, these
// declarations pass a pointer (the same at the machine level), so that a
// null one from a careless host can be checked. Every method and the factory entry use VST3_CALL,
// which is
// __stdcall on Windows (essential on 32-bit x86, where member functions are
// otherwise __thiscall) and empty elsewhere. Structs keep natural alignment:
// on every target in use the interface's packing rules give exactly that.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define VST3_CALL __stdcall
#else
#define VST3_CALL
#endif

namespace vst3 {

using int8 = char;
using uint8 = unsigned char;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using FIDString = const char8*;

// Result codes: HRESULT values on Windows, small numbers elsewhere. Compare
// with the names only; "negative means error" is wrong on Linux.
#if defined(_WIN32)
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte interface or class ID. Written as four 32-bit words; on Windows
// the bytes are those of a COM GUID (first word and the two halves of the
// second little-endian), elsewhere the four words big-endian.
using Tuid = std::array<char, 16>;

constexpr Tuid makeTuid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
  Tuid id{};
  auto put = [&id](int at, uint32 word, int shift) {
    id[static_cast<size_t>(at)] = static_cast<char>(static_cast<uint8>(word >> shift));
  };
  for (int i = 0; i < 4; ++i) {
    put(8 + i, l3, 24 - 8 * i);
    put(12 + i, l4, 24 - 8 * i);
  }
#if defined(_WIN32)
  for (int i = 0; i < 4; ++i) put(i, l1, 8 * i);
  put(4, l2, 16);
  put(5, l2, 24);
  put(6, l2, 0);
  put(7, l2, 8);
#else
  for (int i = 0; i < 4; ++i) {
    put(i, l1, 24 - 8 * i);
    put(4 + i, l2, 24 - 8 * i);
  }
#endif
  return id;
}

// IDs hold zero bytes: compared as 16 bytes, never as strings. A null
// pointer matches nothing.
inline bool sameTuid(const void* id, const Tuid& other) {
  return id != nullptr && std::memcmp(id, other.data(), other.size()) == 0;
}

// The 32 upper-case hex digits of the four words, the same on every
// platform (the form hosts and moduleinfo.json use).
constexpr uint32 tuidWord(const Tuid& id, int word) {
  auto byte = [&id](int at) {
    return static_cast<uint32>(static_cast<uint8>(id[static_cast<size_t>(at)]));
  };
#if defined(_WIN32)
  if (word == 0) return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  if (word == 1) return byte(4) << 16 | byte(5) << 24 | byte(6) | byte(7) << 8;
#endif
  const int at = 4 * word;
  return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
}

class FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
  virtual tresult VST3_CALL queryInterface(const char* interfaceId, void** obj) = 0;
  virtual uint32 VST3_CALL addRef() = 0;
  virtual uint32 VST3_CALL release() = 0;

 protected:
  ~FUnknown() = default;
};

}  // namespace vst3
