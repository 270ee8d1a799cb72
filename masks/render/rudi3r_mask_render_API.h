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

// Texture coordinates of n face-model vertices (u, v as little-endian
// floats) from the resource cache; null when the file is missing or
// shorter than 8 x n bytes.
Rudi3R::SharedArrayPtr<float> GetTextureCoords(Rudi3R::Context* context, const Rudi3R::String& file, unsigned n);

// The 16-bit indices of the index files (each: a 4-byte header, then the
// indices), concatenated in order; count receives their number. A missing
// file contributes nothing, a file shorter than its header counts as
// empty; a file whose index bytes are odd makes the whole read fail
// (null, count 0, *bad set), so nothing is ever written past the array.
Rudi3R::SharedArrayPtr<short> GetIndexes(Rudi3R::Context* context, const Rudi3R::Vector<Rudi3R::String>& files,
                                         unsigned& count, bool* bad = nullptr);

}  // namespace mask

#endif  // MASKS_RENDER_RUDI3R_MASK_RENDER_API_H_
