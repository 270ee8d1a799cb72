#pragma once

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Core/Mutex.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"

namespace Rudi3R
{

class FileSystem;

/// The resource cache's source of changed file names. Watching a folder is not available on this platform
/// (StartWatching always refuses, so no change is ever detected by itself); what works is the delayed change list:
/// a reported change is handed out once it has been quiet for the delay. Lives on the engine's main thread; the
/// change list is guarded by a mutex so a watching thread could report into it.
class FileWatcher : public Object, public Thread
{
    RUDI3R_OBJECT(FileWatcher, Object)

public:
    explicit FileWatcher(Context* context);
    ~FileWatcher() override;

    /// Watches nothing: false, with the reason logged.
    bool StartWatching(const String& pathName, bool watchSubDirs);
    void StopWatching() {}
    /// Seconds a change must stay quiet before it is handed out; not positive means at once.
    void SetDelay(float interval);
    /// Records a change (again): its quiet time starts anew.
    void AddChange(const String& fileName);
    /// Hands out the first change that has been quiet for the delay, removing it.
    bool GetNextChange(String& dest);

    void ThreadFunction() override {}

    const String& GetPath() const { return path_; }
    float GetDelay() const { return delay_; }

private:
    SharedPtr<FileSystem> fileSystem_;
    String path_;
    HashMap<String, Timer> changes_;
    Mutex changesMutex_;
    float delay_;
};

}
