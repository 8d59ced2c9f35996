// The library's one entry, exported as VSTPluginMain and as main (the same
// function). Linux: the version script exports exactly these two names;
// Windows: the module-definition file does, main as an alias.
#include <new>

#include "again.h"

// The two exported names are the only visible ones; everything else is
// built hidden.
#if defined(_WIN32)
#define SKARNEL_ENTRY_VISIBLE
#else
#define SKARNEL_ENTRY_VISIBLE __attribute__((visibility("default")))
#endif

extern "C" {

// Makes one instance for the host and answers its record, or null when the
// host gave no callback, answered 0 to audioMasterVersion, or no memory was
// to be had; then no instance exists. The instance is released at effClose.
SKARNEL_ENTRY_VISIBLE vst2::AEffect* VST2_CALL VSTPluginMain(vst2::HostCallback audioMaster) {
  if (audioMaster == nullptr) return nullptr;
  if (audioMaster(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  auto* instance = new (std::nothrow) skarnel::shell::AGain(audioMaster);
  return instance != nullptr ? instance->getAeffect() : nullptr;
}

#if !defined(_WIN32)
// A C++ function may not be called main, so the alias gets the name through
// its assembler label.
SKARNEL_ENTRY_VISIBLE vst2::AEffect* VST2_CALL
mainEntry(vst2::HostCallback audioMaster) __asm__("main") __attribute__((alias("VSTPluginMain")));
#endif

}  // extern "C"
