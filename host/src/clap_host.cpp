/*
 * Drives a CLAP plug-in through its C function tables and turns what it sees into fault lines.
 * Module::load enters the library and takes the factory; Instance::create hands that factory the
 * instance's own clap::host, whose host_data leads callbacks back to the Instance. Audio-side
 * calls hold an AudioCall, by which the thread check knows an audio thread. Process and flush wrap
 * events in lists on the stack, save and load wrap bytes in a stream, and these records last for
 * one call. Faults and log lines are kept under a mutex, as callbacks may come from other threads.
 */
#include "skarnel/clap_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <set>

#include "clap/audio_ports.h"
#include "library.h"

namespace skarnel::host::clap_host {

namespace {

// Inside an audio call made by this host, on this thread.
thread_local int audioCalls = 0;

// Marks the current thread as an audio thread for as long as the object lives. It counts instead
// of setting a flag, so the end of a nested call leaves the outer one marked.
struct AudioCall {
  AudioCall() { ++audioCalls; }
  ~AudioCall() { --audioCalls; }
};

// Null for a host without host_data, such as the bare one checkModule builds. The Instance
// constructor sets host_data to itself.
const Instance* instanceOf(const clap::host* host) {
  return host != nullptr ? static_cast<const Instance*>(host->host_data) : nullptr;
}

bool CLAP_CALL isMain(const clap::host* host) {
  return instanceOf(host) != nullptr && instanceOf(host)->isMainThread();
}
bool CLAP_CALL isAudio(const clap::host* host) {
  return instanceOf(host) != nullptr && instanceOf(host)->isAudioThread();
}
constexpr clap::host_thread_check kThreadCheck = {isMain, isAudio};

void CLAP_CALL logLine(const clap::host* host, int32_t severity, const char* message) {
  if (instanceOf(host) != nullptr) instanceOf(host)->log(severity, message);
}
constexpr clap::host_log kLog = {logLine};

// Records the breach and returns, so the callback goes on with its work: a rescan from the wrong
// thread is still counted.
void mainOnly(const clap::host* host, const char* call) {
  const Instance* instance = instanceOf(host);
  if (instance != nullptr && !instance->isMainThread()) {
    instance->fault(std::string("plug-in called ") + call + " off the main thread");
  }
}
void CLAP_CALL rescan(const clap::host* host, uint32_t /*flags*/) {
  mainOnly(host, "params.rescan");
  if (instanceOf(host) != nullptr) instanceOf(host)->rescanned();
}
void CLAP_CALL clear(const clap::host* host, clap::id /*id*/, uint32_t /*flags*/) {
  mainOnly(host, "params.clear");
}
// The reverse of mainOnly: any thread will do except one inside an audio call. Apart from the
// fault nothing happens; no flush follows from the request.
void CLAP_CALL requestFlush(const clap::host* host) {
  const Instance* instance = instanceOf(host);
  if (instance != nullptr && instance->isAudioThread()) {
    instance->fault("plug-in called params.request_flush on the audio thread");
  }
}
constexpr clap::host_params kParams = {rescan, clear, requestFlush};

void CLAP_CALL markDirty(const clap::host* host) { mainOnly(host, "state.mark_dirty"); }
constexpr clap::host_state kState = {markDirty};

// The tables handed out are constants shared by all instances and valid as long as the program
// runs. Their functions find the right Instance again through the host pointer they are given.
const void* CLAP_CALL hostExtension(const clap::host* host, const char* id) {
  if (id == nullptr) return nullptr;
  if (instanceOf(host) == nullptr) return nullptr;
  if (std::strcmp(id, clap::kExtThreadCheck) == 0) return &kThreadCheck;
  if (std::strcmp(id, clap::kExtLog) == 0) return &kLog;
  if (std::strcmp(id, clap::kExtParams) == 0) return &kParams;
  if (std::strcmp(id, clap::kExtState) == 0) return &kState;
  return nullptr;
}
// Restart, process and callback requests are accepted and dropped, so a plug-in sees no activate
// or main-thread callback come of them.
void CLAP_CALL requestNothing(const clap::host* /*host*/) {}
const void* CLAP_CALL noExtension(const clap::host* /*host*/, const char* /*id*/) {
  return nullptr;
}

// The input event list over a vector of events.
struct EventList {
  // Events of whatever type are sent as parameter-value records. A modulation event has the same
  // layout in CLAP, with its amount where the value stands.
  std::vector<clap::event_param_value> events;
  clap::input_events list{};

