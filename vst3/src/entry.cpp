// The module's exports: GetPluginFactory, and the load and unload calls of
// each platform (ModuleEntry and ModuleExit on Linux, InitDll and ExitDll on
// Windows). Linux: the version script exports exactly these names; Windows:
// the module-definition file does, undecorated on 32-bit too.
#include <atomic>

#include "factory.h"

#if defined(_WIN32)
#define SKARNEL_EXPORT
#else
#define SKARNEL_EXPORT __attribute__((visibility("default")))
#endif

namespace {
// A process may load the module more than once; the calls are counted, and
// an unload call without a load is refused.
std::atomic<int> loads{0};

bool moduleLoaded() {
  loads.fetch_add(1);
  return true;
}

bool moduleUnloaded() {
  int count = loads.load();
  while (count > 0 && !loads.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0;
}
}  // namespace

extern "C" {

SKARNEL_EXPORT vst3::IPluginFactory* VST3_CALL GetPluginFactory() {
  return skarnel::vst3::pluginFactory();
}

#if defined(_WIN32)
SKARNEL_EXPORT bool InitDll() { return moduleLoaded(); }
SKARNEL_EXPORT bool ExitDll() { return moduleUnloaded(); }
#else
SKARNEL_EXPORT bool ModuleEntry(void* /*libraryHandle*/) { return moduleLoaded(); }
SKARNEL_EXPORT bool ModuleExit() { return moduleUnloaded(); }
#endif

}  // extern "C"
