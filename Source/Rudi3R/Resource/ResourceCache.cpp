/*
 * Finds named assets in registered folders and packages and keeps loaded ones for later requests.
 * A name is first reduced to a lookup name; GetResource hashes it for the table of its type and,
 * on a miss, creates the object, opens the source through GetFile and stores the loaded result.
 * UpdateResourceGroup then recounts the memory and drops idle resources over the budget. With auto
 * reload on, folder watchers are polled at the start of a frame and changed resources are loaded
 * again in place. Nested calls take resourceMutex_ again, so it has to be a re-entrant lock.
 */
#include "Rudi3R/Resource/ResourceCache.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/FileWatcher.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/PackageFile.h"

#include <cstdio>
#include <cstring>

namespace Rudi3R
{

// The event carries no parameters; the constructor needs it just to subscribe.
RUDI3R_EVENT(E_BEGINFRAME, BeginFrame) {}

namespace
{

// Subfolder names that mark a resource folder for GetPreferredResourceDir. The loop there stops at
// the nullptr, so a new name has to go before it.
const char* checkDirs[] = {"Fonts", "Materials", "Models", "Music", "Objects", "Particle", "PostProcess",
                           "RenderPaths", "Scenes", "Scripts", "Sounds", "Shaders", "Techniques", "Textures", "UI",
                           nullptr};

// The look-ups return references, so a miss needs an empty pointer that outlives the call.
const SharedPtr<Resource> noResource;

// A load that takes this long is reported as slow.
const unsigned SLOW_LOAD_MSEC = 300;

// True when the group's own pointer is the one strong reference and there are no weak ones. The
// parameter has to stay a reference: a copied SharedPtr would raise the count to 2, and nothing
// would count as unreferenced any more.
bool Unreferenced(const SharedPtr<Resource>& resource)
{
    return resource.Refs() == 1 && resource.WeakRefs() == 0;
}

// Compares whole path segments: "a/../b" is caught, while a file called "a..b" is not.
bool HasParentSegment(const String& name)
{
    Vector<String> parts = GetInternalPath(name).Split('/');
    for (const String& part : parts)
    {
        if (part == "..")
            return true;
    }
    return false;
}

}

ResourceCache::ResourceCache(Context* context)
    : Object(context), autoReloadResources_(false), returnFailedResources_(false), searchPackagesFirst_(true),
      isRouting_(false), finishBackgroundResourcesMs_(5)
{
    RegisterResourceLibrary(context_);
    // The frame event drives HandleBeginFrame, which polls the folder watchers; without it changed
    // files would go unnoticed.
    SubscribeToEvent(E_BEGINFRAME, RUDI3R_HANDLER(ResourceCache, HandleBeginFrame));
}

ResourceCache::~ResourceCache()
{
    resourceRouters_.Clear();
    dependentResources_.Clear();
    packages_.clear();
    fileWatchers_.Clear();
    resourceDirs_.clear();
    resourceGroups_.Clear();
}

bool ResourceCache::AddResourceDir(const String& pathName, unsigned priority)
{
    MutexLock lock(resourceMutex_);
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (!fileSystem || !fileSystem->DirExists(pathName))
    {
        Log::Write(LOG_ERROR, "Could not open directory " + pathName);
        return false;
    }

    // Brought to one form, absolute and with a trailing slash, because the stored text is compared
    // with later calls and is put directly in front of lookup names.
    String fixedPath = SanitateResourceDirName(pathName);
    for (const auto& dir : resourceDirs_)
    {
        // Compare gives 0 for equal text, and false turns case off. A folder that is already
        // registered counts as success, and its first priority stays.
        if (!dir.second.Compare(fixedPath, false))
            return true;
    }
    // The map has one folder per priority number, so a folder added at a number already in use
    // takes that place.
    resourceDirs_[priority] = fixedPath;

    // A folder added while auto reload is off gets its watcher later, from SetAutoReloadResources.
    if (autoReloadResources_)
    {
        SharedPtr<FileWatcher> watcher(new FileWatcher(context_));
        watcher->StartWatching(fixedPath, true);
        fileWatchers_.Push(watcher);
    }
    Log::Write(LOG_INFO, "Added resource path " + fixedPath);
    return true;
}

bool ResourceCache::AddPackageFile(PackageFile* package, unsigned priority)
{
    MutexLock lock(resourceMutex_);
    if (!package || !package->GetNumFiles())
    {
        if (package)
            Log::Write(LOG_ERROR, ToString("Could not add package file %s due to load failure",
                                           package->GetName().CString()));
        return false;
    }
    // The map takes a reference of its own. That keeps a package alive when the overload below has
    // opened it and lets go of its local pointer.
    packages_[priority] = package;
    Log::Write(LOG_INFO, "Added resource package " + package->GetName());
    return true;
}

bool ResourceCache::AddPackageFile(const String& fileName, unsigned priority)
{
    SharedPtr<PackageFile> package(new PackageFile(context_));
    // The order of the two tests matters: a package that does not open is not added, and it is
    // freed with the local pointer.
    return package->Open(fileName) && AddPackageFile(package.Get(), priority);
}

void ResourceCache::RemoveResourceDir(const String& pathName)
{
    MutexLock lock(resourceMutex_);
    String fixedPath = SanitateResourceDirName(pathName);
    for (auto i = resourceDirs_.begin(); i != resourceDirs_.end(); ++i)
    {
        // Compare is 0 on a match, so any other value means a different folder.
        if (i->second.Compare(fixedPath, false))
            continue;
        resourceDirs_.erase(i);
        // The folder's watcher goes with it, or changes there would still cause reloads. With auto
        // reload off the list is empty and the loop does nothing.
        for (unsigned j = 0; j < fileWatchers_.Size(); ++j)
        {
            if (!fileWatchers_[j]->GetPath().Compare(fixedPath, false))
            {
                fileWatchers_.Erase(j);
                break;
            }
        }
        Log::Write(LOG_INFO, "Removed resource path " + fixedPath);
        // The erase has made i invalid, so the loop must not go on.
        return;
    }
}

void ResourceCache::RemovePackageFile(PackageFile* package, bool releaseResources, bool forceRelease)
{
    MutexLock lock(resourceMutex_);
    for (auto i = packages_.begin(); i != packages_.end(); ++i)
    {
        if (i->second.Get() != package)
            continue;
        // Kept alive while its resources are released and its name is logged.
        SharedPtr<PackageFile> removed = i->second;
        if (releaseResources)
            ReleasePackageResources(removed.Get(), forceRelease);
        Log::Write(LOG_INFO, "Removed resource package " + removed->GetName());
        packages_.erase(i);
        return;
    }
}

void ResourceCache::RemovePackageFile(const String& fileName, bool releaseResources, bool forceRelease)
{
    MutexLock lock(resourceMutex_);
    // The folder part is ignored on both sides: "Data.pak" finds a package opened as
    // "/game/Data.pak". The first match in the order of the map is taken.
    String fileNameNoPath = GetFileNameAndExtension(fileName);
    for (auto i = packages_.begin(); i != packages_.end(); ++i)
    {
        if (!GetFileNameAndExtension(i->second->GetName()).Compare(fileNameNoPath, false))
        {
            // The overload takes the mutex a second time and erases the entry that i stands on, so
            // i must not be used afterwards.
            RemovePackageFile(i->second.Get(), releaseResources, forceRelease);
            return;
        }
    }
}

void ResourceCache::AddResourceRouter(ResourceRouter* router, bool addAsFirst)
{
    // A router listed twice would apply its rewrite twice to the same request.
    for (const SharedPtr<ResourceRouter>& existing : resourceRouters_)
    {
        if (existing.Get() == router)
            return;
    }
    if (addAsFirst)
        resourceRouters_.Insert(0, SharedPtr<ResourceRouter>(router));
    else
        resourceRouters_.Push(SharedPtr<ResourceRouter>(router));
}

void ResourceCache::RemoveResourceRouter(ResourceRouter* router)
{
    for (unsigned i = 0; i < resourceRouters_.Size(); ++i)
    {
        if (resourceRouters_[i].Get() == router)
        {
            resourceRouters_.Erase(i);
            return;
        }
    }
}

ResourceRouter* ResourceCache::GetResourceRouter(unsigned index) const
{
    // An index past the end gives null, so a caller can count up until it gets one.
    return index < resourceRouters_.Size() ? resourceRouters_[index].Get() : nullptr;
}

namespace
{

char LowerASCII(char c)
{
    // In ASCII a small letter lies 32 above its capital: 'D' is 68 and becomes 'd', 100. Other
    // bytes, those of UTF-8 sequences included, stay as they are.
    return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
}

/// True when a name needs nothing rewritten to look it up: it holds no backslash and no "./" (the text is
/// zero-terminated behind its length). One pass, as names are short.
bool NeedsNoRewrite(const char* text, unsigned length)
{
    for (unsigned i = 0; i < length; ++i)
    {
        // "../" needs no test of its own, since its second dot and the slash already form "./".
        if (text[i] == '\\' || (text[i] == '.' && text[i + 1] == '/'))
            return false;
    }
    return true;
}

/// String::StartsWith without case over stretches of text: false for an empty prefix, as there.
bool StretchStartsWith(const char* text, unsigned length, const char* prefix, unsigned prefixLength)
{
    if (!prefixLength || prefixLength > length)
        return false;
    for (unsigned i = 0; i < prefixLength; ++i)
    {
        if (text[i] != prefix[i] && LowerASCII(text[i]) != LowerASCII(prefix[i]))
            return false;
    }
    return true;
}

}

const String& ResourceCache::ProgramDir(FileSystem* fileSystem) const
{
    // Worked out once per file system object and then kept, because name look-ups ask for it again
    // and again. The kept members are written here, so callers must hold resourceMutex_.
    if (programDirSource_.Get() != fileSystem)
    {
        programDir_ = fileSystem->GetProgramDir().Replaced("/./", "/");
        programDirSource_ = fileSystem;
    }
    return programDir_;
}

bool ResourceCache::LookupNameRange(const String& name, unsigned& start, unsigned& end) const
{
    // False sends the caller to the slower rewrite; start and end are not set in that case.
    if (!NeedsNoRewrite(name.CString(), name.Length()))
        return false;
    MutexLock lock(resourceMutex_);
    LockedNameRange(name.CString(), name.Length(), start, end);
    return true;
}

void ResourceCache::LockedNameRange(const char* text, unsigned length, unsigned& start, unsigned& end) const
{
    start = 0;
    // Without registered folders there is no prefix to take off, so the file system is not asked
    // for and just the blanks at the ends are trimmed.
    FileSystem* fileSystem = resourceDirs_.empty() ? nullptr : GetSubsystem<FileSystem>();
    if (fileSystem)
    {
        // The path part is the name up to its last slash, and what the directories remove comes off its front, so
        // the lookup name stays a stretch of the name.
        const char* lastSlash = (const char*)memrchr(text, '/', length);
        unsigned pathLength = lastSlash ? (unsigned)(lastSlash - text) + 1 : 0;
        const String& exePath = ProgramDir(fileSystem);
        // With the program in "/game/" and a folder "/game/Data/", relative is "Data/". The name
        // "Data/Textures/a.png" has a path part of 14 characters. The full folder does not match
        // it but "Data/" does, so start becomes 5 and "Textures/a.png" is left.
        for (const auto& dir : resourceDirs_)
        {
            const String& full = dir.second;
            // String::StartsWith, case-sensitive, as a plain prefix compare.
            bool underProgram = exePath.Length() && full.Length() >= exePath.Length() &&
                !memcmp(full.CString(), exePath.CString(), exePath.Length());
            const char* relative = full.CString() + (underProgram ? exePath.Length() : 0);
            unsigned relativeLength = full.Length() - (underProgram ? exePath.Length() : 0);
            // start moves on inside the loop, so a later folder is compared with what the earlier
            // ones left over. Matching within the path part alone keeps the file name from being
            // cut.
            if (StretchStartsWith(text + start, pathLength - start, full.CString(), full.Length()))
                start += full.Length();
            else if (StretchStartsWith(text + start, pathLength - start, relative, relativeLength))
                start += relativeLength;
        }
    }
    end = length;
    // Both loops stop where start and end meet, so a name of nothing but blanks becomes an empty
    // stretch, which GetResource treats as no name.
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
}

String ResourceCache::SanitateResourceName(const String& name) const
{
    // The usual name comes out of the quick path as a stretch of itself. The code after it has to
    // cut folders and blanks in the same way, or "./Textures/a.png" and "Textures/a.png" would be
    // cached as two resources.
    unsigned start, end;
    if (LookupNameRange(name, start, end))
        return start == 0 && end == name.Length() ? name : name.Substring(start, end - start);

    MutexLock lock(resourceMutex_);
    // Repeated until none is left (each round shortens the name), so "....//" cannot turn into "../".
    String sanitatedName = GetInternalPath(name);
    // The segments are dropped, not resolved: "a/../b.png" turns into "a/b.png".
    while (sanitatedName.Contains("./"))
    {
        sanitatedName.Replace("../", "");
        sanitatedName.Replace("./", "");
    }

    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (!resourceDirs_.empty() && fileSystem)
    {
        // Folders are cut from the path part alone; the file name is put back after the loop.
        String namePath = GetPath(sanitatedName);
        const String& exePath = ProgramDir(fileSystem);
        for (const auto& dir : resourceDirs_)
        {
            String relativeResourcePath = dir.second;
            if (relativeResourcePath.StartsWith(exePath))
                relativeResourcePath = relativeResourcePath.Substring(exePath.Length());
            if (namePath.StartsWith(dir.second, false))
                namePath = namePath.Substring(dir.second.Length());
            else if (namePath.StartsWith(relativeResourcePath, false))
                namePath = namePath.Substring(relativeResourcePath.Length());
        }
        sanitatedName = namePath + GetFileNameAndExtension(sanitatedName);
    }
    return sanitatedName.Trimmed();
}

String ResourceCache::SanitateResourceDirName(const String& name) const
{
    String fixedPath = AddTrailingSlash(name);
    // A relative folder is tied to the current directory at the time of the call, so a later
    // change of that directory does not move it.
    if (!IsAbsolutePath(fixedPath))
    {
        FileSystem* fileSystem = GetSubsystem<FileSystem>();
        if (fileSystem)
            fixedPath = fileSystem->GetCurrentDir() + fixedPath;
    }
    fixedPath.Replace("/./", "/");
    return fixedPath.Trimmed();
}

void ResourceCache::RouteResourceName(String& name, ResourceRequest requestType) const
{
    // A router may itself ask the cache for a file. The nested request passes with its name as it
    // is, instead of running the routers again without end.
    if (isRouting_)
        return;
    isRouting_ = true;
    // Each router sees the name as the one before it left it, so the list order chosen in
    // AddResourceRouter matters. A name that has been emptied still goes to the remaining routers.
    for (unsigned i = 0; i < resourceRouters_.Size(); ++i)
        resourceRouters_[i]->Route(name, requestType);
    isRouting_ = false;
}

File* ResourceCache::TryLoadFromResourceDir(const String& dir, const String& name)
{
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    // The two parts can be joined without a separator because registered folders end in a slash.
    if (!fileSystem || !fileSystem->FileExists(dir + name))
        return nullptr;
    // The new File has no holder yet; GetFile takes it over by assigning it to a SharedPtr.
    File* file = new File(context_, dir + name);
    // The file is opened by its full path but carries the lookup name, which GetTempResource
    // passes on to the resource.
    file->SetName(name);
    return file;
}

File* ResourceCache::TryLoadFromPackages(PackageFile* package, const String& name)
{
    if (!package->Exists(name))
        return nullptr;
    return new File(context_, package, name);
}

SharedPtr<File> ResourceCache::GetFile(const String& name, bool sendEventOnFailure)
{
    MutexLock lock(resourceMutex_);
    String sanitatedName = SanitateResourceName(name);
    // Routing works on this function's own copy, so the name GetResource caches under is the one
    // before routing.
    RouteResourceName(sanitatedName, RESOURCE_GETFILE);

    if (!sanitatedName.Empty())
    {
        SharedPtr<File> file;
        auto dir = resourceDirs_.begin();
        auto package = packages_.begin();
        // Merges the two lists by priority, lower numbers first, which relies on both maps being
        // in ascending order. With folders at 0 and 10 and a package at 5, the order is folder 0,
        // package 5, folder 10. At equal numbers searchPackagesFirst_ decides. Each round uses up
        // one source whether or not it has the file, so the loop ends.
        while (!file && (dir != resourceDirs_.end() || package != packages_.end()))
        {
            bool takePackage;
            if (dir == resourceDirs_.end())
                takePackage = true;
            else if (package == packages_.end())
                takePackage = false;
            else if (package->first != dir->first)
                takePackage = package->first < dir->first;
            else
                takePackage = searchPackagesFirst_;

            if (takePackage)
                file = TryLoadFromPackages((package++)->second.Get(), sanitatedName);
            else
                file = TryLoadFromResourceDir((dir++)->second, sanitatedName);
        }

        // The name as a plain file; the file system's access check keeps it inside the registered folders.
        FileSystem* fileSystem = GetSubsystem<FileSystem>();
        if (!file && fileSystem && fileSystem->FileExists(sanitatedName))
            file = new File(context_, sanitatedName);
        if (file)
            return file;
    }

    if (sendEventOnFailure)
    {
        // With routers present, an empty result from a name that was not empty is taken to mean
        // that a router blocked it.
        if (resourceRouters_.Size() && sanitatedName.Empty() && !name.Empty())
            Log::Write(LOG_ERROR, "Resource request " + name + " was blocked");
        else
            Log::Write(LOG_ERROR, "Could not find resource " + sanitatedName);

        // The event is sent from the main thread alone; a failed request on another thread leaves
        // just the log line.
        if (Thread::IsMainThread())
        {
            VariantMap& eventData = GetEventDataMap();
            eventData[ResourceNotFound::P_RESOURCENAME] = !sanitatedName.Empty() ? sanitatedName : name;
            SendEvent(E_RESOURCENOTFOUND, eventData);
        }
    }
    return SharedPtr<File>();
}

bool ResourceCache::Exists(const String& name) const
{
    MutexLock lock(resourceMutex_);
    String sanitatedName = SanitateResourceName(name);
    RouteResourceName(sanitatedName, RESOURCE_CHECKEXISTS);
    if (sanitatedName.Empty())
        return false;

    // The question is whether the name is there at all, so packages and folders need no merging by
    // priority as in GetFile.
    for (const auto& package : packages_)
    {
        if (package.second->Exists(sanitatedName))
            return true;
    }
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (!fileSystem)
        return false;
    for (const auto& dir : resourceDirs_)
    {
        if (fileSystem->FileExists(dir.second + sanitatedName))
            return true;
    }
    // The last resort is the same as in GetFile: the name taken as a plain file path.
    return fileSystem->FileExists(sanitatedName);
}

String ResourceCache::GetResourceFileName(const String& name) const
{
    MutexLock lock(resourceMutex_);
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    // The name is used here as given, neither sanitated nor routed, so one with a ".." segment is
    // turned away instead of being rewritten.
    if (!fileSystem || HasParentSegment(name))
        return String();
    // Just the folders are searched, because the result is a path on disk and an entry inside a
    // package has none.
    for (const auto& dir : resourceDirs_)
    {
        if (fileSystem->FileExists(dir.second + name))
            return dir.second + name;
    }
    return String();
}

String ResourceCache::GetPreferredResourceDir(const String& path) const
{
    String fixedPath = AddTrailingSlash(path);
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (!fileSystem)
        return fixedPath;

    auto hasKnownSubdir = [&](const String& base) {
        for (unsigned i = 0; checkDirs[i]; ++i)
        {
            if (fileSystem->DirExists(base + checkDirs[i]))
                return true;
        }
        return false;
    };
    if (hasKnownSubdir(fixedPath))
        return fixedPath;
    // For "/game/Data/Textures/" with none of the known subfolders in it, the parent "/game/Data/"
    // is tried and accepted because it holds "Textures". When neither fits, the path itself is
    // returned.
    String parentPath = GetParentPath(fixedPath);
    if (hasKnownSubdir(parentPath))
        return parentPath;
    return fixedPath;
}

File* ResourceCache::SearchResourceDirs(const String& name)
{
    for (const auto& dir : resourceDirs_)
    {
        if (File* file = TryLoadFromResourceDir(dir.second, name))
            return file;
    }
    FileSystem* fileSystem = GetSubsystem<FileSystem>();
    if (fileSystem && fileSystem->FileExists(name))
        return new File(context_, name);
    return nullptr;
}

File* ResourceCache::SearchPackages(const String& name)
{
    for (const auto& package : packages_)
    {
        if (File* file = TryLoadFromPackages(package.second.Get(), name))
            return file;
    }
    return nullptr;
}

// Guards the functions that hand out cached resources. GetResource fills the groups without
// holding resourceMutex_, so such calls have to stay on the main thread.
bool ResourceCache::CheckMainThread(const String& name) const
{
    if (Thread::IsMainThread())
        return true;
    Log::Write(LOG_ERROR, "Attempted to get resource " + name + " from outside the main thread");
    return false;
}

// Makes an empty object through the context by type hash. The cast leaves null both when no object
// was made and when the object is no Resource; either way the failure is logged and the null
// pointer returned.
SharedPtr<Resource> ResourceCache::CreateResource(StringHash type, bool sendEventOnFailure)
{
    SharedPtr<Resource> resource = DynamicCast<Resource>(context_->CreateObject(type));
    if (resource)
        return resource;
    Log::Write(LOG_ERROR, "Could not load unknown resource type " + type.ToString());
    if (sendEventOnFailure)
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[UnknownResourceType::P_RESOURCETYPE] = type;
        SendEvent(E_UNKNOWNRESOURCETYPE, eventData);
    }
    return resource;
}

