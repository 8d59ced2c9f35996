// libFuzzer target: the plug-in shell and its engine, in process, driven by
// a byte string read as a sequence of host requests: dispatcher calls with
// odd opcodes, indices, values and pointers, parameter changes (NaN and
// out-of-range values included), sample-rate changes, blocks of every size
// and audio with NaN, infinities and huge values in it.
//
// Under the address and undefined-behaviour sanitizers a crash, a memory
// error or undefined behaviour ends the run. Besides, three properties are
// checked on every input and abort when broken:
// - text buffers are exactly as large as the interface allows (heap blocks,
//   so a longer write is an overflow the address sanitizer sees);
// - getParameter answers exactly what setParameter was given;
// - a block of finite, moderate input gives finite output while every
//   setting is in range and no rate outside 8000 to 400000 Hz was ever set.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "again.h"
#include "bytes.h"
#include "skarnel/parameters.h"
#include "vst2/abi.h"

namespace {

using skarnel::fuzz::Bytes;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_plugin: %s\n", what);
  std::abort();
}

intptr_t VST2_CALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// Indices worth trying: every defined one and the edges beyond.
int32_t pickIndex(Bytes& in) {
  static constexpr int32_t kOdd[] = {-1, 13, 14, 1000000, INT32_MIN, INT32_MAX, -2};
  const uint8_t choice = in.u8();
  if (choice < 208) return choice % skarnel::kNumParams;
  return kOdd[choice % std::size(kOdd)];
}

// A parameter value: mostly in range, sometimes just outside, NaN,
// infinite or any bit pattern at all.
float pickValue(Bytes& in) {
  const uint8_t kind = in.u8();
  if (kind < 160) return static_cast<float>(in.u16()) / 65535.0f;
  switch (kind % 8) {
    case 0:
      return std::numeric_limits<float>::quiet_NaN();
    case 1:
      return std::numeric_limits<float>::infinity();
    case 2:
      return -std::numeric_limits<float>::infinity();
    case 3:
      return -0.01f;
    case 4:
      return 1.01f;
    case 5:
      return kind < 200 ? 0.0f : 1.0f;
    default:
      return in.f32();
  }
}

float pickRate(Bytes& in) {
  static constexpr float kRates[] = {44100.0f, 48000.0f, 8000.0f,  384000.0f, 96000.0f,
                                     22050.0f, 44100.5f, 11025.0f, 192000.0f, 32000.0f};
  const uint8_t kind = in.u8();
  if (kind < 200) return kRates[kind % std::size(kRates)];
  switch (kind % 4) {
    case 0:
      return 0.0f;
    case 1:
      return -44100.0f;
    case 2:
      return std::numeric_limits<float>::quiet_NaN();
    default:
      return in.f32();
  }
}

// One audio sample of the kind the block asks for.
float pickSample(Bytes& in, uint8_t kind, uint32_t& noise) {
  noise = noise * 1664525u + 1013904223u;
  const float white = static_cast<float>(static_cast<int32_t>(noise)) * 0x1.0p-31f;
  switch (kind % 8) {
    case 0:
      return white;  // noise at full scale
    case 1:
      return white * 100.0f;
    case 2:
      return 0.0f;
    case 3:
      return white * 1e-38f;  // subnormal range
    case 4:
      return in.f32();  // any float at all
    case 5: {
      static constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(),
                                           1e30f,
                                           -1e30f,
                                           std::numeric_limits<float>::denorm_min()};
      return (noise >> 8) % 64 == 0 ? kSpecial[(noise >> 16) % std::size(kSpecial)] : white;
    }
    default:
      return white * 0.1f;
  }
}

// The host's view of one instance: what it set, and whether the output
// must be finite.
struct Host {
  vst2::AEffect* effect = nullptr;
  float values[skarnel::kNumParams];
  bool rateEverInsane = false;
  size_t framesLeft = 1 << 16;  // work per input, so that runs stay fast

  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  bool settingsInRange() const {
    for (float value : values) {
      if (!(value >= 0.0f && value <= 1.0f)) return false;
    }
    return true;
  }
};

