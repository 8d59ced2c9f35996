// Parameters by name and by value as the plug-in shows them.
//
// The user names a parameter by its name (case and punctuation ignored), a
// unique prefix of it, or its index, and gives a value either in the
// parameter's display units ("Threshold=-12", "0 dB clip=Atan") or as a
// normalised value with an "n" suffix ("Threshold=0.8n"). Display values are
// found from the plug-in's own value texts: for numeric texts, which are
// monotonic in the normalised value, by bisection; for other texts, by
// matching one of the texts the parameter shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarnel::cli {

// What the resolver needs of a plug-in's parameters. Implemented over a live
// plug-in instance (PluginParameters) and, in tests, over a table.
class ParameterAccess {
 public:
  virtual ~ParameterAccess() = default;
  // Every parameter that answers: the announced ones, then any the plug-in
  // answers past its announced count.
  virtual int32_t count() const = 0;
  virtual int32_t announcedCount() const = 0;
  virtual std::string name(int32_t index) const = 0;
  virtual std::string label(int32_t index) const = 0;
  virtual std::string display(int32_t index) const = 0;
  virtual float value(int32_t index) const = 0;
  virtual void setValue(int32_t index, float value) = 0;
};

struct ParameterSetting {
  int32_t index = 0;
  float value = 0.0f;  // normalised, 0 to 1
};

// One parameter's state as listed by `skarnel params`.
struct ParameterInfo {
  int32_t index = 0;
  std::string name;
  std::string label;
  std::string display;
  float value = 0.0f;
  bool announced = true;
};
std::vector<ParameterInfo> listParameters(const ParameterAccess& parameters);
// "-12.0 dB", "Atan": the display text trimmed, with its label.
std::string displayWithLabel(const ParameterAccess& parameters, int32_t index);

// The index that `name` denotes: an exact name, an index, a unique prefix,
// or failing that a unique part of a name, in that order. Throws a usage Failure naming the
// candidates.
int32_t resolveName(const ParameterAccess& parameters, const std::string& name);

// The normalised value at which the parameter shows `value`. Moves the
// parameter while searching and puts it back as it was. Throws a usage
// Failure that says what the parameter can show.
float resolveValue(ParameterAccess& parameters, int32_t index, const std::string& value);

// The texts a non-numeric parameter shows ("OFF", "Sinus", ...), each with
// the normalised value in the middle of its span, in the order they appear
// from 0 to 1. Empty for a parameter whose texts are numbers. Puts the
// parameter back as it was.
struct ParameterOption {
  std::string text;
  float value = 0.0f;
};
std::vector<ParameterOption> listOptions(ParameterAccess& parameters, int32_t index);

// "NAME=VALUE" requests, resolved and set one after the other, so that each
// sees the ones before it. Answers what was set, in request order.
std::vector<ParameterSetting> applyRequests(ParameterAccess& parameters,
                                            const std::vector<std::string>& requests);

// A display text read as a number: "-12.0", "+10.0", "1:4.0" and "4.0:1" (the
// ratio), "-oo", "inf" (infinite, sign as written), "1:-inf" (an infinite
// ratio, taken as +inf whatever its sign). A label at the
// end ("10 ms") is allowed. Anything else is not a number.
std::optional<double> parseDisplayNumber(const std::string& text, const std::string& label);

}  // namespace skarnel::cli
