#include "skarnel/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "skarnel/exact_functions.h"

namespace skarnel {

namespace {

// printf rounds exact ties to even; these texts round them away from zero.
// At one decimal the only ties a binary value can hold are the fractions .25
// and .75, that is values whose fourfold is an odd integer (scaling by four
// is exact). Below 2^40 (far beyond any text that shows its decimal) nudging
// by a hundredth moves the value off the tie without reaching the next digit.
double awayFromZeroTies(double v) {
  const double quarters = std::fabs(v) * 4.0;
  if (quarters < 0x1p42 && quarters == std::floor(quarters) && std::fmod(quarters, 2.0) == 1.0) {
    return v + std::copysign(0.01, v);
  }
  return v;
}

ShortText cut(const char* text, int limit) {
  ShortText out;
  const size_t length =
      std::min({std::strlen(text), static_cast<size_t>(limit), out.chars.size() - 1});
  std::memcpy(out.chars.data(), text, length);
  out.chars[length] = '\0';
  return out;
}

// Formats one number; the widest double in "%.1f" takes 312 characters.
ShortText printed(const char* format, double v, int limit) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, awayFromZeroTies(v));
  return cut(buffer, limit);
}

constexpr int kNoLimit = 31;

}  // namespace

ShortText formatOneDecimal(float value, int limit) { return printed("%.1f", value, limit); }

ShortText formatDecibel(float value, int limit) {
  if (value <= 0.0f) return cut("-oo", limit);
  return printed("%+2.1f", 20.0 * exactLog10(static_cast<double>(value)).value, limit);
}

ShortText formatRatio(float ratioRoot) {
  if (ratioRoot >= 0.98f) return cut("1:-inf", kNoLimit);
  const double r = ratioRoot;
  return printed("1:%.1f", 1.0 / (1.0 - r * r), kNoLimit);
}

const char* clipModeText(float clipMode) {
  if (clipMode >= 4.0f) return "Atan";
  if (clipMode >= 3.0f) return "Sharp sinus";
  if (clipMode >= 2.0f) return "Sinus wrap";
  if (clipMode >= 1.0f) return "Sinus";
  return "OFF ";
}

void writeText(char* buffer, const char* text) { std::memcpy(buffer, text, std::strlen(text) + 1); }

void writeLimitedText(char* buffer, const ShortText& text, int limit) {
  writeText(buffer, text.c_str());
  buffer[limit] = '\0';
}

}  // namespace skarnel
