// The resource script API's entry, the resource cache, images, JSON values and files, and localization.

#include "Rudi3R/scripting/ResourceAPI.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/PackageFile.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/Localization.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/IOAPI.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

namespace
{

// Resource cache.

ResourceCache* GetResourceCache()
{
    // The context comes from the running script system rather than from a caller, because a global
    // script function has no object to carry it. With no context, or no cache registered in it,
    // the script receives a null handle.
    Context* context = GetScriptContext();
    return context ? context->GetSubsystem<ResourceCache>() : nullptr;
}

/// A folder the script adds is one it reads from.
bool ResourceCacheAddResourceDir(const String& pathName, unsigned priority, ResourceCache* cache)
{
    // The access check stands first, so a refused folder never reaches the cache. The script sees
    // the same false for a refusal as for a folder the cache could not add.
    return ScriptMayAccess(pathName, SCRIPT_READ_DIR) && cache->AddResourceDir(pathName, priority);
}

// The cache is the last parameter here and in the other wrappers for its methods, because they are
// registered with asCALL_CDECL_OBJLAST, which passes the script's object after the declared
// arguments. Moving it would shift every argument.
bool ResourceCacheAddPackage(PackageFile* package, unsigned priority, ResourceCache* cache)
{
    return cache->AddPackageFile(package, priority);
}

bool ResourceCacheAddPackageFile(const String& fileName, unsigned priority, ResourceCache* cache)
{
    // Both halves must hold: the script's right to read the file is settled before the cache is
    // asked to open it as a package. Read access is enough, since adding a package writes nothing.
    return ScriptMayAccess(fileName, SCRIPT_READ_FILE) && cache->AddPackageFile(fileName, priority);
}

void ResourceCacheRemovePackage(PackageFile* package, bool releaseResources, bool forceRelease, ResourceCache* cache)
{
    cache->RemovePackageFile(package, releaseResources, forceRelease);
}

void ResourceCacheRemovePackageFile(const String& fileName, bool releaseResources, bool forceRelease,
                                    ResourceCache* cache)
{
    cache->RemovePackageFile(fileName, releaseResources, forceRelease);
}

void ResourceCacheReleaseResource(const String& type, const String& name, bool force, ResourceCache* cache)
{
    // Scripts name a resource type by text, while the cache identifies it by hash, so "Image" is
    // passed on as StringHash("Image"). The other wrappers that take a type as a String convert it
    // in the same way.
    cache->ReleaseResource(StringHash(type), name, force);
}

// Three wrappers share the script name ReleaseResources, and the argument types choose between
// them. A script that means a whole type must pass a StringHash: ReleaseResources("Image") matches
// the String overload exactly and so releases by partial name instead.
void ResourceCacheReleaseResourcesOfType(StringHash type, bool force, ResourceCache* cache)
{
    cache->ReleaseResources(type, force);
}

void ResourceCacheReleaseResourcesPartial(const String& type, const String& partialName, bool force,
                                          ResourceCache* cache)
{
    // The two strings have different roles although they look alike in a call: the first is hashed
    // as the type, the second stays text to be matched against names. Swapping them would still
    // compile.
    cache->ReleaseResources(StringHash(type), partialName, force);
}

void ResourceCacheReleaseResourcesNamed(const String& partialName, bool force, ResourceCache* cache)
{
    cache->ReleaseResources(partialName, force);
}

/// A name no folder or package holds falls back to the plain path, which the cache opens only when it passes the
/// file system's check (registered folders, links resolved): outside them the name is not found, one error line.
File* ResourceCacheGetFile(const String& name, ResourceCache* cache)
{
    SharedPtr<File> file = cache->GetFile(name, true);
    // The script declaration returns a plain File@, so the script receives a reference that it
    // must release itself. The smart pointer gives up its own reference when this function
    // returns. Adding one first takes a count of 1 to 2, and the return brings it back to 1;
    // without it the file would be destroyed before the script could use it.
    if (file)
        file->AddRef();
    return file.Get();
}

// No reference is added here, unlike in ResourceCacheGetFile, because the declaration returns
// Resource@+ and the engine then takes the script's reference itself. Adding one as well would
// keep the resource alive for good.
Resource* ResourceCacheGetResource(const String& type, const String& name, bool sendEventOnFailure,
                                   ResourceCache* cache)
{
    return cache->GetResource(StringHash(type), name, sendEventOnFailure);
}

Resource* ResourceCacheGetResourceByHash(StringHash type, const String& name, bool sendEventOnFailure,
                                         ResourceCache* cache)
{
    return cache->GetResource(type, name, sendEventOnFailure);
}

Resource* ResourceCacheGetExistingResource(const String& type, const String& name, ResourceCache* cache)
{
    return cache->GetExistingResource(StringHash(type), name);
}

Resource* ResourceCacheGetExistingResourceByHash(StringHash type, const String& name, ResourceCache* cache)
{
    return cache->GetExistingResource(type, name);
}

bool ResourceCacheBackgroundLoadResource(const String& type, const String& name, bool sendEventOnFailure,
                                         ResourceCache* cache)
{
    // The cache's last argument is fixed to null, as the script declaration offers no parameter
    // for it.
    return cache->BackgroundLoadResource(StringHash(type), name, sendEventOnFailure, nullptr);
}

// The budget is unsigned long long because the declaration says uint64, which is 64 bits wide on
// every platform. A plain unsigned long has only 32 bits on Windows and would not match what the
// engine passes.
void ResourceCacheSetMemoryBudget(const String& type, unsigned long long budget, ResourceCache* cache)
{
    cache->SetMemoryBudget(StringHash(type), budget);
}

unsigned long long ResourceCacheGetMemoryBudget(const String& type, ResourceCache* cache)
{
    return cache->GetMemoryBudget(StringHash(type));
}

unsigned long long ResourceCacheGetMemoryUse(const String& type, ResourceCache* cache)
{
    return cache->GetMemoryUse(StringHash(type));
}

CScriptArray* ResourceCacheGetResourceDirs(ResourceCache* cache)
{
    Vector<String> dirs;
    // Only the second member of each entry, the path, is copied, so scripts do not see the first.
    // The list is built anew on each call, which means a script that keeps the array does not see
    // folders added later.
    for (const auto& dir : cache->GetResourceDirs())
        dirs.Push(dir.second);
    return VectorToArray(dirs, "Array<String>");
}

CScriptArray* ResourceCacheGetPackageFiles(ResourceCache* cache)
{
    // This list holds bare pointers and no references of its own. It is good only while the cache
    // still holds the packages, so it is turned into the script's handle array at once.
    PODVector<PackageFile*> packages;
    for (const auto& package : cache->GetPackageFiles())
        packages.Push(package.second.Get());
    return VectorToHandleArray(packages, "Array<PackageFile@>");
}

// Images.

bool ImageLoadColorLUT(File* file, Image* image)
{
    // A script may pass a null handle, which has to be caught before the file is dereferenced. It
    // yields false, the same as a failed load. The VectorBuffer overload takes a reference and so
    // needs no such test.
    return file && image->LoadColorLUT(*file);
}

bool ImageLoadColorLUTVectorBuffer(VectorBuffer& buffer, Image* image)
{
    return image->LoadColorLUT(buffer);
}

/// Saving writes a file: the script may do it only in its scratch folder.
template <bool (Image::*Save)(const String&) const> bool ImageSave(const String& fileName, Image* image)
{
    // The save method is a template argument, so each instantiation is an ordinary function whose
    // address can be registered. That lets BMP, PNG and TGA, which share one signature, also share
    // this one access check. A new format bound straight to its Image method would bypass the
    // check.
    return ScriptMayAccess(fileName, SCRIPT_WRITE_FILE) && (image->*Save)(fileName);
}

// JPG cannot use the template above because its save method takes a quality too, so the write
// check is repeated here and must be kept in step with it.
bool ImageSaveJPG(const String& fileName, int quality, Image* image)
{
    return ScriptMayAccess(fileName, SCRIPT_WRITE_FILE) && image->SaveJPG(fileName, quality);
}

// JSON values. The script engine owns the memory; these construct and destroy in it.

template <class T> void ConstructJSONValueFrom(T value, JSONValue* memory)
{
    // Placement new builds the value in the bytes the engine set aside and allocates no memory for
    // the object itself. Running it on a null pointer would be undefined behaviour, hence the
    // test. The template takes its argument by value, which suits the numbers and bool it is
    // registered for; strings and other JSON values arrive by reference and have their own
    // functions.
    if (memory)
        new (memory) JSONValue(value);
}

void ConstructJSONValue(JSONValue* memory)
{
    if (memory)
        new (memory) JSONValue();
}

void ConstructJSONValueString(const String& value, JSONValue* memory)
{
    if (memory)
        new (memory) JSONValue(value);
}

void ConstructJSONValueCopy(const JSONValue& value, JSONValue* memory)
{
    if (memory)
        new (memory) JSONValue(value);
}

void DestructJSONValue(JSONValue* value)
{
    // The destructor is called by hand because only the contents have to go. Using delete would
    // also free the memory, which still belongs to the engine.
    value->~JSONValue();
}

/// The writable element: the value becomes an array first (as the engine's access makes it); an index the array
/// does not hold raises "Index out of bounds" instead of reaching past its end.
JSONValue& JSONValueAtPosition(unsigned index, JSONValue* value)
{
    // Setting a script exception does not leave this C++ function, and a reference must still be
    // returned. A static object outlives the call, which a local one would not. It is separate
    // from JSONValue::EMPTY because the caller gets a writable reference.
    static JSONValue outOfBounds;
    // The conversion happens before the range check, so even a failed lookup changes the value:
    // one that held the number 5 is an array afterwards and the 5 is gone.
    if (!value->IsArray())
        value->SetType(JSON_ARRAY);
    // With three elements, indexes 0 to 2 pass and 3 raises the exception, so an array must be
    // enlarged with Push, Insert or Resize before a new position is assigned. The index is
    // unsigned, so a script's -1 arrives as 4294967295 and fails the same test.
    if (index >= value->Size())
    {
        SetScriptException("Index out of bounds");
        return outOfBounds;
    }
    return (*value)[index];
}

const JSONValue& JSONValueAtPositionConst(unsigned index, const JSONValue* value)
{
    // A const value cannot be turned into an array, so indexing something else quietly gives the
    // empty value. Only a real array with too large an index raises an exception.
    if (!value->IsArray())
        return JSONValue::EMPTY;
    if (index >= value->Size())
    {
        SetScriptException("Index out of bounds");
        return JSONValue::EMPTY;
    }
    return (*value)[index];
}

// A reference is returned, not a copy, so that a script can assign through v["name"] = 1 or chain
// v["a"]["b"]. The pointer is not const, which selects the non-const operator; JSONValueAtKeyConst
// selects the const one.
JSONValue& JSONValueAtKey(const String& key, JSONValue* value)
{
    return (*value)[key];
}

const JSONValue& JSONValueAtKeyConst(const String& key, const JSONValue* value)
{
    return (*value)[key];
}

void JSONValueEraseRange(unsigned pos, unsigned length, JSONValue* value)
{
    value->Erase(pos, length);
}

void JSONValueEraseKey(const String& key, JSONValue* value)
{
    value->Erase(key);
}

CScriptArray* JSONValueGetFields(const JSONValue* value)
{
    return VectorToArray(value->GetFields(), "Array<String>");
}

bool JSONFileSave(File* file, const String& indentation, const JSONFile* jsonFile)
{
    // A null file handle gives false here instead of being dereferenced.
    return file && jsonFile->Save(*file, indentation);
}

// The root is handed out by reference so that scripts edit the document in place, and a later Save
// on the same JSONFile writes those edits.
JSONValue& JSONFileGetRoot(JSONFile* jsonFile)
{
    return jsonFile->GetRoot();
}

Localization* GetLocalization()
{
    Context* context = GetScriptContext();
    return context ? context->GetSubsystem<Localization>() : nullptr;
}

}