  explicit EventList(const std::vector<Event>& source) {
    for (const Event& e : source) {
      clap::event_param_value event{};
      event.header.size = sizeof event;
      event.header.time = e.time;
      event.header.space_id = e.space;
      event.header.type = e.type;
      event.param_id = e.param;
      // In CLAP -1 is the wildcard for note, port, channel and key, so the event addresses the
      // parameter as a whole and no single voice.
      event.note_id = -1;
      event.port_index = event.channel = event.key = -1;
      event.value = e.value;
      events.push_back(event);
    }
    // The list points back at this object, so an EventList must stay at its address until the
    // plug-in's call returns.
    list.ctx = this;
    list.size = size;
    list.get = get;
  }
  static uint32_t CLAP_CALL size(const clap::input_events* l) {
    return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->events.size());
  }
  // The header pointer leads into the vector, which is not changed after the constructor, so it
  // holds while the list lives. An index past the end gives null.
  static const clap::event_header* CLAP_CALL get(const clap::input_events* l, uint32_t index) {
    const auto& events = static_cast<EventList*>(l->ctx)->events;
    return index < events.size() ? &events[index].header : nullptr;
  }
};

// The output event list: checks order and position of what is pushed.
struct OutputList {
  // A block length of 0 switches off the past-the-block check; flush uses this, as it has no
  // block. The order check still applies.
  const Instance* instance;
  uint32_t frames;
  uint32_t last = 0;
  clap::output_events list{};

  OutputList(const Instance* owner, uint32_t blockFrames) : instance(owner), frames(blockFrames) {
    list.ctx = this;
    list.try_push = push;
  }
  static bool CLAP_CALL push(const clap::output_events* l, const clap::event_header* event) {
    auto* self = static_cast<OutputList*>(l->ctx);
    if (event == nullptr) {
      self->instance->fault("plug-in pushed a null event");
      return false;
    }
    // Equal times are in order. With times 5, 5, 3 the third push is a fault; `last` then becomes
    // 3, so a following 4 is judged against 3 and passes.
    if (event->time < self->last) self->instance->fault("plug-in pushed events out of order");
    // Times count from 0: in a block of 64 frames 63 is the last good one and 64 is a fault.
    if (self->frames > 0 && event->time >= self->frames) {
      self->instance->fault("plug-in pushed an event past the block");
    }
    if (event->space_id == clap::kCoreEventSpace && event->type == clap::kEventTransport) {
      self->instance->fault("plug-in pushed a transport event");
    }
    // A faulty event is still accepted, so the plug-in carries on and later faults show too. The
    // event itself is not kept.
    self->last = event->time;
    return true;
  }
};

// Save sets `out` and load sets `in`; the other pointer stays null. `at` is the read position,
// while writes go to the end of the vector.
struct ByteStream {
  std::vector<uint8_t>* out = nullptr;
  const std::vector<uint8_t>* in = nullptr;
  size_t at = 0;
  uint64_t chunk = 0;

  uint64_t allowed(uint64_t size) const { return chunk == 0 ? size : std::min(size, chunk); }

