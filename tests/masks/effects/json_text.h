// A JSON value from literal text, for the description tables of the tests.
#pragma once

#include <gtest/gtest.h>

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Resource/JSONFile.h"

inline Rudi3R::JSONValue ParseJsonText(const char* text) {
  static Rudi3R::SharedPtr<Rudi3R::Context> context(new Rudi3R::Context());
  Rudi3R::SharedPtr<Rudi3R::JSONFile> file(new Rudi3R::JSONFile(context));
  // The file's root is an array or object: wrap the value in one.
  EXPECT_TRUE(file->FromString(Rudi3R::String("[") + text + "]")) << text;
  return file->GetRoot()[0];
}