void RegisterResourceCache(asIScriptEngine* engine)
{
    // The type has to exist in the engine before a method can be attached to it, so this call
    // comes first. The other registration functions keep the same order.
    RegisterObject<ResourceCache>(engine, "ResourceCache");
    // The lambda only saves repeating the type name. The text of a declaration and the C++
    // function must agree in parameters, order and return type, since the engine works out the
    // native call from the text alone.
    auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD callConvention) {
        engine->RegisterObjectMethod("ResourceCache", declaration, function, callConvention);
    };
    // The convention must fit the kind of function: the free wrappers take the object as their
    // last argument, while member functions bound with asMETHOD take it as this. Pairing a
    // function with the wrong one passes the object in the wrong place.
    const asDWORD OBJLAST = asCALL_CDECL_OBJLAST;
    const asDWORD THIS = asCALL_THISCALL;
    // A default argument is script text, compiled wherever a call leaves the argument out, so
    // M_MAX_UNSIGNED must be a name that scripts know.
    method("bool AddResourceDir(const String&in, uint priority = M_MAX_UNSIGNED)",
           asFUNCTION(ResourceCacheAddResourceDir), OBJLAST);
    // The plus sign makes the engine release the script's reference to the package after the call,
    // so the wrapper neither keeps nor releases one for it.
    method("bool AddPackageFile(PackageFile@+, uint priority = M_MAX_UNSIGNED)", asFUNCTION(ResourceCacheAddPackage),
           OBJLAST);
    method("bool AddPackageFile(const String&in, uint priority = M_MAX_UNSIGNED)",
           asFUNCTION(ResourceCacheAddPackageFile), OBJLAST);
    method("bool AddManualResource(Resource@+)", asMETHOD(ResourceCache, AddManualResource), THIS);
    method("void RemoveResourceDir(const String&in)", asMETHOD(ResourceCache, RemoveResourceDir), THIS);
    method("void RemovePackageFile(PackageFile@+, bool releaseResources = true, bool forceRelease = false)",
           asFUNCTION(ResourceCacheRemovePackage), OBJLAST);
    method("void RemovePackageFile(const String&in, bool releaseResources = true, bool forceRelease = false)",
           asFUNCTION(ResourceCacheRemovePackageFile), OBJLAST);
    method("void ReleaseResource(const String&in, const String&in, bool force = false)",
           asFUNCTION(ResourceCacheReleaseResource), OBJLAST);
    method("void ReleaseResources(StringHash, bool force = false)", asFUNCTION(ResourceCacheReleaseResourcesOfType),
           OBJLAST);
    method("void ReleaseResources(const String&in, const String&in, bool force = false)",
           asFUNCTION(ResourceCacheReleaseResourcesPartial), OBJLAST);
    method("void ReleaseResources(const String&in, bool force = false)", asFUNCTION(ResourceCacheReleaseResourcesNamed),
           OBJLAST);
    method("void ReleaseAllResources(bool force = false)", asMETHOD(ResourceCache, ReleaseAllResources), THIS);
    method("bool ReloadResource(Resource@+)", asMETHOD(ResourceCache, ReloadResource), THIS);
    method("void ReloadResourceWithDependencies(const String&in)",
           asMETHOD(ResourceCache, ReloadResourceWithDependencies), THIS);
    method("bool Exists(const String&in) const", asMETHOD(ResourceCache, Exists), THIS);
    // The missing plus sign is deliberate: ResourceCacheGetFile already adds the reference that
    // the script will release. Writing File@+ here would add a second one, and the file would
    // never be freed.
    method("File@ GetFile(const String&in)", asFUNCTION(ResourceCacheGetFile), OBJLAST);
    method("String GetPreferredResourceDir(const String&in) const", asMETHOD(ResourceCache, GetPreferredResourceDir),
           THIS);
    method("String SanitateResourceName(const String&in) const", asMETHOD(ResourceCache, SanitateResourceName), THIS);
    method("String SanitateResourceDirName(const String&in) const", asMETHOD(ResourceCache, SanitateResourceDirName),
           THIS);
    method("String GetResourceFileName(const String&in) const", asMETHOD(ResourceCache, GetResourceFileName), THIS);
    method("Resource@+ GetResource(const String&in, const String&in, bool sendEventOnFailure = true)",
           asFUNCTION(ResourceCacheGetResource), OBJLAST);
    method("Resource@+ GetResource(StringHash, const String&in, bool sendEventOnFailure = true)",
           asFUNCTION(ResourceCacheGetResourceByHash), OBJLAST);
    method("Resource@+ GetExistingResource(const String&in, const String&in)",
           asFUNCTION(ResourceCacheGetExistingResource), OBJLAST);
    method("Resource@+ GetExistingResource(StringHash, const String&in)",
           asFUNCTION(ResourceCacheGetExistingResourceByHash), OBJLAST);
    method("bool BackgroundLoadResource(const String&in, const String&in, bool sendEventOnFailure = true)",
           asFUNCTION(ResourceCacheBackgroundLoadResource), OBJLAST);
    // The string parameter makes this an indexed property where the engine has property accessors
    // turned on, as in cache.memoryBudget["Image"] = 1000000.
    method("void set_memoryBudget(const String&in, uint64)", asFUNCTION(ResourceCacheSetMemoryBudget), OBJLAST);
    method("uint64 get_memoryBudget(const String&in) const", asFUNCTION(ResourceCacheGetMemoryBudget), OBJLAST);
    method("uint64 get_memoryUse(const String&in) const", asFUNCTION(ResourceCacheGetMemoryUse), OBJLAST);
    method("uint64 get_totalMemoryUse() const", asMETHOD(ResourceCache, GetTotalMemoryUse), THIS);
    method("Array<String>@ get_resourceDirs() const", asFUNCTION(ResourceCacheGetResourceDirs), OBJLAST);
    method("Array<PackageFile@>@ get_packageFiles() const", asFUNCTION(ResourceCacheGetPackageFiles), OBJLAST);
    method("void set_searchPackagesFirst(bool)", asMETHOD(ResourceCache, SetSearchPackagesFirst), THIS);
    // Spelt so since scripts first compiled against it: reading and writing the setting use different names.
    method("bool get_seachPackagesFirst() const", asMETHOD(ResourceCache, GetSearchPackagesFirst), THIS);
    method("void set_autoReloadResources(bool)", asMETHOD(ResourceCache, SetAutoReloadResources), THIS);
    method("bool get_autoReloadResources() const", asMETHOD(ResourceCache, GetAutoReloadResources), THIS);
    method("void set_returnFailedResources(bool)", asMETHOD(ResourceCache, SetReturnFailedResources), THIS);
    method("bool get_returnFailedResources() const", asMETHOD(ResourceCache, GetReturnFailedResources), THIS);
    method("void set_finishBackgroundResourcesMs(int)", asMETHOD(ResourceCache, SetFinishBackgroundResourcesMs), THIS);
    method("int get_finishBackgroundResourcesMs() const", asMETHOD(ResourceCache, GetFinishBackgroundResourcesMs),
           THIS);
    method("uint get_numBackgroundLoadResources() const", asMETHOD(ResourceCache, GetNumBackgroundLoadResources),
           THIS);
    // Both global names lead to the same function, so scripts can use either and reach the same
    // cache.
    engine->RegisterGlobalFunction("ResourceCache@+ get_resourceCache()", asFUNCTION(GetResourceCache), asCALL_CDECL);
    engine->RegisterGlobalFunction("ResourceCache@+ get_cache()", asFUNCTION(GetResourceCache), asCALL_CDECL);
}