  // May take less than was offered: with a chunk of 3, a write of 8 bytes answers 3 and the
  // plug-in must call again for the other 5.
  static int64_t CLAP_CALL write(const clap::ostream* s, const void* buffer, uint64_t size) {
    auto* self = static_cast<ByteStream*>(s->ctx);
    const uint64_t n = self->allowed(size);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    self->out->insert(self->out->end(), bytes, bytes + n);
    return static_cast<int64_t>(n);
  }
  // Answers 0 at the end, which CLAP defines as end of stream. Ten bytes with a chunk of 4 come as
  // 4, 4, 2 and then 0.
  static int64_t CLAP_CALL read(const clap::istream* s, void* buffer, uint64_t size) {
    auto* self = static_cast<ByteStream*>(s->ctx);
    const uint64_t n = std::min<uint64_t>(self->allowed(size), self->in->size() - self->at);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(buffer, self->in->data() + self->at, n);
    self->at += n;
    return static_cast<int64_t>(n);
  }
};

// Finds the terminator within `capacity` first, since the loop below has no bound of its own. The
// terminator also fails the continuation test, so a sequence cut short cannot carry the loop past
// it.
bool validUtf8(const char* text, size_t capacity) {
  const void* end = std::memchr(text, 0, capacity);
  if (end == nullptr) return false;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    // The lead byte tells how many continuation bytes follow: 0xC3 >> 5 is 6, so one; 0xE2 >> 4 is
    // 14, so two; 0xF0 >> 3 is 30, so three. A stray continuation byte such as 0x80 matches none
    // and gives -1.
    int follow = *p < 0x80         ? 0
                 : (*p >> 5) == 6  ? 1
                 : (*p >> 4) == 14 ? 2
                 : (*p >> 3) == 30 ? 3
                                   : -1;
    if (follow < 0) return false;
    ++p;
    for (; follow > 0; --follow, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

}  // namespace

// The entry's fields are checked before init is called, and the factory is asked for after init
// has succeeded, as CLAP requires.
std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
  void* handle = openLibrary(path);
  if (handle == nullptr) {
    if (error != nullptr) *error = "cannot load " + path + ": " + lastLoaderError();
    return nullptr;
  }
  const auto* entry = static_cast<const clap::plugin_entry*>(findSymbol(handle, "clap_entry"));
  // For failures before or in init: it closes the library without deinit, because deinit belongs
  // to an init that succeeded. `entry` points into the library and is dead afterwards.
  const auto refuse = [&](const std::string& reason) {
    if (error != nullptr) *error = path + ": " + reason;
    closeLibrary(handle);
    return std::unique_ptr<Module>();
  };
  if (entry == nullptr) return refuse("no clap_entry");
  if (!clap::isCompatible(entry->clap_version)) return refuse("incompatible CLAP version");
  if (entry->init == nullptr || entry->deinit == nullptr || entry->get_factory == nullptr) {
    return refuse("clap_entry lacks a function");
  }
  if (!entry->init(path.c_str())) return refuse("the entry's init failed");
  // From here the Module owns the handle and the successful init, so the failure path below just
  // returns: the destructor calls deinit and closes the library.
  std::unique_ptr<Module> module(new Module(handle, entry, path));
  module->factory_ =
      static_cast<const clap::plugin_factory*>(entry->get_factory(clap::kPluginFactoryId));
  if (module->factory_ == nullptr || module->factory_->get_plugin_count == nullptr ||
      module->factory_->get_plugin_descriptor == nullptr ||
      module->factory_->create_plugin == nullptr) {
    module->factory_ = nullptr;
    if (error != nullptr) *error = path + ": no plug-in factory";
    return nullptr;
  }
  return module;
}

Module::Module(void* handle, const clap::plugin_entry* entry, std::string path)
    : handle_(handle), entry_(entry), path_(std::move(path)) {}

// deinit is code inside the library, so it has to run before the library is closed.
Module::~Module() {
  entry_->deinit();
  closeLibrary(handle_);
}

uint32_t Module::count() const { return factory_->get_plugin_count(factory_); }

// The index is passed on as it is; what an index out of range gives is the factory's answer.
const clap::plugin_descriptor* Module::descriptor(uint32_t index) const {
  return factory_->get_plugin_descriptor(factory_, index);
}

// Goes through every descriptor and collects the faults instead of stopping at the first, so one
// run shows them together.
std::vector<std::string> checkModule(const Module& module) {
  std::vector<std::string> faults;
  // A made-up ID: an entry that hands out its factory without comparing the ID is caught here.
  if (module.entry().get_factory("foo-factory-7d3e") != nullptr) {
    faults.push_back("the entry answers an unknown factory ID");
  }
  std::set<std::string> ids;
  const uint32_t count = module.count();
  for (uint32_t i = 0; i < count; ++i) {
    const clap::plugin_descriptor* d = module.descriptor(i);
    const std::string where = "descriptor " + std::to_string(i) + ": ";
    if (d == nullptr) {
      faults.push_back(where + "null");
      continue;
    }
    if (!clap::isCompatible(d->clap_version)) faults.push_back(where + "incompatible version");
    if (d->id == nullptr || *d->id == 0) faults.push_back(where + "no ID");
    if (d->name == nullptr || *d->name == 0) faults.push_back(where + "no name");
    if (d->features == nullptr) {
      faults.push_back(where + "no feature list");
    } else {
      std::set<std::string> features;
      bool category = false;
      // The feature array ends with a null pointer. One main category among the features is
      // enough: "stereo" alone is a fault, "audio-effect" with "stereo" is not.
      for (const char* const* f = d->features; *f != nullptr; ++f) {
        if (!features.insert(*f).second) faults.push_back(where + "feature twice: " + *f);
        for (const char* main :
             {"instrument", "audio-effect", "note-effect", "note-detector", "analyzer"}) {
          category = category || std::strcmp(*f, main) == 0;
        }
      }
      if (!category) faults.push_back(where + "no main category");
    }
    // The missing ID is already recorded, and both checks below need the text.
    if (d->id == nullptr) continue;
    if (!ids.insert(d->id).second) faults.push_back(where + "ID twice: " + d->id);
    // A host with no Instance behind it: host_data stays null and no extension is offered. It
    // outlives the plug-in, which is destroyed within the same pass of the loop.
    clap::host host{};
    host.clap_version = clap::kVersion;
    host.name = "skarnel check";
    host.version = "1";
    host.get_extension = noExtension;
    host.request_restart = host.request_process = host.request_callback = requestNothing;
    // For an ID "gain" this asks for "gainx1". A factory that compares just the first characters
    // would take it for "gain" and make a plug-in.
    const std::string longer = std::string(d->id) + "x1";
    if (const clap::plugin* p =
            module.factory().create_plugin(&module.factory(), &host, longer.c_str())) {
      faults.push_back(where + "a longer ID makes a plug-in");
      // A plug-in is destroyed after its init, whatever init answers.
      p->init(p);
      p->destroy(p);
    }
  }
  return faults;
}

// The constructing thread becomes the main thread for good. The host record points at this object,
// so an Instance must not move; create keeps it on the heap and copying is deleted.
Instance::Instance() : mainThread_(std::this_thread::get_id()) {
  host_.clap_version = clap::kVersion;
  host_.host_data = this;
  host_.name = "skarnel";
  host_.vendor = "Orvantis";
  host_.url = "";
  host_.version = "1";
  host_.get_extension = hostExtension;
  host_.request_restart = host_.request_process = host_.request_callback = requestNothing;
}

std::unique_ptr<Instance> Instance::create(const Module& module, std::string* error,
                                           const std::string& id) {
  std::string which = id;
  if (which.empty()) {
    const clap::plugin_descriptor* d = module.count() > 0 ? module.descriptor(0) : nullptr;
    if (d == nullptr || d->id == nullptr) {
      if (error != nullptr) *error = "no plug-in in " + module.path();
      return nullptr;
    }
    which = d->id;
  }
  // The Instance comes before the plug-in because the factory is given the address of its host
  // record, which has to last as long as the plug-in does.
  std::unique_ptr<Instance> instance(new Instance());
  instance->plugin_ =
      module.factory().create_plugin(&module.factory(), &instance->host_, which.c_str());
  if (instance->plugin_ == nullptr) {
    if (error != nullptr) *error = "the factory made no plug-in " + which;
    return nullptr;
  }
  const clap::plugin* p = instance->plugin_;
  // Compares the ID texts, not the pointers. A mismatch is a fault to read later and does not stop
  // the creation.
  if (p->desc == nullptr || p->desc->id == nullptr || which != p->desc->id) {
    instance->fault("the plug-in's descriptor is not the factory's");
  }
  // A plug-in whose init failed must still be destroyed. Clearing plugin_ keeps the destructor
  // from doing it a second time. Faults and log lines recorded so far go with the instance.
  if (!p->init(p)) {
    if (error != nullptr) *error = "the plug-in's init failed";
    p->destroy(p);
    instance->plugin_ = nullptr;
    return nullptr;
  }
  return instance;
}

// Undoes the states in reverse order, since CLAP wants a plug-in stopped and inactive before
// destroy. plugin_ is null when create failed, and then there is nothing to undo.
Instance::~Instance() {
  if (plugin_ == nullptr) return;
  if (processing_) stopProcessing();
  if (active_) deactivate();
  plugin_->destroy(plugin_);
}

// Answers for the calling thread, not for this instance: the counter is shared by the instances
// driven on that thread. A single-threaded test is therefore main and audio thread at once during
// an audio call.
bool Instance::isAudioThread() const { return audioCalls > 0; }

// Const, with mutable members behind it, because const methods and the host callbacks, which hold
// a const Instance, record faults too.
void Instance::fault(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(text);
}

void Instance::log(int32_t severity, const char* text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  logLines_.push_back(std::to_string(severity) + ": " + (text != nullptr ? text : "(null)"));
}

// Hands out a copy made under the lock, so the caller can walk it while other threads add faults.
std::vector<std::string> Instance::faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

std::vector<std::string> Instance::logLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logLines_;
}

