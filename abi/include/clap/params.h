// The parameters extension, both sides.
#pragma once

#include "clap/base.h"
#include "clap/process.h"

namespace clap {

// Describes parameters and moves their values between host and plug-in. The host walks indices
// below count to get each param_info, then uses the id found there, not the index, for values and
// text. Value changes travel as events, through process or through flush; host_params carries the
// plug-in's requests back.
constexpr const char* kExtParams = "clap.params";

// clap_param_info_flags
constexpr uint32_t kParamIsStepped = 1u << 0;
constexpr uint32_t kParamIsPeriodic = 1u << 1;
constexpr uint32_t kParamIsHidden = 1u << 2;
constexpr uint32_t kParamIsReadonly = 1u << 3;
constexpr uint32_t kParamIsBypass = 1u << 4;
constexpr uint32_t kParamIsAutomatable = 1u << 5;
constexpr uint32_t kParamIsAutomatablePerNoteId = 1u << 6;
// Bits 7 and 8 have no constant here, as do 12 and 13 below; the shifts are fixed by the interface
// and must not be closed up.
constexpr uint32_t kParamIsAutomatablePerPort = 1u << 9;
constexpr uint32_t kParamIsModulatable = 1u << 10;
constexpr uint32_t kParamIsModulatablePerNoteId = 1u << 11;
constexpr uint32_t kParamIsModulatablePerPort = 1u << 14;
constexpr uint32_t kParamRequiresProcess = 1u << 15;
constexpr uint32_t kParamIsEnum = 1u << 16;

// clap_param_rescan_flags
constexpr uint32_t kParamRescanValues = 1;
constexpr uint32_t kParamRescanText = 2;
constexpr uint32_t kParamRescanInfo = 4;
constexpr uint32_t kParamRescanAll = 8;

struct param_info {
  clap::id id;
  uint32_t flags;
  // Parameter events have a cookie field too, in which the host can hand this pointer back to
  // spare the plug-in a lookup by id.
  void* cookie;
  char name[kNameSize];
  char module[kPathSize];
  double min_value;
  double max_value;
  double default_value;
};
// Both layouts come to 1320: the strings end at 1296 on 64-bit and at 1292 on 32-bit Windows,
// where 4 bytes of padding align the doubles to 1296.
CLAP_CHECK_SIZE(param_info, 1320, 1320);
CLAP_CHECK_OFFSET(param_info, cookie, 8, 8);
CLAP_CHECK_OFFSET(param_info, name, 16, 12);
CLAP_CHECK_OFFSET(param_info, module, 272, 268);
CLAP_CHECK_OFFSET(param_info, min_value, 1296, 1296);
CLAP_CHECK_OFFSET(param_info, default_value, 1312, 1312);

struct plugin;
struct host;

struct plugin_params {
  uint32_t(CLAP_CALL* count)(const plugin* plugin);
  bool(CLAP_CALL* get_info)(const plugin* plugin, uint32_t param_index, param_info* info);
  bool(CLAP_CALL* get_value)(const plugin* plugin, id param_id, double* out_value);
  // The capacity is in bytes and has to cover the terminating zero.
  bool(CLAP_CALL* value_to_text)(const plugin* plugin, id param_id, double value, char* out_buffer,
                                 uint32_t out_buffer_capacity);
  bool(CLAP_CALL* text_to_value)(const plugin* plugin, id param_id, const char* param_value_text,
                                 double* out_value);
  void(CLAP_CALL* flush)(const plugin* plugin, const input_events* in, const output_events* out);
};
CLAP_CHECK_SIZE(plugin_params, 48, 24);
CLAP_CHECK_OFFSET(plugin_params, flush, 40, 20);

struct host_params {
  void(CLAP_CALL* rescan)(const host* host, uint32_t flags);
  void(CLAP_CALL* clear)(const host* host, id param_id, uint32_t flags);
  void(CLAP_CALL* request_flush)(const host* host);
};
CLAP_CHECK_SIZE(host_params, 24, 12);

}  // namespace clap
