// WAV written to a pipe. libsndfile writes a WAV header first and goes back
// to fill in its sizes at the end, which a pipe cannot do; it writes WAV to
// a pipe through this virtual file instead. The header is held back until
// the first samples come, its sizes set to the frames the render will give
// when they are known (then the stream is a whole, exact WAV file) or to the
// largest value, as streaming tools write them, when they are not; what
// libsndfile writes over it at the end is dropped.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace skarnel::cli {

class WavPipe {
 public:
  // `descriptor` stays open. `frames` is what will be written, or -1 if
  // not known; `bytesPerFrame` the size of one frame of samples.
  WavPipe(int descriptor, int64_t frames, int bytesPerFrame);

  // libsndfile's callbacks, with a WavPipe as user data.
  static SF_VIRTUAL_IO callbacks();

  // The header, its sizes set, sent before the first samples. Answers false
  // (errno set) if the pipe does not take it.
  bool releaseHeader();
  // The error of the last failed write, 0 if none.
  int error() const { return error_; }

 private:
  static sf_count_t length(void* self);
  static sf_count_t seek(sf_count_t offset, int whence, void* self);
  static sf_count_t read(void* buffer, sf_count_t count, void* self);
  static sf_count_t write(const void* buffer, sf_count_t count, void* self);
  static sf_count_t tell(void* self);
  sf_count_t put(const char* bytes, sf_count_t count);
  bool send(const char* bytes, size_t count);

  int descriptor_;
  int64_t frames_;
  int bytesPerFrame_;
  std::string header_;  // held until released
  bool released_ = false;
  sf_count_t position_ = 0;  // where libsndfile believes it writes
  sf_count_t end_ = 0;       // the length it believes the file has
  int error_ = 0;
};

}  // namespace skarnel::cli
