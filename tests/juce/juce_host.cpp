// A host built on JUCE's plug-in hosting, used as JUCE-based hosts use it:
// loads a VST 3 or LV2 plug-in by file, lists its parameters, sets them by
// text and by value, processes, saves and loads the state, resets and
// bypasses, and checks what a user of such a host would notice. Usage:
//   skarnel_juce_host PLUGIN   (a .vst3 bundle or an .lv2 bundle folder)
// Exit code 0 when every check holds; each failure is printed.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
int failures = 0;

void check(bool ok, const juce::String& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.toRawUTF8());
  if (!ok) ++failures;
}

// Deterministic noise, the same for every run.
void fill(juce::AudioBuffer<float>& buffer, uint32_t seed) {
  for (int c = 0; c < buffer.getNumChannels(); ++c) {
    uint32_t state = seed + static_cast<uint32_t>(c) * 7919u;
    for (int i = 0; i < buffer.getNumSamples(); ++i) {
      state = state * 1664525u + 1013904223u;
      buffer.setSample(c, i, static_cast<float>(static_cast<int32_t>(state) * 0x1p-31) * 0.9f);
    }
  }
}

// `blocks` blocks of the test signal through the plug-in.
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, int blocks) {
  juce::AudioBuffer<float> whole(2, blocks * kBlock);
  juce::MidiBuffer midi;
  for (int b = 0; b < blocks; ++b) {
    juce::AudioBuffer<float> block(2, kBlock);
    fill(block, 1000u + static_cast<uint32_t>(b));
    plugin.processBlock(block, midi);
    for (int c = 0; c < 2; ++c) whole.copyFrom(c, b * kBlock, block, c, 0, kBlock);
  }
  return whole;
}

// Bit for bit; else prints the first frame that differs.
bool same(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
  if (a.getNumSamples() != b.getNumSamples()) return false;
  for (int i = 0; i < a.getNumSamples(); ++i) {
    for (int c = 0; c < 2; ++c) {
      if (std::memcmp(a.getReadPointer(c, i), b.getReadPointer(c, i), sizeof(float)) != 0) {
        std::printf("  frame %d channel %d: %.9g against %.9g\n", i, c,
                    static_cast<double>(a.getSample(c, i)), static_cast<double>(b.getSample(c, i)));
        return false;
      }
    }
  }
  return true;
}