// Drops the log lines along with the faults; the rescan count is kept.
void Instance::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  logLines_.clear();
}

void Instance::mainThreadCall(const char* call) const {
  if (!isMainThread()) fault(std::string("host called ") + call + " off the main thread");
}

// Waits for the thread to end, so `call` may refer to the caller's locals and does not overlap the
// caller's own work. An exception that leaves `call` ends the program.
void Instance::offThread(const std::function<void()>& call) const {
  std::thread thread(call);
  thread.join();
}

// active_ changes on success alone: after a refused first activate the instance is still inactive,
// and the destructor will not deactivate it.
bool Instance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
  mainThreadCall("activate");
  if (active_) fault("host activated an active plug-in");
  const bool done = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
  if (done) active_ = true;
  return done;
}

void Instance::deactivate() {
  mainThreadCall("deactivate");
  if (!active_) fault("host deactivated an inactive plug-in");
  plugin_->deactivate(plugin_);
  active_ = false;
}

// The AudioCall makes the thread check answer yes if the plug-in asks during the call. Which
// thread calls is not checked here.
bool Instance::startProcessing() {
  AudioCall audio;
  if (!active_) fault("host started processing before activate");
  if (processing_) fault("host started processing twice");
  const bool done = plugin_->start_processing(plugin_);
  if (done) processing_ = true;
  return done;
}

