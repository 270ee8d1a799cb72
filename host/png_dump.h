// Saves a surface's pixels as a PNG, top row first as images expect: GL's
// frames come bottom row first, 2D areas' top row first.
#ifndef CORVANE_HOST_PNG_DUMP_H_
#define CORVANE_HOST_PNG_DUMP_H_

#include <string>

#include "host/gpu_context.h"

namespace pphost {

bool writePng(const std::string& path, const Frame& frame, bool bottomRowFirst = true);

}  // namespace pphost

#endif
