#pragma once

#include "Rudi3R/Container/Vector.h"

namespace Rudi3R
{

class Drawable;
class File;

/// Writes the world-space triangle-list geometry of the drawables (their CPU-side vertex and index copies) to the
/// file as Wavefront OBJ text with CR LF line ends: one object per batch, positions, normals and texture
/// coordinates where the vertices have them, faces indexed across the whole file. zUp swaps Y and Z,
/// rightHanded negates X (before the swap), lightmapUV writes the second texture set where one exists.
/// A geometry that is no triangle list, has no Vector3 positions, or whose ranges leave its buffers is skipped with
/// an error line. False for an empty list, when no triangle-list geometry was met, or when the file refused a line.
/// Main thread only.
bool WriteDrawablesToOBJ(PODVector<Drawable*> drawables, File* outputFile, bool asZUp, bool asRightHanded,
                         bool writeLightmapUV = false);

}
