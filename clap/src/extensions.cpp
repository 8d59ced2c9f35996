// The interface's C tables: the plug-in object and every extension the
// plug-in offers, each entry a CLAP_CALL function that finds the Plugin and
// forwards the call. A null plugin pointer from a careless host answers
// false, zero or nothing.
#include <cstring>

#include "plugin.h"

namespace skarnel::clap_binding {

namespace {

// A function that needs the Plugin asks here on each call and tests the result first, so no table
// keeps state of its own.
Plugin* self(const clap::plugin* plugin) { return Plugin::of(plugin); }

// clap_plugin
bool CLAP_CALL init(const clap::plugin* p) { return self(p) != nullptr && self(p)->init(); }
void CLAP_CALL destroy(const clap::plugin* p) {
  Plugin* plugin = self(p);
  // The test guards only this call: delete on a null pointer does nothing. The delete matches the
  // new in createPlugin, and p must not be used afterwards.
  if (plugin != nullptr) plugin->onMainThread("destroy");
  delete plugin;
}
bool CLAP_CALL activate(const clap::plugin* p, double rate, uint32_t minFrames,
                        uint32_t maxFrames) {
  return self(p) != nullptr && self(p)->activate(rate, minFrames, maxFrames);
}
void CLAP_CALL deactivate(const clap::plugin* p) {
  if (self(p) != nullptr) self(p)->deactivate();
}
bool CLAP_CALL startProcessing(const clap::plugin* p) {
  return self(p) != nullptr && self(p)->startProcessing();
}
void CLAP_CALL stopProcessing(const clap::plugin* p) {
  if (self(p) != nullptr) self(p)->stopProcessing();
}
void CLAP_CALL reset(const clap::plugin* p) {
  if (self(p) != nullptr) self(p)->reset();
}
int32_t CLAP_CALL process(const clap::plugin* p, const clap::process* process) {
  // Without a Plugin the host is told that the block failed, so it discards the output.
  return self(p) != nullptr ? self(p)->process(process) : clap::kProcessError;
}
const void* CLAP_CALL getExtension(const clap::plugin* p, const char* id) {
  return self(p) != nullptr ? self(p)->extension(id) : nullptr;
}
// The host may call this slot, so it holds a function that does nothing rather than null.
void CLAP_CALL onMainThread(const clap::plugin* /*p*/) {}

// clap.params
uint32_t CLAP_CALL parameterCount(const clap::plugin* /*p*/) { return kParameterCount; }
bool CLAP_CALL parameterInfo(const clap::plugin* p, uint32_t index, clap::param_info* info) {
  return self(p) != nullptr && self(p)->parameterInfo(index, info);
}
bool CLAP_CALL parameterValue(const clap::plugin* p, clap::id id, double* value) {
  return self(p) != nullptr && self(p)->parameterValue(id, value);
}
bool CLAP_CALL valueToText(const clap::plugin* p, clap::id id, double value, char* out,
                           uint32_t capacity) {
  return self(p) != nullptr && self(p)->valueToText(id, value, out, capacity);
}
bool CLAP_CALL textToValue(const clap::plugin* p, clap::id id, const char* text, double* value) {
  return self(p) != nullptr && self(p)->textToValue(id, text, value);
}
// Only the input events are passed on; nothing is written to the host's output list.
void CLAP_CALL flush(const clap::plugin* p, const clap::input_events* in,
                     const clap::output_events* /*out*/) {
  if (self(p) != nullptr) self(p)->flush(in);
}
constexpr clap::plugin_params kParams = {parameterCount, parameterInfo, parameterValue,
                                         valueToText,    textToValue,   flush};

// clap.audio-ports: one stereo main port each way, an in-place pair.
uint32_t CLAP_CALL portCount(const clap::plugin* /*p*/, bool /*isInput*/) { return 1; }
bool CLAP_CALL portInfo(const clap::plugin* /*p*/, uint32_t index, bool isInput,
                        clap::audio_port_info* info) {
  if (index != 0 || info == nullptr) return false;
  // Clears the host's record first, so that the bytes after the name and any field not set below
  // are zero.
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  std::strcpy(info->name, isInput ? "Input" : "Output");
  info->flags = clap::kAudioPortIsMain;
  info->channel_count = 2;
  info->port_type = clap::kPortStereo;
  // Names the id of the port in the other direction, 0 for both, so the host may pass one buffer
  // as input and output: processing must read a sample before it overwrites it.
  info->in_place_pair = 0;
  return true;
}
constexpr clap::plugin_audio_ports kAudioPorts = {portCount, portInfo};

// clap.state
bool CLAP_CALL save(const clap::plugin* p, const clap::ostream* stream) {
  return self(p) != nullptr && self(p)->save(stream);
}
bool CLAP_CALL load(const clap::plugin* p, const clap::istream* stream) {
  return self(p) != nullptr && self(p)->load(stream);
}
constexpr clap::plugin_state kState = {save, load};

// clap.latency: none.
uint32_t CLAP_CALL latency(const clap::plugin* /*p*/) { return 0; }
constexpr clap::plugin_latency kLatency = {latency};

// clap.tail
uint32_t CLAP_CALL tail(const clap::plugin* p) {
  return self(p) != nullptr ? self(p)->tailFrames() : 0;
}
constexpr clap::plugin_tail kTail = {tail};

// clap.render: the rendering is the same in both modes.
bool CLAP_CALL hardRealtime(const clap::plugin* /*p*/) { return false; }
bool CLAP_CALL setRender(const clap::plugin* /*p*/, int32_t mode) {
  // Both modes are accepted and nothing is stored; another value is refused.
  return mode == clap::kRenderRealtime || mode == clap::kRenderOffline;
}
constexpr clap::plugin_render kRender = {hardRealtime, setRender};

// clap.gain-adjustment-metering/0
double CLAP_CALL gainAdjustment(const clap::plugin* p) {
  // 0 dB, no gain change, when there is no Plugin.
  return self(p) != nullptr ? self(p)->gainAdjustment() : 0.0;
}
constexpr clap::plugin_gain_adjustment_metering kMetering = {gainAdjustment};

// clap.mini-curve-display/3
uint32_t CLAP_CALL curveCount(const clap::plugin* p) {
  return self(p) != nullptr ? self(p)->curveCount() : 0;
}
uint32_t CLAP_CALL renderCurves(const clap::plugin* p, clap::mini_curve_display_curve_data* curves,
                                uint32_t count) {
  return self(p) != nullptr ? self(p)->renderCurves(curves, count) : 0;
}
void CLAP_CALL setObserved(const clap::plugin* p, bool observed) {
  if (self(p) != nullptr) self(p)->setCurveObserved(observed);
}
bool CLAP_CALL axisNames(const clap::plugin* p, uint32_t curve, char* x, char* y,
                         uint32_t capacity) {
  return self(p) != nullptr && self(p)->curveAxisNames(curve, x, y, capacity);
}
constexpr clap::plugin_mini_curve_display kCurve = {curveCount, renderCurves, setObserved,
                                                    axisNames};

// table is untyped because each extension has a struct of its own; the host casts it back
// according to the id.
struct Extension {
  const char* id;
  const void* table;
};
// extensionTable finds only what is listed here. The compiler cannot check a pair: kExtTail beside
// &kLatency would build and hand the host the wrong table. The tables have static storage, so the
// pointers hold for as long as the module is loaded.
constexpr Extension kExtensions[] = {
    {clap::kExtParams, &kParams},
    {clap::kExtAudioPorts, &kAudioPorts},
    {clap::kExtState, &kState},
    {clap::kExtLatency, &kLatency},
    {clap::kExtTail, &kTail},
    {clap::kExtRender, &kRender},
    {clap::kExtGainAdjustmentMetering, &kMetering},
    {clap::kExtMiniCurveDisplay, &kCurve},
};

}  // namespace

// Filled by position, so the order must follow the members of clap::plugin. destroy, deactivate,
// stopProcessing, reset and onMainThread have the same signature, and swapping two of them would
// still compile.
void fillPluginObject(clap::plugin* object, const clap::plugin_descriptor* descriptor,
                      Plugin* plugin) {
  *object = {descriptor,      plugin,         init,  destroy, activate,     deactivate,
             startProcessing, stopProcessing, reset, process, getExtension, onMainThread};
}

const void* extensionTable(const char* id) {
  if (id == nullptr) return nullptr;
  for (const Extension& extension : kExtensions) {
    // Compares the text, as the host's id is a string of its own, perhaps at another address. The
    // whole id must match, any version suffix included.
    if (std::strcmp(extension.id, id) == 0) return extension.table;
  }
  // Null tells the host that the extension is not offered.
  return nullptr;
}

}  // namespace skarnel::clap_binding
