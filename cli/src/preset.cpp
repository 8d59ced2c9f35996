/*
 * Reads and writes parameter presets, as VST 2 program files or as JSON. readPreset loads a file
 * and picks decodeFxp or decodeJson by its first four bytes; both check the content and fill a
 * Preset. presetSettings then compares that Preset with the plug-in at hand before handing out its
 * values. encodeFxp and encodeJson go the other way. Bad content throws a fileError, while a
 * preset that belongs to another plug-in throws a usageError.
 */
#include "skarnel/cli/preset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/plugin.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

constexpr size_t kNameBytes = 28;
// Seven fields of 4 bytes make 28, and the name takes another kNameBytes.
constexpr size_t kHeaderBytes = 56;  // up to the first value
constexpr int32_t kFormatVersion = 1;

// Highest byte first, whatever the machine's own order: 60 becomes 00 00 00 3C.
void putBigEndian(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes += static_cast<char>((value >> shift) & 0xFFu);
  }
}

// Does not check the length, so the caller must know that four bytes lie at this offset. The cast
// to unsigned char keeps a byte of 0x80 or more from being sign-extended over the bytes already
// read.
uint32_t bigEndianAt(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string idText(int32_t id) {
  const std::string code = fourCharText(id);
  return code.empty() ? std::to_string(id) : "'" + code + "'";
}

// What a JSON value is, for messages.
std::string kindOf(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "true or false";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a text";
  if (value.is_array()) return "a list";
  return "an object";
}

// A whole number from `lowest` to `highest`, else nothing: 4.7, 1e20 and
// 4294967300 are not an int32_t.
std::optional<int64_t> wholeNumber(const nlohmann::json& value, int64_t lowest, int64_t highest) {
  if (value.is_number_integer()) {
    // Unsigned numbers are handled apart, because one above the int64_t range would turn negative
    // if read as signed. They are not compared with lowest, which must therefore be 0 or less, as
    // it is in both calls.
    if (value.is_number_unsigned()) {
      const auto number = value.get<uint64_t>();
      if (number > static_cast<uint64_t>(highest)) return std::nullopt;
      return static_cast<int64_t>(number);
    }
    const auto number = value.get<int64_t>();
    if (number < lowest || number > highest) return std::nullopt;
    return number;
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The range is tested before the cast, since converting a double that int64_t cannot hold is
    // undefined. 4.0 passes and becomes 4.
    if (!(number >= static_cast<double>(lowest) && number <= static_cast<double>(highest)) ||
        number != std::floor(number)) {
      return std::nullopt;
    }
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

}  // namespace

// Accepts what encodeJson writes, but requires only "parameters" and, in each entry, "index" and
// "value". Without a "uniqueId", presetSettings skips its comparison of plug-ins.
Preset decodeJson(const std::string& text, const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    return fileError(path + ": not a preset (.fxp, or JSON as params --json writes it): " + why);
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    throw refuse("not valid JSON (at byte " + std::to_string(error.byte) + ")");
  } catch (const nlohmann::json::out_of_range&) {
    // The parser refuses a number beyond a double's range (1e999) this way.
    throw refuse("it holds a number beyond the range of a double");
  }
  if (!document.is_object()) throw refuse("a JSON object was expected, not " + kindOf(document));
  Preset preset;
  preset.hasPluginId = document.contains("uniqueId");
  if (preset.hasPluginId) {
    // Four-character codes are written as signed or unsigned 32-bit numbers.
    const auto id = wholeNumber(document["uniqueId"], INT32_MIN, UINT32_MAX);
    if (!id) {
      throw refuse("\"uniqueId\" must be a whole number of 32 bits, not " +
                   printable(document["uniqueId"].dump()));
    }
    // Both spellings of a code meet here: 4294967295 and -1 each become -1.
    preset.pluginId = static_cast<int32_t>(static_cast<uint32_t>(*id));
  }
  if (!document.contains("parameters")) throw refuse("no \"parameters\" list");
  const nlohmann::json& parameters = document["parameters"];
  if (!parameters.is_array()) {
    throw refuse("\"parameters\" must be a list, not " + kindOf(parameters));
  }
  if (parameters.empty()) throw refuse("its \"parameters\" list is empty");
  for (size_t i = 0; i < parameters.size(); ++i) {
    const nlohmann::json& parameter = parameters[i];
    const std::string where = "parameters[" + std::to_string(i) + "]";
    if (!parameter.is_object()) {
      throw refuse(where + " must be an object, not " + kindOf(parameter));
    }
    if (!parameter.contains("index")) throw refuse(where + " has no \"index\"");
    const auto index = wholeNumber(parameter["index"], 0, INT32_MAX);
    if (!index) {
      throw refuse(where + ": \"index\" must be a whole number from 0 to 2147483647, not " +
                   printable(parameter["index"].dump()));
    }
    if (!parameter.contains("value")) throw refuse(where + " has no \"value\"");
    const nlohmann::json& value = parameter["value"];
    // is_number has to come first, as get<double> throws on a text. The range is checked on the
    // double, before it is narrowed to a float.
    if (!value.is_number() || !(value.get<double>() >= 0.0 && value.get<double>() <= 1.0)) {
      throw refuse(where + ": \"value\" must be a number from 0 to 1, not " +
                   printable(value.dump()));
    }
    std::string name;
    if (parameter.contains("name")) {
      if (!parameter["name"].is_string()) {
        throw refuse(where + ": \"name\" must be a text, not " + kindOf(parameter["name"]));
      }
      name = parameter["name"].get<std::string>();
    }
    preset.values.push_back(
        {static_cast<int32_t>(*index), static_cast<float>(value.get<double>())});
    // Stored even when empty, so that names[i] belongs to values[i]; presetSettings does not
    // compare an empty name.
    preset.names.push_back(name);
  }
  return preset;
}

// The format has no room for indices: a value's position is its index when decodeFxp reads it
// back. preset.values must therefore hold the parameters in order from 0, without gaps.
std::string encodeFxp(const Preset& preset) {
  std::string bytes = "CcnK";
  // The size leaves out the first 8 bytes, the magic and the size itself. Three values give 56 - 8
  // + 12 = 60, in a file of 68 bytes.
  putBigEndian(bytes, static_cast<uint32_t>(kHeaderBytes - 8 + 4 * preset.values.size()));
  bytes += "FxCk";
  putBigEndian(bytes, kFormatVersion);
  putBigEndian(bytes, static_cast<uint32_t>(preset.pluginId));
  putBigEndian(bytes, static_cast<uint32_t>(preset.pluginVersion));
  putBigEndian(bytes, static_cast<uint32_t>(preset.values.size()));
  // Cut to 27 bytes, so that at least one zero ends the name within its 28.
  std::string name = preset.name.substr(0, kNameBytes - 1);
  name.resize(kNameBytes, '\0');
  bytes += name;
  for (const ParameterSetting& setting : preset.values) {
    putBigEndian(bytes, std::bit_cast<uint32_t>(setting.value));
  }
  return bytes;
}

std::string encodeJson(const std::string& pluginPath, int32_t uniqueId,
                       const std::vector<ParameterInfo>& parameters) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ParameterInfo& info : parameters) {
    // The value passes through its formatFloat text, so the JSON holds the number that the table
    // shows. Widening the float directly would give 0.1f as 0.10000000149011612.
    list.push_back({{"index", info.index},
                    {"name", info.name},
                    {"label", info.label},
                    {"display", info.display},
                    {"value", std::stod(formatFloat(info.value))},
                    {"announced", info.announced}});
  }
  const nlohmann::ordered_json document = {
      {"plugin", pluginPath}, {"uniqueId", uniqueId}, {"parameters", list}};
  return document.dump(2) + "\n";
}

