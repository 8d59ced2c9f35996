// What the exhaustive proofs share: the mixing of input and output bits
// into an order-free hash, the search for the input behind a hash that
// differs, whether glibc is the C library to compare with, and the choice
// between a full and a sampled run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

namespace skarnel {

// splitmix64's finaliser: every bit of the input reaches every bit.
inline uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// An order-free hash is a sum of terms term(input, output), so where one
// input's output differs from the recorded run, the difference of the sums
// is that input's term with the recorded output less its term with this
// build's. The search tries each input of the run with the outputs near this
// build's (a few float steps either way, the other sign, the other NaN) and
// answers the input and output that make up the difference, or nothing
// where no single input does (several inputs differ, or one by more).
struct Difference {
  uint32_t input;
  uint32_t recordedOutput;
  uint32_t output;
};

// eachInput(visit) calls visit(input) for every input of the run;
// outputOf(input) answers this build's output bits.
template <typename EachInput, typename OutputOf, typename Term>
std::optional<Difference> singleDifference(uint64_t recorded, uint64_t actual, EachInput eachInput,
                                           OutputOf outputOf, Term term) {
  const uint64_t difference = recorded - actual;
  std::optional<Difference> found;
  eachInput([&](uint32_t input) {
    if (found) return;
    const uint32_t output = outputOf(input);
    const uint64_t now = term(input, output);
    const auto tryOutput = [&](uint32_t candidate) {
      if (!found && candidate != output && term(input, candidate) - now == difference) {
        found = Difference{input, candidate, output};
      }
    };
    for (uint32_t step = 1; step <= 4; ++step) {
      tryOutput(output + step);
      tryOutput(output - step);
    }
    tryOutput(output ^ 0x80000000u);
    tryOutput(0x7fc00000u);
  });
  return found;
}

// The search's answer as a line of a failure message.
inline std::string describe(const std::optional<Difference>& d) {
  std::ostringstream s;
  s << std::hex;
  if (d) {
    s << "input bits 0x" << d->input << " gives 0x" << d->output << ", recorded 0x"
      << d->recordedOutput;
  } else {
    s << "no single input within four float steps of its recorded output explains the hash";
  }
  return s.str();
}

// Where glibc is the C library, the proofs also compare with its functions.
constexpr bool kGlibc =
#ifdef __GLIBC__
    true;
#else
    false;
#endif

// Whether to take every input: the environment variable `name` set to
// "full" or "sampled" decides, else `byDefault`.
inline bool fullRun(const char* name, bool byDefault) {
  const char* run = std::getenv(name);
  if (run != nullptr && std::strcmp(run, "full") == 0) return true;
  if (run != nullptr && std::strcmp(run, "sampled") == 0) return false;
  return byDefault;
}

}  // namespace skarnel
