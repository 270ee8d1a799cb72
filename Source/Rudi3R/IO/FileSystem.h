#pragma once

#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Container/List.h"
#include "Rudi3R/Core/Object.h"

namespace Rudi3R
{

/// What ScanDir lists.
enum ScanFlags : unsigned
{
    SCAN_FILES = 0x1,
    SCAN_DIRS = 0x2,
    /// Also names that begin with a dot.
    SCAN_HIDDEN = 0x4,
};

/// "ConsoleCommand": a console line addressed to a subsystem by its type name.
RUDI3R_EVENT(E_CONSOLECOMMAND, ConsoleCommand)
{
    RUDI3R_PARAM(P_COMMAND, Command);
    RUDI3R_PARAM(P_ID, Id);
}

/// "AsyncExecFinished": an asynchronous command ended (never sent here: nothing is ever executed).
RUDI3R_EVENT(E_ASYNCEXECFINISHED, AsyncExecFinished)
{
    RUDI3R_PARAM(P_REQUESTID, RequestID);
    RUDI3R_PARAM(P_EXITCODE, ExitCode);
}

/// A pending asynchronous command. Nothing creates one: the file system runs no command.
class AsyncExecRequest
{
public:
    explicit AsyncExecRequest(unsigned requestID) : requestID_(requestID), exitCode_(0), completed_(false) {}
    virtual ~AsyncExecRequest() {}

    unsigned GetRequestID() const { return requestID_; }
    int GetExitCode() const { return exitCode_; }
    bool IsCompleted() const { return completed_; }

protected:
    unsigned requestID_;
    int exitCode_;
    volatile bool completed_;
};

/// What a script asks of a path (CheckScriptAccess).
enum ScriptAccess
{
    SCRIPT_READ_FILE = 0,
    SCRIPT_READ_DIR,
    /// Creating, writing, renaming or deleting a file, or changing its time.
    SCRIPT_WRITE_FILE,
    /// Creating a folder.
    SCRIPT_WRITE_DIR,
};

/// The engine's file-system subsystem on the engine's main thread: access checks against registered folders,
/// existence tests, directory scans, directory creation (mode 0700), copy, rename and delete, the current, program
/// and user folders. Once a folder is registered, every path it and File open must resolve inside a registered
/// folder: the check resolves symbolic links and refuses "..", so neither leads out; with no folder registered
/// everything is allowed. The command entries run nothing, ever: they are here because scripts reach them.
///
/// Scripts (mask content, which nobody here wrote) get a narrower view through CheckScriptAccess: while folders are
/// registered, what a script reads must pass the same check, and what it changes must also lie in the scripts'
/// scratch folder, a setting of the host; without one, scripts change nothing. The engine's own writers (the log,
/// saving from C++) are held only to the registered folders.
class FileSystem : public Object
{
    RUDI3R_OBJECT(FileSystem, Object)

public:
    explicit FileSystem(Context* context);
    ~FileSystem() override;

    /// Allows the folder (and everything below it); an empty name is ignored.
    void RegisterPath(const String& pathName);
    bool CheckAccess(const String& pathName) const;
    /// The file's folder passes CheckAccess and the file itself, its links followed, lies below a registered
    /// folder: a link in an allowed folder may not lead out of the registered ones. Logs nothing.
    bool CheckFileNameAccess(const String& fileName) const;
    /// The one folder scripts may change things in (and below); it is registered too. Empty (the default) allows
    /// scripts no change at all once folders are registered.
    void SetScriptScratchDir(const String& pathName);
    /// The scratch folder as registered (links resolved, trailing slash), or empty.
    const String& GetScriptScratchDir() const { return scriptScratchDir_; }
    /// True while folders are registered: scripts are then held to them and to the scratch folder.
    bool IsScriptSandboxed() const { return !allowedPaths_.Empty(); }
    /// Whether a script may do this to the path; a refusal logs "Access denied to PATH" at ERROR, once.
    bool CheckScriptAccess(const String& pathName, ScriptAccess access) const;

    bool SetCurrentDir(const String& pathName);
    /// Creates the folder and its missing parents, each with mode 0700; an existing folder counts as created.
    bool CreateDir(const String& pathName);
    bool Copy(const String& srcFileName, const String& destFileName);
    bool Rename(const String& srcFileName, const String& destFileName);
    bool Delete(const String& fileName);
    bool SetLastModifiedTime(const String& fileName, unsigned newTime);

