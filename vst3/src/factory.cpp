/*
 * Gives the host one static factory that describes the plug-in's single class and creates Effect
 * objects. The host gets it from pluginFactory, reads the class data at index 0, and passes the
 * class ID to createInstance. The factory's only changing state is its atomic reference count;
 * each Effect counts its own references.
 */
#include "factory.h"

#include <atomic>
#include <new>

#include "effect.h"
#include "identity.h"
#include "strings.h"

namespace skarnel::vst3 {

namespace {

class Factory final : public IPluginFactory3 {
 public:
  tresult VST3_CALL queryInterface(const char* interfaceId, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (!sameTuid(interfaceId, FUnknown::kIid) && !sameTuid(interfaceId, IPluginFactory::kIid) &&
        !sameTuid(interfaceId, IPluginFactory2::kIid) &&
        !sameTuid(interfaceId, IPluginFactory3::kIid)) {
      return kNoInterface;
    }
    *obj = static_cast<IPluginFactory3*>(this);
    addRef();
    return kResultOk;
  }
  // Counted for the hosts' sake; the object is static and outlives them.
  uint32 VST3_CALL addRef() override { return references_.fetch_add(1) + 1; }
  // The count stops at 1, the reference the static object starts with: at 2 a release stores and
  // returns 1, and a further one changes nothing and returns 1 again. A failed exchange reloads
  // count, so simultaneous releases cannot take it lower.
  uint32 VST3_CALL release() override {
    uint32 count = references_.load();
    while (count > 1 && !references_.compare_exchange_weak(count, count - 1)) {
    }
    return count > 1 ? count - 1 : 1;
  }

  tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) override {
    if (info == nullptr) return kInvalidArgument;
    copyAscii(info->vendor, kVendor);
    copyAscii(info->url, kUrl);
    copyAscii(info->email, kEmail);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
  }

  int32 VST3_CALL countClasses() override { return 1; }

  // PClassInfo lacks the vendor and version fields that describe fills, hence a path of its own.
  tresult VST3_CALL getClassInfo(int32 index, PClassInfo* info) override {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    fillCommon(info);
    copyAscii(info->name, kClassName);
    return kResultOk;
  }

  tresult VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) override {
    return describe(index, info);
  }

  tresult VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) override {
    return describe(index, info);
  }

  // The context is accepted but not kept; an Effect gets its own through initialize.
  tresult VST3_CALL setHostContext(FUnknown* /*context*/) override { return kResultOk; }

  // Construct (one reference), query (two), release (one): the caller holds
  // the only reference, or none and the object is gone if the query failed.
  tresult VST3_CALL createInstance(FIDString cid, FIDString interfaceId, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (!sameTuid(cid, kClassId)) return kNoInterface;
    // A failed allocation gives null here, not an exception that would cross the interface into
    // the host.
    auto* effect = new (std::nothrow) Effect();
    if (effect == nullptr) return kOutOfMemory;
    const tresult result = effect->queryInterface(interfaceId, obj);
    effect->release();
    return result;
  }

 private:
  template <typename Info>
  static void fillCommon(Info* info) {
    // The ID goes out as raw bytes, not text, and is the same one createInstance compares with.
    std::copy(kClassId.begin(), kClassId.end(), info->cid);
    info->cardinality = kManyInstances;
    copyAscii(info->category, kCategory);
  }
  // PClassInfo2 and PClassInfoW, the same fields in 8- or 16-bit text.
  template <typename Info>
  static tresult describe(int32 index, Info* info) {
    if (index != 0 || info == nullptr) return kInvalidArgument;
    fillCommon(info);
    copyAscii(info->name, kClassName);
    info->classFlags = 0;  // one object: not distributable
    copyAscii(info->subCategories, kSubCategories);
    copyAscii(info->vendor, kVendor);
    copyAscii(info->version, kClassVersion);
    copyAscii(info->sdkVersion, kSdkVersion);
    return kResultOk;
  }

  std::atomic<uint32> references_{1};
};

}  // namespace

// The local static is built once, on the first call, even if threads race to it. Every call adds a
// reference for its caller, so the first takes the count from 1 to 2.
IPluginFactory* pluginFactory() {
  static Factory factory;
  factory.addRef();
  return &factory;
}

}  // namespace skarnel::vst3
