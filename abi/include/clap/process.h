// The process call: audio buffers, events and their lists.
#pragma once

#include "clap/base.h"

namespace clap {

// Describes one block of audio work: the process record points to the input and output buffers,
// the transport and two event lists. Input events are read by index through size and get; output
// events are offered one at a time to try_push, which can refuse. Each event starts with an
// event_header, whose space_id and type tell which larger struct follows.
constexpr uint16_t kCoreEventSpace = 0;

// Event types of the core space.
constexpr uint16_t kEventNoteOn = 0;
constexpr uint16_t kEventParamValue = 5;
constexpr uint16_t kEventParamMod = 6;
constexpr uint16_t kEventParamGestureBegin = 7;
constexpr uint16_t kEventParamGestureEnd = 8;
constexpr uint16_t kEventTransport = 9;
constexpr uint16_t kEventMidi = 10;

constexpr uint32_t kEventIsLive = 1;
constexpr uint32_t kEventDontRecord = 2;

// An event type has meaning only within its space, so check space_id before type, and both before
// casting the header to a larger event.
struct event_header {
  uint32_t size;  // of the whole event
  uint32_t time;  // frame within the block
  uint16_t space_id;
  uint16_t type;
  uint32_t flags;
};
CLAP_CHECK_SIZE(event_header, 16, 16);
CLAP_CHECK_OFFSET(event_header, space_id, 8, 8);
CLAP_CHECK_OFFSET(event_header, flags, 12, 12);

// PARAM_VALUE carries a value, PARAM_MOD an amount: the same layout.
struct event_param_value {
  event_header header;
  id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};
// Six bytes of padding follow key in both layouts, since the double needs 8-byte alignment: 42 to
// 48 on 64-bit, 34 to 40 on 32-bit Windows.
CLAP_CHECK_SIZE(event_param_value, 56, 48);
CLAP_CHECK_OFFSET(event_param_value, param_id, 16, 16);
CLAP_CHECK_OFFSET(event_param_value, cookie, 24, 20);
CLAP_CHECK_OFFSET(event_param_value, note_id, 32, 24);
CLAP_CHECK_OFFSET(event_param_value, key, 40, 32);
CLAP_CHECK_OFFSET(event_param_value, value, 48, 40);

struct event_param_mod {
  event_header header;
  id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double amount;
};
CLAP_CHECK_SIZE(event_param_mod, 56, 48);
CLAP_CHECK_OFFSET(event_param_mod, amount, 48, 40);

struct event_param_gesture {
  event_header header;
  id param_id;
};
CLAP_CHECK_SIZE(event_param_gesture, 20, 20);

struct event_transport {
  event_header header;
  uint32_t flags;
  int64_t song_pos_beats;
  int64_t song_pos_seconds;
  double tempo;
  double tempo_inc;
  int64_t loop_start_beats;
  int64_t loop_end_beats;
  int64_t loop_start_seconds;
  int64_t loop_end_seconds;
  int64_t bar_start;
  int32_t bar_number;
  uint16_t tsig_num;
  uint16_t tsig_denom;
};
// There are no pointers here, so one set of numbers fits both layouts; flags ends at 20 and
// song_pos_beats starts at 24.
CLAP_CHECK_SIZE(event_transport, 104, 104);
CLAP_CHECK_OFFSET(event_transport, song_pos_beats, 24, 24);
CLAP_CHECK_OFFSET(event_transport, bar_number, 96, 96);
CLAP_CHECK_OFFSET(event_transport, tsig_denom, 102, 102);

struct input_events {
  void* ctx;
  uint32_t(CLAP_CALL* size)(const input_events* list);
  // The list is passed back as the first argument, so the callee can find its own data through
  // ctx.
  const event_header*(CLAP_CALL* get)(const input_events* list, uint32_t index);
};
CLAP_CHECK_SIZE(input_events, 24, 12);
CLAP_CHECK_OFFSET(input_events, get, 16, 8);

struct output_events {
  void* ctx;
  bool(CLAP_CALL* try_push)(const output_events* list, const event_header* event);
};
CLAP_CHECK_SIZE(output_events, 16, 8);

struct audio_buffer {
  // Sample data is addressed by channel, then frame. A block uses either the 32-bit or the 64-bit
  // pointers, so check which is set.
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  // One bit per channel, channel 0 lowest: a mask of 3 marks the first two channels as constant
  // over the block.
  uint64_t constant_mask;
};
CLAP_CHECK_SIZE(audio_buffer, 32, 24);
CLAP_CHECK_OFFSET(audio_buffer, channel_count, 16, 8);
CLAP_CHECK_OFFSET(audio_buffer, constant_mask, 24, 16);

struct process {
  int64_t steady_time;
  uint32_t frames_count;
  const event_transport* transport;
  // The const covers the buffer records, not the samples: data32 still yields writable floats, so
  // the compiler won't stop a write to an input.
  const audio_buffer* audio_inputs;
  audio_buffer* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const input_events* in_events;
  const output_events* out_events;
};
CLAP_CHECK_SIZE(process, 64, 40);
CLAP_CHECK_OFFSET(process, frames_count, 8, 8);
CLAP_CHECK_OFFSET(process, transport, 16, 12);
CLAP_CHECK_OFFSET(process, audio_outputs, 32, 20);
CLAP_CHECK_OFFSET(process, audio_inputs_count, 40, 24);
CLAP_CHECK_OFFSET(process, in_events, 48, 32);
CLAP_CHECK_OFFSET(process, out_events, 56, 36);

}  // namespace clap
