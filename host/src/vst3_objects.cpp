/*
 * Gives a plug-in the host's side of VST 3: a byte stream held in memory, lists of parameter
 * changes, and the host's name. The stream's read, write and seek share one position, which they
 * keep between 0 and the number of bytes held. Parameter changes own a list of queues, and each
 * queue keeps pairs of sample offset and value in the order they were added.
 */
#include "skarnel/vst3_objects.h"

#include <algorithm>
#include <cstring>

namespace skarnel::host::vst3 {

// ---------------------------------------------------------------------------
// MemoryStream

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytesRead != nullptr) *numBytesRead = 0;
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  // The subtraction is unsigned, so it needs position_ to be no greater than the size. At the end
  // it gives 0, and the read succeeds with no bytes.
  size_t count = std::min(static_cast<size_t>(numBytes), bytes_.size() - position_);
  // A positive limit forces short reads: with 10 bytes left, a request for 8 and a limit of 3, the
  // caller gets 3 and must call again for the rest.
  if (readLimit_ > 0) count = std::min(count, static_cast<size_t>(readLimit_));
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(count);
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten != nullptr) *numBytesWritten = 0;
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  const auto count = static_cast<size_t>(numBytes);
  // Bytes already there are overwritten, and the stream grows only by what passes its end: 4 bytes
  // written at position 8 of 10 leave 12.
  if (bytes_.size() < position_ + count) bytes_.resize(position_ + count);
  if (count > 0) std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  if (mode == kIBSeekCur) base = static_cast<int64>(position_);
  if (mode == kIBSeekEnd) base = static_cast<int64>(bytes_.size());
  if (mode < kIBSeekSet || mode > kIBSeekEnd) return kInvalidArgument;
  const int64 target = base + pos;
  // The end itself is a valid target, but nothing beyond it; read relies on this. A refused seek
  // leaves the position alone.
  if (target < 0 || target > static_cast<int64>(bytes_.size())) return kInvalidArgument;
  position_ = static_cast<size_t>(target);
  if (result != nullptr) *result = target;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = static_cast<int64>(position_);
  return kResultOk;
}

// ---------------------------------------------------------------------------
// Parameter changes

tresult ParameterQueue::getPoint(int32 index, int32* sampleOffset, ParamValue* value) {
  if (index < 0 || index >= getPointCount() || sampleOffset == nullptr || value == nullptr) {
    return kInvalidArgument;
  }
  *sampleOffset = points_[static_cast<size_t>(index)].first;
  *value = points_[static_cast<size_t>(index)].second;
  return kResultOk;
}

tresult ParameterQueue::addPoint(int32 sampleOffset, ParamValue value, int32* index) {
  // Points are neither sorted nor merged, so a repeated offset gives a second point.
  points_.emplace_back(sampleOffset, value);
  if (index != nullptr) *index = getPointCount() - 1;
  return kResultOk;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return queues_[static_cast<size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID* id, int32* index) {
  if (id == nullptr) return nullptr;
  for (size_t i = 0; i < queues_.size(); ++i) {
    // An id that already has a queue gets that one back, so its points stay together.
    if (queues_[i]->getParameterId() == *id) {
      if (index != nullptr) *index = static_cast<int32>(i);
      return queues_[i].get();
    }
  }
  ParameterQueue& queue = addQueue(*id);
  if (index != nullptr) *index = getParameterCount() - 1;
  return &queue;
}

void ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
  addParameterData(&id, nullptr)->addPoint(sampleOffset, value, nullptr);
}

ParameterQueue& ParameterChanges::addQueue(ParamID id) {
  // Each queue has its own heap allocation, so pointers handed out earlier survive growth of the
  // list, until clear() destroys the queues.
  queues_.push_back(std::make_unique<ParameterQueue>(id));
  return *queues_.back();
}

void ParameterChanges::clear() { queues_.clear(); }

// ---------------------------------------------------------------------------
// HostApplication

tresult HostApplication::getName(TChar* name) {
  if (name == nullptr) return kInvalidArgument;
  const char16_t text[] = u"skarnel test host";
  // std::end lies past the terminating zero, so that is copied too: name needs room for 18
  // characters.
  std::copy(std::begin(text), std::end(text), name);
  return kResultOk;
}

tresult HostApplication::createInstance(char* /*cid*/, char* /*interfaceId*/, void** obj) {
  if (obj != nullptr) *obj = nullptr;
  return kNotImplemented;
}

}  // namespace skarnel::host::vst3
