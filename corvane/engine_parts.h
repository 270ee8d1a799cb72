// The parts of the engine that the product provides (layout manager,
// transport manager, voice engine and wrapper, media channels, statistics,
// device monitoring): the plug-in hands them to the engine, and so does any
// other application that runs the product engine.
#pragma once

#include "services/engine_parts.h"

namespace corvane {

// One process-wide instance; stateless apart from what the parts it makes own.
voip::EngineParts& ProductEngineParts();

}  // namespace corvane
