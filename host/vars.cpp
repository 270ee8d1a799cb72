/*
 * Keeps string vars in a table keyed by id, each with a reference count, and hands out vars that
 * carry just the id. The creator holds the first reference; the entry goes when the last one is
 * released. One mutex guards table and counter, while the scalar vars at the end hold their value
 * themselves and need no release.
 */
#include "host/vars.h"

#include <cstring>

namespace pphost {
namespace {
PP_Var blank(PP_VarType type) {
  PP_Var v;
  std::memset(&v, 0, sizeof v);
  v.type = type;
  return v;
}
}  // namespace

PP_Var VarStore::fromText(const char* data, uint32_t len) {
  std::lock_guard<std::mutex> lock(mutex_);
  PP_Var v = blank(PP_VARTYPE_STRING);
  // Ids count up from 1 and are not reused, so a stale var finds no entry rather than another
  // string.
  v.value.as_id = next_++;
  strings_[v.value.as_id] = Entry{1, std::string(data ? data : "", data ? len : 0)};
  return v;
}

void VarStore::addRef(PP_Var var) {
  if (var.type != PP_VARTYPE_STRING) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = strings_.find(var.value.as_id);
  if (it != strings_.end()) ++it->second.refs;
}

void VarStore::release(PP_Var var) {
  if (var.type != PP_VARTYPE_STRING) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = strings_.find(var.value.as_id);
  if (it != strings_.end() && --it->second.refs <= 0) strings_.erase(it);
}

bool VarStore::text(PP_Var var, std::string* out) {
  if (var.type != PP_VARTYPE_STRING) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = strings_.find(var.value.as_id);
  if (it == strings_.end()) return false;
  *out = it->second.text;
  return true;
}

// The pointer is valid until the last reference is released; the lock ends with the call, so the
// caller must hold a reference while reading.
const char* VarStore::textPointer(PP_Var var, uint32_t* len) {
  if (len) *len = 0;
  if (var.type != PP_VARTYPE_STRING) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = strings_.find(var.value.as_id);
  if (it == strings_.end()) return nullptr;
  if (len) *len = static_cast<uint32_t>(it->second.text.size());
  // std::map nodes do not move, so the text stays put while referenced.
  return it->second.text.c_str();
}

size_t VarStore::liveCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return strings_.size();
}

PP_Var makeIntVar(int32_t value) {
  PP_Var v = blank(PP_VARTYPE_INT32);
  v.value.as_int = value;
  return v;
}

PP_Var makeBoolVar(bool value) {
  PP_Var v = blank(PP_VARTYPE_BOOL);
  v.value.as_bool = value ? PP_TRUE : PP_FALSE;
  return v;
}

PP_Var makeDoubleVar(double value) {
  PP_Var v = blank(PP_VARTYPE_DOUBLE);
  v.value.as_double = value;
  return v;
}

PP_Var makeNullVar() { return blank(PP_VARTYPE_NULL); }

}  // namespace pphost