Preset decodeFxp(const std::string& bytes, const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    return fileError(path + ": not a VST 2 program file: " + why);
  };
  // This length check comes before the others because they read at fixed offsets within the
  // header.
  if (bytes.size() < kHeaderBytes || bytes.compare(0, 4, "CcnK") != 0) throw refuse("no CcnK");
  if (bytes.compare(8, 4, "FxCk") != 0) {
    throw refuse(bytes.compare(8, 4, "FPCh") == 0
                     ? "it holds the plug-in's own chunk, not parameter values"
                     : "no FxCk");
  }
  const uint32_t count = bigEndianAt(bytes, 24);
  // Dividing the room left avoids a product that could wrap: 4 * 0x40000001 is 4 in 32 bits. Once
  // count has passed, the reads in the loop stay within the bytes.
  if (count > (bytes.size() - kHeaderBytes) / 4) throw refuse("shorter than its values");
  if (bigEndianAt(bytes, 4) != kHeaderBytes - 8 + 4 * count) throw refuse("its size is wrong");
  Preset preset;
  preset.pluginId = static_cast<int32_t>(bigEndianAt(bytes, 16));
  preset.pluginVersion = static_cast<int32_t>(bigEndianAt(bytes, 20));
  const std::string name = bytes.substr(28, kNameBytes);
  // A name that fills all 28 bytes has no zero; find then gives npos, and the whole field is
  // taken.
  preset.name = name.substr(0, name.find('\0'));
  if (count == 0) throw refuse("it holds no parameter values");
  for (uint32_t i = 0; i < count; ++i) {
    const float value = std::bit_cast<float>(bigEndianAt(bytes, kHeaderBytes + 4 * i));
    // Written as a negated range so that NaN, which any four bytes may spell, is refused as well.
    if (!(value >= 0.0f && value <= 1.0f)) throw refuse("a value lies outside 0 to 1");
    preset.values.push_back({static_cast<int32_t>(i), value});
  }
  return preset;
}

