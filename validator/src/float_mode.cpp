/*
 * Words the control-bit differences between two FloatMode readings, and holds the process's one
 * StartupModes record.
 */
#include "float_mode.h"

#include "session.h"

namespace skarnel::validate {

namespace {
StartupModes startup;
}  // namespace

std::string describeChange(const FloatMode& before, const FloatMode& after) {
  std::string text;
  // The mask drops the status flags: 0x1f80 against 0x1fa0 yields no text.
  if (((before.sse ^ after.sse) & kSseControl) != 0) {
    text = strf("SSE control word 0x%04x -> 0x%04x", before.sse, after.sse);
  }
  if (((before.x87 ^ after.x87) & kX87Control) != 0) {
    text += strf("%sx87 control word 0x%04x -> 0x%04x", text.empty() ? "" : ", ", before.x87,
                 after.x87);
  }
  return text;
}

void setStartupModes(const StartupModes& modes) { startup = modes; }
const StartupModes& startupModes() { return startup; }

}  // namespace skarnel::validate
