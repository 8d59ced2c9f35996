// The VST 3 binary interface: IBStream, the host's byte stream that
// state is read from and written to.
#pragma once

#include "vst3/base.h"

namespace vst3 {

class IBStream : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
  enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  // numBytesRead, numBytesWritten and result may be null.
  virtual tresult VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult VST3_CALL seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult VST3_CALL tell(int64* pos) = 0;

 protected:
  ~IBStream() = default;
};

}  // namespace vst3