Preset readPreset(const std::string& path) {
  struct stat status {};
  // Opening a folder for reading succeeds on Linux and only the read fails, so it is caught here
  // with a clearer message. If stat fails, open reports the reason.
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw fileError(path + ": is a folder, not a preset");
  }
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) throw fileError(path + ": cannot read: " + std::strerror(errno));
  // Read one byte past the limit, to know a file larger than it (or endless,
  // as /dev/zero) without reading it all.
  std::string text;
  std::vector<char> buffer(65536);
  while (text.size() <= kMaxPresetBytes) {
    // Never asks for more than one byte past the limit, so text ends at kMaxPresetBytes + 1 at
    // most, which stops the loop and is refused below.
    const size_t wanted = std::min(buffer.size(), kMaxPresetBytes + 1 - text.size());
    const ssize_t got = ::read(descriptor, buffer.data(), wanted);
    // A signal interrupted the read before any data arrived, so it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Taken before close, which may overwrite errno.
      const std::string why = std::strerror(errno);
      ::close(descriptor);
      throw fileError(path + ": cannot read: " + why);
    }
    if (got == 0) break;
    text.append(buffer.data(), static_cast<size_t>(got));
  }
  ::close(descriptor);
  if (text.size() > kMaxPresetBytes) {
    throw fileError(path + ": larger than " + std::to_string(kMaxPresetBytes >> 20) +
                    " MiB; not a preset");
  }
  // A file shorter than four bytes, even an empty one, goes to decodeJson and is refused there if
  // it does not parse.
  return text.compare(0, 4, "CcnK") == 0 ? decodeFxp(text, path) : decodeJson(text, path);
}

// Returns the values unchanged once all of them fit the plug-in; a single misfit throws, so a
// preset is never applied in part.
std::vector<ParameterSetting> presetSettings(const Preset& preset, int32_t uniqueId,
                                             const ParameterAccess& parameters,
                                             const std::string& path) {
  if (preset.hasPluginId && preset.pluginId != uniqueId) {
    throw usageError(path + ": a preset of the plug-in " + idText(preset.pluginId) +
                     ", not of this one (" + idText(uniqueId) + ")");
  }
  for (size_t i = 0; i < preset.values.size(); ++i) {
    const int32_t index = preset.values[i].index;
    if (index < 0 || index >= parameters.count()) {
      throw usageError(path + ": holds parameter " + std::to_string(index) +
                       ", which this plug-in does not have");
    }
    // Catches a parameter that has the same index but another meaning. decodeFxp fills no names,
    // so its presets are checked by index alone.
    if (i < preset.names.size() && !preset.names[i].empty() &&
        preset.names[i] != parameters.name(index)) {
      throw usageError(path + ": parameter " + std::to_string(index) + " is " +
                       printable(preset.names[i]) + " there and " +
                       printable(parameters.name(index)) + " here");
    }
  }
  return preset.values;
}

}  // namespace skarnel::cli