void setParameter(Host& host, Bytes& in) {
  const int32_t index = pickIndex(in);
  const float value = pickValue(in);
  host.effect->setParameter(host.effect, index, value);
  if (skarnel::isParameterIndex(index)) host.values[index] = value;
}

void getParameter(Host& host, Bytes& in) {
  const int32_t index = pickIndex(in);
  const float answer = host.effect->getParameter(host.effect, index);
  if (!skarnel::isParameterIndex(index)) {
    if (answer != 0.0f) fail("getParameter answered non-zero for an index out of range");
    return;
  }
  const float expected = host.values[index];
  const bool same = std::isnan(expected) ? std::isnan(answer)
                                         : std::memcmp(&answer, &expected, sizeof answer) == 0;
  if (!same) fail("getParameter did not answer the value set");
}

void setRate(Host& host, Bytes& in) {
  const float rate = pickRate(in);
  if (!(rate >= 8000.0f && rate <= 400000.0f)) host.rateEverInsane = true;
  host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
}

// A text request into a heap buffer of exactly the size the interface
// allows for it.
void readText(Host& host, int32_t opcode, int32_t index, size_t size) {
  auto buffer = std::make_unique<char[]>(size);
  host.dispatch(opcode, index, 0, buffer.get(), 0.0f);
}

void texts(Host& host, Bytes& in) {
  const int32_t index = pickIndex(in);
  switch (in.u8() % 8) {
    case 0:
      readText(host, vst2::effGetParamName, index, 16);  // names run to 12 characters
      break;
    case 1:
      readText(host, vst2::effGetParamLabel, index, vst2::kVstMaxParamStrLen + 1);
      break;
    case 2:
      readText(host, vst2::effGetParamDisplay, index, 16);  // clip names run to 11
      break;
    case 3:
      readText(host, vst2::effGetEffectName, 0, vst2::kVstMaxEffectNameLen + 1);
      break;
    case 4:
      readText(host, vst2::effGetVendorString, 0, vst2::kVstMaxVendorStrLen + 1);
      break;
    case 5:
      readText(host, vst2::effGetProductString, 0, vst2::kVstMaxProductStrLen + 1);
      break;
    case 6:
      readText(host, vst2::effGetProgramName, 0, vst2::kVstMaxProgNameLen + 1);
      break;
    default: {
      // A program name of any length, as long as the fuzzer makes it.
      const size_t length = in.u8();
      auto name = std::make_unique<char[]>(length + 1);
      for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>(in.u8() | 1);
      name[length] = '\0';
      host.dispatch(vst2::effSetProgramName, 0, 0, name.get(), 0.0f);
      break;
    }
  }
}

// Any opcode with any index, value and pointer; pointers that the opcode
// writes through point at cells of the right size.
void dispatchAnything(Host& host, Bytes& in) {
  int32_t opcode = in.u8();
  if (opcode >= 100) opcode = static_cast<int32_t>(in.u32());
  if (opcode == vst2::effClose) return;  // the end of the input closes
  const int32_t index = in.u8() < 128 ? pickIndex(in) : static_cast<int32_t>(in.u32());
  intptr_t value = static_cast<int32_t>(in.u32());
  const float opt = in.u8() < 128 ? pickRate(in) : in.f32();
  if (opcode == vst2::effSetSampleRate && !(opt >= 8000.0f && opt <= 400000.0f)) {
    host.rateEverInsane = true;
  }
  void* cells[2] = {nullptr, nullptr};
  std::vector<unsigned char> block(256);
  for (auto& byte : block) byte = in.u8();
  void* ptr = nullptr;
  const uint8_t pointerKind = in.u8() % 3;
  if (opcode == vst2::effGetSpeakerArrangement || opcode == vst2::effSetSpeakerArrangement) {
    // Both value and ptr are pointers: null or a valid cell each.
    value = pointerKind == 1 ? 0 : reinterpret_cast<intptr_t>(&cells[0]);
    ptr = pointerKind == 2 ? nullptr : &cells[1];
  } else if (opcode == vst2::effEditGetRect || opcode == vst2::effGetChunk) {
    ptr = pointerKind == 0 ? nullptr : &cells[0];
  } else if (pointerKind != 0) {
    block.back() = 0;  // texts end inside the block
    ptr = block.data();
  }
  if (opcode == vst2::effSetChunk || opcode == vst2::effProcessEvents) value = 0;
  host.dispatch(opcode, index, value, ptr, opt);
}

