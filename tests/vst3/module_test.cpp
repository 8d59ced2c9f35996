// The module as a host meets it: entry points, the factory and its class,
// moduleinfo.json, and the interfaces the effect object answers.
#include <cstring>
#include <fstream>
#include <iterator>

#include "vst3_fixture.h"

#ifdef SKARNEL_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

namespace skarnel::vst3test {
namespace {

using ModuleTest = Vst3Test;

// Turns a 16-byte class or interface id into 32 upper-case hex digits, the same text on every
// platform: tuidWord reads the bytes back as four words in the platform's own order. The id is raw
// bytes without a terminator, so it is copied by size and not as a string.
std::string hexOf(const char* id) {
  Tuid tuid{};
  std::memcpy(tuid.data(), id, tuid.size());
  // Four words of eight digits, plus the terminating null.
  char text[33];
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X", tuidWord(tuid, 0), tuidWord(tuid, 1),
                tuidWord(tuid, 2), tuidWord(tuid, 3));
  return text;
}

// Windows keeps an id as a GUID: the first four bytes are reversed, then each of the next two
// pairs, and the last eight stay in order. So E831FF31 F2D54301 is stored there as 31 FF 31 E8, D5
// F2, 01 43, and elsewhere just as written. Hosts compare ids byte by byte, so a wrong order would
// make every query fail, while hexOf must give one text for both.
TEST_F(ModuleTest, InterfaceIdsFollowThePlatformByteOrder) {
  const Tuid component = IComponent::kIid;
#ifdef _WIN32
  const unsigned char expected[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                      0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#else
  const unsigned char expected[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                      0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#endif
  EXPECT_EQ(std::memcmp(component.data(), expected, 16), 0);
  EXPECT_EQ(hexOf(component.data()), "E831FF31F2D54301928EBBEE25697802");
}

// Loads and unloads are counted: an unload without a load is refused.
TEST_F(ModuleTest, LoadAndUnloadCallsAreCounted) {
#ifdef _WIN32
  auto enter = reinterpret_cast<InitDllProc>(vst3Module().symbol("InitDll"));
  auto leave = reinterpret_cast<ExitDllProc>(vst3Module().symbol("ExitDll"));
  auto enterOnce = [enter] { return enter(); };
#else
  auto enter = reinterpret_cast<ModuleEntryProc>(vst3Module().symbol("ModuleEntry"));
  auto leave = reinterpret_cast<ModuleExitProc>(vst3Module().symbol("ModuleExit"));
  // ModuleEntry takes the library handle, which InitDll does not; the lambda lets the steps below
  // be the same on both platforms.
  auto enterOnce = [enter] { return enter(nullptr); };
#endif
  ASSERT_TRUE(enter && leave);
  EXPECT_TRUE(enterOnce());  // two loads: the host's and this one
  EXPECT_TRUE(leave());
  EXPECT_TRUE(leave());
  // The count has gone 1, 2, 1, 0 by now. The refused call must leave it at 0, or the single entry
  // below would not bring it back to the 1 that the shared module had when this test began.
  EXPECT_FALSE(leave());
  EXPECT_TRUE(enterOnce());  // the host's again, for its unload
  EXPECT_NE(reinterpret_cast<GetFactoryProc>(vst3Module().symbol("GetPluginFactory")), nullptr);
}

TEST_F(ModuleTest, FactoryAnswersEveryVersionAndOneEffectClass) {
  IPluginFactory* factory = vst3Module().factory();
  IPluginFactory3* third = nullptr;
  for (const Tuid& id :
       {FUnknown::kIid, IPluginFactory::kIid, IPluginFactory2::kIid, IPluginFactory3::kIid}) {
    void* obj = nullptr;
    ASSERT_EQ(factory->queryInterface(id.data(), &obj), kResultOk);
    // All four versions must come back as one and the same pointer. Each successful query adds a
    // reference, which is given back at once.
    EXPECT_EQ(obj, static_cast<void*>(factory));
    static_cast<FUnknown*>(obj)->release();
  }
  // Pointing the variable at itself makes it non-null, so the null found afterwards must have been
  // written by the factory.
  void* none = &none;
  EXPECT_EQ(factory->queryInterface(IComponent::kIid.data(), &none), kNoInterface);
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(factory->queryInterface(IPluginFactory3::kIid.data(), reinterpret_cast<void**>(&third)),
            kResultOk);

  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Orvantis");
  EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
  ASSERT_EQ(factory->countClasses(), 1);

  PClassInfo2 two{};
  ASSERT_EQ(third->getClassInfo2(0, &two), kResultOk);
  EXPECT_STREQ(two.category, "Audio Module Class");
  EXPECT_STREQ(two.subCategories, "Fx|Dynamics");
  EXPECT_STREQ(two.sdkVersion, "VST 3.7.14");
  EXPECT_EQ(two.cardinality, kManyInstances);
  EXPECT_EQ(two.classFlags, 0u);
  EXPECT_EQ(hexOf(two.cid), "536B726C565354339A41C2E70D5B8F16");
  PClassInfoW wide{};
  ASSERT_EQ(third->getClassInfoUnicode(0, &wide), kResultOk);
  EXPECT_EQ(std::memcmp(wide.cid, two.cid, 16), 0);
  // The wide name must be the narrow one widened character by character, terminator included; the
  // loop stops there, so whatever follows it in the buffers is not compared. This holds for a
  // plain ASCII name.
  for (size_t i = 0; i < sizeof two.name; ++i) {
    ASSERT_EQ(wide.name[i], static_cast<char16_t>(two.name[i])) << i;
    if (two.name[i] == '\0') break;
  }
  // There is one class, so 1 is the first index past the end and -1 the nearest below the range; a
  // null buffer is refused even for index 0.
  EXPECT_EQ(third->getClassInfo(1, nullptr), kInvalidArgument);
  EXPECT_EQ(third->getClassInfo2(-1, &two), kInvalidArgument);
  EXPECT_EQ(third->getClassInfoUnicode(0, nullptr), kInvalidArgument);
  EXPECT_EQ(third->setHostContext(nullptr), kResultOk);
  third->release();
}

TEST_F(ModuleTest, CreateInstanceRefusesUnknownClassesAndInterfaces) {
  IPluginFactory* factory = vst3Module().factory();
  PClassInfo info{};
  ASSERT_TRUE(vst3Module().effectClass(&info));
  char other[16] = {};
  void* obj = &obj;
  EXPECT_EQ(factory->createInstance(other, IComponent::kIid.data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // The first refusal nulled the pointer, so it is set again for the second to prove the same.
  obj = &obj;
  EXPECT_EQ(factory->createInstance(info.cid, IPluginFactory::kIid.data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(factory->createInstance(nullptr, IComponent::kIid.data(), &obj), kNoInterface);
  // A missing result pointer is an argument error, unlike a missing class id, which counts as an
  // unknown class.
  EXPECT_EQ(factory->createInstance(info.cid, IComponent::kIid.data(), nullptr), kInvalidArgument);
}

// Every face answers every other, FUnknown through each is one pointer,
// each query adds a reference, and a refused one nulls the pointer.
TEST_F(ModuleTest, TheObjectAnswersItsInterfacesFromEveryFace) {
  auto* component = createRaw<IComponent>();
  ASSERT_NE(component, nullptr);
  const Tuid offered[] = {FUnknown::kIid,        IPluginBase::kIid,
                          IComponent::kIid,      IAudioProcessor::kIid,
                          IEditController::kIid, IProcessContextRequirements::kIid};
  // The FUnknown pointer is the object's identity in COM: hosts compare it to tell whether two
  // interfaces belong to one object. This first answer is the reference for all faces, and its
  // count is held until after the loop.
  void* identity = nullptr;
  ASSERT_EQ(component->queryInterface(FUnknown::kIid.data(), &identity), kResultOk);
  for (const Tuid& from : offered) {
    FUnknown* face = nullptr;
    ASSERT_EQ(component->queryInterface(from.data(), reinterpret_cast<void**>(&face)), kResultOk);
    for (const Tuid& to : offered) {
      void* other = nullptr;
      ASSERT_EQ(face->queryInterface(to.data(), &other), kResultOk);
      static_cast<FUnknown*>(other)->release();
    }
    void* unknown = nullptr;
    ASSERT_EQ(face->queryInterface(FUnknown::kIid.data(), &unknown), kResultOk);
    EXPECT_EQ(unknown, identity);
    static_cast<FUnknown*>(unknown)->release();
    // Interfaces the effect does not offer must be refused from each face alike, including ones
    // that belong to other objects, such as the factory and the stream.
    for (const Tuid& refused : {kIidConnectionPoint, kIidEditController2, kIidUnitInfo,
                                IPluginFactory::kIid, IBStream::kIid}) {
      void* obj = &obj;
      EXPECT_EQ(face->queryInterface(refused.data(), &obj), kNoInterface);
      EXPECT_EQ(obj, nullptr);
    }
    void* obj = &obj;
    EXPECT_EQ(face->queryInterface(nullptr, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(face->queryInterface(IComponent::kIid.data(), nullptr), kInvalidArgument);
    face->release();
  }
  static_cast<FUnknown*>(identity)->release();
  // Only the reference from creation should be left, so adding one gives 2. A higher number means
  // that some query above was not paired with a release. The last release returns 0, after which
  // the component must not be touched.
  EXPECT_EQ(component->addRef(), 2u);
  EXPECT_EQ(component->release(), 1u);
  EXPECT_EQ(component->release(), 0u);
}

TEST_F(ModuleTest, BusesAreOneStereoPairOf32BitFloats) {
  auto vst3 = openVst3();
  ASSERT_TRUE(vst3);
  IComponent* component = vst3->component();
  IAudioProcessor* processor = vst3->processor();
  EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
  BusInfo bus{};
  ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, &bus), kResultOk);
  EXPECT_EQ(bus.channelCount, 2);
  EXPECT_EQ(bus.busType, kMain);
  EXPECT_EQ(bus.direction, kOutput);
  EXPECT_EQ(component->getBusInfo(kAudio, kOutput, 1, &bus), kInvalidArgument);
  // No event bus exists, so even index 0 is out of range.
  EXPECT_EQ(component->getBusInfo(kEvent, kInput, 0, &bus), kInvalidArgument);
  EXPECT_EQ(component->getBusInfo(kAudio, kInput, 0, nullptr), kInvalidArgument);
  EXPECT_EQ(component->activateBus(kAudio, kInput, 3, 1), kInvalidArgument);

  SpeakerArrangement stereo = kStereo, mono = kMono;
  EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
  EXPECT_EQ(processor->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);
  EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &mono, 1), kResultFalse);
  // The total of two buses is right but their split is not. The counts must be judged before the
  // arrays are read, as &stereo points to a single element.
  EXPECT_EQ(processor->setBusArrangements(&stereo, 0, &stereo, 2), kResultFalse);
  EXPECT_EQ(processor->setBusArrangements(nullptr, 1, nullptr, 1), kResultFalse);
  SpeakerArrangement arrangement = 0;
  ASSERT_EQ(processor->getBusArrangement(kInput, 0, &arrangement), kResultOk);
  EXPECT_EQ(arrangement, kStereo) << "still stereo after a refused arrangement";
  EXPECT_EQ(processor->getBusArrangement(kOutput, 1, &arrangement), kInvalidArgument);
  EXPECT_EQ(processor->getBusArrangement(kOutput, 0, nullptr), kInvalidArgument);
  EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
  EXPECT_EQ(processor->getLatencySamples(), 0u);
  EXPECT_EQ(processor->getTailSamples(), kNoTail);

  // The 1 is a marker that shows whether the call wrote to the buffer. There is no separate
  // controller class to name, because the component itself answers IEditController.
  char classId[16] = {1};
  EXPECT_EQ(component->getControllerClassId(classId), kNotImplemented);
  EXPECT_EQ(classId[0], 1) << "the buffer is left as it was";
  EXPECT_EQ(vst3->controller()->createView("editor"), nullptr);
}

// The host's references (context, handler) are taken and given back.
TEST_F(ModuleTest, HostReferencesAreReleasedAtTerminate) {
  auto* component = createRaw<IComponent>();
  ASSERT_NE(component, nullptr);
  v3::HostApplication host;
  v3::ComponentHandler handler;
  IEditController* controller = nullptr;
  ASSERT_EQ(component->queryInterface(IEditController::kIid.data(),
                                      reinterpret_cast<void**>(&controller)),
            kResultOk);
  EXPECT_EQ(component->initialize(&host), kResultOk);
  EXPECT_EQ(controller->initialize(&host), kResultOk) << "a second initialize is harmless";
  EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
  // Component and controller are two faces of one object, so two initialize calls still hold a
  // single reference to the host.
  EXPECT_EQ(host.references(), 1u);
  EXPECT_EQ(handler.references(), 1u);
  EXPECT_EQ(component->terminate(), kResultOk);
  // The second terminate finds nothing left to release. Both counts must reach zero here, before
  // the object is released, since host and handler are locals that end with this test.
  EXPECT_EQ(controller->terminate(), kResultOk);
  EXPECT_EQ(host.references(), 0u);
  EXPECT_EQ(handler.references(), 0u);
  EXPECT_EQ(handler.calls(), 0) << "no edits are reported back";
  controller->release();
  component->release();
}

#ifdef SKARNEL_HAVE_JSON
// Hosts may read moduleinfo.json instead of asking the binary.
TEST_F(ModuleTest, ModuleInfoSaysWhatTheFactorySays) {
  // The file lies inside the bundle, so the path must name the bundle folder; with a bare binary
  // the open fails and the test stops here.
  std::ifstream file(vst3Path() + "/Contents/Resources/moduleinfo.json");
  ASSERT_TRUE(file.good()) << vst3Path();
  const auto info = nlohmann::json::parse(file);
  PFactoryInfo factoryInfo{};
  PClassInfo2 classInfo{};
  IPluginFactory2* factory = nullptr;
  ASSERT_EQ(vst3Module().factory()->queryInterface(IPluginFactory2::kIid.data(),
                                                   reinterpret_cast<void**>(&factory)),
            kResultOk);
  ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
  ASSERT_EQ(factory->getClassInfo2(0, &classInfo), kResultOk);
  // The structures are the caller's own and already filled, so the factory reference can go before
  // the comparison.
  factory->release();
  EXPECT_EQ(info["Factory Info"]["Vendor"], factoryInfo.vendor);
  EXPECT_EQ(info["Factory Info"]["Flags"]["Unicode"], true);
  ASSERT_EQ(info["Classes"].size(), 1u);
  const auto& effect = info["Classes"][0];
  // The file holds the id as text, so the factory's bytes go through hexOf, which removes the
  // platform's byte order.
  EXPECT_EQ(effect["CID"], hexOf(classInfo.cid));
  EXPECT_EQ(effect["Category"], classInfo.category);
  EXPECT_EQ(effect["Name"], classInfo.name);
  EXPECT_EQ(effect["Vendor"], classInfo.vendor);
  EXPECT_EQ(effect["Version"], classInfo.version);
  EXPECT_EQ(info["Version"], classInfo.version);
  EXPECT_EQ(effect["SDKVersion"], classInfo.sdkVersion);
  // The factory joins these with a bar, "Fx|Dynamics", where the file has an array. The list is
  // written out here, so a change of category must be made here too.
  EXPECT_EQ(effect["Sub Categories"], nlohmann::json::array({"Fx", "Dynamics"}));
  EXPECT_EQ(effect["Class Flags"], classInfo.classFlags);
  EXPECT_EQ(effect["Cardinality"], classInfo.cardinality);
}
#endif

}  // namespace
}  // namespace skarnel::vst3test
