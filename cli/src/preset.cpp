#include "skarnel/cli/preset.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/plugin.h"
#include "skarnel/cli/text.h"

namespace skarnel::cli {

namespace {

constexpr size_t kNameBytes = 28;
constexpr size_t kHeaderBytes = 56;  // up to the first value
constexpr int32_t kFormatVersion = 1;

void putBigEndian(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes += static_cast<char>((value >> shift) & 0xFFu);
  }
}

uint32_t bigEndianAt(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string idText(int32_t id) {
  const std::string code = fourCharText(id);
  return code.empty() ? std::to_string(id) : "'" + code + "'";
}

}  // namespace

Preset decodeJson(const std::string& text, const std::string& path) {
  Preset preset;
  try {
    const auto document = nlohmann::json::parse(text);
    preset.hasPluginId = document.contains("uniqueId");
    if (preset.hasPluginId) preset.pluginId = document.at("uniqueId").get<int32_t>();
    for (const auto& parameter : document.at("parameters")) {
      const double value = parameter.at("value").get<double>();
      if (!(value >= 0.0 && value <= 1.0)) {
        throw fileError(path + ": a value lies outside 0 to 1");
      }
      preset.values.push_back({parameter.at("index").get<int32_t>(), static_cast<float>(value)});
      preset.names.push_back(parameter.value("name", ""));
    }
  } catch (const nlohmann::json::exception& error) {
    throw fileError(path +
                    ": not a preset (.fxp, or JSON as params --json writes it): " + error.what());
  }
  return preset;
}

std::string encodeFxp(const Preset& preset) {
  std::string bytes = "CcnK";
  putBigEndian(bytes, static_cast<uint32_t>(kHeaderBytes - 8 + 4 * preset.values.size()));
  bytes += "FxCk";
  putBigEndian(bytes, kFormatVersion);
  putBigEndian(bytes, static_cast<uint32_t>(preset.pluginId));
  putBigEndian(bytes, static_cast<uint32_t>(preset.pluginVersion));
  putBigEndian(bytes, static_cast<uint32_t>(preset.values.size()));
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
  if (bytes.size() < kHeaderBytes || bytes.compare(0, 4, "CcnK") != 0) throw refuse("no CcnK");
  if (bytes.compare(8, 4, "FxCk") != 0) {
    throw refuse(bytes.compare(8, 4, "FPCh") == 0
                     ? "it holds the plug-in's own chunk, not parameter values"
                     : "no FxCk");
  }
  const uint32_t count = bigEndianAt(bytes, 24);
  if (count > (bytes.size() - kHeaderBytes) / 4) throw refuse("shorter than its values");
  if (bigEndianAt(bytes, 4) != kHeaderBytes - 8 + 4 * count) throw refuse("its size is wrong");
  Preset preset;
  preset.pluginId = static_cast<int32_t>(bigEndianAt(bytes, 16));
  preset.pluginVersion = static_cast<int32_t>(bigEndianAt(bytes, 20));
  const std::string name = bytes.substr(28, kNameBytes);
  preset.name = name.substr(0, name.find('\0'));
  for (uint32_t i = 0; i < count; ++i) {
    const float value = std::bit_cast<float>(bigEndianAt(bytes, kHeaderBytes + 4 * i));
    if (!(value >= 0.0f && value <= 1.0f)) throw refuse("a value lies outside 0 to 1");
    preset.values.push_back({static_cast<int32_t>(i), value});
  }
  return preset;
}

Preset readPreset(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw fileError(path + ": cannot read: " + std::strerror(errno));
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  return text.compare(0, 4, "CcnK") == 0 ? decodeFxp(text, path) : decodeJson(text, path);
}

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
    if (i < preset.names.size() && !preset.names[i].empty() &&
        preset.names[i] != parameters.name(index)) {
      throw usageError(path + ": parameter " + std::to_string(index) + " is " + preset.names[i] +
                       " there and " + parameters.name(index) + " here");
    }
  }
  return preset.values;
}

}  // namespace skarnel::cli