Resource* ResourceCache::GetResource(StringHash type, const String& name, bool sendEventOnFailure)
{
    // A hit needs no text of the lookup name: for the usual name it is a stretch of the name, hashed in place.
    // The stretch and both map look-ups under one hold of the resource lock.
    if (NeedsNoRewrite(name.CString(), name.Length()) && Thread::IsMainThread())
    {
        // The lock is needed for LockedNameRange, which reads the folder list and may refresh the
        // kept program folder, and it is held on through the search of the group.
        MutexLock lock(resourceMutex_);
        unsigned start, end;
        LockedNameRange(name.CString(), name.Length(), start, end);
        if (start < end)
        {
            const SharedPtr<Resource>& existing =
                LockedFindResource(type, StringHash(StringHash::Calculate(name.CString() + start, end - start, 0)));
            // A bare pointer without a reference added: the resource lives as long as the group or
            // someone else holds it.
            if (existing)
                return existing.Get();
        }
    }

    // Reached on a miss, for a name that needs rewriting and for a call from another thread, which
    // the next test reports.
    String sanitatedName = SanitateResourceName(name);
    if (!CheckMainThread(sanitatedName))
        return nullptr;
    if (sanitatedName.Empty())
        return nullptr;

    StringHash nameHash(sanitatedName);
    const SharedPtr<Resource>& existing = FindResource(type, nameHash);
    if (existing)
        return existing.Get();

    // Created before the file is looked for, so an unknown type fails without opening anything.
    SharedPtr<Resource> resource = CreateResource(type, sendEventOnFailure);
    if (!resource)
        return nullptr;
    SharedPtr<File> file = GetFile(sanitatedName, sendEventOnFailure);
    if (!file)
        return nullptr;

    Log::Write(LOG_DEBUG, "Loading resource " + sanitatedName);
    // Set before Load because a loader may use the name, and because its hash is the key the
    // resource is stored under further down.
    resource->SetName(sanitatedName);
    Timer loadTimer;
    if (!resource->Load(*file))
    {
        if (sendEventOnFailure)
        {
            VariantMap& eventData = GetEventDataMap();
            eventData[LoadFailed::P_RESOURCENAME] = sanitatedName;
            SendEvent(E_LOADFAILED, eventData);
        }
        // With returnFailedResources_ on, a resource that failed to load goes on and is stored
        // like any other, so the next request finds it instead of trying again.
        if (!returnFailedResources_)
            return nullptr;
    }

    // From 300 ms on the line is a warning and the time is given in seconds, so 1500 ms is written
    // as 1.5; a quicker load gets an info line in milliseconds.
    unsigned loadTime = loadTimer.GetMSec(false);
    if (loadTime >= SLOW_LOAD_MSEC)
        Log::Write(LOG_WARNING, "Resource '" + sanitatedName + "' loaded (slow, took " +
                                    String((float)loadTime / 1000.0f) + "sec!)");
    else
        Log::Write(LOG_INFO, "Resource '" + sanitatedName + "' loaded (took " + String(loadTime) + "ms)");

    resource->ResetUseTimer();
    GetGroup(type).resources_[resource->GetNameHash()] = resource;
    // The local pointer and the group's pointer make two references, so GetUseTimer answers 0 for
    // the new resource and it cannot be the one dropped for the budget.
    UpdateResourceGroup(type);
    return resource.Get();
}