void Instance::stopProcessing() {
  AudioCall audio;
  if (!processing_) fault("host stopped processing that had not started");
  plugin_->stop_processing(plugin_);
  processing_ = false;
}

void Instance::reset() {
  AudioCall audio;
  if (!active_) fault("host reset an inactive plug-in");
  plugin_->reset(plugin_);
}

// Wraps the caller's buffers and events in CLAP's records, makes the one call and checks the main
// output afterwards. Broken host rules are recorded first and the call still goes out.
int32_t Instance::process(const float* const* inputs, float* const* outputs, uint32_t frames,
                          const std::vector<Event>& events) {
  AudioCall audio;
  if (!active_ || !processing_) fault("host processed before activate and start_processing");
  for (size_t i = 0; i < events.size(); ++i) {
    // Compares neighbours, so times 0, 10, 5, 7 give one fault, for the 5.
    if (i > 0 && events[i].time < events[i - 1].time) fault("host sent events out of order");
    if (events[i].time >= frames) fault("host sent an event past the block");
  }
  EventList in(events);
  OutputList out(this, frames);
  // The stereo buffers go to the main ports; any further port (a side
  // chain) gets silence of its own.
  const auto* ports = extension<clap::plugin_audio_ports>(clap::kExtAudioPorts);
  std::vector<clap::audio_buffer> buffers[2];
  // A deque leaves its elements in place as it grows at the end, so the sample and channel
  // pointers stored in the buffers hold until process returns.
  std::deque<std::vector<float>> spare;
  std::deque<std::vector<float*>> sparePointers;
  for (int side = 0; side < 2; ++side) {
    const bool input = side == 0;
    // A plug-in without the audio-ports extension is taken to have one port each way. One that
    // reports no outputs gets none, and the output check is skipped.
    const uint32_t count = ports != nullptr ? ports->count(plugin_, input) : 1;
    for (uint32_t i = 0; i < count; ++i) {
      clap::audio_buffer buffer{};
      buffer.channel_count = 2;
      if (i == 0) {
        // CLAP uses one buffer record for both directions, with pointers to non-const samples, so
        // the inputs lose their const here. The main port is passed as stereo whatever its port
        // info says.
        buffer.data32 = const_cast<float**>(input ? inputs : outputs);
      } else {
        clap::audio_port_info info{};
        // When the port info cannot be had, the port keeps the two channels set above.
        if (ports->get(plugin_, i, input, &info)) buffer.channel_count = info.channel_count;
        sparePointers.emplace_back();
        for (uint32_t c = 0; c < buffer.channel_count; ++c) {
          spare.emplace_back(frames, 0.0f);
          sparePointers.back().push_back(spare.back().data());
        }
        buffer.data32 = sparePointers.back().data();
      }
      buffers[side].push_back(buffer);
    }
  }
  // The buffer arrays are complete by now; their addresses could have changed while ports were
  // still being added.
  clap::process call{};
  // In CLAP -1 means that no steady time is available.
  call.steady_time = -1;
  call.frames_count = frames;
  call.audio_inputs = buffers[0].data();
  call.audio_outputs = buffers[1].data();
  call.audio_inputs_count = static_cast<uint32_t>(buffers[0].size());
  call.audio_outputs_count = static_cast<uint32_t>(buffers[1].size());
  call.in_events = &in.list;
  call.out_events = &out.list;
  const int32_t status = plugin_->process(plugin_, &call);
  // After an error status CLAP has the host discard the output, so its samples prove nothing.
  // Ports beyond the main one are not checked.
  if (status != clap::kProcessError && !buffers[1].empty()) {
    checkOutput(outputs, frames, buffers[1][0]);
  }
  return status;
}

