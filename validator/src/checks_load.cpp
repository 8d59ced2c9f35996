// Loading: the entry points, the exported names, the record, and hosts that
// answer nothing.
#include <algorithm>

#include "checks.h"
#include "exports.h"

namespace skarnel::validate {

namespace {

// Examines how the plug-in presents itself to a host: which names the binary exports, what the
// returned effect record holds, and how the entry behaves with an ordinary host, one that answers
// nothing and none at all. The export checks read the file through readExports, while the others
// create instances and look at what comes back. Findings are gathered as short phrases, joined
// into the figure and then ranked, so that one problem outweighs any number of warnings. The
// checks share only the session and the process-wide host call counters, which are used as
// differences between two readings.
constexpr const char* kEntryNames[] = {"VSTPluginMain", "main"};
// The record's flag for a processDoubleReplacing that hosts may call.
constexpr int32_t kFlagsCanDoubleReplacing = 1 << 12;

// Compares the whole name, case included, so "Main" or "main2" counts as an extra export.
bool isEntryName(const std::string& name) {
  return std::find(std::begin(kEntryNames), std::end(kEntryNames), name) != std::end(kEntryNames);
}

// Takes the highest byte first and replaces bytes outside printable ASCII with '?', so the ID
// cannot upset the report: 0x41420143 gives "AB?C".
std::string fourCc(int32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xff);
    text.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  }
  return text;
}

// Leaves ptr untouched as well, so a plug-in that passes a buffer for an answer gets it back as it
// was.
intptr_t VST2_CALL silentHost(vst2::AEffect*, int32_t, int32_t, intptr_t, void*, float) {
  return 0;
}

}  // namespace

Outcome checkEntry(Session& session) {
  // Faults no host gets past, and what hosts accept but a careful plug-in
  // does not leave to them.
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
  std::string names;
  // An unreadable export table is neither a problem nor a warning; the figure gives the error and
  // the record is still examined.
  const ExportTable table = readExports(session.path());
  if (table.ok) {
    // Indexed like kEntryNames. The pointers refer into table.symbols, so the table must stay
    // alive and unchanged while they are used.
    const ExportedSymbol* found[2] = {nullptr, nullptr};
    for (const auto& symbol : table.symbols) {
      for (int i = 0; i < 2; ++i) {
        if (symbol.name == kEntryNames[i]) found[i] = &symbol;
      }
    }
    // Hosts look for either name; older ones for "main" only.
    for (int i = 0; i < 2; ++i) {
      if (found[i] == nullptr) warnings.push_back(std::string("no ") + kEntryNames[i]);
    }
    // Equal addresses mean that both names are aliases of one function.
    if (found[0] != nullptr && found[1] != nullptr) {
      names = found[0]->address == found[1]->address ? "VSTPluginMain and main (one function)"
                                                     : "VSTPluginMain and main (two functions)";
    } else {
      names = std::string("entry ") + (found[0] != nullptr ? kEntryNames[0] : kEntryNames[1]);
    }
  } else {
    names = "entry found by the loader; exports unread: " + table.error;
  }

  auto instance = session.openBare();
  const vst2::AEffect& record = *instance->effect();
  // Decides below whether a null processDoubleReplacing is a problem (bit 12 set) or just a
  // warning.
  const bool announcesDouble = (record.flags & kFlagsCanDoubleReplacing) != 0;
  const struct {
    bool present;
    const char* name;
    bool needed;  // hosts call it; else a null entry is a warning
  } entries[] = {
      {record.dispatcher != nullptr, "dispatcher", true},
      {record.process != nullptr, "process", false},
      {record.setParameter != nullptr, "setParameter", true},
      {record.getParameter != nullptr, "getParameter", true},
      {record.processReplacing != nullptr, "processReplacing", true},
      {record.processDoubleReplacing != nullptr, "processDoubleReplacing", announcesDouble}};
  for (const auto& entry : entries) {
    // Both operands are vectors of the same type, so the conditional yields the chosen list itself
    // and not a copy.
    if (!entry.present)
      (entry.needed ? problems : warnings).push_back(std::string("null ") + entry.name);
  }
  if ((record.flags & vst2::effFlagsCanReplacing) == 0)
    problems.push_back("no effFlagsCanReplacing");
  // One empty side is enough: 0 in and 2 out is already a problem. Zero parameters or programs
  // pass the next test, which objects to negative counts only.
  if (record.numInputs <= 0 || record.numOutputs <= 0) problems.push_back("no audio channels");
  if (record.numParams < 0 || record.numPrograms < 0) problems.push_back("negative counts");

  std::string figure =
      names + strf(
                  "; magic VstP, %d in, %d out, %d parameters, programs %d, flags "
                  "0x%x, ID '%s', version %d, delay %d",
                  record.numInputs, record.numOutputs, record.numParams, record.numPrograms,
                  static_cast<unsigned>(record.flags), fourCc(record.uniqueID).c_str(),
                  record.version, record.initialDelay);
  auto join = [](const std::vector<std::string>& items) {
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ", ") + item;
    return list;
  };
  // Problems are tested first, with the warnings appended, so a failing report still shows
  // everything found.
  if (!problems.empty()) {
    const std::string also = warnings.empty() ? "" : "; also " + join(warnings);
    return {Verdict::kFail, join(problems) + also + "; " + figure};
  }
  if (!warnings.empty()) {
    return {Verdict::kWarn, join(warnings) + " (hosts accept it); " + figure};
  }
  return {Verdict::kPass, figure};
}

