// The loader of every mask: the renderer calls MaskEngine::LoadMask with the file name of the mask's description
// after it has made the mask's folder (or its package) visible to the resource cache and built the empty scene with
// its "Camera", "Zone", "Face" and "Face1" nodes; MaskEngine::UnloadMask runs first thing when the mask is cleared.
// A mask may bring a loader of its own under this name, which is then found first. This one builds nothing: the
// scene keeps the camera picture of the render path's background.
namespace MaskEngine
{

void LoadMask(String descFile)
{
}

void UnloadMask()
{
}

}
