// The entry points the mask renderer calls.
namespace MaskEngine
{
String loaded;
bool unloaded = false;
void LoadMask(String name) { loaded = name; }
void UnloadMask() { unloaded = true; }
}
