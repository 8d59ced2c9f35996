// Two draft extensions, by their exact revisions: gain-adjustment metering
// and the mini curve display.
#pragma once

#include "clap/base.h"

namespace clap {

// Declares the function tables through which a host reads a plug-in's gain change and draws its
// small response curves. A table is found by its extension string, then called with the plug-in or
// host object as first argument. For curves, the host supplies the records and value arrays to
// render, while the plug-in asks the host for axis ranges and reports changes through the
// host-side table.
struct plugin;
struct host;

// The revision after the slash is part of the string, so an exact comparison rejects another
// revision, whose table might differ.
constexpr const char* kExtGainAdjustmentMetering = "clap.gain-adjustment-metering/0";
struct plugin_gain_adjustment_metering {
  // [audio thread] The dynamic gain change in dB; negative when reducing.
  double(CLAP_CALL* get)(const plugin* plugin);
};
CLAP_CHECK_SIZE(plugin_gain_adjustment_metering, 8, 4);

constexpr const char* kExtMiniCurveDisplay = "clap.mini-curve-display/3";

constexpr int32_t kCurveKindUnspecified = 0;
constexpr int32_t kCurveKindTransferCurve = 3;
constexpr int32_t kCurveKindGainReduction = 4;

// Single bits, so one changed call can report both: 1 | 2 = 3.
constexpr uint32_t kCurveChanged = 1;
constexpr uint32_t kCurveAxisNameChanged = 2;

struct mini_curve_display_curve_hints {
  double x_min;
  double x_max;
  double y_min;
  double y_max;
};
CLAP_CHECK_SIZE(mini_curve_display_curve_hints, 32, 32);

struct mini_curve_display_curve_data {
  int32_t curve_kind;
  uint16_t* values;  // 1 at the bottom, 65534 at the top; 0 and 65535 not drawn
  uint32_t values_count;
};
// On 64-bit, 4 bytes of padding precede values and 4 follow values_count, giving 24.
CLAP_CHECK_SIZE(mini_curve_display_curve_data, 24, 12);
CLAP_CHECK_OFFSET(mini_curve_display_curve_data, values, 8, 4);
CLAP_CHECK_OFFSET(mini_curve_display_curve_data, values_count, 16, 8);

struct plugin_mini_curve_display {
  uint32_t(CLAP_CALL* get_curve_count)(const plugin* plugin);
  // curves_size counts records in curves; each record's own values_count bounds its values array.
  uint32_t(CLAP_CALL* render)(const plugin* plugin, mini_curve_display_curve_data* curves,
                              uint32_t curves_size);
  void(CLAP_CALL* set_observed)(const plugin* plugin, bool is_observed);
  bool(CLAP_CALL* get_axis_name)(const plugin* plugin, uint32_t curve_index, char* x_name,
                                 char* y_name, uint32_t name_capacity);
};
CLAP_CHECK_SIZE(plugin_mini_curve_display, 32, 16);

struct host_mini_curve_display {
  bool(CLAP_CALL* get_hints)(const host* host, uint32_t kind,
                             mini_curve_display_curve_hints* hints);
  void(CLAP_CALL* set_dynamic)(const host* host, bool is_dynamic);
  void(CLAP_CALL* changed)(const host* host, uint32_t flags);
};
CLAP_CHECK_SIZE(host_mini_curve_display, 24, 12);

}  // namespace clap
