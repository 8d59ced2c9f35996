// The module's one export, the data object clap_entry, with the factory and
// the descriptor of its one plug-in. Linux: the version script exports
// exactly this name; Windows: the module-definition file does.
#include <cstring>
#include <mutex>
#include <new>

#include "plugin.h"

namespace skarnel::clap_binding {

namespace {

constexpr const char* kFeatures[] = {"audio-effect", "compressor", "stereo", nullptr};

constexpr clap::plugin_descriptor kDescriptor = {
    clap::kVersion,
    SKARNEL_CLAP_ID,
    SKARNEL_EFFECT_NAME,
    "Orvantis",
    "",
    "",
    "",
    SKARNEL_VERSION,
    "Stereo dynamics compressor",
    kFeatures,
};

uint32_t CLAP_CALL pluginCount(const clap::plugin_factory* /*factory*/) { return 1; }

const clap::plugin_descriptor* CLAP_CALL descriptor(const clap::plugin_factory* /*factory*/,
                                                    uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}

// No host call here: the host's extensions are asked for in init.
const clap::plugin* CLAP_CALL createPlugin(const clap::plugin_factory* /*factory*/,
                                           const clap::host* host, const char* id) {
  if (host == nullptr || id == nullptr || std::strcmp(id, kDescriptor.id) != 0) return nullptr;
  if (!clap::isCompatible(host->clap_version)) return nullptr;
  auto* plugin = new (std::nothrow) Plugin(host, &kDescriptor);
  return plugin != nullptr ? plugin->object() : nullptr;
}

constexpr clap::plugin_factory kFactory = {pluginCount, descriptor, createPlugin};

// init may come again before deinit (a host and a wrapper in one process):
// the calls are counted.
std::mutex initMutex;
int inits = 0;

bool CLAP_CALL entryInit(const char* /*path*/) {
  std::lock_guard<std::mutex> lock(initMutex);
  ++inits;
  return true;
}

void CLAP_CALL entryDeinit() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (inits > 0) --inits;
}

const void* CLAP_CALL entryFactory(const char* id) {
  return id != nullptr && std::strcmp(id, clap::kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

}  // namespace skarnel::clap_binding

extern "C" CLAP_EXPORT const clap::plugin_entry clap_entry = {
    clap::kVersion, skarnel::clap_binding::entryInit, skarnel::clap_binding::entryDeinit,
    skarnel::clap_binding::entryFactory};