Resource* ResourceCache::GetExistingResource(StringHash type, const String& name)
{
    String sanitatedName = SanitateResourceName(name);
    if (!CheckMainThread(sanitatedName))
        return nullptr;
    if (sanitatedName.Empty())
        return nullptr;
    // A miss gives null, with no attempt to load and no event.
    return FindResource(type, StringHash(sanitatedName)).Get();
}

SharedPtr<Resource> ResourceCache::GetTempResource(StringHash type, const String& name, bool sendEventOnFailure)
{
    String sanitatedName = SanitateResourceName(name);
    if (sanitatedName.Empty())
        return SharedPtr<Resource>();
    // The groups are neither searched nor filled here: each call loads a new object, which lives
    // through the pointer that is returned.
    SharedPtr<Resource> resource = CreateResource(type, sendEventOnFailure);
    if (!resource)
        return resource;
    SharedPtr<File> file = GetFile(sanitatedName, sendEventOnFailure);
    if (!file)
        return SharedPtr<Resource>();

    Log::Write(LOG_DEBUG, "Loading temporary resource " + sanitatedName);
    // Named after the opened file, whose name may differ from the requested one when a router has
    // rewritten it.
    resource->SetName(file->GetName());
    if (!resource->Load(*file))
    {
        if (sendEventOnFailure)
        {
            VariantMap& eventData = GetEventDataMap();
            eventData[LoadFailed::P_RESOURCENAME] = sanitatedName;
            SendEvent(E_LOADFAILED, eventData);
        }
        // returnFailedResources_ is not asked here, so a failed load gives null whatever that flag
        // says.
        return SharedPtr<Resource>();
    }
    return resource;
}

