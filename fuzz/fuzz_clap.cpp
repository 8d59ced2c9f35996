// libFuzzer target: the CLAP plug-in and its engine, in process, driven by a
// byte string read as a sequence of host calls: process calls with event
// lists (any order, any time, any parameter ID, value and modulation events
// with NaN, infinities and values far out of range, foreign spaces and
// types), blocks of every size in place or not, flush, reset, activation at
// any rate, state streams of arbitrary bytes delivered a few bytes a call,
// and parameter texts of arbitrary bytes.
//
// Under the address and undefined-behaviour sanitizers a crash, a memory
// error or undefined behaviour ends the run. Besides, these properties are
// checked on every input and abort when broken:
// - every value text fits the buffer the host gave (a heap block of exactly
//   that size) and is terminated;
// - a text the plug-in wrote reads back to a value that shows the same text;
// - a state saved, loaded into a new instance and saved again gives the same
//   bytes; a refused stream changes no value;
// - finite, moderate input gives finite output.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../clap/src/plugin.h"
#include "bytes.h"
#include "clap/audio_ports.h"
#include "clap/params.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "clap/state.h"

using skarnel::fuzz::Bytes;

namespace {

// A value worth trying: special ones by a small kind, else any double.
double valueOf(Bytes& bytes) {
  switch (bytes.u8() % 8) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return static_cast<double>(static_cast<int16_t>(bytes.u16())) / 100.0;
    case 4:
      return static_cast<double>(bytes.u8() % 6);
    default:
      return bytes.f64();
  }
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_clap: %s\n", what);
  std::abort();
}

const void* CLAP_CALL noExtension(const clap::host*, const char*) { return nullptr; }
void CLAP_CALL nothing(const clap::host*) {}
const clap::host kHost = {clap::kVersion, nullptr, "fuzz",  "",     "", "1",
                          noExtension,    nothing, nothing, nothing};
constexpr const char* kFeatures[] = {"audio-effect", nullptr};
const clap::plugin_descriptor kDescriptor = {
    clap::kVersion, "fuzz", "fuzz", "", "", "", "", "1", "", kFeatures};

constexpr clap::id kIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 11, 12, 999, 0xFFFFFFFFu};

struct EventList {
  std::vector<clap::event_param_value> events;
  clap::input_events list{this, size, get};
  static uint32_t CLAP_CALL size(const clap::input_events* l) {
    return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->events.size());
  }
  static const clap::event_header* CLAP_CALL get(const clap::input_events* l, uint32_t i) {
    auto* self = static_cast<EventList*>(l->ctx);
    return i < self->events.size() ? &self->events[i].header : nullptr;
  }
};

EventList readEvents(Bytes& bytes, uint32_t frames) {
  EventList list;
  const int count = bytes.u8() % 24;
  for (int i = 0; i < count; ++i) {
    clap::event_param_value e{};
    const uint8_t kind = bytes.u8();
    e.header.size = kind % 16 == 15 ? 8 : sizeof e;  // now and then too short
    e.header.time = kind % 7 == 6 ? bytes.u32() : bytes.u16() % (frames + 2);
    e.header.space_id = kind % 13 == 12 ? 0xb33f : clap::kCoreEventSpace;
    e.header.type = kind % 5 == 4 ? bytes.u8() % 13
                                  : (kind & 1 ? clap::kEventParamMod : clap::kEventParamValue);
    e.param_id = kIds[bytes.u8() % (sizeof kIds / sizeof kIds[0])];
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = valueOf(bytes);
    list.events.push_back(e);
  }
  return list;
}

struct Stream {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  uint64_t chunk = 0;
  static int64_t CLAP_CALL write(const clap::ostream* s, const void* data, uint64_t size) {
    auto* self = static_cast<Stream*>(s->ctx);
    const uint64_t n = self->chunk == 0 ? size : std::min(size, self->chunk);
    const auto* b = static_cast<const uint8_t*>(data);
    self->bytes.insert(self->bytes.end(), b, b + n);
    return static_cast<int64_t>(n);
  }
  static int64_t CLAP_CALL read(const clap::istream* s, void* data, uint64_t size) {
    auto* self = static_cast<Stream*>(s->ctx);
    uint64_t n = std::min<uint64_t>(size, self->bytes.size() - self->at);
    if (self->chunk != 0) n = std::min(n, self->chunk);
    if (n > 0) std::memcpy(data, self->bytes.data() + self->at, n);
    self->at += n;
    return static_cast<int64_t>(n);
  }
};

class Session {
 public:
  Session() {
    // As the factory makes it: the host's object, then init.
    plugin_ = (new skarnel::clap_binding::Plugin(&kHost, &kDescriptor))->object();
    if (!plugin_->init(plugin_)) fail("no plug-in");
    params_ =
        static_cast<const clap::plugin_params*>(plugin_->get_extension(plugin_, clap::kExtParams));
    state_ =
        static_cast<const clap::plugin_state*>(plugin_->get_extension(plugin_, clap::kExtState));
  }
  ~Session() {
    if (processing_) plugin_->stop_processing(plugin_);
    if (active_) plugin_->deactivate(plugin_);
    plugin_->destroy(plugin_);
  }

  std::vector<double> values() const {
    std::vector<double> all;
    for (const clap::id id : kIds) {
      double v = 0.0;
      if (params_->get_value(plugin_, id, &v)) all.push_back(v);
    }
    return all;
  }

