// Path functions as one table, the folders the file system reports, access rules without registered folders, and
// the file watcher's delayed change list on a virtual clock. Scans, folder creation, links and commands against
// outside tools are in filesystem_check.py.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/FileWatcher.h"
#include "Rudi3R/IO/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Rudi3R;

namespace
{

// Shared by VirtualClock and the file watcher test, which advances it by hand so that a delay
// passes without real waiting.
uint64_t virtualMicroseconds = 0;
uint64_t VirtualClock()
{
    return virtualMicroseconds;
}

// Copies the engine string into a std::string, so that gtest compares and prints its text. The
// copy goes through CString() and therefore ends at the first zero byte.
std::string S(const String& s)
{
    return s.CString();
}

}

TEST(PathTest, SplittingAndSlashes)
{
    // The extension begins at the last dot of the last path part: "a.b/c" has none, and ".hidden"
    // is all extension with an empty file name. Backslashes come back as slashes, and an extension
    // is lowercased unless the second argument is false. The slash functions also trim blanks at
    // both ends. An empty path gains no slash, which would turn it into the root, and only one
    // trailing slash is removed, so "x//" becomes "x/".
    struct
    {
        const char* input;
        // A plain function pointer is enough because the lambdas capture nothing; results of other
        // types, such as the bool of IsAbsolutePath, are turned into text to fit the one
        // signature.
        std::string (*function)(const char*);
        const char* expected;
    } cases[] = {
        {"a.b/c", [](const char* p) { return S(GetExtension(p)); }, ""},
        {"README.", [](const char* p) { return S(GetExtension(p)); }, "."},
        {".hidden", [](const char* p) { return S(GetExtension(p)); }, ".hidden"},
        {".hidden", [](const char* p) { return S(GetFileName(p)); }, ""},
        {"Model.MDL", [](const char* p) { return S(GetExtension(p)); }, ".mdl"},
        {"Model.MDL", [](const char* p) { return S(GetExtension(p, false)); }, ".MDL"},
        {"dir/Model.MDL", [](const char* p) { return S(GetFileNameAndExtension(p)); }, "Model.MDL"},
        {"C:\\dir\\file.txt", [](const char* p) { return S(GetPath(p)); }, "C:/dir/"},
        {"C:\\dir\\file.txt", [](const char* p) { return S(GetFileName(p)); }, "file"},
        {"C:\\dir\\file.txt", [](const char* p) { return S(GetExtension(p)); }, ".txt"},
        {"a/b.c.d", [](const char* p) { return S(ReplaceExtension(p, ".png")); }, "a/b.c.png"},
        {"/a/b/c/", [](const char* p) { return S(GetParentPath(p)); }, "/a/b/"},
        {"/a", [](const char* p) { return S(GetParentPath(p)); }, "/"},
        {"/", [](const char* p) { return S(GetParentPath(p)); }, ""},
        {"a", [](const char* p) { return S(GetParentPath(p)); }, ""},
        {"", [](const char* p) { return S(AddTrailingSlash(p)); }, ""},
        {" \tx\\y \t", [](const char* p) { return S(AddTrailingSlash(p)); }, "x/y/"},
        {"x/", [](const char* p) { return S(AddTrailingSlash(p)); }, "x/"},
        {" x\\y\\ ", [](const char* p) { return S(RemoveTrailingSlash(p)); }, "x/y"},
        {"x//", [](const char* p) { return S(RemoveTrailingSlash(p)); }, "x/"},
        {"\\abs", [](const char* p) { return std::string(IsAbsolutePath(p) ? "yes" : "no"); }, "yes"},
        {"rel/x", [](const char* p) { return std::string(IsAbsolutePath(p) ? "yes" : "no"); }, "no"},
        {"", [](const char* p) { return std::string(IsAbsolutePath(p) ? "yes" : "no"); }, "no"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.function(c.input)) << "input '" << c.input << "'";
}

// The order matters: checks that need unrestricted access come first, because a registered path
// limits every later call on the same object.
TEST(FileSystemTest, FoldersAndUnregisteredAccess)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<FileSystem> fileSystem(new FileSystem(context.Get()));

    // Nothing registered: everything passes, ".." included.
    EXPECT_TRUE(fileSystem->CheckAccess("/etc/../root"));
    EXPECT_TRUE(fileSystem->DirExists("/"));
    // /proc/self/exe is a link to a file and /proc/self a link to a folder, so these checks show
    // that links are followed and that a path counts as a file or a folder, not both.
    EXPECT_TRUE(fileSystem->FileExists("/proc/self/exe"));
    EXPECT_FALSE(fileSystem->FileExists("/proc/self"));
    EXPECT_FALSE(fileSystem->DirExists("/proc/self/exe"));

    // With a null buffer getcwd allocates the result itself, so it has to be released with free.
    // The file system reports the same folder with a slash added.
    char* cwd = getcwd(nullptr, 0);
    EXPECT_EQ(std::string(cwd) + "/", S(fileSystem->GetCurrentDir()));
    free(cwd);
    // The test program's folder (no "Data" or "CoreData" around it).
    char exe[4096] = {};
    // readlink writes no terminating zero. Reading one byte less than the zeroed array holds keeps
    // the last byte as the terminator.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(S(GetPath(exe)), S(fileSystem->GetProgramDir()));

    const char* home = getenv("HOME");
    // The value is copied because the pointer from getenv may not survive the setenv below. It is
    // put back only if HOME was set before, so an unset variable stays unset.
    std::string savedHome = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ("/home/someone/", S(fileSystem->GetUserDocumentsDir()));
    // Without HOME the result is empty, not a lone "/", which would name the root.
    unsetenv("HOME");
    EXPECT_EQ("", S(fileSystem->GetUserDocumentsDir()));
    if (home)
        setenv("HOME", savedHome.c_str(), 1);

    // Empty names and missing files answer with 0 or false; a time of 0 therefore stands for "no
    // time available".
    EXPECT_EQ(0u, fileSystem->GetLastModifiedTime(""));
    EXPECT_FALSE(fileSystem->SetLastModifiedTime("", 5));
    EXPECT_EQ(0u, fileSystem->GetLastModifiedTime("/no/such/file"));
    EXPECT_FALSE(fileSystem->SetCurrentDir("/no/such/dir"));
    EXPECT_TRUE(fileSystem->GetAppPreferencesDir("org", "app").Empty());

    // Registering an empty name registers nothing; a registered folder then limits everything.
    fileSystem->RegisterPath("");
    EXPECT_TRUE(fileSystem->GetAllowedPaths().Empty());
    fileSystem->RegisterPath("/proc/self/");
    EXPECT_EQ(1u, fileSystem->GetAllowedPaths().Size());
    // The same call returned true above; now "/" lies outside the only registered folder.
    EXPECT_FALSE(fileSystem->DirExists("/"));
    EXPECT_FALSE(fileSystem->CreateDir("/tmp/not-allowed"));
}

