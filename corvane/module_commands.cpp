#include "corvane/module_commands.h"

#include "corvane/instance.h"
#include "corvane/log.h"
#include "corvane/module.h"
#include "corvane/voip_wrapper.h"

voip2::Voip2* ModuleCommandTarget::engine() {
  VoipWrapper* wrapper = module_.voipWrapper();
  return wrapper ? wrapper->engine() : nullptr;
}

bool ModuleCommandTarget::hasInstance(voip::PPInstanceType type) { return module_.getInstance(type) != nullptr; }

bool ModuleCommandTarget::isGLAvailable(voip::PPInstanceType type) {
  MyInstance* instance = module_.getInstance(type);
  return instance && instance->IsGLAvailable();
}

// Call windows in the instances (the engine's draw threads on the
// instances' surfaces) are not part of this build yet; the page hears of it
// on standard error rather than through a window that never appears.
void ModuleCommandTarget::addView(voip::PPInstanceType type) {
  CV_ERR("[%d] addView: call windows are not available in this build\n", static_cast<int>(type));
}

void ModuleCommandTarget::removeView(voip::PPInstanceType type) {
  CV_ERR("[%d] removeView: call windows are not available in this build\n", static_cast<int>(type));
}

void ModuleCommandTarget::setVoipDevice() {
  if (VoipWrapper* wrapper = module_.voipWrapper()) wrapper->setVoipDevice_DONOTUSE();
}

void ModuleCommandTarget::callAndWait(const json& payload) { module_.bridge().callAndWait(payload); }
