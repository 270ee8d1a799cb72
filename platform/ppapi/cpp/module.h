// The plug-in's one module: creates instances for the host and routes the
// host's calls to them. The plug-in supplies pp::CreateModule.
#ifndef CORVANE_PPAPI_CPP_MODULE_H_
#define CORVANE_PPAPI_CPP_MODULE_H_

#include <map>
#include <string>

#include "platform/ppapi/c/ppb.h"

namespace pp {

class Core;
class Instance;

class Module {
 public:
  Module();
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The module of this process, or null before initialisation.
  static Module* Get();

  virtual bool Init();
  virtual Instance* CreateInstance(PP_Instance instance) = 0;

  PP_Module pp_module() const { return pp_module_; }
  PPB_GetInterface get_browser_interface() const { return get_browser_interface_; }
  // Null when the host has no interface of that name.
  const void* GetBrowserInterface(const char* name) const;
  Core* core() { return core_; }
  Instance* InstanceForPPInstance(PP_Instance instance) const;
  const std::map<PP_Instance, Instance*>& current_instances() const { return instances_; }

  const PPB_Var* var_interface() const { return var_; }

  // Used by the entry points only.
  bool InternalInit(PP_Module module, PPB_GetInterface get_browser_interface);
  const void* GetPluginInterface(const char* name) const;
  void AddInstance(PP_Instance id, Instance* instance);
  Instance* RemoveInstance(PP_Instance id);

 private:
  PP_Module pp_module_ = 0;
  PPB_GetInterface get_browser_interface_ = nullptr;
  Core* core_ = nullptr;
  const PPB_Var* var_ = nullptr;
  std::map<PP_Instance, Instance*> instances_;
};

// Supplied by the plug-in: returns the process's module.
Module* CreateModule();

}  // namespace pp

#endif
