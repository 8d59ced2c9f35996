/*
 * Helpers that clean, compare and join texts and turn numbers into text and back. They keep no
 * state and work on their arguments alone. formatFloat is independent of the C locale, while
 * formatFixed and formatDb take their decimal point from it.
 */
#include "skarnel/cli/text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace skarnel::cli {

// A text of nothing but spaces gives an empty string. The casts matter: isspace is undefined for a
// negative char.
std::string trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
  return std::string(text.substr(begin, end - begin));
}

// Escapes control characters: a newline becomes \x0a. Those from U+0080 to U+009F are two bytes in
// UTF-8, C2 and then 80 to 9F, and both are escaped. A backslash passes unchanged, so the result
// cannot be turned back for certain.
std::string printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  const auto escape = [&](unsigned char c) {
    result += "\\x";
    result += kDigits[c >> 4];
    result += kDigits[c & 0xF];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      escape(c);
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}

std::string normaliseName(std::string_view text) {
  std::string result;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Drops spaces and punctuation, so "Dry/Wet" and "dry wet" both become "drywet".
    if (std::isalnum(u) != 0) result += static_cast<char>(std::tolower(u));
  }
  return result;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end, so a text shorter than the prefix just compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

std::string joinList(const std::vector<std::string>& items, std::string_view separator) {
  std::string result;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) result += separator;
    result += items[i];
  }
  return result;
}

std::string formatFloat(float value) {
  char buffer[64];
  // Without a precision to_chars gives the shortest text that reads back as the same float, such
  // as 0.1.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "?";
  return std::string(buffer, end);
}

std::string formatFixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string formatDb(double db) {
  // Only minus infinity is special. Other values carry a sign: 3 gives "+3.0".
  if (std::isinf(db) && db < 0) return "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%+.1f", db);
  return buffer;
}

std::optional<double> parseNumber(std::string_view text) {
  // strtod alone would also take "nan", "inf" and hexadecimal texts.
  if (text.empty()) return std::nullopt;
  bool digit = false;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // "1-2" has only permitted characters, but strtod stops after the 1, so it is refused here.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // An overflow is not the number written; "inf" is spelt out where meant.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace skarnel::cli
