/*
 * Holds the non-template functions that the binding templates register for scripts: stream loading
 * and saving that forward to the object's own Load and Save, a checked attribute lookup, and
 * reference counting that does nothing. The object comes last in each forwarding function, as
 * asCALL_CDECL_OBJLAST requires.
 */
#include "Rudi3R/scripting/BindingTemplates.h"

#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/SceneAPI.h"

namespace Rudi3R
{

void FakeAddRef(void*)
{
}

void FakeReleaseRef(void*)
{
}

bool ResourceLoad(File* file, Resource* resource)
{
    return file && resource->Load(*file);
}

bool ResourceLoadVectorBuffer(VectorBuffer& buffer, Resource* resource)
{
    return resource->Load(buffer);
}

bool ResourceSave(File* file, Resource* resource)
{
    return file && resource->Save(*file);
}

bool ResourceSaveVectorBuffer(VectorBuffer& buffer, Resource* resource)
{
    return resource->Save(buffer);
}

bool SerializableLoad(File* file, bool setInstanceDefault, Serializable* object)
{
    return file && object->Load(*file, setInstanceDefault);
}

bool SerializableLoadVectorBuffer(VectorBuffer& buffer, bool setInstanceDefault, Serializable* object)
{
    return object->Load(buffer, setInstanceDefault);
}

bool SerializableSave(File* file, Serializable* object)
{
    return file && object->Save(*file);
}

bool SerializableSaveVectorBuffer(VectorBuffer& buffer, Serializable* object)
{
    return object->Save(buffer);
}

const AttributeInfo& SerializableGetAttributeInfo(unsigned index, Serializable* object)
{
    const Vector<AttributeInfo>* attributes = object->GetAttributes();
    // An object may have no attribute list, so the pointer is tested before the size.
    if (attributes && index < attributes->Size())
        return attributes->At(index);
    // Setting the exception does not leave this function, so a valid reference must still be
    // returned.
    SetScriptException("Index out of bounds");
    return noAttributeInfo;
}

}