bool ResourceCache::BackgroundLoadResource(StringHash type, const String& name, bool sendEventOnFailure,
                                           Resource* caller)
{
    // The load runs to its end inside this call, so true means the resource can be fetched at
    // once.
    return GetResource(type, name, sendEventOnFailure) != nullptr;
}

bool ResourceCache::AddManualResource(Resource* resource)
{
    if (!resource)
    {
        Log::Write(LOG_ERROR, "Null manual resource");
        return false;
    }
    // The hash of the name is the key within the group, so resources without a name would all fall
    // on the same entry.
    if (resource->GetName().Empty())
    {
        Log::Write(LOG_ERROR, "Manual resource with empty name, can not add");
        return false;
    }
    resource->ResetUseTimer();
    // A resource of the same type and name that is already in the group is replaced; the old one
    // lives on through outside references, if it has some.
    GetGroup(resource->GetType()).resources_[resource->GetNameHash()] = resource;
    UpdateResourceGroup(resource->GetType());
    return true;
}

const SharedPtr<Resource>& ResourceCache::FindResource(StringHash type, StringHash nameHash)
{
    MutexLock lock(resourceMutex_);
    // The lock covers the search, not the use of the result. The reference leads into the group's
    // table, so copy the pointer before doing anything that may release the entry.
    return LockedFindResource(type, nameHash);
}

