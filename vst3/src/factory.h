// The plug-in factory: one class, the effect. A single static object for the
// module's lifetime; its reference count is kept but never frees it.
#pragma once

#include "vst3/factory.h"

namespace skarnel::vst3 {

// [any thread] The factory, with a reference added for the caller.
::vst3::IPluginFactory* pluginFactory();

}  // namespace skarnel::vst3
