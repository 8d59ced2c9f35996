// Build tool: writes the plug-in's .ttl from its template, with the port
// list (at the template's %SKARNEL_LV2_PORTS%) made from the port table, the
// ports' readings of the engine's mapping and the engine's texts. Usage: skarnel_lv2_ttl TEMPLATE
// OUTPUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ports.h"

namespace {

using namespace skarnel;
using namespace skarnel::lv2;

constexpr const char* kPortsMark = "%SKARNEL_LV2_PORTS%";

// A float as a Turtle number that reads back as the same float.
std::string number(float value) {
  char text[32];
  // Nine significant digits are enough to tell any two floats apart, so reading the text back
  // gives the same bits.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  std::string s = text;
  // Without a point or an exponent Turtle would read an integer: 20 becomes 20.0, while 0.5 and
  // 1e-05 stay as they are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Writes one audio port without a separator after it; the caller adds the comma, since only the
// caller knows whether another port follows.
void audioPort(std::ostringstream& out, uint32_t index, bool input, const char* symbol,
               const char* name) {
  out << "    [\n        a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort")
      << " ;\n        lv2:index " << index << " ;\n        lv2:symbol \"" << symbol
      << "\" ;\n        lv2:name \"" << name << "\"\n    ]";
}

// Builds the whole port list in rising index order: the controls at 0 to 10, the gain reduction at
// 11, the audio ports at 12 to 15 and the enabled port at 16. The indices must match those that
// Plugin::connectPort takes, so both use the constants of ports.h.
std::string ports() {
  std::ostringstream out;
  for (uint32_t i = 0; i < kNumControlPorts; ++i) {
    const ControlPort& port = kControlPorts[i];
    const auto index = static_cast<int32_t>(i);
    const PortRange range = portRange(index);
    const char* name = parameterDescription(index).name;
    out << "    [\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " << i
        << " ;\n        lv2:symbol \"" << port.symbol << "\" ;\n        lv2:name \"" << name
        << "\" ;\n        lv2:default " << number(range.defaultValue) << " ;\n        lv2:minimum "
        << number(range.minimum) << " ;\n        lv2:maximum " << number(range.maximum);
    // A unit that LV2 names is referred to by that name; otherwise a render format defines one in
    // place, as for the ratio. The clip mode has neither and gets no unit.
    if (port.unit != nullptr) {
      out << " ;\n        units:unit units:" << port.unit;
    } else if (port.render != nullptr) {
      out << " ;\n        units:unit [\n            a units:Unit ;\n            rdfs:label \""
          << port.symbol << "\" ;\n            units:render \"" << port.render << "\"\n        ]";
    }
    if (port.logarithmic) out << " ;\n        lv2:portProperty pprop:logarithmic";
    if (isEnumeration(index)) out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
    const ScalePoints points = scalePoints(index);
    for (size_t p = 0; p < points.count; ++p) {
      const ScalePoint& point = points.points[p];
      // The value of an enumeration is written as an integer, to go with the lv2:integer property
      // above: 2, not 2.0.
      out << " ;\n        lv2:scalePoint [\n            rdfs:label \"" << point.label.c_str()
          << "\" ;\n            rdf:value "
          << (isEnumeration(index) ? std::to_string(static_cast<int>(point.value))
                                   : number(point.value))
          << "\n        ]";
    }
    out << "\n    ] ,\n";
  }
  out << "    [\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index "
      << kGainReductionPort
      << " ;\n        lv2:symbol \"gain_reduction\" ;\n        lv2:name \"Gain reduction\" ;\n"
      << "        lv2:default 0.0 ;\n        lv2:minimum 0.0 ;\n        lv2:maximum "
      << number(kGainReductionMaxDb) << " ;\n        units:unit units:db\n    ] ,\n";
  audioPort(out, kInputLeftPort, true, "in_left", "Left in");
  out << " ,\n";
  audioPort(out, kInputRightPort, true, "in_right", "Right in");
  out << " ,\n";
  audioPort(out, kOutputLeftPort, false, "out_left", "Left out");
  out << " ,\n";
  audioPort(out, kOutputRightPort, false, "out_right", "Right out");
  // The last port ends without a comma, so the template must supply whatever closes the list.
  out << " ,\n    [\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index "
      << kEnabledPort << " ;\n        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n"
      << "        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled ;\n"
      << "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1\n    ]";
  return out.str();
}

// Temporary file, checked writes, fsync, rename: an existing file stays as
// it was on any failure.
bool writeSafely(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target, which keeps both on one file system, as rename
  // needs in order to replace the target in one step.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  size_t written = 0;
  // A single write may take only part of the text, so the loop goes on from where the last one
  // stopped. An error leaves written short of the size, which the check below turns into a
  // failure.
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // mkstemp creates the file readable by its owner alone, hence the change of mode. The fsync
  // comes before the rename so that the new name does not appear ahead of the data.
  const bool ok = written == text.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // The order matters: close runs first whatever the outcome, so the descriptor is released, and
  // rename is reached only when everything before it has succeeded.
  if (close(fd) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: skarnel_lv2_ttl TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  const size_t mark = text.find(kPortsMark);
  // A template that cannot be opened leaves the stream failed and the text empty; it gets the same
  // message as one without the mark.
  if (!in || mark == std::string::npos) {
    std::fprintf(stderr, "skarnel_lv2_ttl: %s: no %s in the template\n", argv[1], kPortsMark);
    return 1;
  }
  // Only the first mark is replaced; a second one would stay in the output as it is.
  text.replace(mark, std::string(kPortsMark).size(), ports());
  if (!writeSafely(argv[2], text)) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
