// The host's side of the VST 3 interface, as the test host offers it to a
// plug-in: a memory stream for state, the parameter-change queues handed to
// process, the host-application context and a component handler.
//
// These objects belong to the caller (on the stack or in a member): their
// reference counts are kept for the plug-in's sake, but release never frees
// them, so the caller must outlive every use the plug-in makes of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vst3/controller.h"
#include "vst3/processor.h"
#include "vst3/stream.h"

namespace skarnel::host::vst3 {

using namespace ::vst3;

// Shared FUnknown handling for the objects below: answers FUnknown and the
// one interface Interface.
template <typename Interface>
class HostObject : public Interface {
 public:
  tresult VST3_CALL queryInterface(const char* interfaceId, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (!sameTuid(interfaceId, FUnknown::kIid) && !sameTuid(interfaceId, Interface::kIid)) {
      return kNoInterface;
    }
    *obj = static_cast<Interface*>(this);
    addRef();
    return kResultOk;
  }
  uint32 VST3_CALL addRef() override { return ++references_; }
  uint32 VST3_CALL release() override { return --references_; }
  // References the plug-in holds beyond the owner's own.
  uint32 references() const { return references_ - 1; }

 protected:
  ~HostObject() = default;

 private:
  std::atomic<uint32> references_{1};
};

// A growable byte stream with one position for reading and writing.
class MemoryStream final : public HostObject<IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  tresult VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  tresult VST3_CALL seek(int64 pos, int32 mode, int64* result) override;
  tresult VST3_CALL tell(int64* pos) override;

  const std::vector<unsigned char>& bytes() const { return bytes_; }
  void rewind() { position_ = 0; }
  // At most this many bytes a read call (0: no limit), to drive plug-ins
  // through short reads.
  void setReadLimit(int32 bytes) { readLimit_ = bytes; }

 private:
  std::vector<unsigned char> bytes_;
  size_t position_ = 0;
  int32 readLimit_ = 0;
};

// One parameter's points for a block.
class ParameterQueue final : public HostObject<IParamValueQueue> {
 public:
  explicit ParameterQueue(ParamID id) : id_(id) {}
  ParamID VST3_CALL getParameterId() override { return id_; }
  int32 VST3_CALL getPointCount() override { return static_cast<int32>(points_.size()); }
  tresult VST3_CALL getPoint(int32 index, int32* sampleOffset, ParamValue* value) override;
  tresult VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32* index) override;

 private:
  ParamID id_;
  std::vector<std::pair<int32, ParamValue>> points_;
};

// The changes of one block: a queue per parameter, points in the order
// given. Each queue lives in an allocation of its own, so that a pointer
// handed to the plug-in stays valid while queues are added.
class ParameterChanges final : public HostObject<IParameterChanges> {
 public:
  ParameterChanges() = default;
  ParameterChanges(const ParameterChanges&) = delete;
  ParameterChanges& operator=(const ParameterChanges&) = delete;

  int32 VST3_CALL getParameterCount() override { return static_cast<int32>(queues_.size()); }
  IParamValueQueue* VST3_CALL getParameterData(int32 index) override;
  IParamValueQueue* VST3_CALL addParameterData(const ParamID* id, int32* index) override;

  // A point for `id`, in the queue for it (made when needed).
  void add(ParamID id, int32 sampleOffset, ParamValue value);
  // A queue of its own for `id`, even if there is one already.
  ParameterQueue& addQueue(ParamID id);
  void clear();

 private:
  std::vector<std::unique_ptr<ParameterQueue>> queues_;
};

// The initialize context: answers its name and makes nothing.
class HostApplication final : public HostObject<IHostApplication> {
 public:
  tresult VST3_CALL getName(TChar* name) override;
  tresult VST3_CALL createInstance(char* cid, char* interfaceId, void** obj) override;
};

// Takes the controller's edits and restart requests and counts them.
class ComponentHandler final : public HostObject<IComponentHandler> {
 public:
  tresult VST3_CALL beginEdit(ParamID /*id*/) override { return count(); }
  tresult VST3_CALL performEdit(ParamID /*id*/, ParamValue /*value*/) override { return count(); }
  tresult VST3_CALL endEdit(ParamID /*id*/) override { return count(); }
  tresult VST3_CALL restartComponent(int32 /*flags*/) override { return count(); }
  int calls() const { return calls_; }

 private:
  tresult count() {
    ++calls_;
    return kResultOk;
  }
  std::atomic<int> calls_{0};
};

}  // namespace skarnel::host::vst3
