/*
 * Runs one engine and its bypass for a CLAP host, and serves the host's parameter, state, meter
 * and curve calls. Parameter events write base_ and values_, while a loaded state writes values_
 * and raises loads_, which tells the audio side to copy the values into base_. From there
 * pushToEngine carries them, with modulation added, to the engine or the bypass. The expected
 * order is init, activate, startProcessing, then process. Rendering collects the smallest gain for
 * the meter and the history curve; the transfer curve is measured apart from the running engine,
 * from values_.
 */
#include "plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "skarnel/meter.h"
#include "skarnel/settled_level.h"
#include "state.h"

namespace skarnel::clap_binding {

// The C tables of the interface (extensions.cpp).
void fillPluginObject(clap::plugin* object, const clap::plugin_descriptor* descriptor,
                      Plugin* plugin);
const void* extensionTable(const char* id);

Plugin::Plugin(const clap::host* host, const clap::plugin_descriptor* descriptor) : host_(host) {
  fillPluginObject(&object_, descriptor, this);
  // The engine starts from the defaults as announced (in display units).
  for (uint32_t i = 0; i < kParameterCount; ++i) {
    // pushToEngine reads base_, so it is filled first. values_ gets the same number, so that the
    // host reads back what the engine was given.
    base_[i] = rangeOf(i).defaultValue;
    values_[i].store(base_[i]);
    pushToEngine(i);
  }
}

Plugin* Plugin::of(const clap::plugin* plugin) {
  return plugin != nullptr ? static_cast<Plugin*>(plugin->plugin_data) : nullptr;
}

bool Plugin::init() {
  // The host's extensions, from here on allowed; any may be missing.
  if (host_->get_extension != nullptr) {
    const auto ask = [this](const char* id) { return host_->get_extension(host_, id); };
    threadCheck_ = static_cast<const clap::host_thread_check*>(ask(clap::kExtThreadCheck));
    log_ = static_cast<const clap::host_log*>(ask(clap::kExtLog));
    hostParams_ = static_cast<const clap::host_params*>(ask(clap::kExtParams));
    hostCurve_ = static_cast<const clap::host_mini_curve_display*>(ask(clap::kExtMiniCurveDisplay));
  }
  // A thread-check with one of its two functions missing is dropped whole, so that onMainThread
  // and onAudioThread need to test just the pointer.
  if (threadCheck_ != nullptr &&
      (threadCheck_->is_main_thread == nullptr || threadCheck_->is_audio_thread == nullptr)) {
    threadCheck_ = nullptr;
  }
  if (log_ != nullptr && log_->log == nullptr) log_ = nullptr;
  // Comes last, because the check and its report need the host extensions fetched above.
  onMainThread("init");
  return true;
}

void Plugin::report(const char* call, const char* problem) const {
  if (log_ == nullptr) return;
  char message[160];
  // snprintf cuts a long message to 159 characters and a terminator.
  std::snprintf(message, sizeof message, "Skarnel: %s: %s", call, problem);
  log_->log(host_, clap::kLogHostMisbehaving, message);
}

bool Plugin::onMainThread(const char* call) const {
  // Without a thread-check from the host, every thread passes. The methods of Plugin go on with
  // their work whatever the answer is; the check serves the report.
  if (threadCheck_ == nullptr || threadCheck_->is_main_thread(host_)) return true;
  report(call, "called off the main thread");
  return false;
}

bool Plugin::onAudioThread(const char* call) const {
  if (threadCheck_ == nullptr || threadCheck_->is_audio_thread(host_)) return true;
  report(call, "called off the audio thread");
  return false;
}

// The rate goes to the engine as the VST 2 plug-in's effSetSampleRate does;
// the block bounds limit nothing, since the engine takes blocks of any
// length. Activation starts from a new instance's running state.
bool Plugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
  onMainThread("activate");
  if (active_) {
    report("activate", "the plug-in is active already");
    return false;
  }
  const auto rate = static_cast<float>(sampleRate);
  // Written as !(rate > 0) so that NaN is refused too, which rate <= 0 would let through. The test
  // is on the float, since that is what the engine gets: a rate of 1e-60 is positive as a double
  // but becomes 0 here.
  if (!(rate > 0.0f) || !std::isfinite(rate)) {
    report("activate", "the sample rate is not a positive finite float");
    return false;
  }
  if (minFrames > maxFrames || maxFrames == 0) {
    report("activate", "the block bounds are empty");
    return false;
  }
  // The refusals above come before the first change, so a refused activation leaves the engine,
  // the rate and the meters as they were.
  engine_.setSampleRate(rate);
  sampleRate_ = sampleRate;
  engine_.reset();
  bypass_.setSampleRate(rate);
  history_.prepare(sampleRate);
  smallestGain_ = 1.0f;
  gainDb_ = 0.0;
  active_ = true;
  if (observed_ && hostCurve_ != nullptr) hostCurve_->set_dynamic(host_, true);
  return true;
}