// Extra names cost a warning at most, and a table that cannot be read gives an information
// verdict.
Outcome checkExports(Session& session) {
  const ExportTable table = readExports(session.path());
  if (!table.ok) return {Verdict::kInfo, "exports not read: " + table.error};
  std::vector<std::string> extra;
  for (const auto& symbol : table.symbols) {
    if (!isEntryName(symbol.name)) extra.push_back(symbol.name);
  }
  std::string figure = strf("%s, %zu exported names", table.format.c_str(), table.symbols.size());
  if (!table.markers.empty()) {
    // Markers are counted apart and do not take part in the search for extra names.
    figure += strf(" (and %zu version nodes or unnamed ordinals)", table.markers.size());
  }
  if (extra.empty()) return {Verdict::kPass, figure + ": the entry points only"};
  // Hosts look up the entry by name and ignore the rest.
  std::string list;
  // Names at most eight: with 10 extra exports the list shows eight and then "2 more".
  for (size_t i = 0; i < extra.size() && i < 8; ++i) list += (i == 0 ? "" : ", ") + extra[i];
  if (extra.size() > 8) list += strf(", ... %zu more", extra.size() - 8);
  return {Verdict::kWarn, figure + strf(", %zu besides the entry points: ", extra.size()) + list};
}

// The counters are running totals, so each phase is a difference: 100 before, 103 after the entry
// and 110 at the end give 3 calls at entry and 7 while running.
Outcome checkHosts(Session& session) {
  // The host calls a plug-in makes while it is created and while it runs.
  const uint64_t before = hostCallsTotal();
  const uint64_t versionBefore = hostCalls(vst2::audioMasterVersion);
  auto instance = session.openBare();
  const uint64_t atEntry = hostCallsTotal() - before;
  const uint64_t versionAtEntry = hostCalls(vst2::audioMasterVersion) - versionBefore;
  instance->dispatch(vst2::effOpen);
  instance->setSampleRate(44100.0f);
  instance->setBlockSize(Session::kHostBlock);
  instance->resume();
  Rng rng = session.rng("load.hosts");
  applySettings(*instance, randomSettings(rng, session.params()));
  render(*instance, noise(rng, session.inputs(), 4096, 0.5f), {256}, session.outputs());
  // Switches processing off and on again, so host calls made on a restart are counted too.
  instance->dispatch(vst2::effMainsChanged, 0, 0);
  instance->dispatch(vst2::effMainsChanged, 0, 1);
  // Must be read before the reset below, or calls made while closing would count as running.
  const uint64_t whileRunning = hostCallsTotal() - before - atEntry;
  instance.reset();

  // A host that answers 0 to everything, audioMasterVersion included, and
  // no host at all.
  auto answer = [](vst2::AEffect* effect) -> std::string {
    // The order matters: a null record cannot be read, and the dispatcher is called only once the
    // magic number matches.
    if (effect == nullptr) return "no instance";
    if (effect->magic != vst2::kEffectMagic) return "a record with a wrong magic number";
    // These records come straight from the entry, with no Instance to close them, so effClose is
    // sent here.
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    return "an instance";
  };
  const std::string silent = answer(session.module().entry()(silentHost));
  const std::string none = answer(session.module().entry()(nullptr));
  // The counts and answers go into the figure and do not move the verdict; the check passes by
  // getting this far.
  return {Verdict::kPass,
          strf("entry made %llu host calls (%llu audioMasterVersion), running made %llu; a "
               "host answering 0 got %s, a null callback got %s",
               static_cast<unsigned long long>(atEntry),
               static_cast<unsigned long long>(versionAtEntry),
               static_cast<unsigned long long>(whileRunning), silent.c_str(), none.c_str())};
}

}  // namespace skarnel::validate