// Stops at the first bad sample, so a block full of NaN gives one fault and not thousands; the
// rest of the block, the other channel included, then goes unchecked.
void Instance::checkOutput(float* const* outputs, uint32_t frames,
                           const clap::audio_buffer& out) const {
  for (uint32_t c = 0; c < 2; ++c) {
    bool constant = true;
    for (uint32_t i = 0; i < frames; ++i) {
      const float x = outputs[c][i];
      if (!std::isfinite(x)) {
        fault("plug-in wrote a sample that is not finite");
        return;
      }
      if (std::fpclassify(x) == FP_SUBNORMAL) {
        fault("plug-in wrote a subnormal sample");
        return;
      }
      constant = constant && x == outputs[c][0];
    }
    // Bit c of the mask stands for channel c: a mask of 2 flags the second channel alone. A
    // constant channel without its flag is no fault, since the mask is a hint the plug-in may
    // leave out.
    if ((out.constant_mask >> c & 1) != 0 && !constant) {
      fault("plug-in flagged a channel constant that is not");
    }
  }
}

void Instance::flush(const std::vector<Event>& events) {
  if (processing_) fault("host flushed while processing");
  // CLAP puts flush on the audio thread while the plug-in is active and on the main thread
  // otherwise. The pointer lets the audio mark be set in one case and still last to the end of the
  // function.
  std::unique_ptr<AudioCall> audio;
  if (active_) {
    audio = std::make_unique<AudioCall>();
  } else {
    mainThreadCall("params.flush");
  }
  const auto* params = extension<clap::plugin_params>(clap::kExtParams);
  if (params == nullptr) return;
  EventList in(events);
  OutputList out(this, 0);
  params->flush(plugin_, &in.list, &out.list);
}

