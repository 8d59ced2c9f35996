// A strict CLAP host: loads a .clap file the way a host does (the library,
// its clap_entry, init with the path, the plug-in factory), makes instances
// through the factory and drives them as the interface says a host may, and
// records every rule either side breaks instead of stopping:
// - the plug-in's: a descriptor, parameter or port that a host refuses
//   (checkModule, Instance::parameters), output samples that are not
//   finite or are subnormal, constant-mask bits on channels that are not
//   constant, output events out of order or past the block, a host
//   function called on the wrong thread, a saved state that does not load;
// - its own, when a test makes it misbehave on purpose: a main-thread call
//   off the main thread, process before activate and start_processing,
//   events out of order, flush while processing.
// The host answers thread-check (the main thread is the one that made the
// instance; the audio thread is whichever thread is inside an audio call),
// log (kept as lines), params and state.
//
// Threading: an Instance's main-thread calls come from one thread, its
// audio calls from one thread at a time, as the interface asks of hosts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/audio_ports.h"
#include "clap/drafts.h"
#include "clap/extensions.h"
#include "clap/params.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "clap/state.h"

namespace skarnel::host::clap_host {

// A loaded .clap file, entered and its factory taken. When destroyed, the
// entry's deinit is called and the library unloaded; every Instance made
// from it must be gone by then.
class Module {
 public:
  // On failure answers null and puts the reason in *error.
  static std::unique_ptr<Module> load(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const clap::plugin_entry& entry() const { return *entry_; }
  const clap::plugin_factory& factory() const { return *factory_; }
  uint32_t count() const;
  // Null outside 0 to count() - 1.
  const clap::plugin_descriptor* descriptor(uint32_t index) const;
  const std::string& path() const { return path_; }

 private:
  Module(void* handle, const clap::plugin_entry* entry, std::string path);
  void* handle_;
  const clap::plugin_entry* entry_;
  const clap::plugin_factory* factory_ = nullptr;
  std::string path_;
};

// What hosts check of a module before they use it: the factory answers only
// its own ID, every descriptor is sound (ID and name, a main category among
// the features, no feature twice, IDs unique) and an ID with characters
// appended makes no plug-in. One line per fault.
std::vector<std::string> checkModule(const Module& module);

// One event for a process or flush call.
struct Event {
  uint32_t time = 0;
  uint16_t type = clap::kEventParamValue;
  clap::id param = 0;
  double value = 0.0;  // the value, or the modulation amount
  uint16_t space = clap::kCoreEventSpace;
};

// A stream over bytes that moves at most `chunk` bytes a call (0: all).
struct StreamOptions {
  uint64_t chunk = 0;
};

class Instance {
 public:
  // Creates plug-in `id` (the first one when empty) and calls its init.
  // Answers null, with a reason in *error, when no plug-in is made or its
  // init fails.
  static std::unique_ptr<Instance> create(const Module& module, std::string* error,
                                          const std::string& id = "");
  // Deactivates if needed and destroys the plug-in.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const clap::plugin* plugin() const { return plugin_; }
  template <typename T>
  const T* extension(const char* id) const {
    return static_cast<const T*>(plugin_->get_extension(plugin_, id));
  }

  // Lifecycle. Each checks its state rule first and records a host fault
  // when it is broken, but makes the call all the same.
  bool activate(double sampleRate, uint32_t minFrames = 1, uint32_t maxFrames = 4096);
  void deactivate();
  bool startProcessing();
  void stopProcessing();
  void reset();
  bool active() const { return active_; }

  // Processes `frames` of the stereo buffers (in and out may be the same)
  // with the events, which are sent as given (a test may send them out of
  // order; that is recorded as the host's fault). The output's samples are
  // checked. Answers the process status.
  int32_t process(const float* const* inputs, float* const* outputs, uint32_t frames,
                  const std::vector<Event>& events = {});
  // params.flush with the events; a fault when processing.
  void flush(const std::vector<Event>& events);

  // clap.params; each info is checked as hosts check it.
  std::vector<clap::param_info> parameters();
  bool value(clap::id id, double* out) const;
  std::string text(clap::id id, double value) const;  // empty on failure
  bool parse(clap::id id, const std::string& text, double* out) const;

  // clap.state through streams of the given chunk size.
  bool save(std::vector<uint8_t>* bytes, StreamOptions options = {}) const;
  bool load(const std::vector<uint8_t>& bytes, StreamOptions options = {}) const;

  // Runs `call` on another thread, as a careless host would.
  void offThread(const std::function<void()>& call) const;

  // Faults recorded so far (the plug-in's and the host's own), and the
  // plug-in's log lines ("severity: text").
  std::vector<std::string> faults() const;
  std::vector<std::string> logLines() const;
  void clearFaults();
  // How often the plug-in asked the host to rescan its parameter values.
  int rescans() const { return rescans_.load(); }

  // [internal] The host object's answers.
  bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }
  bool isAudioThread() const;
  void fault(const std::string& text) const;
  void log(int32_t severity, const char* text) const;
  void rescanned() const { rescans_.fetch_add(1); }

 private:
  Instance();
  // Records a fault unless on the main thread.
  void mainThreadCall(const char* call) const;
  void checkOutput(float* const* outputs, uint32_t frames, const clap::audio_buffer& out) const;

  clap::host host_{};
  const clap::plugin* plugin_ = nullptr;
  std::thread::id mainThread_;
  bool active_ = false;
  bool processing_ = false;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> faults_;
  mutable std::vector<std::string> logLines_;
  mutable std::atomic<int> rescans_{0};
};

}  // namespace skarnel::host::clap_host
