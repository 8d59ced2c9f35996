// The module's entry, the plug-in factory, the descriptor, the host object
// and the plug-in object.
#pragma once

#include "clap/base.h"

namespace clap {

// Defines the chain by which a host reaches a running plug-in. The host calls the entry's init,
// asks get_factory for the plug-in factory by its ID, reads descriptors by index and passes a
// descriptor's id to create_plugin with its own host object. The resulting plugin is a table of
// function pointers: each takes the object itself, and plugin_data leads to the instance behind
// it. Both objects offer get_extension for the optional tables.
struct host;
struct plugin;
struct process;

struct plugin_entry {
  clap::version clap_version;
  bool(CLAP_CALL* init)(const char* plugin_path);
  void(CLAP_CALL* deinit)();
  const void*(CLAP_CALL* get_factory)(const char* factory_id);
};
// The 12-byte version is followed by 4 bytes of padding on 64-bit, so init sits at 16 there and at
// 12 on 32-bit Windows.
CLAP_CHECK_SIZE(plugin_entry, 40, 24);
CLAP_CHECK_OFFSET(plugin_entry, init, 16, 12);
CLAP_CHECK_OFFSET(plugin_entry, get_factory, 32, 20);

constexpr const char* kPluginFactoryId = "clap.plugin-factory";

struct plugin_descriptor {
  clap::version clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  // There is no count field, so a reader walks the array until the null entry; without it the walk
  // runs past the end.
  const char* const* features;  // ends with a null entry
};
CLAP_CHECK_SIZE(plugin_descriptor, 88, 48);
CLAP_CHECK_OFFSET(plugin_descriptor, id, 16, 12);
CLAP_CHECK_OFFSET(plugin_descriptor, version, 64, 36);
CLAP_CHECK_OFFSET(plugin_descriptor, features, 80, 44);

struct plugin_factory {
  uint32_t(CLAP_CALL* get_plugin_count)(const plugin_factory* factory);
  const plugin_descriptor*(CLAP_CALL* get_plugin_descriptor)(const plugin_factory* factory,
                                                             uint32_t index);
  const plugin*(CLAP_CALL* create_plugin)(const plugin_factory* factory, const host* host,
                                          const char* plugin_id);
};
CLAP_CHECK_SIZE(plugin_factory, 24, 12);
CLAP_CHECK_OFFSET(plugin_factory, create_plugin, 16, 8);

struct host {
  clap::version clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  // The result is untyped: the caller casts it to the table that belongs to the requested ID, so a
  // wrong pairing goes unnoticed by the compiler.
  const void*(CLAP_CALL* get_extension)(const host* host, const char* extension_id);
  void(CLAP_CALL* request_restart)(const host* host);
  void(CLAP_CALL* request_process)(const host* host);
  void(CLAP_CALL* request_callback)(const host* host);
};
CLAP_CHECK_SIZE(host, 88, 48);
CLAP_CHECK_OFFSET(host, host_data, 16, 12);
CLAP_CHECK_OFFSET(host, get_extension, 56, 32);
CLAP_CHECK_OFFSET(host, request_callback, 80, 44);

// clap_process_status values.
constexpr int32_t kProcessError = 0;
constexpr int32_t kProcessContinue = 1;
constexpr int32_t kProcessContinueIfNotQuiet = 2;
constexpr int32_t kProcessTail = 3;
constexpr int32_t kProcessSleep = 4;

// Calls nest: init comes first and destroy last, activate and deactivate enclose start_processing
// and stop_processing, and process runs inside those. Sample rate and block limits arrive only
// with activate, so buffers that depend on them belong there.
struct plugin {
  const plugin_descriptor* desc;
  void* plugin_data;
  bool(CLAP_CALL* init)(const plugin* plugin);
  void(CLAP_CALL* destroy)(const plugin* plugin);
  bool(CLAP_CALL* activate)(const plugin* plugin, double sample_rate, uint32_t min_frames_count,
                            uint32_t max_frames_count);
  void(CLAP_CALL* deactivate)(const plugin* plugin);
  bool(CLAP_CALL* start_processing)(const plugin* plugin);
  void(CLAP_CALL* stop_processing)(const plugin* plugin);
  void(CLAP_CALL* reset)(const plugin* plugin);
  int32_t(CLAP_CALL* process)(const plugin* plugin, const process* process);
  const void*(CLAP_CALL* get_extension)(const plugin* plugin, const char* id);
  void(CLAP_CALL* on_main_thread)(const plugin* plugin);
};
// Twelve pointer-sized members give 96 or 48 bytes. A swap of two function pointers keeps this
// size, so the offset checks below guard the order at chosen points only.
CLAP_CHECK_SIZE(plugin, 96, 48);
CLAP_CHECK_OFFSET(plugin, init, 16, 8);
CLAP_CHECK_OFFSET(plugin, activate, 32, 16);
CLAP_CHECK_OFFSET(plugin, reset, 64, 32);
CLAP_CHECK_OFFSET(plugin, process, 72, 36);
CLAP_CHECK_OFFSET(plugin, on_main_thread, 88, 44);

}  // namespace clap
