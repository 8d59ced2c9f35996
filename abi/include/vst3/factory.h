// The VST 3 binary interface: the plug-in factory, its class
// records, IPluginBase and the module's entry points.
#pragma once

#include "vst3/base.h"

namespace vst3 {

// Declares how a host finds and creates a module's classes. It fetches the factory through the
// exported function, reads one class record per index below countClasses, and passes the cid from
// a record to createInstance. Objects derived from IPluginBase are then set up with initialize and
// shut down with terminate. The fixed-size text arrays in the records are filled by the plug-in in
// memory that the caller owns.
struct PFactoryInfo {
  static constexpr int32 kUnicode = 16;
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

constexpr int32 kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// Starts with the same fields as PClassInfo, then adds more; the host picks the record by the
// method it calls.
struct PClassInfo2 {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion are UTF-16 here. The category fields stay char8, so
// this can't be filled by widening every string. The limits count units: name[64] takes 128 bytes.
struct PClassInfoW {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
  virtual tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 VST3_CALL countClasses() = 0;
  virtual tresult VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both FIDString arguments point to 16-byte IDs that can contain zeros, so string functions
  // would cut them short.
  virtual tresult VST3_CALL createInstance(FIDString cid, FIDString interfaceId, void** obj) = 0;

 protected:
  ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr Tuid kIid = makeTuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
  virtual tresult VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;

 protected:
  ~IPluginFactory2() = default;
};

// Single inheritance appends each level's methods to the vtable: getClassInfo2 is slot 7 counting
// from 0, getClassInfoUnicode 8 and setHostContext 9. A method added to a base would shift them
// all.
class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr Tuid kIid = makeTuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
  virtual tresult VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult VST3_CALL setHostContext(FUnknown* context) = 0;

 protected:
  ~IPluginFactory3() = default;
};

class IPluginBase : public FUnknown {
 public:
  static constexpr Tuid kIid = makeTuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
  virtual tresult VST3_CALL initialize(FUnknown* context) = 0;
  virtual tresult VST3_CALL terminate() = 0;

 protected:
  ~IPluginBase() = default;
};

// The module's exports, looked up by these undecorated names:
//   all:     IPluginFactory* GetPluginFactory()     (VST3_CALL)
//   Linux:   bool ModuleEntry(void* libraryHandle), bool ModuleExit()
//   Windows: bool InitDll(), bool ExitDll()
using GetFactoryProc = IPluginFactory*(VST3_CALL*)();
using ModuleEntryProc = bool (*)(void* libraryHandle);
using ModuleExitProc = bool (*)();
using InitDllProc = bool (*)();
using ExitDllProc = bool (*)();

}  // namespace vst3
