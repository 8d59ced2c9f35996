// The state extension and its streams.
#pragma once

#include "clap/base.h"

namespace clap {

constexpr const char* kExtState = "clap.state";

struct istream {
  void* ctx;
  // Bytes read (> 0), 0 at the end, -1 on error.
  int64_t(CLAP_CALL* read)(const istream* stream, void* buffer, uint64_t size);
};
CLAP_CHECK_SIZE(istream, 16, 8);

struct ostream {
  void* ctx;
  // Bytes written, -1 on error.
  int64_t(CLAP_CALL* write)(const ostream* stream, const void* buffer, uint64_t size);
};
CLAP_CHECK_SIZE(ostream, 16, 8);

struct plugin;
struct host;

struct plugin_state {
  bool(CLAP_CALL* save)(const plugin* plugin, const ostream* stream);
  bool(CLAP_CALL* load)(const plugin* plugin, const istream* stream);
};
CLAP_CHECK_SIZE(plugin_state, 16, 8);

struct host_state {
  void(CLAP_CALL* mark_dirty)(const host* host);
};
CLAP_CHECK_SIZE(host_state, 8, 4);

}  // namespace clap
