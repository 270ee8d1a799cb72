/*
 * Gives the engine its file and folder operations and decides which paths they may touch.
 * RegisterPath collects canonical folders in allowedPaths_; while that set is empty every path is
 * open, and from the first entry on the check methods compare link-resolved paths against it. The
 * operations run their check first and call the system only when it passes. Script access adds a
 * narrower rule, with writes held to the scratch folder. The free functions at the end only edit
 * path text and never look at the disk.
 */
#include "Rudi3R/IO/FileSystem.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/RegularFile.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Rudi3R
{

RUDI3R_EVENT(E_BEGINFRAME, BeginFrame) {}

namespace
{

// Folders are known by device and inode together, because an inode number is unique only within
// one device.
typedef std::set<std::pair<dev_t, ino_t>> VisitedDirs;

std::string CurrentDirectory()
{
    // With a null buffer getcwd allocates the result itself, a common extension to POSIX, so the
    // caller has to free it.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return std::string();
    std::string result(cwd);
    free(cwd);
    return result;
}

// Resolves links and ends the result with a slash, for files as well as folders. An empty result
// means the path could not be resolved, and callers treat that as not allowed.
String Canonical(const String& pathName)
{
    std::string resolved;
    if (!ResolveLinks(pathName.CString(), resolved))
        return String();
    return AddTrailingSlash(String(resolved.c_str()));
}

}

// executeConsoleCommands_ starts false so that the call with true below counts as a change and
// really subscribes.
FileSystem::FileSystem(Context* context) : Object(context), executeConsoleCommands_(false)
{
    SubscribeToEvent(E_BEGINFRAME, RUDI3R_HANDLER(FileSystem, HandleBeginFrame));
    SetExecuteConsoleCommands(true);
}

FileSystem::~FileSystem()
{
    // Queued requests belong to this object; those that HandleBeginFrame has not yet reported are
    // freed here without an event.
    for (List<AsyncExecRequest*>::Iterator i = asyncExecQueue_.Begin(); i != asyncExecQueue_.End(); ++i)
        delete *i;
}

void FileSystem::RegisterPath(const String& pathName)
{
    if (pathName.Empty())
        return;
    // Stored in resolved form with a trailing slash, because UnderAllowedPath compares plain
    // prefixes. A folder that cannot be resolved is not added.
    String canonical = Canonical(AddTrailingSlash(pathName));
    if (!canonical.Empty())
        allowedPaths_.Insert(canonical);
}

bool FileSystem::CheckAccess(const String& pathName) const
{
    String fixedPath = AddTrailingSlash(pathName);
    if (allowedPaths_.Empty())
        return true;
    // Refused on the text alone, before links are resolved. The test looks for two dots anywhere,
    // so a folder named "a..b" is turned down as well.
    if (fixedPath.Contains(".."))
        return false;
    return UnderAllowedPath(Canonical(fixedPath));
}

// Checks the folder and then the file itself, because a file in a registered folder may be a link
// that leads out of it. The second check sees "/data/x" as "/data/x/", which still starts with
// "/data/".
bool FileSystem::CheckFileNameAccess(const String& fileName) const
{
    if (!CheckAccess(GetPath(fileName)))
        return false;
    if (allowedPaths_.Empty())
        return true;
    return UnderAllowedPath(Canonical(fileName));
}

unsigned long long FileSystem::GetFileSizeLimit(const String& fileName) const
{
    // File keeps sizes and positions in 32 bits, so this is the ceiling even when the callback
    // allows more. Without a callback it is the only limit.
    const unsigned long long fileBound = 0xFFFFFFFFull;
    if (!fileSizeLimit_)
        return fileBound;
    unsigned long long limit = fileSizeLimit_(fileName);
    return limit < fileBound ? limit : fileBound;
}

void FileSystem::SetScriptScratchDir(const String& pathName)
{
    // Kept in canonical form because CheckScriptAccess compares it with canonical paths. The
    // folder is registered as well, since a script's write must pass the general check before the
    // scratch rule is looked at. An empty path clears the scratch folder, and with folders
    // registered scripts can then write nowhere.
    scriptScratchDir_ = pathName.Empty() ? String() : Canonical(AddTrailingSlash(pathName));
    RegisterPath(scriptScratchDir_);
}

bool FileSystem::CheckScriptAccess(const String& pathName, ScriptAccess access) const
{
    if (allowedPaths_.Empty())
        return true;
    bool folder = access == SCRIPT_READ_DIR || access == SCRIPT_WRITE_DIR;
    // The general rule comes first and suits the kind of path: a folder is resolved whole, a file
    // by its folder and then by itself. Reads need nothing more; writes go on to the scratch test.
    bool allowed = !pathName.Empty() && !pathName.Contains("..") &&
        (folder ? CheckAccess(pathName) : CheckFileNameAccess(pathName));
    if (allowed && (access == SCRIPT_WRITE_FILE || access == SCRIPT_WRITE_DIR))
    {
        // The path itself resolved: a link inside the scratch folder that leads elsewhere does not count as inside.
        String canonical = folder ? Canonical(AddTrailingSlash(pathName)) : Canonical(pathName);
        allowed = !scriptScratchDir_.Empty() && !canonical.Empty() && canonical.StartsWith(scriptScratchDir_);
        // The scratch folder itself may be read and scanned but not removed or replaced.
        if (!folder && canonical == scriptScratchDir_)
            allowed = false;
    }
    if (!allowed)
        Log::Write(LOG_ERROR, "Access denied to " + pathName);
    return allowed;
}

bool FileSystem::UnderAllowedPath(const String& canonical) const
{
    if (canonical.Empty())
        return false;
    for (HashSet<String>::ConstIterator i = allowedPaths_.Begin(); i != allowedPaths_.End(); ++i)
    {
        // The trailing slash on both sides keeps the match to whole folder names: "/data/" covers
        // "/data/a/" but not "/database/".
        if (canonical.StartsWith(*i))
            return true;
    }
    return false;
}

bool FileSystem::SetCurrentDir(const String& pathName)
{
    if (!CheckAccess(pathName))
    {
        Log::Write(LOG_ERROR, "Access denied to " + pathName);
        return false;
    }
    if (chdir(GetNativePath(pathName).CString()) != 0)
    {
        Log::Write(LOG_ERROR, "Failed to change directory to " + pathName);
        return false;
    }
    return true;
}

bool FileSystem::CreateDir(const String& pathName)
{
    if (!CheckAccess(pathName))
    {
        Log::Write(LOG_ERROR, "Access denied to " + pathName);
        return false;
    }

    // Missing parents are made first, from the outermost in. For "/data/a/b" the parent is
    // "/data/a/", whose own parent is "/data/". A length of 1 is the root, which ends the
    // recursion, as does an empty parent of a relative name.
    String parentPath = GetParentPath(pathName);
    if (parentPath.Length() > 1 && !DirExists(parentPath))
    {
        if (!CreateDir(parentPath))
            return false;
    }

    // errno is looked at only when mkdir failed, and a name that already exists counts as success.
    // New folders are open to their owner only.
    bool success = mkdir(GetNativePath(RemoveTrailingSlash(pathName)).CString(), S_IRWXU) == 0 || errno == EEXIST;
    if (success)
        Log::Write(LOG_DEBUG, "Created directory " + pathName);
    else
        Log::Write(LOG_ERROR, "Failed to create directory " + pathName);
    return success;
}

// Resolves only the folder, not the file, and logs a refusal. Rename and Delete work on the
// directory entry, so a link is itself moved or removed and its target stays. Copy follows links,
// but the File objects it opens run the full check on the name.
bool FileSystem::CheckFileAccess(const String& fileName) const
{
    if (CheckAccess(GetPath(fileName)))
        return true;
    Log::Write(LOG_ERROR, "Access denied to " + fileName);
    return false;
}

bool FileSystem::Copy(const String& srcFileName, const String& destFileName)
{
    if (!CheckFileAccess(srcFileName) || !CheckFileAccess(destFileName))
        return false;

    SharedPtr<File> srcFile(new File(context_, srcFileName, FILE_READ));
    if (!srcFile->IsOpen())
        return false;
    SharedPtr<File> destFile(new File(context_, destFileName, FILE_WRITE));
    if (!destFile->IsOpen())
        return false;

    // The whole file is held in memory at once. An empty file copies successfully, since both
    // calls return 0 and so does GetSize.
    unsigned fileSize = srcFile->GetSize();
    std::vector<unsigned char> buffer(fileSize);
    unsigned bytesRead = srcFile->Read(buffer.data(), fileSize);
    unsigned bytesWritten = destFile->Write(buffer.data(), fileSize);
    return bytesRead == fileSize && bytesWritten == fileSize;
}

bool FileSystem::Rename(const String& srcFileName, const String& destFileName)
{
    if (!CheckFileAccess(srcFileName) || !CheckFileAccess(destFileName))
        return false;
    return rename(GetNativePath(srcFileName).CString(), GetNativePath(destFileName).CString()) == 0;
}

bool FileSystem::Delete(const String& fileName)
{
    if (!CheckFileAccess(fileName))
        return false;
    return remove(GetNativePath(fileName).CString()) == 0;
}

bool FileSystem::SetLastModifiedTime(const String& fileName, unsigned newTime)
{
    if (fileName.Empty() || !CheckAccess(fileName))
        return false;
    // utime sets both times together, so the access time is read first and written back unchanged.
    struct stat st;
    if (stat(fileName.CString(), &st) != 0)
        return false;
    utimbuf times;
    times.actime = st.st_atime;
    times.modtime = (time_t)newTime;
    return utime(fileName.CString(), &times) == 0;
}

int FileSystem::SystemCommand(const String& commandLine, bool redirectStdOutToLog)
{
    if (!allowedPaths_.Empty())
        Log::Write(LOG_ERROR, "Executing an external command is not allowed");
    return -1;
}

int FileSystem::SystemRun(const String& fileName, const Vector<String>& arguments)
{
    if (!allowedPaths_.Empty())
        Log::Write(LOG_ERROR, "Executing an external command is not allowed");
    return -1;
}

// Nothing is started or queued. The returned 0xFFFFFFFF stands for "no request", and no finished
// event follows.
unsigned FileSystem::SystemCommandAsync(const String& commandLine)
{
    Log::Write(LOG_ERROR, "Can not execute an asynchronous command as threading is disabled");
    return 0xFFFFFFFFu;
}

unsigned FileSystem::SystemRunAsync(const String& fileName, const Vector<String>& arguments)
{
    Log::Write(LOG_ERROR, "Can not run asynchronously as threading is disabled");
    return 0xFFFFFFFFu;
}

void FileSystem::SetExecuteConsoleCommands(bool enable)
{
    if (enable == executeConsoleCommands_)
        return;
    executeConsoleCommands_ = enable;
    if (enable)
        SubscribeToEvent(E_CONSOLECOMMAND, RUDI3R_HANDLER(FileSystem, HandleConsoleCommand));
    else
        UnsubscribeFromEvent(E_CONSOLECOMMAND);
}

bool FileSystem::FileExists(const String& fileName) const
{
    if (!CheckFileNameAccess(fileName))
        return false;
    struct stat st;
    // Anything that is not a folder counts, including devices and pipes. stat follows links, so a
    // link counts as what it points to and a dangling one as missing.
    return stat(GetNativePath(RemoveTrailingSlash(fileName)).CString(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileSystem::DirExists(const String& pathName) const
{
    if (!CheckAccess(pathName))
        return false;
    // The root needs its own case: removing its trailing slash would leave an empty path, for
    // which stat fails.
    if (pathName == "/")
        return true;
    struct stat st;
    return stat(GetNativePath(RemoveTrailingSlash(pathName)).CString(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns 0 for an empty name, a refused path and a missing file alike, so a caller cannot tell
// these apart.
unsigned FileSystem::GetLastModifiedTime(const String& fileName) const
{
    if (fileName.Empty() || !CheckAccess(fileName))
        return 0;
    struct stat st;
    if (stat(fileName.CString(), &st) != 0)
        return 0;
    return (unsigned)st.st_mtime;
}

void FileSystem::ScanDir(Vector<String>& result, const String& pathName, const String& filter, unsigned flags,
                         bool recursive) const
{
    result.Clear();
    if (!CheckAccess(pathName))
        return;
    String initialPath = AddTrailingSlash(pathName);
    VisitedDirs visited;
    struct stat st;
    // The start folder goes into the visited set first, so a link further down that leads back to
    // it is listed but not entered.
    if (stat(initialPath.CString(), &st) == 0)
        visited.insert(std::make_pair(st.st_dev, st.st_ino));
    ScanDirInternal(result, initialPath, initialPath, filter, flags, recursive, &visited);
}

// Lists one folder and calls itself for the folders below. path is the folder being read, while
// startPath stays the same and is cut off each result. The visited set is shared by all levels and
// comes as a plain pointer, because its type is local to this source.
void FileSystem::ScanDirInternal(Vector<String>& result, String path, const String& startPath, const String& filter,
                                 unsigned flags, bool recursive, void* visitedDirs) const
{
    VisitedDirs& visited = *static_cast<VisitedDirs*>(visitedDirs);
    path = AddTrailingSlash(path);
    String deltaPath;
    // Results are relative to the start: scanning "/data/" while in "/data/Textures/" gives the
    // prefix "Textures/", so a file is reported as "Textures/a.png".
    if (path.Length() > startPath.Length())
        deltaPath = path.Substring(startPath.Length());

    String filterExtension;
    // Only the part from the first dot on is used, as a suffix. "*.xml" becomes ".xml"; "*" has no
    // dot and "*.*" leaves ".*", which is cleared, so both accept every file.
    unsigned dot = filter.Find('.');
    if (dot != String::NPOS)
        filterExtension = filter.Substring(dot);
    if (filterExtension.Contains('*'))
        filterExtension.Clear();

    DIR* dir = opendir(GetNativePath(path).CString());
    if (!dir)
        return;
    while (dirent* de = readdir(dir))
    {
        String fileName(de->d_name);
        // "." and ".." pass the hidden-file test and are listed with SCAN_DIRS, but never entered.
        bool normalEntry = fileName != "." && fileName != "..";
        if (normalEntry && !(flags & SCAN_HIDDEN) && fileName.StartsWith("."))
            continue;
        String pathAndName = path + fileName;
        struct stat st;
        if (stat(pathAndName.CString(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
        {
            if (flags & SCAN_DIRS)
                result.Push(deltaPath + fileName);
            // A folder met before (a link cycle, or two links to one folder) is not entered again, and neither is
            // one a link leads to outside the registered folders.
            bool allowed = allowedPaths_.Empty() || UnderAllowedPath(Canonical(pathAndName));
            // The insert stands last so that only a folder about to be entered is marked as
            // visited. Its second value is false when the folder was already in the set.
            if (recursive && normalEntry && allowed && visited.insert(std::make_pair(st.st_dev, st.st_ino)).second)
                ScanDirInternal(result, pathAndName, startPath, filter, flags, recursive, visitedDirs);
        }
        else if (flags & SCAN_FILES)
        {
            if (filterExtension.Empty() || fileName.EndsWith(filterExtension))
                result.Push(deltaPath + fileName);
        }
    }
    closedir(dir);
}

String FileSystem::GetCurrentDir() const
{
    std::string cwd = CurrentDirectory();
    if (cwd.empty())
        return String();
    return AddTrailingSlash(String(cwd.c_str()));
}

String FileSystem::GetProgramDir() const
{
    // Worked out once and kept, so a later change of the current directory does not alter a result
    // already found.
    if (!programDir_.Empty())
        return programDir_;

    std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
    std::vector<char> buffer(256);
    for (;;)
    {
        // readlink neither terminates the text nor reports that it was cut. A result that fills
        // the buffer may be incomplete, so the buffer doubles from 256 to 512 and so on; a shorter
        // one leaves room for the closing zero.
        ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0)
        {
            buffer.assign(1, 0);
            break;
        }
        if ((size_t)length < buffer.size())
        {
            buffer[length] = 0;
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    programDir_ = GetPath(String(buffer.data()));

    String currentDir = GetCurrentDir();
    // The current directory replaces the program's folder only when the latter has neither data
    // folder and the former has at least one. DirExists also applies the access check, so a folder
    // outside the registered ones counts as missing.
    if (!DirExists(programDir_ + "CoreData") && !DirExists(programDir_ + "Data") &&
        (DirExists(currentDir + "CoreData") || DirExists(currentDir + "Data")))
        programDir_ = currentDir;

    programDir_.Replace("/./", "/");
    return programDir_;
}

String FileSystem::GetUserDocumentsDir() const
{
    const char* home = getenv("HOME");
    if (!home)
        return String();
    return AddTrailingSlash(String(home));
}

String FileSystem::GetAppPreferencesDir(const String& org, const String& app) const
{
    Log::Write(LOG_WARNING, "Could not get application preferences directory");
    return String();
}

void FileSystem::HandleBeginFrame(StringHash eventType, VariantMap& eventData)
{
    // The iterator advances by hand: past a running request with ++i, or to the element Erase
    // returns. The event is sent before the request is deleted.
    for (List<AsyncExecRequest*>::Iterator i = asyncExecQueue_.Begin(); i != asyncExecQueue_.End();)
    {
        AsyncExecRequest* request = *i;
        if (!request->IsCompleted())
        {
            ++i;
            continue;
        }
        VariantMap& newEventData = GetEventDataMap();
        newEventData[AsyncExecFinished::P_REQUESTID] = request->GetRequestID();
        newEventData[AsyncExecFinished::P_EXITCODE] = request->GetExitCode();
        SendEvent(E_ASYNCEXECFINISHED, newEventData);
        delete request;
        i = asyncExecQueue_.Erase(i);
    }
}

void FileSystem::HandleConsoleCommand(StringHash eventType, VariantMap& eventData)
{
    // Console commands carry the name of the interpreter they are meant for; those addressed to
    // another one are ignored.
    if (eventData[ConsoleCommand::P_ID].GetString() == GetTypeName())
        SystemCommand(eventData[ConsoleCommand::P_COMMAND].GetString(), true);
}

String GetInternalPath(const String& pathName)
{
    return pathName.Replaced('\\', '/');
}

String GetNativePath(const String& pathName)
{
    return pathName;
}

WString GetWideNativePath(const String& pathName)
{
    return WString(pathName);
}

bool IsAbsolutePath(const String& pathName)
{
    if (pathName.Empty())
        return false;
    return GetInternalPath(pathName)[0] == '/';
}

String AddTrailingSlash(const String& pathName)
{
    String ret = pathName.Trimmed();
    ret.Replace('\\', '/');
    if (!ret.Empty() && ret.Back() != '/')
        ret += '/';
    return ret;
}

String RemoveTrailingSlash(const String& pathName)
{
    String ret = pathName.Trimmed();
    ret.Replace('\\', '/');
    if (!ret.Empty() && ret.Back() == '/')
        ret.Resize(ret.Length() - 1);
    return ret;
}

String GetParentPath(const String& path)
{
    // The trailing slash goes first, so that "/a/b/" gives "/a/" and not itself. The root and a
    // bare name have no parent and give an empty string.
    unsigned pos = RemoveTrailingSlash(path).FindLast('/');
    if (pos != String::NPOS)
        return path.Substring(0, pos + 1);
    return String();
}

// Works on a copy, so an output may be the same string as the input. "/a/b.c/File.TXT" splits into
// "/a/b.c/", "File" and ".TXT", or ".txt" when lower case is asked for. The path keeps its final
// slash and the extension its dot, so joining the three gives the path back, apart from slashes
// and case.
void SplitPath(const String& fullPath, String& pathName, String& fileName, String& extension, bool lowercaseExtension)
{
    String fullPathCopy = GetInternalPath(fullPath);

    unsigned extPos = fullPathCopy.FindLast('.');
    unsigned pathPos = fullPathCopy.FindLast('/');
    // A dot counts only after the last slash, so "/a.b/c" has no extension. A name that starts
    // with its only dot, such as ".config", is all extension and has an empty file name.
    if (extPos != String::NPOS && (pathPos == String::NPOS || extPos > pathPos))
    {
        extension = fullPathCopy.Substring(extPos);
        if (lowercaseExtension)
            extension = extension.ToLower();
        fullPathCopy = fullPathCopy.Substring(0, extPos);
    }
    else
        extension.Clear();

    pathPos = fullPathCopy.FindLast('/');
    if (pathPos != String::NPOS)
    {
        fileName = fullPathCopy.Substring(pathPos + 1);
        pathName = fullPathCopy.Substring(0, pathPos + 1);
    }
    else
    {
        fileName = fullPathCopy;
        pathName.Clear();
    }
}

String GetPath(const String& fullPath)
{
    String path, file, extension;
    SplitPath(fullPath, path, file, extension);
    return path;
}

String GetFileName(const String& fullPath)
{
    String path, file, extension;
    SplitPath(fullPath, path, file, extension);
    return file;
}

String GetExtension(const String& fullPath, bool lowercaseExtension)
{
    String path, file, extension;
    SplitPath(fullPath, path, file, extension, lowercaseExtension);
    return extension;
}

String GetFileNameAndExtension(const String& fileName, bool lowercaseExtension)
{
    String path, file, extension;
    SplitPath(fileName, path, file, extension, lowercaseExtension);
    return file + extension;
}

// The new extension has to bring its own dot: "a/b.png" with ".dds" gives "a/b.dds". A path
// without an extension simply gains one.
String ReplaceExtension(const String& fullPath, const String& newExtension)
{
    String path, file, extension;
    SplitPath(fullPath, path, file, extension);
    return path + file + newExtension;
}

}
