// Plug-in specifications on the command line, PATH[@SETTINGS], and their
// settings: KEY=VALUE pairs separated by commas, KEY a parameter index or
// name, VALUE a normalised value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skarnel::host {
class Instance;
}

namespace skarnel::peerbench {

struct Setting {
  std::string key;  // a parameter index ("4") or name ("Threshold")
  float value;      // normalised
};

struct PluginChoice {
  std::string path;
  std::vector<Setting> settings;
};

// Splits "PATH@K=V,K=V". The settings start at the last '@' that is followed
// by a '=' somewhere, so a path with an '@' of its own and no settings reads
// whole. Answers nothing, with the reason in *error, for a setting without
// '=', with an empty key, or whose value is not a number.
std::optional<PluginChoice> parseChoice(const std::string& text, std::string* error);

// The settings as (index, value) pairs for `instance`: a key of digits is an
// index below the instance's parameter count; any other key is matched
// against the parameter names, ignoring case and surrounding blanks.
// Answers nothing, with the reason in *error, for an unknown key or an index
// out of range.
std::optional<std::vector<std::pair<int32_t, float>>> resolveSettings(
    const host::Instance& instance, const std::vector<Setting>& settings, std::string* error);

// "KEY=VALUE,..." for printing.
std::string describe(const std::vector<Setting>& settings);

}  // namespace skarnel::peerbench
