// Copying the binding's ASCII texts into the interface's fixed-size
// character fields, always zero-terminated inside the field.
#pragma once

#include <cstddef>

#include "vst3/base.h"

namespace skarnel::vst3 {

// Writes at most size - 1 characters of `text`, then zeros to the end of the
// field.
void copyAscii(char* field, size_t size, const char* text);
void copyAscii(char16_t* field, size_t size, const char* text);

template <size_t N>
void copyAscii(char (&field)[N], const char* text) {
  copyAscii(field, N, text);
}
template <size_t N>
void copyAscii(char16_t (&field)[N], const char* text) {
  copyAscii(field, N, text);
}

// The ASCII text of a zero-terminated UTF-16 string, at most size - 1
// characters; false when it holds anything but ASCII or does not end within
// `limit` units.
bool asciiOf(const char16_t* text, size_t limit, char* out, size_t size);

}  // namespace skarnel::vst3
