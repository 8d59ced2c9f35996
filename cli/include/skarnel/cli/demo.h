// The demo's programme: a few seconds of generated stereo music, a
// sustained chord alone, then with a drum pattern over it (kick, snare and
// hi-hat transients), then alone again, so that a compressor's grip on the
// transients and its pumping of the chord both show.
#pragma once

#include <string>
#include <vector>

namespace skarnel::cli {

constexpr int kDemoSampleRate = 44100;
constexpr double kDemoSeconds = 6.0;
// When the drums play, in seconds from the start.
constexpr double kDemoDrumsFrom = 1.5;
constexpr double kDemoDrumsTo = 4.5;

// Interleaved stereo frames, peak at -1 dBFS. The same every time.
std::vector<float> demoProgramme(int sampleRate, double seconds);

// Settings that compress the programme audibly, as --param requests.
std::vector<std::string> demoSettings();

}  // namespace skarnel::cli