const SharedPtr<Resource>& ResourceCache::LockedFindResource(StringHash type, StringHash nameHash)
{
    // Find is used instead of [], which would add an empty group for a type that was merely asked
    // about.
    HashMap<StringHash, ResourceGroup>::Iterator group = resourceGroups_.Find(type);
    if (group == resourceGroups_.End())
        return noResource;
    HashMap<StringHash, SharedPtr<Resource>>::Iterator i = group->second_.resources_.Find(nameHash);
    return i != group->second_.resources_.End() ? i->second_ : noResource;
}

const SharedPtr<Resource>& ResourceCache::FindResource(StringHash nameHash)
{
    MutexLock lock(resourceMutex_);
    // For callers that know a name but no type, such as ReloadResourceWithDependencies. The same
    // name may occur under several types; the first group that has it wins.
    for (HashMap<StringHash, ResourceGroup>::Iterator group = resourceGroups_.Begin(); group != resourceGroups_.End();
         ++group)
    {
        HashMap<StringHash, SharedPtr<Resource>>::Iterator i = group->second_.resources_.Find(nameHash);
        if (i != group->second_.resources_.End())
            return i->second_;
    }
    return noResource;
}

void ResourceCache::GetResources(PODVector<Resource*>& result, StringHash type) const
{
    // The list starts anew with each call. It takes bare pointers, which add no reference and are
    // good as long as the resources are held elsewhere.
    result.Clear();
    HashMap<StringHash, ResourceGroup>::ConstIterator group = resourceGroups_.Find(type);
    if (group == resourceGroups_.End())
        return;
    for (HashMap<StringHash, SharedPtr<Resource>>::ConstIterator i = group->second_.resources_.Begin();
         i != group->second_.resources_.End(); ++i)
        result.Push(i->second_.Get());
}

