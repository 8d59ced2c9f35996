/*
 * Turns a set of parameter values into a tagged block of bytes and back. Saving builds the whole
 * block in memory and then pushes it through writeAll. Loading checks the header first, then takes
 * one record at a time through readAll into a local result, which reaches the caller only after
 * the last record has passed.
 */
#include "state.h"

#include <cstring>

#include "skarnel/little_endian.h"

namespace skarnel::clap_binding {

namespace {

constexpr char kTag[4] = {'S', 'k', 'C', 'L'};
constexpr size_t kHeaderSize = 12;
constexpr size_t kRecordSize = 12;
// A stream that moves nothing this many calls in a row has stopped.
constexpr int kMaxIdleCalls = 16;

using little_endian::doubleAt;
using little_endian::putDouble;
using little_endian::putWord;
using little_endian::word;

// Streams may take fewer bytes a call than offered: go on until done, an
// error, or a stream that keeps taking nothing.
bool writeAll(const clap::ostream* stream, const unsigned char* bytes, size_t size) {
  size_t done = 0;
  for (int idle = 0; done < size && idle < kMaxIdleCalls;) {
    const int64_t moved = stream->write(stream, bytes + done, size - done);
    if (moved < 0 || static_cast<uint64_t>(moved) > size - done) return false;
    // Any progress resets the count, so a slow stream is given up only after 16 empty calls in a
    // row.
    idle = moved == 0 ? idle + 1 : 0;
    done += static_cast<size_t>(moved);
  }
  return done == size;
}

// Reads exactly `size` bytes; false at an early end or an error.
bool readAll(const clap::istream* stream, unsigned char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const int64_t moved = stream->read(stream, bytes + done, size - done);
    // Unlike in writeAll, 0 ends the loop at once, since it marks the end of the input. A count
    // above the request would otherwise carry done past size and pass as success.
    if (moved <= 0 || static_cast<uint64_t>(moved) > size - done) return false;
    done += static_cast<size_t>(moved);
  }
  return true;
}

}  // namespace

bool writeState(const clap::ostream* stream, const ParameterValues& values) {
  if (stream == nullptr || stream->write == nullptr) return false;
  unsigned char bytes[kHeaderSize + kRecordSize * kParameterCount];
  std::memcpy(bytes, kTag, sizeof kTag);
  putWord(bytes + 4, kStateVersion);
  putWord(bytes + 8, kParameterCount);
  for (uint32_t i = 0; i < kParameterCount; ++i) {
    // Record 2, for example, starts at byte 12 + 12 * 2 = 36.
    unsigned char* record = bytes + kHeaderSize + kRecordSize * i;
    putWord(record, idOfIndex(i));
    putDouble(record + 4, values[i]);
  }
  return writeAll(stream, bytes, sizeof bytes);
}

bool readState(const clap::istream* stream, StateRecords* records) {
  if (stream == nullptr || stream->read == nullptr || records == nullptr) return false;
  unsigned char header[kHeaderSize];
  if (!readAll(stream, header, sizeof header) || std::memcmp(header, kTag, sizeof kTag) != 0 ||
      word(header + 4) != kStateVersion || word(header + 8) > kMaxStateRecords) {
    return false;
  }
  StateRecords read;
  for (uint32_t n = word(header + 8); n > 0; --n) {
    unsigned char record[kRecordSize];
    if (!readAll(stream, record, sizeof record)) return false;
    const int32_t index = indexOfId(word(record));
    const double value = doubleAt(record + 4);
    // Skipped before the range check, so an unknown ID's value can't cause a refusal.
    if (index < 0) continue;
    const Range range = rangeOf(static_cast<uint32_t>(index));
    // Negated so that NaN, which fails both comparisons, is refused too.
    if (!(value >= range.min && value <= range.max)) return false;
    // If an ID occurs twice, the later record wins.
    read.values[static_cast<size_t>(index)] = value;
    read.present.set(static_cast<size_t>(index));
  }
  *records = read;
  return true;
}

}  // namespace skarnel::clap_binding
