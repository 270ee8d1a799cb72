/*
 * Converts between C++ values and the host's PP_Var. Numbers and booleans live inside the struct,
 * while strings stay with the host, so only they need reference calls and the module's var
 * interface.
 */
#include "platform/ppapi/cpp/var.h"

#include <cstdint>
#include <cstring>

#include "platform/ppapi/c/ppb.h"
#include "platform/ppapi/cpp/module.h"

namespace pp {
namespace {

const PPB_Var* varInterface() {
  Module* module = Module::Get();
  return module ? module->var_interface() : nullptr;
}

PP_Var makeVar(PP_VarType type) {
  PP_Var v;
  // Clears the whole struct, so the bytes a type does not use are zero as well.
  std::memset(&v, 0, sizeof v);
  v.type = type;
  return v;
}

void addRef(const PP_Var& v) {
  if (v.type != PP_VARTYPE_STRING) return;
  if (const PPB_Var* i = varInterface()) i->AddRef(v);
}

void release(const PP_Var& v) {
  if (v.type != PP_VARTYPE_STRING) return;
  if (const PPB_Var* i = varInterface()) i->Release(v);
}

PP_Var fromText(const char* data, size_t len) {
  const PPB_Var* i = varInterface();
  // Without the var interface a string turns into a null var, and is_string() is false.
  if (!i) return makeVar(PP_VARTYPE_NULL);
  return i->VarFromUtf8(data, static_cast<uint32_t>(len));
}

}  // namespace

Var::Var() : var_(makeVar(PP_VARTYPE_UNDEFINED)) {}
Var::Var(Null) : var_(makeVar(PP_VARTYPE_NULL)) {}
Var::Var(bool b) : var_(makeVar(PP_VARTYPE_BOOL)) { var_.value.as_bool = b ? PP_TRUE : PP_FALSE; }
Var::Var(int32_t i) : var_(makeVar(PP_VARTYPE_INT32)) { var_.value.as_int = i; }
Var::Var(double d) : var_(makeVar(PP_VARTYPE_DOUBLE)) { var_.value.as_double = d; }
// A null pointer is treated as empty text, as strlen must not see it.
Var::Var(const char* utf8) : var_(fromText(utf8 ? utf8 : "", utf8 ? std::strlen(utf8) : 0)) {}
Var::Var(const std::string& utf8) : var_(fromText(utf8.data(), utf8.size())) {}
Var::Var(const PP_Var& var) : var_(var) { addRef(var_); }
Var::Var(const Var& other) : var_(other.var_) { addRef(var_); }

Var& Var::operator=(const Var& other) {
  if (this == &other) return *this;
  // The new string is retained before the old one is released, in case both are the same.
  addRef(other.var_);
  release(var_);
  var_ = other.var_;
  return *this;
}

Var::~Var() { release(var_); }

// No conversion takes place: a Var holding the int 1 gives false.
bool Var::AsBool() const { return is_bool() && var_.value.as_bool == PP_TRUE; }

int32_t Var::AsInt() const {
  if (is_int()) return var_.value.as_int;
  // Out-of-range doubles saturate instead of overflowing the conversion.
  if (!is_double()) return 0;
  double d = var_.value.as_double;
  // The cast cuts toward zero, so -2147483648.5 still fits and gives -2147483648. Negating the
  // comparison also catches NaN, which gives 0.
  if (!(d > -2147483649.0)) return d != d ? 0 : INT32_MIN;
  // 2147483647.9 passes and is cut to 2147483647; 2147483648.0 saturates.
  if (!(d < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(d);
}

double Var::AsDouble() const {
  if (is_double()) return var_.value.as_double;
  if (is_int()) return var_.value.as_int;
  return 0.0;
}

std::string Var::AsString() const {
  if (!is_string()) return std::string();
  const PPB_Var* i = varInterface();
  if (!i) return std::string();
  uint32_t len = 0;
  const char* text = i->VarToUtf8(var_, &len);
  // Copies by the host's length, so zero bytes inside the text survive.
  return text ? std::string(text, len) : std::string();
}

}  // namespace pp