void ResourceCache::SetMemoryBudget(StringHash type, unsigned long long budget)
{
    // The number is just stored; it takes effect at the next UpdateResourceGroup for this type. A
    // budget of 0 means no limit.
    GetGroup(type).memoryBudget_ = budget;
}

unsigned long long ResourceCache::GetMemoryBudget(StringHash type) const
{
    HashMap<StringHash, ResourceGroup>::ConstIterator group = resourceGroups_.Find(type);
    return group != resourceGroups_.End() ? group->second_.memoryBudget_ : 0;
}

unsigned long long ResourceCache::GetMemoryUse(StringHash type) const
{
    // Gives the sum from the last UpdateResourceGroup, not a fresh count, and 0 for a type without
    // a group.
    HashMap<StringHash, ResourceGroup>::ConstIterator group = resourceGroups_.Find(type);
    return group != resourceGroups_.End() ? group->second_.memoryUse_ : 0;
}

unsigned long long ResourceCache::GetTotalMemoryUse() const
{
    unsigned long long total = 0;
    for (HashMap<StringHash, ResourceGroup>::ConstIterator group = resourceGroups_.Begin();
         group != resourceGroups_.End(); ++group)
        total += group->second_.memoryUse_;
    return total;
}

// The shared loop behind the bulk releases. An entry goes when the filter accepts it and the
// release is forced or the entry is unreferenced. The result says whether something went, so
// callers recount the group just in that case.
template <class Filter> bool ResourceCache::ReleaseFromGroup(ResourceGroup& group, bool force, Filter filter)
{
    bool released = false;
    for (HashMap<StringHash, SharedPtr<Resource>>::Iterator i = group.resources_.Begin();
         i != group.resources_.End();)
    {
        if (filter(i->second_) && (force || Unreferenced(i->second_)))
        {
            // Erase hands back the following entry, so the loop steps on by itself in the other
            // branch alone.
            i = group.resources_.Erase(i);
            released = true;
        }
        else
            ++i;
    }
    return released;
}

void ResourceCache::ReleaseResource(StringHash type, const String& name, bool force)
{
    // The name is hashed as given, so it has to be in the form the cache stores, the one
    // SanitateResourceName returns.
    const SharedPtr<Resource>& existing = FindResource(type, StringHash(name));
    if (!existing || !(force || Unreferenced(existing)))
        return;
    // This drops the group's reference. With force, a resource still held elsewhere lives on but
    // is no longer found by name. The reference existing pointed at this entry and must not be
    // used after it.
    resourceGroups_[type].resources_.Erase(StringHash(name));
    UpdateResourceGroup(type);
}

void ResourceCache::ReleaseResources(StringHash type, bool force)
{
    HashMap<StringHash, ResourceGroup>::Iterator group = resourceGroups_.Find(type);
    if (group == resourceGroups_.End())
        return;
    if (ReleaseFromGroup(group->second_, force, [](const SharedPtr<Resource>&) { return true; }))
        UpdateResourceGroup(type);
}

void ResourceCache::ReleaseResources(StringHash type, const String& partialName, bool force)
{
    HashMap<StringHash, ResourceGroup>::Iterator group = resourceGroups_.Find(type);
    if (group == resourceGroups_.End())
        return;
    if (ReleaseFromGroup(group->second_, force,
                         [&](const SharedPtr<Resource>& r) { return r->GetName().Contains(partialName); }))
        UpdateResourceGroup(type);
}

void ResourceCache::ReleaseResources(const String& partialName, bool force)
{
    // A resource released in the first pass may have been the last holder of another one.
    unsigned passes = force ? 1 : 2;
    for (unsigned pass = 0; pass < passes; ++pass)
    {
        // ReleaseResources and UpdateResourceGroup look groups up with Find and neither add nor
        // remove one, so this walk over the groups stays valid.
        for (HashMap<StringHash, ResourceGroup>::Iterator group = resourceGroups_.Begin();
             group != resourceGroups_.End(); ++group)
            ReleaseResources(group->first_, partialName, force);
    }
}

void ResourceCache::ReleaseAllResources(bool force)
{
    // Take a material that holds a texture: if the texture's group comes first, the texture is
    // still referenced in the first pass and goes in the second, after the material is gone. A
    // forced release does not look at references, so one pass is enough.
    unsigned passes = force ? 1 : 2;
    for (unsigned pass = 0; pass < passes; ++pass)
    {
        for (HashMap<StringHash, ResourceGroup>::Iterator group = resourceGroups_.Begin();
             group != resourceGroups_.End(); ++group)
        {
            if (ReleaseFromGroup(group->second_, force, [](const SharedPtr<Resource>&) { return true; }))
                UpdateResourceGroup(group->first_);
        }
    }
}

void ResourceCache::ReleasePackageResources(PackageFile* package, bool force)
{
    // Touched groups are collected in a set and recounted at the end, once each, however many of
    // their resources were released.
    HashSet<StringHash> affectedGroups;
    const HashMap<String, PackageEntry>& entries = package->GetEntries();
    for (HashMap<String, PackageEntry>::ConstIterator entry = entries.Begin(); entry != entries.End(); ++entry)
    {
        // Entry names are hashed as they stand in the package, so they match resources whose
        // lookup name is the same text.
        StringHash nameHash(entry->first_);
        for (HashMap<StringHash, ResourceGroup>::Iterator group = resourceGroups_.Begin();
             group != resourceGroups_.End(); ++group)
        {
            HashMap<StringHash, SharedPtr<Resource>>::Iterator found = group->second_.resources_.Find(nameHash);
            if (found == group->second_.resources_.End())
                continue;
            if (force || Unreferenced(found->second_))
            {
                group->second_.resources_.Erase(found);
                affectedGroups.Insert(group->first_);
            }
            // The search for this entry ends at the first group that has the name, whether or not
            // the resource was released.
            break;
        }
    }
    for (HashSet<StringHash>::Iterator i = affectedGroups.Begin(); i != affectedGroups.End(); ++i)
        UpdateResourceGroup(*i);
}

