// bitCast: the object representation of a value read as another type of the
// same size, as std::bit_cast (which not every standard library the engine is
// built with provides yet). Usable in constant expressions.
#pragma once

#include <type_traits>

namespace skarnel {

template <typename To, typename From>
constexpr To bitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From), "bitCast between types of different size");
  static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}

}  // namespace skarnel