void RegisterImage(asIScriptEngine* engine)
{
    // The position in this table is the value scripts see, so the order must match the C++
    // CompressedFormat enum: CF_NONE is 0, CF_DXT1 is 2 and CF_PVRTC_RGBA_4BPP is 9. A name
    // inserted in the middle on one side only would make get_compressedFormat report the wrong
    // format.
    static const char* const FORMATS[] = {"CF_NONE", "CF_RGBA", "CF_DXT1", "CF_DXT3", "CF_DXT5", "CF_ETC1",
                                          "CF_PVRTC_RGB_2BPP", "CF_PVRTC_RGBA_2BPP", "CF_PVRTC_RGB_4BPP",
                                          "CF_PVRTC_RGBA_4BPP"};
    engine->RegisterEnum("CompressedFormat");
    // The count comes from the table itself, so the loop follows when a name is added.
    for (int i = 0; i < (int)(sizeof FORMATS / sizeof FORMATS[0]); ++i)
        engine->RegisterEnumValue("CompressedFormat", FORMATS[i], i);

    RegisterResource<Image>(engine, "Image");
    auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD callConvention) {
        engine->RegisterObjectMethod("Image", declaration, function, callConvention);
    };
    const asDWORD OBJLAST = asCALL_CDECL_OBJLAST;
    const asDWORD THIS = asCALL_THISCALL;
    // Image overloads these methods, so asMETHODPR spells out the full signature to pick one; a
    // plain asMETHOD would be ambiguous. The two SetSize forms differ only in the extra int.
    method("bool SetSize(int, int, uint)", asMETHODPR(Image, SetSize, (int, int, unsigned), bool), THIS);
    method("bool SetSize(int, int, int, uint)", asMETHODPR(Image, SetSize, (int, int, int, unsigned), bool), THIS);
    method("void SetPixel(int, int, const Color&in)", asMETHODPR(Image, SetPixel, (int, int, const Color&), void),
           THIS);
    method("void SetPixel(int, int, int, const Color&in)",
           asMETHODPR(Image, SetPixel, (int, int, int, const Color&), void), THIS);
    method("void SetPixelInt(int, int, uint)", asMETHODPR(Image, SetPixelInt, (int, int, unsigned), void), THIS);
    method("void SetPixelInt(int, int, int, uint)", asMETHODPR(Image, SetPixelInt, (int, int, int, unsigned), void),
           THIS);
    method("bool LoadColorLUT(File@+)", asFUNCTION(ImageLoadColorLUT), OBJLAST);
    method("bool LoadColorLUT(VectorBuffer&)", asFUNCTION(ImageLoadColorLUTVectorBuffer), OBJLAST);
    method("bool FlipHorizontal()", asMETHOD(Image, FlipHorizontal), THIS);
    method("bool FlipVertical()", asMETHOD(Image, FlipVertical), THIS);
    method("bool Resize(int, int)", asMETHOD(Image, Resize), THIS);
    method("void Clear(const Color&in)", asMETHOD(Image, Clear), THIS);
    method("void ClearInt(uint)", asMETHOD(Image, ClearInt), THIS);
    // The file-writing methods go through wrappers rather than asMETHOD, since that is where the
    // access check sits.
    method("bool SaveBMP(const String&in) const", asFUNCTION(ImageSave<&Image::SaveBMP>), OBJLAST);
    method("bool SavePNG(const String&in) const", asFUNCTION(ImageSave<&Image::SavePNG>), OBJLAST);
    method("bool SaveTGA(const String&in) const", asFUNCTION(ImageSave<&Image::SaveTGA>), OBJLAST);
    method("bool SaveJPG(const String&in, int) const", asFUNCTION(ImageSaveJPG), OBJLAST);
    method("Color GetPixel(int, int) const", asMETHODPR(Image, GetPixel, (int, int) const, Color), THIS);
    method("Color GetPixel(int, int, int) const", asMETHODPR(Image, GetPixel, (int, int, int) const, Color), THIS);
    method("uint GetPixelInt(int, int) const", asMETHODPR(Image, GetPixelInt, (int, int) const, unsigned), THIS);
    method("uint GetPixelInt(int, int, int) const", asMETHODPR(Image, GetPixelInt, (int, int, int) const, unsigned),
           THIS);
    method("Color GetPixelBilinear(float, float) const", asMETHOD(Image, GetPixelBilinear), THIS);
    method("Color GetPixelTrilinear(float, float, float) const", asMETHOD(Image, GetPixelTrilinear), THIS);
    method("int get_width() const", asMETHOD(Image, GetWidth), THIS);
    method("int get_height() const", asMETHOD(Image, GetHeight), THIS);
    method("int get_depth() const", asMETHOD(Image, GetDepth), THIS);
    method("uint get_components() const", asMETHOD(Image, GetComponents), THIS);
    method("bool get_compressed() const", asMETHOD(Image, IsCompressed), THIS);
    method("CompressedFormat get_compressedFormat() const", asMETHOD(Image, GetCompressedFormat), THIS);
    method("uint get_numCompressedLevels() const", asMETHOD(Image, GetNumCompressedLevels), THIS);
    // With the plus sign the engine takes its own reference to the returned image, so GetSubimage
    // must not add one on the script's behalf.
    method("Image@+ GetSubimage(const IntRect&in) const", asMETHOD(Image, GetSubimage), THIS);
    method("bool get_cubemap() const", asMETHOD(Image, IsCubemap), THIS);
    method("bool get_array() const", asMETHOD(Image, IsArray), THIS);
    method("bool get_sRGB() const", asMETHOD(Image, IsSRGB), THIS);
}

