// Saves a surface's pixels as a PNG, top row first as images expect.
#ifndef CORVANE_HOST_PNG_DUMP_H_
#define CORVANE_HOST_PNG_DUMP_H_

#include <string>

#include "host/gpu_context.h"

namespace pphost {

bool writePng(const std::string& path, const Frame& frame);

}  // namespace pphost

#endif
