// A minimal in-process host for unit tests of plug-in code: string vars,
// posted messages recorded in order, main-thread work queued until the test
// runs it.
#ifndef CORVANE_TESTS_PPAPI_FAKE_BROWSER_H_
#define CORVANE_TESTS_PPAPI_FAKE_BROWSER_H_

#include <mutex>
#include <string>
#include <vector>

#include "platform/ppapi/c/ppb.h"

namespace fake_browser {

// The interface getter to hand to the module.
const void* GetInterface(const char* name);

struct Posted {
  PP_Instance instance;
  std::string text;  // empty for non-string vars
};

std::vector<Posted> posted();
void clearPosted();
size_t liveVars();
// Runs the callbacks given to CallOnMainThread so far.
void runMainThreadWork();

// Graphics3D: contexts are plain numbers; creation and binding can be made
// to fail.
void setGraphics3D(bool create, bool bind);
int contextsCreated();
std::vector<std::pair<int, int>> resizes();

}  // namespace fake_browser

#endif
