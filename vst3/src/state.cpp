/*
 * Saves and restores the parameter values, with transferAll moving the bytes both ways. Writing
 * lays out the header and records in one stack buffer and sends that; reading goes record by
 * record into a local copy, handed over only once the last record has passed.
 */
#include "state.h"

#include <cstring>

#include "skarnel/little_endian.h"

namespace skarnel::vst3 {

namespace {

using ::vst3::int32;
using ::vst3::kInvalidArgument;
using ::vst3::kResultFalse;
using ::vst3::kResultOk;
using ::vst3::tresult;

constexpr char kTag[4] = {'S', 'k', 'V', '3'};
constexpr size_t kHeaderSize = 12;
constexpr size_t kRecordSize = 12;

using little_endian::doubleAt;
using little_endian::putDouble;
using little_endian::putWord;
using little_endian::word;

// Streams may take or hand over fewer bytes a call than asked: go on until
// done, the stream stops (0 bytes) or it fails.
using Transfer = tresult (VST3_CALL ::vst3::IBStream::*)(void*, int32, int32*);

bool transferAll(::vst3::IBStream* stream, Transfer transfer, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    int32 moved = 0;
    const auto want = static_cast<int32>(size - done);
    // No progress ends the loop, which would otherwise spin at the end of a stream; a count above
    // `want` claims bytes the buffer has no room for.
    if ((stream->*transfer)(buffer + done, want, &moved) != kResultOk || moved <= 0 ||
        moved > want) {
      return false;
    }
    done += static_cast<size_t>(moved);
  }
  return true;
}

}  // namespace

tresult writeState(::vst3::IBStream* stream, const ParameterValues& values) {
  if (stream == nullptr) return kInvalidArgument;
  unsigned char bytes[kHeaderSize + kRecordSize * kSavedCount];
  std::memcpy(bytes, kTag, sizeof kTag);
  putWord(bytes + 4, kStateVersion);
  putWord(bytes + 8, static_cast<uint32_t>(kSavedCount));
  for (int32_t i = 0; i < kSavedCount; ++i) {
    // Record 2, for example, starts at byte 12 + 2 * 12 = 36.
    unsigned char* record = bytes + kHeaderSize + kRecordSize * static_cast<size_t>(i);
    putWord(record, listedId(i));
    putDouble(record + 4, values[static_cast<size_t>(i)]);
  }
  return transferAll(stream, &::vst3::IBStream::write, bytes, sizeof bytes) ? kResultOk
                                                                            : kResultFalse;
}

tresult readState(::vst3::IBStream* stream, StateRecords* records) {
  if (stream == nullptr || records == nullptr) return kInvalidArgument;
  unsigned char header[kHeaderSize];
  // The transfer comes first, so the tag, version and count are looked at only when all 12 bytes
  // have arrived.
  if (!transferAll(stream, &::vst3::IBStream::read, header, sizeof header) ||
      std::memcmp(header, kTag, sizeof kTag) != 0 || word(header + 4) != kStateVersion ||
      word(header + 8) > kMaxStateRecords) {
    return kResultFalse;
  }
  StateRecords read;
  for (uint32_t n = word(header + 8); n > 0; --n) {
    unsigned char record[kRecordSize];
    if (!transferAll(stream, &::vst3::IBStream::read, record, sizeof record)) return kResultFalse;
    const double value = doubleAt(record + 4);
    // Written as a negated range so that NaN fails too. It comes before the ID lookup, so a bad
    // value under an unknown ID also refuses the stream.
    if (!(value >= 0.0 && value <= 1.0)) return kResultFalse;
    const int32_t slot = slotOf(word(record));
    // The record's 12 bytes are already consumed, so the next read starts at the next record.
    if (slot < 0 || slot >= kSavedCount) continue;
    // If an ID occurs twice, the later record wins.
    read.values[static_cast<size_t>(slot)] = value;
    read.present.set(static_cast<size_t>(slot));
  }
  *records = read;
  return kResultOk;
}

}  // namespace skarnel::vst3
