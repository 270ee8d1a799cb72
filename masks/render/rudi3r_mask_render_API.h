// What the mask subsystem adds to the script interface: the type
// "MaskEngine" for the renderer (with the common object members), the global
// property maskengine and the renderer's four methods; and the readers of
// the face-mesh files those methods use.
//
// Thread: every function runs on "m.rudi", inside engine calls the renderer
// makes (mask scripts and their event handlers).
#ifndef MASKS_RENDER_RUDI3R_MASK_RENDER_API_H_
#define MASKS_RENDER_RUDI3R_MASK_RENDER_API_H_

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Container/Vector.h"
#include "effects/face_mesh.h"

class asIScriptEngine;

namespace Rudi3R {
class Context;
}

namespace mask {

class Rudi3RMaskRenderImpl;

// The mask-specific declarations, in registration order.
extern const char* const kMaskAPIDeclarations[5];

// Registers the mask interface. Declarations naming a script type the
// engine does not have yet are left out (the face-model pair until "Node",
// "Model" and "StaticModel" exist; the common object members until the core
// types do), so the registration never reports an error.
void RegisterMaskAPI(asIScriptEngine* engine);

// The renderer of the running script's engine context (its global variable
// "MaskEngine"); null when it is gone or no script runs.
Rudi3RMaskRenderImpl* GetMaskEngine();

// The global variable "OperatingSystem" = "LINUX".
void SetOperatingSystemName(Rudi3R::Context* context);

}  // namespace mask

#endif  // MASKS_RENDER_RUDI3R_MASK_RENDER_API_H_
