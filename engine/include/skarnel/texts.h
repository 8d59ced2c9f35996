// Parameter names, unit labels and value texts as the host shows them.
// Texts are single-byte ASCII ended by a zero byte, written into a buffer the
// host provides; no size comes with the request. Nothing here allocates.
#pragma once

#include <array>

namespace skarnel {

// Length limit of the one-decimal and decibel texts (the interface's
// parameter-text length).
constexpr int kValueTextLimit = 8;

// A formatted text of at most 31 characters and its terminator.
struct ShortText {
  std::array<char, 32> chars{};
  const char* c_str() const { return chars.data(); }
};

// "%.1f" with exact halves (.25, .75) rounded away from zero, cut to `limit`
// characters.
ShortText formatOneDecimal(float value, int limit = kValueTextLimit);

// "-oo" for 0 and below; otherwise 20 log10(value) as "%+2.1f" with halves
// away from zero, cut to `limit` characters. log10 is the engine's own
// (exact_functions.h), so every binary shows the same text.
ShortText formatDecibel(float value, int limit = kValueTextLimit);

// "1:-inf" from a ratio root of 0.98 up, else "1:" and 1 / (1 - r^2).
ShortText formatRatio(float ratioRoot);

// "OFF ", "Sinus", "Sinus wrap", "Sharp sinus" or "Atan".
const char* clipModeText(float clipMode);

// Writes `text` and its terminator.
void writeText(char* buffer, const char* text);
// Writes `text` and its terminator, then a zero at position `limit` as well;
// bytes in between keep what they held.
void writeLimitedText(char* buffer, const ShortText& text, int limit);

}  // namespace skarnel
