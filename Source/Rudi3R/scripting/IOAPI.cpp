// The I/O script API's entry, the log and print functions, the file system with its path functions and packages.

#include "Rudi3R/scripting/IOAPI.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/PackageFile.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <cstdio>

namespace Rudi3R
{

namespace
{

const int LOG_DEBUG_VALUE = LOG_DEBUG;
const int LOG_INFO_VALUE = LOG_INFO;
const int LOG_WARNING_VALUE = LOG_WARNING;
const int LOG_ERROR_VALUE = LOG_ERROR;
const int LOG_NONE_VALUE = LOG_NONE;

FileSystem* ScriptFileSystem()
{
    Context* context = GetScriptContext();
    return context ? context->GetSubsystem<FileSystem>() : nullptr;
}

// Log.

/// A log file is a file the script creates.
void LogOpen(const String& fileName, Log* log)
{
    if (ScriptMayAccess(fileName, SCRIPT_WRITE_FILE))
        log->Open(fileName);
}

void LogWrite(const String& message, bool error, Log*)
{
    Log::WriteRaw(message + "\n", error);
}

void LogDebug(const String& message, Log*)
{
    Log::Write(LOG_DEBUG, message);
}

void LogInfo(const String& message, Log*)
{
    Log::Write(LOG_INFO, message);
}

void LogWarning(const String& message, Log*)
{
    Log::Write(LOG_WARNING, message);
}

void LogError(const String& message, Log*)
{
    Log::Write(LOG_ERROR, message);
}

Log* GetLog()
{
    Context* context = GetScriptContext();
    return context ? context->GetSubsystem<Log>() : nullptr;
}

void PrintString(const String& value, bool error)
{
    Log::WriteRaw(value + "\n", error);
}

void PrintInt(int value, bool error)
{
    Log::WriteRaw(ToString("%d\n", value), error);
}

void PrintUInt(unsigned value, bool error)
{
    Log::WriteRaw(ToString("%u\n", value), error);
}

void PrintFloat(float value, bool error)
{
    // The engine's own formatter has no %g.
    char text[32];
    snprintf(text, sizeof text, "%g\n", value);
    Log::WriteRaw(text, error);
}

void PrintBool(bool value, bool error)
{
    Log::WriteRaw(value ? "true\n" : "false\n", error);
}

void PrintVariant(const Variant& value, bool error)
{
    Log::WriteRaw(value.ToString() + "\n", error);
}

void PrintCallStack(bool error)
{
    if (asIScriptContext* context = asGetActiveContext())
        Log::WriteRaw(Script::GetCallStack(context), error);
}

// File system. Each path goes through the script check first, so a refusal is one line and the engine never sees
// the path.

bool FileSystemFileExists(const String& fileName, FileSystem* fileSystem)
{
    return ScriptMayAccess(fileName, SCRIPT_READ_FILE) && fileSystem->FileExists(fileName);
}

bool FileSystemDirExists(const String& pathName, FileSystem* fileSystem)
{
    return ScriptMayAccess(pathName, SCRIPT_READ_DIR) && fileSystem->DirExists(pathName);
}

bool FileSystemSetLastModifiedTime(const String& fileName, unsigned newTime, FileSystem* fileSystem)
{
    return ScriptMayAccess(fileName, SCRIPT_WRITE_FILE) && fileSystem->SetLastModifiedTime(fileName, newTime);
}

unsigned FileSystemGetLastModifiedTime(const String& fileName, FileSystem* fileSystem)
{
    return ScriptMayAccess(fileName, SCRIPT_READ_FILE) ? fileSystem->GetLastModifiedTime(fileName) : 0;
}

CScriptArray* FileSystemScanDir(const String& pathName, const String& filter, unsigned flags, bool recursive,
                                FileSystem* fileSystem)
{
    Vector<String> result;
    if (ScriptMayAccess(pathName, SCRIPT_READ_DIR))
        fileSystem->ScanDir(result, pathName, filter, flags, recursive);
    return VectorToArray(result, "Array<String>");
}

bool FileSystemCreateDir(const String& pathName, FileSystem* fileSystem)
{
    return ScriptMayAccess(pathName, SCRIPT_WRITE_DIR) && fileSystem->CreateDir(pathName);
}

int FileSystemSystemRun(const String& fileName, CScriptArray* arguments, FileSystem* fileSystem)
{
    if (!arguments)
        return -1;
    Vector<String> argumentVector;
    ArrayToStringVector(arguments, argumentVector);
    return fileSystem->SystemRun(fileName, argumentVector);
}

unsigned FileSystemSystemRunAsync(const String& fileName, CScriptArray* arguments, FileSystem* fileSystem)
{
    if (!arguments)
        return 0xFFFFFFFFu;
    Vector<String> argumentVector;
    ArrayToStringVector(arguments, argumentVector);
    return fileSystem->SystemRunAsync(fileName, argumentVector);
}

bool FileSystemCopy(const String& srcFileName, const String& destFileName, FileSystem* fileSystem)
{
    return ScriptMayAccess(srcFileName, SCRIPT_READ_FILE) && ScriptMayAccess(destFileName, SCRIPT_WRITE_FILE) &&
        fileSystem->Copy(srcFileName, destFileName);
}

/// Both names change: the source goes away.
bool FileSystemRename(const String& srcFileName, const String& destFileName, FileSystem* fileSystem)
{
    return ScriptMayAccess(srcFileName, SCRIPT_WRITE_FILE) && ScriptMayAccess(destFileName, SCRIPT_WRITE_FILE) &&
        fileSystem->Rename(srcFileName, destFileName);
}

bool FileSystemDelete(const String& fileName, FileSystem* fileSystem)
{
    return ScriptMayAccess(fileName, SCRIPT_WRITE_FILE) && fileSystem->Delete(fileName);
}

void FileSystemSetCurrentDir(const String& pathName, FileSystem* fileSystem)
{
    if (ScriptMayAccess(pathName, SCRIPT_READ_DIR))
        fileSystem->SetCurrentDir(pathName);
}

FileSystem* GetFileSystem()
{
    return ScriptFileSystem();
}

// Packages.

PackageFile* ConstructPackageFile()
{
    return ConstructObject<PackageFile>();
}

bool PackageFileOpen(const String& fileName, unsigned startOffset, PackageFile* package)
{
    return ScriptMayAccess(fileName, SCRIPT_READ_FILE) && package->Open(fileName, startOffset);
}

PackageFile* ConstructAndOpenPackageFile(const String& fileName, unsigned startOffset)
{
    PackageFile* package = ConstructObject<PackageFile>();
    if (package)
        PackageFileOpen(fileName, startOffset, package);
    return package;
}

CScriptArray* PackageFileGetEntryNames(PackageFile* package)
{
    return VectorToArray(package->GetEntries().Keys(), "Array<String>");
}

}

bool ScriptMayAccess(const String& pathName, ScriptAccess access)
{
    FileSystem* fileSystem = ScriptFileSystem();
    return !fileSystem || fileSystem->CheckScriptAccess(pathName, access);
}

bool ScriptMayUseNamedPipe(const String& pipeName)
{
    FileSystem* fileSystem = ScriptFileSystem();
    if (!fileSystem || !fileSystem->IsScriptSandboxed())
        return true;
    Log::Write(LOG_ERROR, "Access denied to named pipe " + pipeName);
    return false;
}

void RegisterLog(asIScriptEngine* engine)
{
    engine->RegisterGlobalProperty("const int LOG_DEBUG", const_cast<int*>(&LOG_DEBUG_VALUE));
    engine->RegisterGlobalProperty("const int LOG_INFO", const_cast<int*>(&LOG_INFO_VALUE));
    engine->RegisterGlobalProperty("const int LOG_WARNING", const_cast<int*>(&LOG_WARNING_VALUE));
    engine->RegisterGlobalProperty("const int LOG_ERROR", const_cast<int*>(&LOG_ERROR_VALUE));
    engine->RegisterGlobalProperty("const int LOG_NONE", const_cast<int*>(&LOG_NONE_VALUE));

    RegisterObject<Log>(engine, "Log");
    engine->RegisterObjectMethod("Log", "void Open(const String&in)", asFUNCTION(LogOpen), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Log", "void Close()", asMETHOD(Log, Close), asCALL_THISCALL);
    engine->RegisterObjectMethod("Log", "void Write(const String&in, bool error = false)", asFUNCTION(LogWrite),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Log", "void Debug(const String&in)", asFUNCTION(LogDebug), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Log", "void Info(const String&in)", asFUNCTION(LogInfo), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Log", "void Warning(const String&in)", asFUNCTION(LogWarning), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Log", "void Error(const String&in)", asFUNCTION(LogError), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Log", "void set_level(int)", asMETHOD(Log, SetLevel), asCALL_THISCALL);
    engine->RegisterObjectMethod("Log", "int get_level() const", asMETHOD(Log, GetLevel), asCALL_THISCALL);
    engine->RegisterObjectMethod("Log", "void set_timeStamp(bool)", asMETHOD(Log, SetTimeStamp), asCALL_THISCALL);
    engine->RegisterObjectMethod("Log", "bool get_timeStamp() const", asMETHOD(Log, GetTimeStamp), asCALL_THISCALL);
    engine->RegisterObjectMethod("Log", "String get_lastMessage()", asMETHOD(Log, GetLastMessage), asCALL_THISCALL);
    engine->RegisterObjectMethod("Log", "void set_quiet(bool)", asMETHOD(Log, SetQuiet), asCALL_THISCALL);
    engine->RegisterObjectMethod("Log", "bool get_quiet() const", asMETHOD(Log, IsQuiet), asCALL_THISCALL);

    engine->RegisterGlobalFunction("Log@+ get_log()", asFUNCTION(GetLog), asCALL_CDECL);
    engine->RegisterGlobalFunction("void Print(const String&in, bool error = false)", asFUNCTION(PrintString),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("void Print(int, bool error = false)", asFUNCTION(PrintInt), asCALL_CDECL);
    engine->RegisterGlobalFunction("void Print(uint, bool error = false)", asFUNCTION(PrintUInt), asCALL_CDECL);
    engine->RegisterGlobalFunction("void Print(float, bool error = false)", asFUNCTION(PrintFloat), asCALL_CDECL);
    engine->RegisterGlobalFunction("void Print(bool, bool error = false)", asFUNCTION(PrintBool), asCALL_CDECL);
    engine->RegisterGlobalFunction("void Print(const Variant&in, bool error = false)", asFUNCTION(PrintVariant),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("void PrintCallStack(bool error = false)", asFUNCTION(PrintCallStack),
                                   asCALL_CDECL);
}

void RegisterFileSystem(asIScriptEngine* engine)
{
    RegisterObject<FileSystem>(engine, "FileSystem");
    auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD callConvention) {
        engine->RegisterObjectMethod("FileSystem", declaration, function, callConvention);
    };
    method("bool FileExists(const String&in) const", asFUNCTION(FileSystemFileExists), asCALL_CDECL_OBJLAST);
    method("bool DirExists(const String&in) const", asFUNCTION(FileSystemDirExists), asCALL_CDECL_OBJLAST);
    method("bool SetLastModifiedTime(const String&in, uint)", asFUNCTION(FileSystemSetLastModifiedTime),
           asCALL_CDECL_OBJLAST);
    method("uint GetLastModifiedTime(const String&in) const", asFUNCTION(FileSystemGetLastModifiedTime),
           asCALL_CDECL_OBJLAST);
    method("Array<String>@ ScanDir(const String&in, const String&in, uint, bool) const", asFUNCTION(FileSystemScanDir),
           asCALL_CDECL_OBJLAST);
    method("bool CreateDir(const String&in)", asFUNCTION(FileSystemCreateDir), asCALL_CDECL_OBJLAST);
    method("int SystemCommand(const String&in, bool redirectStdOutToLog = false)",
           asMETHOD(FileSystem, SystemCommand), asCALL_THISCALL);
    method("int SystemRun(const String&in, Array<String>@+)", asFUNCTION(FileSystemSystemRun), asCALL_CDECL_OBJLAST);
    method("uint SystemCommandAsync(const String&in)", asMETHOD(FileSystem, SystemCommandAsync), asCALL_THISCALL);
    method("uint SystemRunAsync(const String&in, Array<String>@+)", asFUNCTION(FileSystemSystemRunAsync),
           asCALL_CDECL_OBJLAST);
    method("bool SystemOpen(const String&in, const String&in)", asMETHOD(FileSystem, SystemOpen), asCALL_THISCALL);
    method("bool Copy(const String&in, const String&in)", asFUNCTION(FileSystemCopy), asCALL_CDECL_OBJLAST);
    method("bool Rename(const String&in, const String&in)", asFUNCTION(FileSystemRename), asCALL_CDECL_OBJLAST);
    method("bool Delete(const String&in)", asFUNCTION(FileSystemDelete), asCALL_CDECL_OBJLAST);
    method("String GetAppPreferencesDir(const String&in org, const String&in app) const",
           asMETHOD(FileSystem, GetAppPreferencesDir), asCALL_THISCALL);
    method("String get_currentDir() const", asMETHOD(FileSystem, GetCurrentDir), asCALL_THISCALL);
    method("void set_currentDir(const String&in)", asFUNCTION(FileSystemSetCurrentDir), asCALL_CDECL_OBJLAST);
    method("void set_executeConsoleCommands(bool)", asMETHOD(FileSystem, SetExecuteConsoleCommands), asCALL_THISCALL);
    method("bool get_executeConsoleCommands() const", asMETHOD(FileSystem, GetExecuteConsoleCommands),
           asCALL_THISCALL);
    method("String get_programDir() const", asMETHOD(FileSystem, GetProgramDir), asCALL_THISCALL);
    method("String get_userDocumentsDir() const", asMETHOD(FileSystem, GetUserDocumentsDir), asCALL_THISCALL);

    engine->RegisterGlobalFunction("FileSystem@+ get_fileSystem()", asFUNCTION(GetFileSystem), asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetPath(const String&in)", asFUNCTION(GetPath), asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetFileName(const String&in)", asFUNCTION(GetFileName), asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetExtension(const String&in, bool lowercaseExtension = true)",
                                   asFUNCTION(GetExtension), asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetFileNameAndExtension(const String&in, bool lowercaseExtension = false)",
                                   asFUNCTION(GetFileNameAndExtension), asCALL_CDECL);
    engine->RegisterGlobalFunction("String ReplaceExtension(const String&in, const String&in)",
                                   asFUNCTION(ReplaceExtension), asCALL_CDECL);
    engine->RegisterGlobalFunction("String AddTrailingSlash(const String&in)", asFUNCTION(AddTrailingSlash),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("String RemoveTrailingSlash(const String&in)", asFUNCTION(RemoveTrailingSlash),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetParentPath(const String&in)", asFUNCTION(GetParentPath), asCALL_CDECL);
    engine->RegisterGlobalFunction("String GetInternalPath(const String&in)", asFUNCTION(GetInternalPath),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("bool IsAbsolutePath(const String&in)", asFUNCTION(IsAbsolutePath), asCALL_CDECL);
}

void RegisterPackageFile(asIScriptEngine* engine)
{
    RegisterObject<PackageFile>(engine, "PackageFile");
    engine->RegisterObjectBehaviour("PackageFile", asBEHAVE_FACTORY, "PackageFile@+ f()",
                                    asFUNCTION(ConstructPackageFile), asCALL_CDECL);
    engine->RegisterObjectBehaviour("PackageFile", asBEHAVE_FACTORY,
                                    "PackageFile@+ f(const String&in, uint startOffset = 0)",
                                    asFUNCTION(ConstructAndOpenPackageFile), asCALL_CDECL);
    auto method = [engine](const char* declaration, const asSFuncPtr& function, asDWORD callConvention) {
        engine->RegisterObjectMethod("PackageFile", declaration, function, callConvention);
    };
    // Declared const for scripts although it opens the package.
    method("bool Open(const String&in, uint startOffset = 0) const", asFUNCTION(PackageFileOpen), asCALL_CDECL_OBJLAST);
    method("bool Exists(const String&in) const", asMETHOD(PackageFile, Exists), asCALL_THISCALL);
    method("const String& get_name() const", asMETHOD(PackageFile, GetName), asCALL_THISCALL);
    method("uint get_numFiles() const", asMETHOD(PackageFile, GetNumFiles), asCALL_THISCALL);
    method("uint get_totalSize() const", asMETHOD(PackageFile, GetTotalSize), asCALL_THISCALL);
    method("uint get_totalDataSize() const", asMETHOD(PackageFile, GetTotalDataSize), asCALL_THISCALL);
    method("uint get_checksum() const", asMETHOD(PackageFile, GetChecksum), asCALL_THISCALL);
    method("bool compressed() const", asMETHOD(PackageFile, IsCompressed), asCALL_THISCALL);
    method("Array<String>@ GetEntryNames() const", asFUNCTION(PackageFileGetEntryNames), asCALL_CDECL_OBJLAST);
}

void RegisterIOAPI(asIScriptEngine* engine)
{
    // The object layer's own type belongs to the core step, which in this build may not register it yet; every type
    // here derives from it, and without it the configuration would be invalid.
    if (!engine->GetTypeInfoByName("Object"))
        RegisterObject<Object>(engine, "Object");
    RegisterLog(engine);
    RegisterSerialization(engine);
    RegisterFileSystem(engine);
    RegisterPackageFile(engine);
}

}
