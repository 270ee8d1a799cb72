// The page commands' view of the module: its engine, its instances and its
// bridge.
//
// Threads: the host's main thread.
#ifndef CORVANE_MODULE_COMMANDS_H_
#define CORVANE_MODULE_COMMANDS_H_

#include "corvane/page_commands.h"

class MyModule;

class ModuleCommandTarget : public PageCommandTarget {
 public:
  explicit ModuleCommandTarget(MyModule& module) : module_(module) {}

  voip2::Voip2* engine() override;
  bool hasInstance(voip::PPInstanceType type) override;
  bool isGLAvailable(voip::PPInstanceType type) override;
  void addView(voip::PPInstanceType type) override;
  void removeView(voip::PPInstanceType type) override;
  void setVoipDevice() override;
  void callAndWait(const json& payload) override;

 private:
  MyModule& module_;
};

#endif