void Plugin::deactivate() {
  onMainThread("deactivate");
  // Both misuses are reported but not refused: the flags end up false either way, so a later
  // activate starts from a known state.
  if (!active_) report("deactivate", "the plug-in is not active");
  if (processing_) report("deactivate", "the plug-in is still processing");
  processing_ = false;
  active_ = false;
  if (observed_ && hostCurve_ != nullptr) hostCurve_->set_dynamic(host_, false);
}

bool Plugin::startProcessing() {
  onAudioThread("start_processing");
  if (!active_) {
    report("start_processing", "the plug-in is not active");
    return false;
  }
  processing_ = true;
  return true;
}

void Plugin::stopProcessing() {
  onAudioThread("stop_processing");
  processing_ = false;
}

void Plugin::reset() {
  onAudioThread("reset");
  if (!active_) {
    report("reset", "the plug-in is not active");
    return;
  }
  // Running state and meter readings start over, while base_, values_ and modulation_ are left
  // alone: a reset does not undo automation or modulation.
  engine_.reset();
  bypass_.settle();
  history_.clear();
  smallestGain_ = 1.0f;
  gainDb_ = 0.0;
}

const void* Plugin::extension(const char* id) const { return extensionTable(id); }

void Plugin::pushToEngine(uint32_t index) {
  double value = 0.0;
  // The offset is added before clamping, and the sum is not stored. In a range of -60 to 0, a base
  // of -6 with an offset of 10 gives 0, but base_ stays -6, so an offset back at 0 restores the
  // old sound.
  if (!sanitize(index, base_[index] + modulation_[index], &value)) return;
  if (index == kBypassIndex) {
    bypass_.set(value >= 0.5);
    return;
  }
  engine_.setParameter(static_cast<int32_t>(index), engineValue(index, value));
}

void Plugin::applyEvent(const clap::event_header* event) {
  // Event types are numbered within their space, so a type from another space must not be compared
  // with the core ones.
  if (event == nullptr || event->space_id != clap::kCoreEventSpace) return;
  if (event->type != clap::kEventParamValue && event->type != clap::kEventParamMod) return;
  // The size is checked before the cast below, so that the fields read lie inside the event. A
  // modulation event is read through the same struct, as CLAP lays out its amount where a value
  // event has its value.
  if (event->size < sizeof(clap::event_param_value)) return;
  const auto* change = reinterpret_cast<const clap::event_param_value*>(event);
  const int32_t found = indexOfId(change->param_id);
  if (found < 0) return;
  const auto index = static_cast<uint32_t>(found);
  if (event->type == clap::kEventParamValue) {
    double value = 0.0;
    if (!sanitize(index, change->value, &value)) return;
    base_[index] = value;
    // The value without modulation is published, so get_value and a saved state do not contain
    // offsets. Relaxed order is enough, as no other data hangs on this one value.
    values_[index].store(value, std::memory_order_relaxed);
  } else {
    // Stepped parameters, the bypass among them, take no offset. NaN or an infinity would stay in
    // modulation_ and spoil later sums.
    if (rangeOf(index).stepped || !std::isfinite(change->value)) return;
    // An offset replaces the one before it: 3 followed by 2 leaves 2, not 5.
    modulation_[index] = change->value;
  }
  pushToEngine(index);
}