  std::vector<uint8_t> save(uint64_t chunk) const {
    Stream stream;
    stream.chunk = chunk;
    const clap::ostream out{&stream, Stream::write};
    if (!state_->save(plugin_, &out)) fail("save failed");
    return stream.bytes;
  }

  bool load(const std::vector<uint8_t>& bytes, uint64_t chunk) const {
    Stream stream;
    stream.bytes = bytes;
    stream.chunk = chunk;
    const clap::istream in{&stream, Stream::read};
    return state_->load(plugin_, &in);
  }

  void step(Bytes& bytes) {
    switch (bytes.u8() % 9) {
      case 0: {  // activate at a rate worth trying, or deactivate
        if (active_) {
          if (processing_) plugin_->stop_processing(plugin_);
          plugin_->deactivate(plugin_);
          active_ = processing_ = false;
          break;
        }
        const double rates[] = {44100.0, 48000.0, 8000.0, 768000.0, 1234.5678, 0.0, -1.0, 1e40};
        const double rate = bytes.u8() % 2 ? rates[bytes.u8() % 8] : valueOf(bytes);
        active_ = plugin_->activate(plugin_, rate, 1, 1u << 16);
        if (active_) processing_ = plugin_->start_processing(plugin_);
        break;
      }
      case 1:
      case 2:
        process(bytes);
        break;
      case 3: {  // flush
        if (processing_) break;
        EventList events = readEvents(bytes, 0);
        params_->flush(plugin_, &events.list, nullptr);
        break;
      }
      case 4:
        if (active_) plugin_->reset(plugin_);
        break;
      case 5: {  // a stream of arbitrary bytes: refused, or taken
        const std::vector<double> before = values();
        const std::string taken = bytes.take(bytes.u8() % 200);
        const std::vector<uint8_t> data(taken.begin(), taken.end());
        if (!load(data, 1 + bytes.u8() % 24) && values() != before) {
          fail("a refused state changed values");
        }
        break;
      }
      case 6: {  // save, load into a new instance, save again
        const uint64_t chunk = bytes.u8() % 30;
        const std::vector<uint8_t> saved = save(chunk);
        Session other;
        if (!other.load(saved, 17)) fail("a saved state did not load");
        if (other.save(23) != saved) fail("a loaded state saved other bytes");
        if (other.values() != values()) fail("a loaded state gave other values");
        break;
      }
      case 7: {  // value text into a buffer of exactly the capacity given
        const clap::id id = kIds[bytes.u8() % 12];
        const uint32_t capacity = bytes.u8() % 40;
        const double value = valueOf(bytes);
        std::unique_ptr<char[]> buffer(new char[capacity == 0 ? 1 : capacity]);
        if (!params_->value_to_text(plugin_, id, value, buffer.get(), capacity)) break;
        if (std::memchr(buffer.get(), 0, capacity) == nullptr) fail("a text is not terminated");
        if (capacity < 32) break;
        const std::string text = buffer.get();
        double read = 0.0;
        if (!params_->text_to_value(plugin_, id, text.c_str(), &read)) fail("a text does not read");
        char again[64] = {};
        if (!params_->value_to_text(plugin_, id, read, again, sizeof again) || text != again) {
          std::fprintf(stderr, "parameter %u: %.17g shows \"%s\", reads %.17g, shows \"%s\"\n", id,
                       value, text.c_str(), read, again);
          fail("a text read back shows another text");
        }
        break;
      }
      case 8: {  // arbitrary text entry
        const clap::id id = kIds[bytes.u8() % (sizeof kIds / sizeof kIds[0])];
        const std::string raw = bytes.take(bytes.u8() % 24);
        double value = 0.0;
        params_->text_to_value(plugin_, id, raw.c_str(), &value);
        break;
      }
    }
  }

 private:
  void process(Bytes& bytes) {
    if (!active_) return;
    const uint8_t shape = bytes.u8();
    const uint32_t frames = shape < 200 ? shape : bytes.u16() % 9000;
    const bool inPlace = bytes.u8() & 1;
    const uint8_t content = bytes.u8() % 4;
    std::vector<float> inL(frames), inR(frames), outL(frames, 7.0f), outR(frames, 7.0f);
    uint32_t seed = bytes.u32();
    bool moderate = true;
    for (uint32_t i = 0; i < frames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float x = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
      if (content == 1) x = 0.0f;
      if (content == 3 && seed % 97 == 0) {
        x = seed % 2 ? std::numeric_limits<float>::quiet_NaN() : 1e30f;
        moderate = false;
      }
      inL[i] = x;
      inR[i] = -x;
    }
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data()};
    clap::audio_buffer input{in, nullptr, 2, 0, 0};
    clap::audio_buffer output{out, nullptr, 2, 0, 0};
    EventList events = readEvents(bytes, frames);
    const clap::process call{-1, frames, nullptr, &input, &output, 1, 1, &events.list, nullptr};
    const int32_t status = plugin_->process(plugin_, &call);
    if (status == clap::kProcessError || !moderate) return;
    for (uint32_t i = 0; i < frames; ++i) {
      if (!std::isfinite(out[0][i]) || !std::isfinite(out[1][i]))
        fail("moderate input, output not finite");
    }
  }

  const clap::plugin* plugin_ = nullptr;
  const clap::plugin_params* params_ = nullptr;
  const clap::plugin_state* state_ = nullptr;
  bool active_ = false;
  bool processing_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, size);
  Session session;
  for (int steps = 0; steps < 64 && !bytes.empty(); ++steps) session.step(bytes);
  return 0;
}
