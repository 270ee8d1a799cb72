// The host's string vars, reference counted across the plug-in boundary.
#ifndef CORVANE_HOST_VARS_H_
#define CORVANE_HOST_VARS_H_

#include <map>
#include <mutex>
#include <string>

#include "platform/ppapi/c/pp_types.h"

namespace pphost {

class VarStore {
 public:
  PP_Var fromText(const char* data, uint32_t len);
  void addRef(PP_Var var);
  void release(PP_Var var);
  // False when the var is not a live string.
  bool text(PP_Var var, std::string* out);
  const char* textPointer(PP_Var var, uint32_t* len);
  size_t liveCount();

 private:
  struct Entry {
    int refs;
    std::string text;
  };
  std::mutex mutex_;
  std::map<int64_t, Entry> strings_;
  int64_t next_ = 1;
};

PP_Var makeIntVar(int32_t value);
PP_Var makeBoolVar(bool value);
PP_Var makeDoubleVar(double value);
PP_Var makeNullVar();

}  // namespace pphost

#endif
