#pragma once

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Core/Mutex.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/Resource/Resource.h"

#include <map>

namespace Rudi3R
{

class FileSystem;
class FileWatcher;
class PackageFile;

/// A resource was reloaded (sent by the resource).
RUDI3R_EVENT(E_RELOADSTARTED, ReloadStarted) {}
RUDI3R_EVENT(E_RELOADFINISHED, ReloadFinished) {}
RUDI3R_EVENT(E_RELOADFAILED, ReloadFailed) {}

/// A watched file changed (sent by the cache).
RUDI3R_EVENT(E_FILECHANGED, FileChanged)
{
    RUDI3R_PARAM(P_FILENAME, FileName);
    RUDI3R_PARAM(P_RESOURCENAME, ResourceName);
}

RUDI3R_EVENT(E_LOADFAILED, LoadFailed)
{
    RUDI3R_PARAM(P_RESOURCENAME, ResourceName);
}

RUDI3R_EVENT(E_RESOURCENOTFOUND, ResourceNotFound)
{
    RUDI3R_PARAM(P_RESOURCENAME, ResourceName);
}

RUDI3R_EVENT(E_UNKNOWNRESOURCETYPE, UnknownResourceType)
{
    RUDI3R_PARAM(P_RESOURCETYPE, ResourceType);
}

/// Never sent: loading is synchronous. Scenes subscribe to it.
RUDI3R_EVENT(E_RESOURCEBACKGROUNDLOADED, ResourceBackgroundLoaded)
{
    RUDI3R_PARAM(P_RESOURCENAME, ResourceName);
    RUDI3R_PARAM(P_SUCCESS, Success);
    RUDI3R_PARAM(P_RESOURCE, Resource);
}

/// Sent by the localization subsystem.
RUDI3R_EVENT(E_CHANGELANGUAGE, ChangeLanguage) {}

/// The resources of one type with their memory budget (0 = none) and their summed memory use.
struct ResourceGroup
{
    ResourceGroup() : memoryBudget_(0), memoryUse_(0) {}

    unsigned long long memoryBudget_;
    unsigned long long memoryUse_;
    HashMap<StringHash, SharedPtr<Resource>> resources_;
};

/// Registers the resource types of this library with the context (the cache does it when it is made).
void RegisterResourceLibrary(Context* context);

/// The engine subsystem that finds, loads once, shares, budgets, releases and reloads resources. It searches
/// resource folders and packages merged by ascending priority (a package first on equal priority unless told
/// otherwise); names are sanitized so that no lookup leaves the registered locations (".." segments go, an
/// absolute name under a registered folder becomes relative to it) and name the same cached resource in any
/// letter case. Resources are requested on the engine's main thread only (others get an error line and null);
/// loading is synchronous. The resource lock (re-entrant) guards the search locations, the name sanitizing, the
/// group lookups and the dependency table. Holds one strong reference to each cached resource; a resource
/// someone else holds survives the cache.
class ResourceCache : public Object
{
    RUDI3R_OBJECT(ResourceCache, Object)

public:
    explicit ResourceCache(Context* context);
    ~ResourceCache() override;

    // Search locations.
    bool AddResourceDir(const String& pathName, unsigned priority);
    bool AddPackageFile(PackageFile* package, unsigned priority);
    bool AddPackageFile(const String& fileName, unsigned priority);
    void RemoveResourceDir(const String& pathName);
    void RemovePackageFile(PackageFile* package, bool releaseResources = true, bool forceRelease = false);
    /// Removes the first package (ascending priority) whose file name and extension equal those of fileName, in
    /// any letter case.
    void RemovePackageFile(const String& fileName, bool releaseResources = true, bool forceRelease = false);
    const std::map<unsigned, String>& GetResourceDirs() const { return resourceDirs_; }
    const std::map<unsigned, SharedPtr<PackageFile>>& GetPackageFiles() const { return packages_; }
    void SetSearchPackagesFirst(bool value) { searchPackagesFirst_ = value; }
    bool GetSearchPackagesFirst() const { return searchPackagesFirst_; }

    // Routers.
    void AddResourceRouter(ResourceRouter* router, bool addAsFirst = false);
    void RemoveResourceRouter(ResourceRouter* router);
    ResourceRouter* GetResourceRouter(unsigned index) const;

    // Names.
    /// Backslashes to slashes, every "../" and "./" removed (until none is left), a registered folder's prefix
    /// stripped, blanks trimmed.
    String SanitateResourceName(const String& name) const;
    /// Absolute, with a trailing slash, "/./" collapsed.
    String SanitateResourceDirName(const String& name) const;

    // Lookup.
    SharedPtr<File> GetFile(const String& name, bool sendEventOnFailure = true);
    bool Exists(const String& name) const;
    /// The path of the name in the first folder holding it; empty for none and for names with ".." segments.
    String GetResourceFileName(const String& name) const;
    String GetPreferredResourceDir(const String& path) const;
    File* SearchResourceDirs(const String& name);
    File* SearchPackages(const String& name);

