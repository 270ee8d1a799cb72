// A page value. Strings are held by the host and reference counted; a Var
// keeps one reference for as long as it lives.
#ifndef CORVANE_PPAPI_CPP_VAR_H_
#define CORVANE_PPAPI_CPP_VAR_H_

#include <string>

#include "platform/ppapi/c/pp_types.h"

namespace pp {

class Var {
 public:
  struct Null {};
  Var();  // undefined
  explicit Var(Null);
  Var(bool b);
  Var(int32_t i);
  Var(double d);
  Var(const char* utf8);
  Var(const std::string& utf8);
  // Takes its own reference; the caller keeps the one it holds.
  explicit Var(const PP_Var& var);
  Var(const Var& other);
  Var& operator=(const Var& other);
  ~Var();

  bool is_undefined() const { return var_.type == PP_VARTYPE_UNDEFINED; }
  bool is_null() const { return var_.type == PP_VARTYPE_NULL; }
  bool is_bool() const { return var_.type == PP_VARTYPE_BOOL; }
  bool is_int() const { return var_.type == PP_VARTYPE_INT32; }
  bool is_double() const { return var_.type == PP_VARTYPE_DOUBLE; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_string() const { return var_.type == PP_VARTYPE_STRING; }

  bool AsBool() const;
  int32_t AsInt() const;
  double AsDouble() const;
  // Empty when the var is not a string.
  std::string AsString() const;

  const PP_Var& pp_var() const { return var_; }

 private:
  PP_Var var_;
};

}  // namespace pp

#endif