TEST(FileSystemTest, FileNamesThatAreLinksStayInsideRegisteredFolders)
{
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char base[] = "/tmp/rudi3r_links_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string allowed = std::string(base) + "/allowed", outside = std::string(base) + "/outside";
    ASSERT_EQ(mkdir(allowed.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    // Each temporary stream closes at the end of its statement, so the text is on disk before
    // anything reads it.
    std::ofstream(allowed + "/plain.txt") << "inside";
    std::ofstream(outside + "/secret.txt") << "secret";
    ASSERT_EQ(symlink("plain.txt", (allowed + "/inner.txt").c_str()), 0);
    // Relative link targets are resolved from the link's own folder: from "allowed",
    // "../outside/secret.txt" reaches the sibling folder.
    ASSERT_EQ(symlink("../outside/secret.txt", (allowed + "/out.txt").c_str()), 0);
    // The target does not exist. Opening this link for writing in the ordinary way would create
    // new.txt outside the registered folder, which the access() check further down would notice.
    ASSERT_EQ(symlink("../outside/new.txt", (allowed + "/dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (allowed + "/outdir").c_str()), 0);

    SharedPtr<Context> context(new Context());
    SharedPtr<FileSystem> fileSystem(new FileSystem(context.Get()));
    // File is given only the context, so the file system has to be registered there for its rules
    // to apply to the opens below.
    context->RegisterSubsystem(fileSystem);
    fileSystem->RegisterPath(allowed.c_str());
    const String inner = (allowed + "/inner.txt").c_str(), out = (allowed + "/out.txt").c_str();
    const String dangling = (allowed + "/dangling.txt").c_str();

    // A link that stays inside opens; one leading out neither reads nor is written through, dangling or not.
    EXPECT_TRUE(fileSystem->FileExists(inner));
    EXPECT_TRUE(File(context, inner).IsOpen());
    // The name itself lies inside the registered folder; only resolving the link shows that the
    // file does not.
    EXPECT_FALSE(fileSystem->FileExists(out));
    EXPECT_FALSE(File(context, out).IsOpen());
    EXPECT_FALSE(File(context, out, FILE_READWRITE).IsOpen());
    EXPECT_FALSE(File(context, dangling, FILE_WRITE).IsOpen());
    EXPECT_FALSE(fileSystem->Copy((allowed + "/plain.txt").c_str(), out));
    std::string secret;
    std::ifstream(outside + "/secret.txt") >> secret;
    EXPECT_EQ(secret, "secret");
    EXPECT_NE(access((outside + "/new.txt").c_str(), F_OK), 0);

    // A recursive scan does not follow a folder link out of the registered folders.
    Vector<String> found;
    // Results are relative to the scanned folder, so "outdir/secret.txt" is the name a followed
    // link would have produced.
    fileSystem->ScanDir(found, allowed.c_str(), "*.txt", SCAN_FILES, true);
    EXPECT_TRUE(found.Contains("plain.txt"));
    EXPECT_FALSE(found.Contains("outdir/secret.txt"));

    // Removing the links touches only the links.
    EXPECT_TRUE(fileSystem->Delete(out));
    // Deleting succeeds although the target never existed, so it works on the link and not on what
    // the link points to.
    EXPECT_TRUE(fileSystem->Delete(dangling));
    EXPECT_TRUE(fileSystem->Delete(inner));
    EXPECT_EQ(std::system(("rm -r " + std::string(base)).c_str()), 0);
}

TEST(FileWatcherTest, ChangesAreHandedOutOnceAfterTheDelay)
{
    // The previous clock is kept and put back at the end, so that later tests do not run on the
    // frozen one.
    ClockFunction previous = SetClockFunction(VirtualClock);
    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context.Get()));
    log->SetLevel(LOG_DEBUG);
    // Without time stamps the last message can be compared as exact text.
    log->SetTimeStamp(false);
    log->SetQuiet(true);

    // Without a file system watching cannot start; with one it is not available.
    SharedPtr<FileWatcher> watcher(new FileWatcher(context.Get()));
    EXPECT_FALSE(watcher->StartWatching("/tmp", true));
    EXPECT_EQ("No FileSystem, can not start watching", S(log->GetLastMessage()));
    context->RegisterSubsystem(new FileSystem(context.Get()));
    // A fresh watcher is made after the registration, since the first one was constructed while
    // the context had no file system.
    watcher = new FileWatcher(context.Get());
    EXPECT_FALSE(watcher->StartWatching("/tmp", true));
    EXPECT_EQ("FileWatcher feature not enabled", S(log->GetLastMessage()));
    EXPECT_EQ(1.0f, watcher->GetDelay());

    // A second report restarts the quiet time; each name is handed out once.
    String name;
    // Traced from the first report: a.xml arrives at 0 ms, then b.png and a.xml again at 600 ms.
    // At 1599 ms the latest reports are 999 ms old and nothing is ready. One millisecond later
    // both have been quiet for exactly the one second delay, which is enough.
    watcher->AddChange("a.xml");
    virtualMicroseconds += 600000;
    watcher->AddChange("b.png");
    watcher->AddChange("a.xml");
    virtualMicroseconds += 999000;
    EXPECT_FALSE(watcher->GetNextChange(name));
    virtualMicroseconds += 1000;
    ASSERT_TRUE(watcher->GetNextChange(name));
    EXPECT_EQ("a.xml", S(name));
    ASSERT_TRUE(watcher->GetNextChange(name));
    EXPECT_EQ("b.png", S(name));
    EXPECT_FALSE(watcher->GetNextChange(name));

    // A negative delay is raised to zero, so the next change is ready without the clock moving.
    watcher->SetDelay(-2.0f);
    EXPECT_EQ(0.0f, watcher->GetDelay());
    watcher->AddChange("c");
    ASSERT_TRUE(watcher->GetNextChange(name));
    EXPECT_EQ("c", S(name));

    // The watcher and log go before the context they were built with, and the real clock returns
    // after all three have been released.
    watcher.Reset();
    log.Reset();
    context.Reset();
    SetClockFunction(previous);
}
