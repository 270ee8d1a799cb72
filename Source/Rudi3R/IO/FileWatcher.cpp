/*
 * Keeps changed file names, each with its own timer, and releases a name once that timer reaches
 * the delay. AddChange fills the list and GetNextChange takes out at most one name per call, both
 * under the same mutex.
 */
#include "Rudi3R/IO/FileWatcher.h"

#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"

namespace Rudi3R
{

FileWatcher::FileWatcher(Context* context)
    : Object(context), fileSystem_(GetSubsystem<FileSystem>()), delay_(1.0f)
{
}

FileWatcher::~FileWatcher() = default;

bool FileWatcher::StartWatching(const String& pathName, bool watchSubDirs)
{
    if (!fileSystem_)
    {
        Log::Write(LOG_ERROR, "No FileSystem, can not start watching");
        return false;
    }
    Log::Write(LOG_DEBUG, "FileWatcher feature not enabled");
    return false;
}

void FileWatcher::SetDelay(float interval)
{
    delay_ = interval > 0.0f ? interval : 0.0f;
}

void FileWatcher::AddChange(const String& fileName)
{
    MutexLock lock(changesMutex_);
    changes_[fileName].Reset();
}

bool FileWatcher::GetNextChange(String& dest)
{
    MutexLock lock(changesMutex_);
    unsigned delayMsec = (unsigned)(delay_ * 1000.0f);
    for (HashMap<String, Timer>::Iterator i = changes_.Begin(); i != changes_.End(); ++i)
    {
        if (i->second_.GetMSec(false) >= delayMsec)
        {
            dest = i->first_;
            // The name is copied out before its entry goes, and the loop ends here because the
            // iterator no longer points to a live entry.
            changes_.Erase(i);
            return true;
        }
    }
    return false;
}

}
