/*
 * Lets libsndfile write a WAV file to a descriptor that need not be seekable, such as a pipe.
 * Until releaseHeader is called, writes collect in header_ and may go back over it; that call
 * fills in the sizes and sends it. Afterwards only writes at the end of the stream are sent on.
 * position_ and end_ keep up the appearance of an ordinary file for the callbacks.
 */
#include "skarnel/cli/wav_pipe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace skarnel::cli {

namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

void putLittleEndian(std::string& bytes, size_t at, uint32_t value) {
  // Lowest byte first: 258 is stored as 02 01 00 00. The caller makes sure that four bytes exist
  // from at on.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

}  // namespace

WavPipe::WavPipe(int descriptor, int64_t frames, int bytesPerFrame)
    : descriptor_(descriptor), frames_(frames), bytesPerFrame_(bytesPerFrame) {}

// The order is that of the members of SF_VIRTUAL_IO.
SF_VIRTUAL_IO WavPipe::callbacks() { return {length, seek, read, write, tell}; }

sf_count_t WavPipe::length(void* self) { return static_cast<WavPipe*>(self)->end_; }

sf_count_t WavPipe::seek(sf_count_t offset, int whence, void* self) {
  auto& pipe = *static_cast<WavPipe*>(self);
  // Anything but SEEK_CUR and SEEK_END counts from the start. A result below 0 becomes 0.
  const sf_count_t base = whence == SEEK_CUR ? pipe.position_ : whence == SEEK_END ? pipe.end_ : 0;
  pipe.position_ = std::max<sf_count_t>(0, base + offset);
  return pipe.position_;
}

sf_count_t WavPipe::read(void* /*buffer*/, sf_count_t /*count*/, void* /*self*/) { return 0; }

sf_count_t WavPipe::write(const void* buffer, sf_count_t count, void* self) {
  return static_cast<WavPipe*>(self)->put(static_cast<const char*>(buffer), count);
}

sf_count_t WavPipe::tell(void* self) { return static_cast<WavPipe*>(self)->position_; }

sf_count_t WavPipe::put(const char* bytes, sf_count_t count) {
  if (!released_) {
    // The header, written and rewritten in place until it is sent.
    const auto at = static_cast<size_t>(position_);
    if (header_.size() < at + static_cast<size_t>(count)) {
      header_.resize(at + static_cast<size_t>(count));
    }
    std::copy_n(bytes, count, header_.begin() + static_cast<std::ptrdiff_t>(at));
  } else if (position_ >= end_) {
    // On failure the position stays put and 0 tells the caller that nothing was written.
    if (!send(bytes, static_cast<size_t>(count))) return 0;
  }
  // Anything else goes back over bytes the pipe has taken: dropped.
  position_ += count;
  end_ = std::max(end_, position_);
  return count;
}

bool WavPipe::releaseHeader() {
  if (released_) return true;
  // Set before sending, so a header is never sent twice, not even after a failed send.
  released_ = true;
  // RIFF <size> WAVE ... data <size>: the data chunk comes last.
  if (header_.size() >= 12 && header_.compare(header_.size() - 8, 4, "data") == 0) {
    // The 1 leaves room for the pad byte, and the 8 is the RIFF tag and its size field, which that
    // size leaves out. With a 44-byte header, 3 frames of 3 bytes make 9 bytes of data, 1 of
    // padding and a RIFF size of 46.
    const bool known =
        frames_ >= 0 &&
        static_cast<uint64_t>(frames_) * bytesPerFrame_ + 1 + header_.size() - 8 < kUnknownSize;
    const uint64_t data = known ? static_cast<uint64_t>(frames_) * bytesPerFrame_ : 0;
    // Odd-sized data is followed by a pad byte, which the RIFF size counts
    // and the data size does not.
    const uint64_t pad = data & 1u;
    putLittleEndian(header_, 4,
                    known ? static_cast<uint32_t>(header_.size() - 8 + data + pad) : kUnknownSize);
    putLittleEndian(header_, header_.size() - 4,
                    known ? static_cast<uint32_t>(data) : kUnknownSize);
    const size_t fact = header_.find("fact");
    // The frame count follows the chunk's 4-byte name and 4-byte size, so 12 bytes must be there.
    if (fact != std::string::npos && fact + 12 <= header_.size()) {
      putLittleEndian(header_, fact + 8, known ? static_cast<uint32_t>(frames_) : kUnknownSize);
    }
  }
  return send(header_.data(), header_.size());
}

bool WavPipe::send(const char* bytes, size_t count) {
  while (count > 0) {
    // A write may take only part of the bytes; the loop goes on with the rest, and repeats a call
    // that a signal interrupted.
    const ssize_t n = ::write(descriptor_, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace skarnel::cli
