// Stand-in until the interpreter is embedded: only the classes given for
// testing exist.
#include "application/python_host.h"


namespace hw {
namespace {

std::map<std::string, platform::Ref<platform::Object>>& Slots() {
  static std::map<std::string, platform::Ref<platform::Object>> slots;
  return slots;
}
bool initialized = false;

platform::Object* Slot(const char* name) {
  HWSetupLib::initialize();
  auto it = Slots().find(name);
  return it == Slots().end() ? nullptr : it->second.get();
}

}  // namespace

void InitializePython(const std::string&) {}

void HWSetupLib::initialize() { initialized = true; }
bool HWSetupLib::isInitialized() { return initialized; }
void HWSetupLib::setClassesForTesting(std::map<std::string, platform::Ref<platform::Object>> classes) {
  Slots() = std::move(classes);
}

platform::Object* HWSetupLib::bottleQueryClass() { return Slot("BottleQuery"); }
platform::Object* HWSetupLib::bottleManagementClass() { return Slot("BottleManagement"); }
platform::Object* HWSetupLib::hwSetupClass() { return Slot("HWSetup"); }
platform::Object* HWSetupLib::hearthwayConfigClass() { return Slot("HearthwayConfig"); }
platform::Object* HWSetupLib::appDetectorClass() { return Slot("AppDetector"); }
platform::Object* HWSetupLib::cdDetectorClass() { return Slot("CDDetector"); }
platform::Object* HWSetupLib::r7ProfilesClass() { return Slot("R7Profiles"); }
platform::Object* HWSetupLib::installTaskClass() { return Slot("InstallTask"); }
platform::Object* HWSetupLib::hwAiEngineClass() { return Slot("Engine"); }
platform::Object* HWSetupLib::hwUtilsClass() { return Slot("HWUtils"); }
platform::Object* HWSetupLib::hwMenuClass() { return Slot("HWMenu"); }
platform::Object* HWSetupLib::bottleWrapperBaseClass() { return Slot("BottleWrapperBase"); }
platform::Object* HWSetupLib::bottleWrapperClass() { return Slot("BottleWrapper"); }

}  // namespace hw