    // Loading.
    Resource* GetResource(StringHash type, const String& name, bool sendEventOnFailure = true);
    Resource* GetExistingResource(StringHash type, const String& name);
    /// A new, uncached resource on every call.
    SharedPtr<Resource> GetTempResource(StringHash type, const String& name, bool sendEventOnFailure = true);
    /// Loads at once (GetResource); true when a resource came back.
    bool BackgroundLoadResource(StringHash type, const String& name, bool sendEventOnFailure = true,
                                Resource* caller = nullptr);
    unsigned GetNumBackgroundLoadResources() const { return 0; }
    void SetFinishBackgroundResourcesMs(int ms) { finishBackgroundResourcesMs_ = ms > 1 ? ms : 1; }
    int GetFinishBackgroundResourcesMs() const { return finishBackgroundResourcesMs_; }
    bool AddManualResource(Resource* resource);
    const SharedPtr<Resource>& FindResource(StringHash type, StringHash nameHash);
    const SharedPtr<Resource>& FindResource(StringHash nameHash);
    void GetResources(PODVector<Resource*>& result, StringHash type) const;
    const HashMap<StringHash, ResourceGroup>& GetResourceGroups() const { return resourceGroups_; }

    template <class T> T* GetResource(const String& name, bool sendEventOnFailure = true)
    {
        return static_cast<T*>(GetResource(T::GetTypeStatic(), name, sendEventOnFailure));
    }
    template <class T> T* GetExistingResource(const String& name)
    {
        return static_cast<T*>(GetExistingResource(T::GetTypeStatic(), name));
    }
    template <class T> bool BackgroundLoadResource(const String& name, bool sendEventOnFailure = true,
                                                   Resource* caller = nullptr)
    {
        return BackgroundLoadResource(T::GetTypeStatic(), name, sendEventOnFailure, caller);
    }
    template <class T> SharedPtr<T> GetTempResource(const String& name, bool sendEventOnFailure = true)
    {
        return StaticCast<T>(GetTempResource(T::GetTypeStatic(), name, sendEventOnFailure));
    }

    // Budgets.
    /// Applied at the group's next change.
    void SetMemoryBudget(StringHash type, unsigned long long budget);
    unsigned long long GetMemoryBudget(StringHash type) const;
    unsigned long long GetMemoryUse(StringHash type) const;
    unsigned long long GetTotalMemoryUse() const;
    void SetReturnFailedResources(bool enable) { returnFailedResources_ = enable; }
    bool GetReturnFailedResources() const { return returnFailedResources_; }

    // Release. Without force only resources nobody else holds (strongly or weakly) go.
    void ReleaseResource(StringHash type, const String& name, bool force = false);
    void ReleaseResources(StringHash type, bool force = false);
    void ReleaseResources(StringHash type, const String& partialName, bool force = false);
    void ReleaseResources(const String& partialName, bool force = false);
    void ReleaseAllResources(bool force = false);
    void ReleasePackageResources(PackageFile* package, bool force = false);
    /// Releases the shaders whose file is now found under the folder.
    void ReleaseShadersFromDir(const String& dir, bool force = false);
    /// Sums the group's memory use and releases its longest-idle unheld resources while it is over budget.
    void UpdateResourceGroup(StringHash type);
    String PrintMemoryUsage() const;

    // Dependencies and reloading.
    void StoreResourceDependency(Resource* resource, const String& dependency);
    void ResetDependencies(Resource* resource);
    bool ReloadResource(Resource* resource);
    /// Reloads the resource of that name, then (when there is none, or it is XML) every resource depending on it.
    void ReloadResourceWithDependencies(const String& fileName);
    void SetAutoReloadResources(bool enable);
    bool GetAutoReloadResources() const { return autoReloadResources_; }

private:
    /// Logs the refusal and returns null off the main thread.
    bool CheckMainThread(const String& name) const;
    /// The lookup name of a name that needs nothing rewritten inside (no backslash, no "./"), which is the stretch
    /// [start, end) of the name itself; false for other names. Takes the resource lock.
    bool LookupNameRange(const String& name, unsigned& start, unsigned& end) const;
    /// LookupNameRange's stretch of a name that needs nothing rewritten, with the resource lock held.
    void LockedNameRange(const char* text, unsigned length, unsigned& start, unsigned& end) const;
    /// FindResource with the resource lock held.
    const SharedPtr<Resource>& LockedFindResource(StringHash type, StringHash nameHash);
    /// The program directory as the lookup names compare it, read from the file system once per subsystem.
    const String& ProgramDir(FileSystem* fileSystem) const;
    /// Makes a resource object of the type; logs (and with sendEventOnFailure sends) an unknown type.
    SharedPtr<Resource> CreateResource(StringHash type, bool sendEventOnFailure);
    ResourceGroup& GetGroup(StringHash type) { return resourceGroups_[type]; }
    void RouteResourceName(String& name, ResourceRequest requestType) const;
    File* TryLoadFromResourceDir(const String& dir, const String& name);
    File* TryLoadFromPackages(PackageFile* package, const String& name);
    /// Removes the qualifying resources of a group that pass the filter; true when any went.
    template <class Filter> bool ReleaseFromGroup(ResourceGroup& group, bool force, Filter filter);
    void HandleBeginFrame(StringHash eventType, VariantMap& eventData);

    mutable Mutex resourceMutex_;
    HashMap<StringHash, ResourceGroup> resourceGroups_;
    std::map<unsigned, String> resourceDirs_;
    Vector<SharedPtr<FileWatcher>> fileWatchers_;
    std::map<unsigned, SharedPtr<PackageFile>> packages_;
    HashMap<StringHash, HashSet<StringHash>> dependentResources_;
    Vector<SharedPtr<ResourceRouter>> resourceRouters_;
    bool autoReloadResources_;
    bool returnFailedResources_;
    bool searchPackagesFirst_;
    mutable bool isRouting_;
    mutable WeakPtr<FileSystem> programDirSource_;
    mutable String programDir_;
    int finishBackgroundResourcesMs_;
};

}