void Plugin::applyAll(const clap::input_events* in) {
  if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
  const uint32_t count = in->size(in);
  for (uint32_t i = 0; i < count; ++i) applyEvent(in->get(in, i));
}

void Plugin::takeLoadedState() {
  // Pairs with the release in load: once the new count is seen, the values stored before it are
  // seen too.
  const uint32_t loads = loads_.load(std::memory_order_acquire);
  // Just the difference counts, so several loads between two blocks are taken up in one go, with
  // the latest values.
  if (loads == takenLoads_) return;
  takenLoads_ = loads;
  for (uint32_t i = 0; i < kParameterCount; ++i) {
    base_[i] = values_[i].load(std::memory_order_relaxed);
    // The modulation in force is added again on top of the loaded value.
    pushToEngine(i);
  }
}

void Plugin::flush(const clap::input_events* in) {
  // Which thread is right depends on the state: the audio thread while active, the main thread
  // otherwise. The test is made for the report it writes.
  if (active_ ? !onAudioThread("params.flush") : !onMainThread("params.flush")) {
    // Carried out all the same: the host promises no process call at once.
  }
  if (processing_) report("params.flush", "called while processing");
  // The loaded state goes first, so that the events of this flush win over it.
  takeLoadedState();
  applyAll(in);
  // Skipped while active, since flush then belongs to the audio thread and curveChanged to the
  // main thread.
  if (!active_) curveChanged();
}

void Plugin::renderEngine(const float* const* in, float* const* out, int32_t frames) {
  if (!metered_.load(std::memory_order_relaxed)) {
    engine_.processReplacing(in, out, frames);
    return;
  }
  float smallest = 1.0f;
  engine_.processReplacing(in, out, frames, smallest);
  // A block may be rendered in several pieces, so the minimum is gathered across them: pieces with
  // 0.8 and 0.5 leave 0.5. The start value of 1 stands for no reduction.
  smallestGain_ = std::min(smallestGain_, smallest);
  history_.add(smallest, frames);
}

void Plugin::render(const float* const* inputs, float* const* outputs, uint32_t from, uint32_t to) {
  // Nothing lies between two events on the same frame, or before an event on frame 0.
  if (to <= from) return;
  const float* in[2] = {inputs[0] + from, inputs[1] + from};
  float* out[2] = {outputs[0] + from, outputs[1] + from};
  // Bypassed, the engine keeps running under the input.
  bypass_.run(in, out, static_cast<int32_t>(to - from),
              [this](const float* const* i, float* const* o, int32_t n) { renderEngine(i, o, n); });
}

namespace {

constexpr uint32_t kChannels = 2;

// The two channel pointers of a port's buffer, or null when it cannot be
// used.
float* const* channelsOf(const clap::audio_buffer* buffers, uint32_t count) {
  // Just the first port and its first two channels are used. A port without 32-bit samples counts
  // as unusable.
  if (count < 1 || buffers == nullptr || buffers[0].channel_count < kChannels) return nullptr;
  float** channels = buffers[0].data32;
  if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr) return nullptr;
  return channels;
}

}  // namespace