// Faulty infos are returned too, so callers can look at them. Those whose get_info failed are left
// out, and a position in the result may then differ from the plug-in's index.
std::vector<clap::param_info> Instance::parameters() {
  mainThreadCall("params.get_info");
  std::vector<clap::param_info> infos;
  const auto* params = extension<clap::plugin_params>(clap::kExtParams);
  if (params == nullptr) return infos;
  std::set<clap::id> ids;
  int bypasses = 0;
  const uint32_t count = params->count(plugin_);
  for (uint32_t i = 0; i < count; ++i) {
    clap::param_info info{};
    const std::string where = "parameter " + std::to_string(i) + ": ";
    if (!params->get_info(plugin_, i, &info)) {
      fault(where + "get_info failed");
      continue;
    }
    if (!validUtf8(info.name, sizeof info.name)) fault(where + "name not terminated UTF-8");
    if (!validUtf8(info.module, sizeof info.module)) {
      fault(where + "module not terminated UTF-8");
    } else {
      // Made into a string after the check above, since that needs the terminator. "Filter/Env"
      // and an empty path pass; "/Filter", "Filter/" and "A//B" do not.
      const std::string module = info.module;
      if (!module.empty() && (module.front() == '/' || module.back() == '/' ||
                              module.find("//") != std::string::npos)) {
        fault(where + "bad module path");
      }
    }
    if (!std::isfinite(info.min_value) || !std::isfinite(info.max_value) ||
        !(info.min_value <= info.max_value)) {
      fault(where + "bad range");
    }
    // Written as a negation so that a NaN default, for which both comparisons are false, counts as
    // outside.
    if (!(info.default_value >= info.min_value && info.default_value <= info.max_value)) {
      fault(where + "default outside the range");
    }
    const bool stepped = (info.flags & clap::kParamIsStepped) != 0;
    if (stepped && (info.min_value != std::floor(info.min_value) ||
                    info.max_value != std::floor(info.max_value))) {
      fault(where + "stepped with a range that is not whole");
    }
    if ((info.flags & clap::kParamIsBypass) != 0) {
      ++bypasses;
      if (!stepped) fault(where + "bypass not stepped");
    }
    if ((info.flags & clap::kParamIsEnum) != 0 && !stepped) fault(where + "enum not stepped");
    // CLAP gives the per-note, per-key, per-channel and per-port flags four neighbouring bits.
    // Multiplying the lowest by 15, binary 1111, covers the four: 64 * 15 is 960, bits 6 to 9.
    if ((info.flags & (clap::kParamIsAutomatablePerNoteId * 15)) != 0 &&
        (info.flags & clap::kParamIsAutomatable) == 0) {
      fault(where + "per-voice automation without automation");
    }
    if ((info.flags & (clap::kParamIsModulatablePerNoteId * 15)) != 0 &&
        (info.flags & clap::kParamIsModulatable) == 0) {
      fault(where + "per-voice modulation without modulation");
    }
    if (!ids.insert(info.id).second) fault(where + "ID twice");
    infos.push_back(info);
  }
  if (bypasses > 1) fault("more than one bypass parameter");
  return infos;
}

// False without the params extension, and *out is then left as it was.
bool Instance::value(clap::id id, double* out) const {
  mainThreadCall("params.get_value");
  const auto* params = extension<clap::plugin_params>(clap::kExtParams);
  return params != nullptr && params->get_value(plugin_, id, out);
}

std::string Instance::text(clap::id id, double value) const {
  mainThreadCall("params.value_to_text");
  const auto* params = extension<clap::plugin_params>(clap::kExtParams);
  char buffer[clap::kNameSize];
  // Fills the buffer with bytes that are not zero, so a plug-in that forgets the terminator is
  // caught and not covered up by a zero that happened to be there.
  std::memset(buffer, 0x55, sizeof buffer);
  if (params == nullptr || !params->value_to_text(plugin_, id, value, buffer, sizeof buffer)) {
    return {};
  }
  if (!validUtf8(buffer, sizeof buffer)) {
    fault("value text not terminated UTF-8");
    return {};
  }
  return buffer;
}

bool Instance::parse(clap::id id, const std::string& text, double* out) const {
  mainThreadCall("params.text_to_value");
  const auto* params = extension<clap::plugin_params>(clap::kExtParams);
  return params != nullptr && params->text_to_value(plugin_, id, text.c_str(), out);
}

// Appends to what *bytes already holds, so pass an empty vector for a plain state. A save that
// fails midway leaves the bytes written up to then.
bool Instance::save(std::vector<uint8_t>* bytes, StreamOptions options) const {
  mainThreadCall("state.save");
  const auto* state = extension<clap::plugin_state>(clap::kExtState);
  if (state == nullptr) return false;
  ByteStream stream;
  stream.out = bytes;
  stream.chunk = options.chunk;
  clap::ostream out{&stream, ByteStream::write};
  return state->save(plugin_, &out);
}

// Reading starts at the first byte on every call, and `bytes` is used in place, so it must not
// change during the load.
bool Instance::load(const std::vector<uint8_t>& bytes, StreamOptions options) const {
  mainThreadCall("state.load");
  const auto* state = extension<clap::plugin_state>(clap::kExtState);
  if (state == nullptr) return false;
  ByteStream stream;
  stream.in = &bytes;
  stream.chunk = options.chunk;
  clap::istream in{&stream, ByteStream::read};
  return state->load(plugin_, &in);
}

}  // namespace skarnel::host::clap_host