void process(Host& host, Bytes& in) {
  const uint8_t sizeKind = in.u8();
  int32_t frames;
  if (sizeKind < 8) {
    frames = -static_cast<int32_t>(sizeKind);  // 0 and negative counts
  } else if (sizeKind < 240) {
    frames = sizeKind;
  } else {
    frames = in.u16() % 4097;
  }
  const bool inPlace = (in.u8() & 1) != 0;
  const uint8_t kind = in.u8();
  uint32_t noise = in.u32();
  const size_t length = static_cast<size_t>(frames > 0 ? frames : 1);
  if (frames > 0) {
    if (static_cast<size_t>(frames) > host.framesLeft) return;
    host.framesLeft -= static_cast<size_t>(frames);
  }
  // Exactly sized heap blocks: a write past the block is an overflow.
  std::vector<std::unique_ptr<float[]>> ins, outs;
  bool finiteInput = true;
  for (int c = 0; c < 2; ++c) {
    ins.push_back(std::make_unique<float[]>(length));
    outs.push_back(std::make_unique<float[]>(length));
    for (size_t i = 0; i < length; ++i) {
      const float x = pickSample(in, kind, noise);
      ins.back()[i] = x;
      finiteInput = finiteInput && std::isfinite(x) && std::fabs(x) <= 100.0f;
    }
  }
  float* inputs[2] = {ins[0].get(), ins[1].get()};
  float* outputs[2] = {outs[0].get(), outs[1].get()};
  float** target = inPlace ? inputs : outputs;
  host.effect->processReplacing(host.effect, inputs, target, frames);
  if (frames <= 0 || !finiteInput || !host.settingsInRange() || host.rateEverInsane) return;
  for (int c = 0; c < 2; ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      if (!std::isfinite(target[c][i])) fail("non-finite output for finite input and settings");
    }
  }
}

void legacy(Host& host, Bytes& in) {
  const int32_t frames = in.u8() % 64;
  std::vector<float> a(64), b(64);
  std::vector<double> c(64), d(64);
  float* fin[2] = {a.data(), a.data()};
  float* fout[2] = {b.data(), b.data()};
  double* din[2] = {c.data(), c.data()};
  double* dout[2] = {d.data(), d.data()};
  host.effect->process(host.effect, fin, fout, frames);
  host.effect->processDoubleReplacing(host.effect, din, dout, frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  Host host;
  auto* plugin = new skarnel::shell::AGain(hostCallback);
  host.effect = plugin->getAeffect();
  for (int32_t i = 0; i < skarnel::kNumParams; ++i) {
    host.values[i] = host.effect->getParameter(host.effect, i);
  }
  for (int steps = 0; steps < 512 && !in.empty(); ++steps) {
    switch (in.u8() % 10) {
      case 0:
      case 1:
        setParameter(host, in);
        break;
      case 2:
        getParameter(host, in);
        break;
      case 3:
        setRate(host, in);
        break;
      case 4:
        texts(host, in);
        break;
      case 5:
        dispatchAnything(host, in);
        break;
      case 6:
        legacy(host, in);
        break;
      case 7:
        host.dispatch(vst2::effMainsChanged, 0, in.u8() & 1, nullptr, 0.0f);
        break;
      default:
        process(host, in);
        break;
    }
  }
  if (host.dispatch(vst2::effClose, 0, 0, nullptr, 0.0f) != 1) fail("effClose did not answer 1");
  return 0;
}
