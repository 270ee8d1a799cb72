#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/PListFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

namespace Rudi3R
{

// Each resource type of this library (images, JSON, property lists, XML) registers its factory here, in that
// order, so that any context owning a resource cache can load them by type.
void RegisterResourceLibrary(Context* context)
{
    Image::RegisterObject(context);
    JSONFile::RegisterObject(context);
    PListFile::RegisterObject(context);
    XMLFile::RegisterObject(context);
}

}