// Events split the block at their frames, so that a block with automation
// gives the very bits a VST 2 host gets by sending the same values between
// blocks of those lengths. An event before the frame reached (out of order)
// applies at that frame, one past the block at its last frame. A missing
// input is silence.
int32_t Plugin::process(const clap::process* process) {
  onAudioThread("process");
  if (process == nullptr) return clap::kProcessError;
  // A missing start_processing is reported and the block is rendered all the same; without
  // activation the block is refused.
  if (!active_ || !processing_) {
    report("process", !active_ ? "the plug-in is not active" : "processing was not started");
    if (!active_) return clap::kProcessError;
  }
  // Taken up before the events, so that automation in this block wins over the loaded values.
  takeLoadedState();
  const uint32_t frames = process->frames_count;
  float* const* outputs = channelsOf(process->audio_outputs, process->audio_outputs_count);
  const clap::input_events* in = process->in_events;
  const bool events = in != nullptr && in->size != nullptr && in->get != nullptr;
  const uint32_t count = events ? in->size(in) : 0;
  // Events are applied even when nothing can be rendered, so that no change is lost. Leaving here
  // for an empty block also keeps frames - 1 below from wrapping around.
  if (frames == 0 || outputs == nullptr) {
    for (uint32_t i = 0; i < count; ++i) applyEvent(in->get(in, i));
    return frames == 0 ? clap::kProcessContinue : clap::kProcessError;
  }
  const float* const* inputs = channelsOf(process->audio_inputs, process->audio_inputs_count);
  if (inputs == nullptr) {
    // The cleared outputs then serve as the input and are processed in place, so the engine still
    // runs and its filters can ring out.
    for (uint32_t c = 0; c < kChannels; ++c) {
      std::memset(outputs[c], 0, sizeof(float) * frames);
    }
    inputs = outputs;
  }
  smallestGain_ = 1.0f;
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const clap::event_header* event = in->get(in, i);
    if (event == nullptr) continue;
    // With 64 frames and events at 10, 5 and 200, the pieces are 0 to 10, an empty one, 10 to 63,
    // and 63 to 64 after the loop. Since `at` stays below `frames`, the last render has at least
    // one frame, and the clamp's lower bound does not pass its upper one.
    const uint32_t time = std::clamp(event->time, at, frames - 1);
    render(inputs, outputs, at, time);
    at = time;
    applyEvent(event);
  }
  render(inputs, outputs, at, frames);
  // Set bits would tell the host that a channel holds one constant value, which is not checked
  // here.
  process->audio_outputs[0].constant_mask = 0;
  // The draft's sign: negative when reducing. Nothing is reduced while the
  // input alone is heard.
  const bool inputOnly = bypass_.bypassed() && bypass_.position() == bypass_.fadeFrames();
  // The bypass counts as input alone once its fade has run to the end; during the fade the engine
  // is still partly heard. Subtracting from 0.0 instead of negating gives 0 and not -0 when there
  // is no reduction.
  gainDb_ = inputOnly ? 0.0 : 0.0 - static_cast<double>(gainReductionDb(smallestGain_));
  return clap::kProcessContinue;
}

uint32_t Plugin::tailFrames() const {
  // The longer of the two tails wins: at 44100 Hz one second gives 44100 frames, at 22050 Hz the
  // fixed 32768 are more. The cap keeps the conversion to an integer in range at very high rates.
  const double frames = std::ceil(kTailSeconds * sampleRate_);
  // INT32_MAX and more read as an endless tail.
  return std::max(kTailFrames, static_cast<uint32_t>(std::min(frames, 2147483647.0)));
}

double Plugin::gainAdjustment() const {
  onAudioThread("gain-adjustment-metering.get");
  // A reading switches the tracking on for the blocks that follow, so the first one still returns
  // the old gainDb_. Nothing in the class switches it off again.
  metered_.store(true, std::memory_order_relaxed);
  return gainDb_;
}

bool Plugin::parameterInfo(uint32_t index, clap::param_info* info) {
  onMainThread("params.get_info");
  if (index >= kParameterCount || info == nullptr) return false;
  describe(index, info);
  return true;
}

bool Plugin::parameterValue(clap::id id, double* value) {
  onMainThread("params.get_value");
  const int32_t index = indexOfId(id);
  if (index < 0 || value == nullptr) return false;
  *value = values_[static_cast<size_t>(index)].load(std::memory_order_relaxed);
  return true;
}

bool Plugin::valueToText(clap::id id, double value, char* out, uint32_t capacity) {
  onMainThread("params.value_to_text");
  const int32_t index = indexOfId(id);
  return index >= 0 && valueText(static_cast<uint32_t>(index), value, out, capacity);
}

bool Plugin::textToValue(clap::id id, const char* text, double* value) {
  onMainThread("params.text_to_value");
  const int32_t index = indexOfId(id);
  return index >= 0 && textValue(static_cast<uint32_t>(index), text, value);
}

bool Plugin::save(const clap::ostream* stream) {
  onMainThread("state.save");
  ParameterValues values{};
  // values_ holds what the host set, so modulation does not end up in the saved state.
  for (uint32_t i = 0; i < kParameterCount; ++i) values[i] = values_[i].load();
  return writeState(stream, values);
}

