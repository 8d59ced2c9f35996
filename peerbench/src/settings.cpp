/*
 * Turns the text of a plug-in specification into a path and settings, and the settings into
 * parameter indices. The work is split in two because names can be looked up only in a live
 * instance: parseChoice() needs nothing but the text, and resolveSettings() later asks the plug-in
 * for its parameter count and names. Both give up at the first bad setting and answer nothing,
 * with the reason passed through fail(), which accepts a null `error`.
 */
#include "settings.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "skarnel/host.h"

namespace skarnel::peerbench {

namespace {

// The cast to unsigned char is needed here and in the helpers below: the <cctype> functions are
// undefined for negative values, which a plain char can hold for non-ASCII bytes.
std::string trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

}  // namespace

std::optional<PluginChoice> parseChoice(const std::string& text, std::string* error) {
  PluginChoice choice;
  const size_t at = text.rfind('@');
  // Without a '=' after the last '@' the whole text is the path: "/opt/a@b/x.so" stays in one
  // piece, while "x.so@1=0.2" is split.
  if (at == std::string::npos || text.find('=', at) == std::string::npos) {
    choice.path = text;
  } else {
    choice.path = text.substr(0, at);
    const std::string list = text.substr(at + 1);
    size_t start = 0;
    // The last item moves `start` to one past the list's size, which ends the loop. Blank items
    // are skipped, so "1=0.2,,2=0.5," gives two settings.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      const std::string item = list.substr(start, comma - start);
      start = comma + 1;
      if (trim(item).empty()) continue;
      const size_t equals = item.find('=');
      if (equals == std::string::npos) {
        fail(error, "setting \"" + item + "\" has no '=' (KEY=VALUE, VALUE normalised 0 to 1)");
        return std::nullopt;
      }
      const std::string key = trim(item.substr(0, equals));
      const std::string value = trim(item.substr(equals + 1));
      if (key.empty()) {
        fail(error, "setting \"" + item + "\" has no parameter index or name");
        return std::nullopt;
      }
      char* end = nullptr;
      const float number = std::strtof(value.c_str(), &end);
      if (value.empty() || end != value.c_str() + value.size()) {
        fail(error, "setting \"" + item + "\": \"" + value + "\" is not a number");
        return std::nullopt;
      }
      choice.settings.push_back({key, number});
    }
  }
  if (choice.path.empty()) {
    fail(error, "no plug-in path in \"" + text + "\"");
    return std::nullopt;
  }
  return choice;
}

std::optional<std::vector<std::pair<int32_t, float>>> resolveSettings(
    const host::Instance& instance, const std::vector<Setting>& settings, std::string* error) {
  std::vector<std::pair<int32_t, float>> resolved;
  const int32_t count = instance.numParams();
  for (const Setting& setting : settings) {
    if (allDigits(setting.key)) {
      int32_t index = -1;
      const auto [end, code] =
          std::from_chars(setting.key.data(), setting.key.data() + setting.key.size(), index);
      // A number too large for int32_t, such as "99999999999", makes from_chars report an error,
      // so it is refused like any other index out of range.
      if (code != std::errc() || index < 0 || index >= count) {
        fail(error, "parameter index " + setting.key + " is out of range (the plug-in has " +
                        std::to_string(count) + ")");
        return std::nullopt;
      }
      resolved.emplace_back(index, setting.value);
      continue;
    }
    const std::string wanted = lower(setting.key);
    int32_t found = -1;
    // The search stops at the first match, so of several parameters with the same name the lowest
    // index is taken; the others can be reached by index only.
    for (int32_t index = 0; index < count && found < 0; ++index) {
      if (lower(trim(instance.parameterName(index))) == wanted) found = index;
    }
    if (found < 0) {
      fail(error, "no parameter named \"" + setting.key + "\" (see --params)");
      return std::nullopt;
    }
    resolved.emplace_back(found, setting.value);
  }
  return resolved;
}

std::string describe(const std::vector<Setting>& settings) {
  std::string text;
  for (const Setting& setting : settings) {
    if (!text.empty()) text += ",";
    char value[32];
    // Without a precision to_chars writes the shortest text that reads back as the same float, so
    // 0.4f comes out as "0.4".
    const auto [end, code] = std::to_chars(value, value + sizeof value, setting.value);
    text += setting.key + "=" + std::string(value, code == std::errc() ? end : value);
  }
  return text;
}

}  // namespace skarnel::peerbench