void ResourceCache::ReleaseShadersFromDir(const String& dir, bool force)
{
    MutexLock lock(resourceMutex_);
    String fixedDir = SanitateResourceDirName(dir);
    StringHash shaderType("Shader");
    ResourceGroup& group = GetGroup(shaderType);
    bool released = false;
    for (HashMap<StringHash, SharedPtr<Resource>>::Iterator i = group.resources_.Begin();
         i != group.resources_.End();)
    {
        // Which folder a shader comes from is found by opening it again by name and looking at the
        // path. A shader whose file cannot be opened is kept, even with force.
        SharedPtr<File> file = GetFile(i->second_->GetName(), true);
        // Both sides are brought to the same form, and the prefix match takes in subfolders as
        // well. The slash at the end of fixedDir keeps "/game/Data/" from matching "/game/Data2/".
        if (file && SanitateResourceDirName(file->GetOpenPath()).StartsWith(fixedDir) &&
            (force || Unreferenced(i->second_)))
        {
            i = group.resources_.Erase(i);
            released = true;
        }
        else
            ++i;
    }
    if (released)
        UpdateResourceGroup(shaderType);
}

void ResourceCache::UpdateResourceGroup(StringHash type)
{
    HashMap<StringHash, ResourceGroup>::Iterator i = resourceGroups_.Find(type);
    if (i == resourceGroups_.End())
        return;
    ResourceGroup& group = i->second_;
    // Each round counts the whole group and drops at most one resource, the one idle longest. With
    // a budget of 100 and resources of 60 (idle 500 ms), 40 (idle 200 ms) and 30 (in use), the
    // first round finds 130 and drops the 60; the second finds 70 and stops.
    for (;;)
    {
        unsigned long long totalSize = 0;
        unsigned oldestTimer = 0;
        HashMap<StringHash, SharedPtr<Resource>>::Iterator oldestResource = group.resources_.End();
        for (HashMap<StringHash, SharedPtr<Resource>>::Iterator j = group.resources_.Begin();
             j != group.resources_.End(); ++j)
        {
            totalSize += j->second_->GetMemoryUse();
            // This is more than a read: for a resource held outside the cache it restarts the
            // timer and gives 0. As a time has to be above 0 to be chosen, resources in use are
            // not dropped.
            unsigned useTimer = j->second_->GetUseTimer();
            if (useTimer > oldestTimer)
            {
                oldestTimer = useTimer;
                oldestResource = j;
            }
        }
        group.memoryUse_ = totalSize;

        // Ends when there is no budget, when the group is within it, or when nothing idle is left;
        // in that last case the group stays above its budget. memoryUse_ already holds the final
        // sum at this point.
        if (!group.memoryBudget_ || group.memoryUse_ <= group.memoryBudget_ ||
            oldestResource == group.resources_.End())
            break;
        Log::Write(LOG_DEBUG, "Resource group " + oldestResource->second_->GetTypeName() +
                                  " over memory budget, releasing resource " + oldestResource->second_->GetName());
        group.resources_.Erase(oldestResource);
    }
}

String ResourceCache::PrintMemoryUsage() const
{
    String output = "Resource Type                 Cnt       Avg       Max    Budget     Total\n\n";
    char outputLine[256];
    unsigned totalResourceCt = 0;
    unsigned long long totalLargest = 0;
    unsigned long long totalAverage = 0;
    unsigned long long totalUse = GetTotalMemoryUse();

    for (HashMap<StringHash, ResourceGroup>::ConstIterator group = resourceGroups_.Begin();
         group != resourceGroups_.End(); ++group)
    {
        // The total of a row is the sum from the last UpdateResourceGroup, while the largest size
        // is read from the resources now, so the two can differ after a resource has changed its
        // memory use.
        const ResourceGroup& g = group->second_;
        unsigned resourceCt = g.resources_.Size();
        // Whole-number division, rounded down; an empty group would otherwise divide by 0.
        unsigned long long average = resourceCt ? g.memoryUse_ / resourceCt : 0;
        unsigned long long largest = 0;
        for (HashMap<StringHash, SharedPtr<Resource>>::ConstIterator i = g.resources_.Begin();
             i != g.resources_.End(); ++i)
        {
            if (i->second_->GetMemoryUse() > largest)
                largest = i->second_->GetMemoryUse();
            if (largest > totalLargest)
                totalLargest = largest;
        }
        totalResourceCt += resourceCt;

        // Bounded: a long type name is cut to the line, never written past it.
        snprintf(outputLine, sizeof outputLine, "%-28s %4s %9s %9s %9s %9s\n",
                 context_->GetTypeName(group->first_).CString(), String(resourceCt).CString(),
                 GetFileSizeString(average).CString(), GetFileSizeString(largest).CString(),
                 GetFileSizeString(g.memoryBudget_).CString(), GetFileSizeString(g.memoryUse_).CString());
        output += outputLine;
        for (HashMap<StringHash, SharedPtr<Resource>>::ConstIterator i = g.resources_.Begin();
             i != g.resources_.End(); ++i)
        {
            const String& name = i->second_->GetName();
            snprintf(outputLine, sizeof outputLine, "  %-28s Refs:%i WeakRefs:%i\n",
                     name.Empty() ? "<empty_name>" : name.CString(), i->second_.Refs(), i->second_.WeakRefs());
            output += outputLine;
        }
    }
    // Taken over the resources, not over the groups: one group with 1 resource of 100 and another
    // with 3 that add up to 900 give 1000 / 4 = 250, where the mean of the two averages would be
    // 200.
    if (totalResourceCt)
        totalAverage = totalUse / totalResourceCt;
    // The temporary strings behind the CString() pointers live until the end of this statement, so
    // snprintf may read them but the pointers must not be kept. The "-" stands in the budget
    // column, as budgets are set per type.
    snprintf(outputLine, sizeof outputLine, "%-28s %4s %9s %9s %9s %9s\n", "All", String(totalResourceCt).CString(),
             GetFileSizeString(totalAverage).CString(), GetFileSizeString(totalLargest).CString(), "-",
             GetFileSizeString(totalUse).CString());
    output += outputLine;
    return output;
}