void RegisterJSONValue(asIScriptEngine* engine)
{
    // As with the image formats, the position is the value and must match the C++ enum, because
    // get_valueType returns that number unchanged: JSON_NULL is 0 and JSON_OBJECT is 5.
    static const char* const KINDS[] = {"JSON_NULL", "JSON_BOOL", "JSON_NUMBER", "JSON_STRING", "JSON_ARRAY",
                                        "JSON_OBJECT"};
    engine->RegisterEnum("JSONValueType");
    // The bound is written out, so it has to change together with the table.
    for (int i = 0; i < 6; ++i)
        engine->RegisterEnumValue("JSONValueType", KINDS[i], i);

    // This is a value type: the engine reserves sizeof(JSONValue) bytes for it, and scripts copy
    // it instead of sharing counted handles. The flags state that the C++ class has a constructor,
    // destructor, assignment operator and copy constructor, which the engine needs to know to pass
    // and return it by value in native calls.
    engine->RegisterObjectType("JSONValue", sizeof(JSONValue), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    auto construct = [engine](const char* declaration, const asSFuncPtr& function) {
        engine->RegisterObjectBehaviour("JSONValue", asBEHAVE_CONSTRUCT, declaration, function, asCALL_CDECL_OBJLAST);
    };
    construct("void f()", asFUNCTION(ConstructJSONValue));
    construct("void f(bool)", asFUNCTION(ConstructJSONValueFrom<bool>));
    construct("void f(int)", asFUNCTION(ConstructJSONValueFrom<int>));
    construct("void f(uint)", asFUNCTION(ConstructJSONValueFrom<unsigned>));
    construct("void f(float)", asFUNCTION(ConstructJSONValueFrom<float>));
    construct("void f(double)", asFUNCTION(ConstructJSONValueFrom<double>));
    construct("void f(const String&in)", asFUNCTION(ConstructJSONValueString));
    construct("void f(const JSONValue&in)", asFUNCTION(ConstructJSONValueCopy));
    engine->RegisterObjectBehaviour("JSONValue", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructJSONValue),
                                    asCALL_CDECL_OBJLAST);

    auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD callConvention) {
        engine->RegisterObjectMethod("JSONValue", declaration, function, callConvention);
    };
    const asDWORD OBJLAST = asCALL_CDECL_OBJLAST;
    const asDWORD THIS = asCALL_THISCALL;
    // There is one assignment for each type that also has a constructor. Each returns the value
    // itself, so assignments can be chained.
    method("JSONValue& opAssign(bool)", asMETHODPR(JSONValue, operator=, (bool), JSONValue&), THIS);
    method("JSONValue& opAssign(int)", asMETHODPR(JSONValue, operator=, (int), JSONValue&), THIS);
    method("JSONValue& opAssign(uint)", asMETHODPR(JSONValue, operator=, (unsigned), JSONValue&), THIS);
    method("JSONValue& opAssign(float)", asMETHODPR(JSONValue, operator=, (float), JSONValue&), THIS);
    method("JSONValue& opAssign(double)", asMETHODPR(JSONValue, operator=, (double), JSONValue&), THIS);
    method("JSONValue& opAssign(const String&in)", asMETHODPR(JSONValue, operator=, (const String&), JSONValue&), THIS);
    method("JSONValue& opAssign(const JSONValue&in)", asMETHODPR(JSONValue, operator=, (const JSONValue&), JSONValue&),
           THIS);
    method("JSONValueType get_valueType() const", asMETHOD(JSONValue, GetValueType), THIS);
    method("bool get_isNull() const", asMETHOD(JSONValue, IsNull), THIS);
    method("bool get_isBool() const", asMETHOD(JSONValue, IsBool), THIS);
    method("bool get_isNumber() const", asMETHOD(JSONValue, IsNumber), THIS);
    method("bool get_isString() const", asMETHOD(JSONValue, IsString), THIS);
    method("bool get_isArray() const", asMETHOD(JSONValue, IsArray), THIS);
    method("bool get_isObject() const", asMETHOD(JSONValue, IsObject), THIS);
    method("bool GetBool() const", asMETHOD(JSONValue, GetBool), THIS);
    method("int GetInt() const", asMETHOD(JSONValue, GetInt), THIS);
    method("uint GetUInt() const", asMETHOD(JSONValue, GetUInt), THIS);
    method("float GetFloat() const", asMETHOD(JSONValue, GetFloat), THIS);
    method("double GetDouble() const", asMETHOD(JSONValue, GetDouble), THIS);
    method("const String& GetString() const", asMETHOD(JSONValue, GetString), THIS);
    // The engine chooses between the two forms by whether the script's value is const, not by
    // whether the script reads or writes. Even a plain read such as v[0].GetInt() on a non-const
    // value uses the first form and turns a non-array into an array.
    method("JSONValue& opIndex(uint)", asFUNCTION(JSONValueAtPosition), OBJLAST);
    method("const JSONValue& opIndex(uint) const", asFUNCTION(JSONValueAtPositionConst), OBJLAST);
    method("void Push(const JSONValue&in)", asMETHOD(JSONValue, Push), THIS);
    method("void Pop()", asMETHOD(JSONValue, Pop), THIS);
    method("void Insert(uint, const JSONValue&in)", asMETHOD(JSONValue, Insert), THIS);
    method("void Erase(uint, uint length = 1)", asFUNCTION(JSONValueEraseRange), OBJLAST);
    method("void Resize(uint)", asMETHOD(JSONValue, Resize), THIS);
    method("uint get_size() const", asMETHOD(JSONValue, Size), THIS);
    method("JSONValue& opIndex(const String&in)", asFUNCTION(JSONValueAtKey), OBJLAST);
    method("const JSONValue& opIndex(const String&in) const", asFUNCTION(JSONValueAtKeyConst), OBJLAST);
    method("void Set(const String&in, const JSONValue&in)", asMETHOD(JSONValue, Set), THIS);
    method("const JSONValue& Get(const String&in) const", asMETHOD(JSONValue, Get), THIS);
    method("void Erase(const String&in)", asFUNCTION(JSONValueEraseKey), OBJLAST);
    method("bool Contains(const String&in) const", asMETHOD(JSONValue, Contains), THIS);
    method("void Clear()", asMETHOD(JSONValue, Clear), THIS);
    method("Array<String>@ GetFields() const", asFUNCTION(JSONValueGetFields), OBJLAST);
}