bool Plugin::load(const clap::istream* stream) {
  onMainThread("state.load");
  StateRecords records;
  // A state that cannot be read returns before the first store and leaves the parameters as they
  // are.
  if (!readState(stream, &records)) return false;
  for (uint32_t i = 0; i < kParameterCount; ++i) {
    // A parameter the state does not contain keeps its present value.
    if (records.present.test(i)) values_[i].store(records.values[i], std::memory_order_relaxed);
  }
  loads_.fetch_add(1, std::memory_order_release);
  // Inactive, nothing runs on the audio side: take the values up at once.
  if (!active_) {
    takeLoadedState();
    curveChanged();
  }
  if (hostParams_ != nullptr && hostParams_->rescan != nullptr) {
    // The host can read the new values at once, even if the audio side takes them up at its next
    // block.
    hostParams_->rescan(host_, clap::kParamRescanValues);
  }
  return true;
}

void Plugin::curveChanged() const {
  if (observed_ && hostCurve_ != nullptr && hostCurve_->changed != nullptr) {
    hostCurve_->changed(host_, clap::kCurveChanged);
  }
}

clap::mini_curve_display_curve_hints Plugin::hints(
    int32_t kind, clap::mini_curve_display_curve_hints fallback) const {
  // The host's range is used whole or not at all: one empty, NaN or infinite axis gives the
  // fallback for both. get_hints has to stand before the comparisons, since it fills what they
  // test.
  clap::mini_curve_display_curve_hints h{};
  if (hostCurve_ != nullptr && hostCurve_->get_hints != nullptr &&
      hostCurve_->get_hints(host_, static_cast<uint32_t>(kind), &h) && h.x_max > h.x_min &&
      h.y_max > h.y_min && std::isfinite(h.x_min) && std::isfinite(h.x_max) &&
      std::isfinite(h.y_min) && std::isfinite(h.y_max)) {
    return h;
  }
  return fallback;
}

void Plugin::setCurveObserved(bool observed) {
  onMainThread("mini-curve-display.set_observed");
  observed_ = observed;
  // Ending the observation does not clear metered_, since a reader of the meter may still depend
  // on it.
  if (observed) metered_.store(true, std::memory_order_relaxed);
  if (observed && hostCurve_ != nullptr && hostCurve_->set_dynamic != nullptr) {
    // While active, the gain history moves by itself, so the host has to redraw without being
    // told; while inactive, curveChanged tells it.
    hostCurve_->set_dynamic(host_, active_);
  }
}

bool Plugin::curveAxisNames(uint32_t curve, char* x, char* y, uint32_t capacity) const {
  onMainThread("mini-curve-display.get_axis_name");
  if (curve > 1 || x == nullptr || y == nullptr || capacity == 0) return false;
  const char* xName = curve == 0 ? "Input (dBFS)" : "Time (s)";
  const char* yName = curve == 0 ? "Output (dBFS)" : "Gain reduction (dB)";
  // Both names are measured before either is copied, so a failure writes nothing. The terminator
  // needs a byte as well: "Output (dBFS)" has 13 characters, so curve 0 needs a capacity of 14.
  if (std::strlen(xName) >= capacity || std::strlen(yName) >= capacity) return false;
  std::strcpy(x, xName);
  std::strcpy(y, yName);
  return true;
}