void ResourceCache::StoreResourceDependency(Resource* resource, const String& dependency)
{
    if (!resource)
        return;
    MutexLock lock(resourceMutex_);
    // Keyed by the dependency, with the set of resources that use it, so a changed file leads
    // straight to its dependents. Hashes are stored instead of pointers, so an entry keeps no
    // resource alive, and a pair stored twice counts once.
    dependentResources_[StringHash(dependency)].Insert(resource->GetNameHash());
}

void ResourceCache::ResetDependencies(Resource* resource)
{
    if (!resource)
        return;
    MutexLock lock(resourceMutex_);
    StringHash nameHash = resource->GetNameHash();
    // The resource may stand in the sets of several dependencies, so the whole map is walked. A
    // set left empty is erased together with its key.
    for (HashMap<StringHash, HashSet<StringHash>>::Iterator i = dependentResources_.Begin();
         i != dependentResources_.End();)
    {
        i->second_.Erase(nameHash);
        if (i->second_.Empty())
            i = dependentResources_.Erase(i);
        else
            ++i;
    }
}

bool ResourceCache::ReloadResource(Resource* resource)
{
    if (!resource)
        return false;
    // The three reload events are sent by the resource itself, not by the cache, so a listener can
    // follow a single resource.
    resource->SendEvent(E_RELOADSTARTED);

    // The same object is loaded again, so those who hold it keep valid pointers and see the new
    // content.
    bool success = false;
    SharedPtr<File> file = GetFile(resource->GetName(), true);
    if (file)
        success = resource->Load(*file);

    if (success)
    {
        resource->ResetUseTimer();
        // The memory use may have changed with the new content. The recount may also release the
        // group's reference, so the caller should hold one of its own for the event that follows.
        UpdateResourceGroup(resource->GetType());
        resource->SendEvent(E_RELOADFINISHED);
        return true;
    }
    // Nothing is rolled back here: what the resource holds after a failed load depends on its
    // loader.
    resource->SendEvent(E_RELOADFAILED);
    return false;
}

void ResourceCache::ReloadResourceWithDependencies(const String& fileName)
{
    StringHash fileNameHash(fileName);
    // Held here: the reload may release it from its group.
    SharedPtr<Resource> resource = FindResource(fileNameHash);
    if (resource)
    {
        Log::Write(LOG_DEBUG, "Reloading changed resource " + fileName);
        ReloadResource(resource.Get());
    }
    // Dependents follow in two cases: the changed file is an .xml resource, or no loaded resource
    // has its name, as with a file that others merely include. For any other resource the reload
    // in place is enough.
    if (resource && GetExtension(resource->GetName()) != ".xml")
        return;

    // The dependents are collected before the first reload, which may reset and store dependencies.
    Vector<SharedPtr<Resource>> dependents;
    {
        MutexLock lock(resourceMutex_);
        HashMap<StringHash, HashSet<StringHash>>::ConstIterator j = dependentResources_.Find(fileNameHash);
        if (j == dependentResources_.End())
            return;
        for (HashSet<StringHash>::ConstIterator k = j->second_.Begin(); k != j->second_.End(); ++k)
        {
            // This look-up takes the lock again while it is already held. A dependent that is no
            // longer loaded gives an empty pointer and is skipped.
            const SharedPtr<Resource>& dependent = FindResource(*k);
            if (dependent)
                dependents.Push(dependent);
        }
    }
    // Runs after the lock above has been given up. The pointers in the list keep each dependent
    // alive even if an earlier reload releases it from its group.
    for (const SharedPtr<Resource>& dependent : dependents)
    {
        Log::Write(LOG_DEBUG, "Reloading resource " + dependent->GetName() + " depending on " + fileName);
        ReloadResource(dependent.Get());
    }
}

void ResourceCache::SetAutoReloadResources(bool enable)
{
    // Without this test, enabling twice would put a second watcher on each folder.
    if (enable == autoReloadResources_)
        return;
    if (enable)
    {
        for (const auto& dir : resourceDirs_)
        {
            SharedPtr<FileWatcher> watcher(new FileWatcher(context_));
            watcher->StartWatching(dir.second, true);
            fileWatchers_.Push(watcher);
        }
    }
    else
        fileWatchers_.Clear();
    // AddResourceDir reads this flag to decide whether a folder added later gets a watcher at
    // once.
    autoReloadResources_ = enable;
}

void ResourceCache::HandleBeginFrame(StringHash eventType, VariantMap& eventData)
{
    // Goes by index and reads the size again each round, so the walk can go on when a reload has
    // changed the list.
    for (unsigned i = 0; i < fileWatchers_.Size(); ++i)
    {
        // Held: a reload may change the watcher list.
        SharedPtr<FileWatcher> watcher = fileWatchers_[i];
        String fileName;
        while (watcher->GetNextChange(fileName))
        {
            // The name is relative to the watched folder, the same form as a lookup name, so its
            // hash can find the cached resource. The reload comes before the event, so listeners
            // meet the new content.
            ReloadResourceWithDependencies(fileName);
            // Fetched after the reload, which sends events of its own, and filled just before it
            // is sent.
            VariantMap& changeData = GetEventDataMap();
            changeData[FileChanged::P_FILENAME] = watcher->GetPath() + fileName;
            changeData[FileChanged::P_RESOURCENAME] = fileName;
            SendEvent(E_FILECHANGED, changeData);
        }
    }
}

}
