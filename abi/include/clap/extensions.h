// The small extensions: latency, tail and render on the plug-in side,
// thread-check and log on the host side.
#pragma once

#include "clap/base.h"

namespace clap {

// Holds small function tables, each paired with the string that a get_extension call uses to find
// it. The plug-in-side tables answer the host's questions about delay, tail and render mode; the
// host-side ones let a plug-in ask which thread it is on and send messages.
struct plugin;
struct host;

constexpr const char* kExtLatency = "clap.latency";
struct plugin_latency {
  uint32_t(CLAP_CALL* get)(const plugin* plugin);
};
CLAP_CHECK_SIZE(plugin_latency, 8, 4);

constexpr const char* kExtTail = "clap.tail";
struct plugin_tail {
  uint32_t(CLAP_CALL* get)(const plugin* plugin);  // INT32_MAX and up: infinite
};
CLAP_CHECK_SIZE(plugin_tail, 8, 4);

constexpr const char* kExtRender = "clap.render";
constexpr int32_t kRenderRealtime = 0;
constexpr int32_t kRenderOffline = 1;
struct plugin_render {
  bool(CLAP_CALL* has_hard_realtime_requirement)(const plugin* plugin);
  // The mode is a plain int32_t, so a value other than the two constants can arrive; the bool
  // result can refuse it.
  bool(CLAP_CALL* set)(const plugin* plugin, int32_t mode);
};
CLAP_CHECK_SIZE(plugin_render, 16, 8);

constexpr const char* kExtThreadCheck = "clap.thread-check";
struct host_thread_check {
  bool(CLAP_CALL* is_main_thread)(const host* host);
  bool(CLAP_CALL* is_audio_thread)(const host* host);
};
CLAP_CHECK_SIZE(host_thread_check, 16, 8);

constexpr const char* kExtLog = "clap.log";
constexpr int32_t kLogDebug = 0;
constexpr int32_t kLogInfo = 1;
constexpr int32_t kLogWarning = 2;
constexpr int32_t kLogError = 3;
constexpr int32_t kLogFatal = 4;
// Numerically above kLogFatal, so a threshold test such as severity >= kLogError lets it through
// too.
constexpr int32_t kLogHostMisbehaving = 5;
struct host_log {
  void(CLAP_CALL* log)(const host* host, int32_t severity, const char* message);
};
CLAP_CHECK_SIZE(host_log, 8, 4);

}  // namespace clap
