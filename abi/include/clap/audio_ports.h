// The audio-ports extension (plug-in side).
#pragma once

#include "clap/base.h"

namespace clap {

// Lets a host list a plug-in's audio ports: it asks count for one direction, then calls get with
// an index below that count, and the plug-in fills the caller's audio_port_info.
constexpr const char* kExtAudioPorts = "clap.audio-ports";
constexpr const char* kPortStereo = "stereo";

constexpr uint32_t kAudioPortIsMain = 1;
constexpr uint32_t kAudioPortSupports64Bits = 2;

struct audio_port_info {
  clap::id id;
  char name[kNameSize];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;
  clap::id in_place_pair;
};
// On 64-bit the pointer moves from 268 to 272 and the tail is padded from 284 to 288.
CLAP_CHECK_SIZE(audio_port_info, 288, 276);
CLAP_CHECK_OFFSET(audio_port_info, flags, 260, 260);
CLAP_CHECK_OFFSET(audio_port_info, port_type, 272, 268);
CLAP_CHECK_OFFSET(audio_port_info, in_place_pair, 280, 272);

struct plugin;

struct plugin_audio_ports {
  uint32_t(CLAP_CALL* count)(const plugin* plugin, bool is_input);
  bool(CLAP_CALL* get)(const plugin* plugin, uint32_t index, bool is_input, audio_port_info* info);
};
CLAP_CHECK_SIZE(plugin_audio_ports, 16, 8);

}  // namespace clap
