/*
 * Forwards page commands to the module's engine wrapper, instances and bridge, looking the wrapper
 * or instance up on each call, so that one not there yet or already gone gives null, false or no
 * action.
 */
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
  // In the GLES2 build this query creates the context if there is none, so asking can change the
  // instance.
  return instance && instance->IsGLAvailable();
}

void ModuleCommandTarget::addView(voip::PPInstanceType type) {
  if (MyInstance* instance = module_.getInstance(type)) instance->addView();
}

void ModuleCommandTarget::removeView(voip::PPInstanceType type) {
  if (MyInstance* instance = module_.getInstance(type)) instance->removeView();
}

void ModuleCommandTarget::setVoipDevice() {
  if (VoipWrapper* wrapper = module_.voipWrapper()) wrapper->setVoipDevice_DONOTUSE();
}

void ModuleCommandTarget::callAndWait(const json& payload) { module_.bridge().callAndWait(payload); }