juce::AudioProcessorParameter* named(juce::AudioPluginInstance& plugin, const juce::String& name) {
  for (auto* p : plugin.getParameters()) {
    if (p->getName(64) == name) return p;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skarnel_juce_host PLUGIN\n");
    return 2;
  }
  juce::ScopedJuceInitialiser_GUI juce;
  juce::AudioPluginFormatManager formats;
  formats.addDefaultFormats();
  // A VST 3 plug-in by its bundle's path; an LV2 one by the URIs a scan of
  // the folder that holds its bundle finds, as JUCE's scanner does.
  const juce::File bundle(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
  const juce::String path = bundle.getFullPathName();
  juce::OwnedArray<juce::PluginDescription> found;
  for (auto* format : formats.getFormats()) {
    if (format->getName() == "LV2" && path.endsWith(".lv2")) {
      const juce::FileSearchPath folder(bundle.getParentDirectory().getFullPathName());
      for (const auto& uri : format->searchPathsForPlugins(folder, false, false)) {
        juce::OwnedArray<juce::PluginDescription> inFolder;
        format->findAllTypesForFile(inFolder, uri);
        // The scan sees the system's bundles too: ours by its name.
        for (auto* d : inFolder) {
          if (d->name.startsWith("Skarnel")) {
            found.add(new juce::PluginDescription(*d));
          }
        }
      }
    } else if (format->getName() == "VST3" && format->fileMightContainThisPluginType(path)) {
      format->findAllTypesForFile(found, path);
    }
  }
  if (found.isEmpty()) {
    std::printf("FAIL: no plug-in found in %s\n", path.toRawUTF8());
    return 1;
  }
  const juce::PluginDescription description = *found[0];
  std::printf("%s %s by %s\n", description.pluginFormatName.toRawUTF8(),
              description.name.toRawUTF8(), description.manufacturerName.toRawUTF8());
  auto open = [&] {
    juce::String error;
    auto plugin = formats.createPluginInstance(description, kRate, kBlock, error);
    if (plugin == nullptr) {
      std::printf("FAIL: %s\n", error.toRawUTF8());
      std::exit(1);
    }
    plugin->setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin->prepareToPlay(kRate, kBlock);
    return plugin;
  };
  auto plugin = open();

  // The parameters as the host lists them.
  for (auto* p : plugin->getParameters()) {
    std::printf("  %-16s %-10s %s%s\n", p->getName(64).toRawUTF8(),
                p->getCurrentValueAsText().toRawUTF8(), p->isAutomatable() ? "automatable" : "",
                p->isMetaParameter() ? " meta" : "");
  }
  auto* threshold = named(*plugin, "Threshold");
  auto* ratio = named(*plugin, "Ratio");
  auto* attack = named(*plugin, "Attack");
  check(threshold != nullptr && ratio != nullptr && attack != nullptr, "the parameters are listed");
  if (failures != 0) return 1;
  auto* bypass = plugin->getBypassParameter();
  check(bypass != nullptr, "the host finds the bypass parameter");
  if (description.pluginFormatName == "VST3") {
    auto* meter = named(*plugin, "Gain reduction");
    check(meter != nullptr && !meter->isAutomatable(), "the meter is listed, not automatable");
  }

  // By text and by value, then a render; the state holds both before any
  // processing.
  threshold->setValueNotifyingHost(threshold->getValueForText("-20"));
  ratio->setValueNotifyingHost(ratio->getValueForText("1:4.0"));
  attack->setValueNotifyingHost(0.3f);
  check(threshold->getCurrentValueAsText().startsWith("-20"),
        "Threshold set by text reads " + threshold->getCurrentValueAsText());
  // JUCE's LV2 host writes parameter values to the ports as it processes:
  // before that, the plug-in cannot know them. VST 3 is asked to know.
  if (description.pluginFormatName == "LV2") {
    render(*plugin, 1);
    plugin->reset();
  }
  juce::MemoryBlock saved;
  plugin->getStateInformation(saved);
  auto restored = open();
  restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
  check(named(*restored, "Attack")->getValue() == attack->getValue() &&
            named(*restored, "Threshold")->getValue() == threshold->getValue(),
        "a state saved before processing holds the edits");
  const auto first = render(*plugin, 40);
  const auto restoredSound = render(*restored, 40);
  check(same(first, restoredSound), "the restored instance sounds the same");

  // reset() starts afresh: two renders after it are the same bits, and the
  // same as the first render of the instance.
  plugin->reset();
  const auto second = render(*plugin, 40);
  plugin->reset();
  const auto third = render(*plugin, 40);
  check(same(second, third) && same(second, first), "renders after reset() are identical");

  // Bypassed, the output is the input after a fade of at most 20 ms.
  if (bypass != nullptr) {
    bypass->setValueNotifyingHost(1.0f);
    const auto bypassed = render(*plugin, 40);
    juce::AudioBuffer<float> block(2, kBlock);
    bool dry = true;
    const int fadeEnd = static_cast<int>(kRate * 0.020);
    for (int b = 0; b < 40; ++b) {
      fill(block, 1000u + static_cast<uint32_t>(b));
      for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kBlock; ++i) {
          const int at = b * kBlock + i;
          if (at >= fadeEnd && bypassed.getSample(c, at) != block.getSample(c, i)) dry = false;
        }
      }
    }
    check(dry, "bypassed, the output is the input");
    juce::MemoryBlock withBypass;
    plugin->getStateInformation(withBypass);
    auto reloaded = open();
    reloaded->setStateInformation(withBypass.getData(), static_cast<int>(withBypass.getSize()));
    check(reloaded->getBypassParameter() != nullptr &&
              reloaded->getBypassParameter()->getValue() >= 0.5f,
          "the bypass is saved in the state");
  }
  std::printf("%s\n", failures == 0 ? "all checks hold" : "checks failed");
  return failures == 0 ? 0 : 1;
}
