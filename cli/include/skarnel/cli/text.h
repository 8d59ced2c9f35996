// Small text helpers shared by the subcommands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarnel::cli {

// Leading and trailing blanks removed.
std::string trim(std::string_view text);
// Text read from a file or a plug-in, safe to show on a terminal: control
// characters (C0, DEL and UTF-8 C1) become \xNN.
std::string printable(std::string_view text);
// Lower-case letters and digits only: "0 dB clip" -> "0dbclip", "Big freq." -> "bigfreq".
std::string normaliseName(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
// "a, b, c".
std::string joinList(const std::vector<std::string>& items, std::string_view separator = ", ");

// The shortest decimal text that reads back as the same float: 0.8 -> "0.8".
std::string formatFloat(float value);
// printf-style "%.*f".
std::string formatFixed(double value, int decimals);
// A level in dB with one decimal and a sign, or "-inf" for silence.
std::string formatDb(double db);
// A plain decimal number, nothing else: optional sign, digits, point,
// exponent; a number too large for a double is none.
std::optional<double> parseNumber(std::string_view text);

}  // namespace skarnel::cli
