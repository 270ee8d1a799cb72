// The parts of the engine that the product provides (layout manager,
// transport manager, voice engine and wrapper, media channels, statistics,
// device monitoring): the plug-in hands them to the engine, and so does any
// other application that runs the product engine.
#pragma once

#include "services/engine_parts.h"

namespace corvane {

// One process-wide instance; stateless apart from what the parts it makes own.
voip::EngineParts& ProductEngineParts();

// Ends the threads the mask engine's libraries keep for the whole process:
// the GL driver's, on the display the mask renderers share, and OpenCV's
// pool, made by the face worker's first detection. For the plug-in's end,
// once the engine (and with it every renderer and face worker) is gone;
// they carry the names of the threads that made them ("#m.rudi",
// "#m.facerec"). False (logged) when one could not be ended.
bool EndMaskEngineThreads();

}  // namespace corvane