void RegisterJSONFile(asIScriptEngine* engine)
{
    RegisterResource<JSONFile>(engine, "JSONFile");
    engine->RegisterObjectMethod("JSONFile", "bool FromString(const String&in)", asMETHOD(JSONFile, FromString),
                                 asCALL_THISCALL);
    // The return type is known to the engine only because RegisterJSONValue has already run.
    engine->RegisterObjectMethod("JSONFile", "JSONValue& GetRoot()", asFUNCTION(JSONFileGetRoot), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("JSONFile", "bool Save(File@+, const String&in) const", asFUNCTION(JSONFileSave),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("JSONFile", "JSONValue& get_root()", asFUNCTION(JSONFileGetRoot),
                                 asCALL_CDECL_OBJLAST);
}

void RegisterLocalization(asIScriptEngine* engine)
{
    RegisterObject<Localization>(engine, "Localization");
    // No calling convention is passed in here because the Localization methods are all bound
    // directly as member functions.
    auto method = [engine](const char* declaration, const asSFuncPtr& function) {
        engine->RegisterObjectMethod("Localization", declaration, function, asCALL_THISCALL);
    };
    method("int get_numLanguages() const", asMETHOD(Localization, GetNumLanguages));
    // The declaration is const because this overload is const in C++, while the lookup by name
    // below it is not, so a script cannot call that one on a const object.
    method("int get_languageIndex() const", asMETHODPR(Localization, GetLanguageIndex, () const, int));
    method("int GetLanguageIndex(const String&in)", asMETHODPR(Localization, GetLanguageIndex, (const String&), int));
    method("String get_language()", asMETHODPR(Localization, GetLanguage, (), String));
    method("String GetLanguage(int)", asMETHODPR(Localization, GetLanguage, (int), String));
    method("void SetLanguage(int)", asMETHODPR(Localization, SetLanguage, (int), void));
    method("void SetLanguage(const String&in)", asMETHODPR(Localization, SetLanguage, (const String&), void));
    method("String Get(const String&in)", asMETHOD(Localization, Get));
    method("void Reset()", asMETHOD(Localization, Reset));
    method("void LoadJSON(const JSONValue&in)", asMETHOD(Localization, LoadJSON));
    method("void LoadJSONFile(const String&in)", asMETHOD(Localization, LoadJSONFile));
    engine->RegisterGlobalFunction("Localization@+ get_localization()", asFUNCTION(GetLocalization), asCALL_CDECL);
}

// The order matters, because a declaration may name only types the engine already knows. Resource
// comes first, as the cache's methods use it, and JSONValue precedes JSONFile and Localization,
// which mention it. File, PackageFile, VectorBuffer, String and the Array template must be
// registered before this function is called.
void RegisterResourceAPI(asIScriptEngine* engine)
{
    RegisterResource<Resource>(engine, "Resource");
    RegisterResourceCache(engine);
    RegisterImage(engine);
    RegisterJSONValue(engine);
    RegisterJSONFile(engine);
    RegisterXMLElement(engine);
    RegisterXMLFile(engine);
    RegisterLocalization(engine);
}

}
