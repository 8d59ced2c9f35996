// The stream the suites of the newer formats (CLAP, VST 3) run through a
// module of the format and through the VST 2 plug-in of the same build, and
// the two ways of driving it: in blocks with the changes inside them, or cut
// at every change.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "plugin_fixture.h"
#include "skarnel/host.h"

namespace skarnel::plugintest {

// The test signal, its left channel doubled to drive the clip stage, frames
// [start, start + frames).
inline StereoBlock formatSignal(int32_t frames, int32_t start) {
  StereoBlock block = testSignal(frames, start);
  for (float& sample : block.left()) sample *= 2.0f;
  return block;
}

inline void place(StereoBlock& whole, StereoBlock& part, int32_t at) {
  std::copy(part.left().begin(), part.left().end(), whole.left().begin() + at);
  std::copy(part.right().begin(), part.right().end(), whole.right().begin() + at);
}

// Streams `frames` of the signal in blocks of the given lengths (cycled):
// process(input, output, inBlock) runs one block, given the changes whose
// frame falls in it with their frames made the offsets into it. Answers the
// whole output. A Change has a `frame`.
template <typename Change, typename Process>
StereoBlock streamInBlocks(int32_t frames, const std::vector<int32_t>& blocks,
                           const std::vector<Change>& changes, Process&& process) {
  StereoBlock whole(frames);
  for (int32_t start = 0, b = 0; start < frames; ++b) {
    const int32_t length = std::min(blocks[static_cast<size_t>(b) % blocks.size()], frames - start);
    std::vector<Change> inBlock;
    for (const Change& change : changes) {
      const auto frame = static_cast<int64_t>(change.frame);
      if (frame >= start && frame < start + length) {
        inBlock.push_back(change);
        inBlock.back().frame = static_cast<decltype(change.frame)>(frame - start);
      }
    }
    StereoBlock input = formatSignal(length, start);
    StereoBlock output(length);
    process(input, output, inBlock);
    place(whole, output, start);
    start += length;
  }
  return whole;
}

// The same through a VST 2 instance: the stream cut at every change,
// set(change) sending each (with setParameter) between the pieces.
template <typename Change, typename Set>
StereoBlock streamCutAtChanges(const host::Instance& instance, int32_t frames,
                               std::vector<Change> changes, Set&& set) {
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.frame < b.frame; });
  StereoBlock whole(frames);
  size_t next = 0;
  for (int32_t start = 0; start < frames;) {
    for (; next < changes.size() && static_cast<int64_t>(changes[next].frame) <= start; ++next) {
      set(changes[next]);
    }
    const int32_t end = next < changes.size()
                            ? static_cast<int32_t>(std::min<int64_t>(changes[next].frame, frames))
                            : frames;
    StereoBlock input = formatSignal(end - start, start);
    StereoBlock output(end - start);
    instance.processReplacing(input.channels(), output.channels(), end - start);
    place(whole, output, start);
    start = end;
  }
  return whole;
}

}  // namespace skarnel::plugintest