// The transfer curve is measured at up to kTransferPoints levels and drawn
// through them; the measurement is kept until the settings, the rate or the
// host's range change.
void Plugin::renderTransferCurve(clap::mini_curve_display_curve_data* curve) {
  // Over the fallback range of -60 to 0 dB, 25 points lie 2.5 dB apart.
  constexpr size_t kTransferPoints = 25;
  const auto range = hints(clap::kCurveKindTransferCurve, {-60.0, 0.0, -60.0, 6.0});
  // Engine parameters beyond the announced ones, if there are any, keep their defaults.
  std::array<float, kNumParams> values = kDefaultValues;
  for (uint32_t i = 0; i < kEngineParameters; ++i) {
    values[i] = engineValue(i, values_[i].load(std::memory_order_relaxed));
  }
  // Measured at the plug-in's rate, kept within the rates hosts use, so that
  // no rate a host may activate with makes the measurement endless.
  const auto rate = static_cast<float>(std::clamp(sampleRate_, 8000.0, 384000.0));
  // Exact comparison is meant, as unchanged settings convert to the same floats. An empty inputDb
  // marks a curve not measured yet. The y range is left out, because it affects just the scaling
  // at the end and needs no new measurement.
  if (values != transfer_.values || rate != transfer_.rate || range.x_min != transfer_.from ||
      range.x_max != transfer_.to || transfer_.inputDb.empty()) {
    transfer_.values = values;
    transfer_.rate = rate;
    transfer_.from = range.x_min;
    transfer_.to = range.x_max;
    transfer_.inputDb.clear();
    for (size_t k = 0; k < kTransferPoints; ++k) {
      transfer_.inputDb.push_back(range.x_min + (range.x_max - range.x_min) *
                                                    static_cast<double>(k) / (kTransferPoints - 1));
    }
    // Each level through a fresh engine, as `skarnel curve` measures a plug-in.
    transfer_.outputDb.clear();
    for (const double db : transfer_.inputDb) {
      transfer_.outputDb.push_back(settledEngineLevelDb(values, rate, kTransferToneHz, db));
    }
  }
  curve->curve_kind = clap::kCurveKindTransferCurve;
  const uint32_t n = curve->values_count;
  for (uint32_t i = 0; i < n; ++i) {
    // A single point sits at the left end, which avoids a division by zero.
    const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
    const double at = t * (kTransferPoints - 1);
    // For 101 values, the second has at = 0.24, so it mixes 0.76 of point 0 with 0.24 of point 1.
    // The last has at = 24; k is held at 23 and f becomes 1, which gives point 24 without reading
    // past the end.
    const auto k = std::min(static_cast<size_t>(at), kTransferPoints - 2);
    const double f = at - static_cast<double>(k);
    const double db = transfer_.outputDb[k] * (1.0 - f) + transfer_.outputDb[k + 1] * f;
    curve->values[i] = curveValue(db, range.y_min, range.y_max);
  }
}

// Each point shows the largest reduction of the 10 ms bins it covers.
void Plugin::renderGainReduction(clap::mini_curve_display_curve_data* curve) const {
  const auto range = hints(clap::kCurveKindGainReduction,
                           {0.0, static_cast<double>(GainHistory::kSeconds), -24.0, 0.0});
  const auto bins = history_.read();
  curve->curve_kind = clap::kCurveKindGainReduction;
  const uint32_t n = curve->values_count;
  for (uint32_t i = 0; i < n; ++i) {
    // Ten bins over four points are split as 0-2, 2-5, 5-7 and 7-10, each end excluded, without
    // gaps or overlaps. Widening to size_t first keeps the product from overflowing 32 bits, and
    // with n = 0 the loop does not reach the division.
    const size_t first = static_cast<size_t>(i) * bins.size() / n;
    // With more points than bins a share would be empty, so each point takes at least one bin and
    // neighbours repeat it.
    const size_t last = std::max(first + 1, static_cast<size_t>(i + 1) * bins.size() / n);
    float db = 0.0f;
    // Reduction is negative in dB, so the smallest value is the strongest; a point without any
    // stays at 0.
    for (size_t b = first; b < last && b < bins.size(); ++b) db = std::min(db, bins[b]);
    curve->values[i] = curveValue(db, range.y_min, range.y_max);
  }
}

uint32_t Plugin::renderCurves(clap::mini_curve_display_curve_data* curves, uint32_t count) {
  onMainThread("mini-curve-display.render");
  if (curves == nullptr) return 0;
  uint32_t rendered = 0;
  for (; rendered < std::min(count, curveCount()); ++rendered) {
    clap::mini_curve_display_curve_data* curve = &curves[rendered];
    // Stops at the first curve without a buffer, so the returned count covers a run from curve 0
    // with no holes. A null buffer of length 0 passes, since nothing is written to it.
    if (curve->values == nullptr && curve->values_count > 0) break;
    if (rendered == 0) {
      renderTransferCurve(curve);
    } else {
      renderGainReduction(curve);
    }
  }
  return rendered;
}

}  // namespace skarnel::clap_binding