    /// Never runs the command: -1 (and an error line while folders are registered).
    int SystemCommand(const String& commandLine, bool redirectStdOutToLog = false);
    int SystemRun(const String& fileName, const Vector<String>& arguments);
    /// Never runs anything: 0xFFFFFFFF with an error line.
    unsigned SystemCommandAsync(const String& commandLine);
    unsigned SystemRunAsync(const String& fileName, const Vector<String>& arguments);
    bool SystemOpen(const String& fileName, const String& mode = String::EMPTY) { return false; }
    void SetExecuteConsoleCommands(bool enable);
    bool GetExecuteConsoleCommands() const { return executeConsoleCommands_; }

    bool FileExists(const String& fileName) const;
    bool DirExists(const String& pathName) const;
    unsigned GetLastModifiedTime(const String& fileName) const;
    /// Names below the folder, relative to it: files whose names end in the filter's extension (from its first
    /// dot; "*" or none matches all, case-sensitive), folders, hidden names, optionally recursive. A folder reached
    /// twice (a link cycle) is listed but not entered again.
    void ScanDir(Vector<String>& result, const String& pathName, const String& filter, unsigned flags,
                 bool recursive) const;
    /// The working folder with a trailing slash; empty when it cannot be read.
    String GetCurrentDir() const;
    /// The program's folder (or the working folder when only that holds "CoreData" or "Data"), computed once.
    String GetProgramDir() const;
    /// HOME with a trailing slash; empty when HOME is unset.
    String GetUserDocumentsDir() const;
    String GetAppPreferencesDir(const String& org, const String& app) const;
    const HashSet<String>& GetAllowedPaths() const { return allowedPaths_; }

    /// The largest file File may open for reading under a name (a package entry by its name, a loose file by its
    /// path), given by the host for the kind of file the name shows; null (the default) leaves only the 4 GB bound.
    typedef unsigned long long (*FileSizeLimit)(const String& fileName);
    void SetFileSizeLimit(FileSizeLimit limit) { fileSizeLimit_ = limit; }
    /// The limit for that name: 0xFFFFFFFF without a limit function.
    unsigned long long GetFileSizeLimit(const String& fileName) const;

private:
    /// Checks the file's folder; a refusal is logged with the file's name.
    bool CheckFileAccess(const String& fileName) const;
    /// A resolved path (empty when it could not be resolved) below one of the registered folders.
    bool UnderAllowedPath(const String& canonical) const;
    void ScanDirInternal(Vector<String>& result, String path, const String& startPath, const String& filter,
                         unsigned flags, bool recursive, void* visited) const;
    void HandleBeginFrame(StringHash eventType, VariantMap& eventData);
    void HandleConsoleCommand(StringHash eventType, VariantMap& eventData);

    /// Each with a trailing slash, symbolic links resolved.
    HashSet<String> allowedPaths_;
    String scriptScratchDir_;
    mutable String programDir_;
    List<AsyncExecRequest*> asyncExecQueue_;
    bool executeConsoleCommands_;
    FileSizeLimit fileSizeLimit_ = nullptr;
};

/// Every backslash as a forward slash.
String GetInternalPath(const String& pathName);
/// The path as the platform takes it (the same string here).
String GetNativePath(const String& pathName);
WString GetWideNativePath(const String& pathName);
bool IsAbsolutePath(const String& pathName);
/// Trimmed, forward slashes, one trailing slash (empty stays empty).
String AddTrailingSlash(const String& pathName);
/// Trimmed, forward slashes, one final slash removed.
String RemoveTrailingSlash(const String& pathName);
/// Up to and including the last slash of the path without its own trailing slash; empty without one.
String GetParentPath(const String& path);
/// Splits into folder (with its slash), name and extension (from the last dot after the last slash).
void SplitPath(const String& fullPath, String& pathName, String& fileName, String& extension,
               bool lowercaseExtension = true);
String GetPath(const String& fullPath);
String GetFileName(const String& fullPath);
String GetExtension(const String& fullPath, bool lowercaseExtension = true);
String GetFileNameAndExtension(const String& fullPath, bool lowercaseExtension = false);
String ReplaceExtension(const String& fullPath, const String& newExtension);

}
