// The resource cache in-process: requests from other threads, load-time lines on a virtual clock, failed and
// unknown loads with their events, temporary and manual resources, release rules, routers, package removal,
// reload failures, the memory report and 64-bit memory sums. Lookups over real folders and packages, budgets and
// dependency reloads are in cache_check.py.
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/PackageFile.h"
#include "stand_in_resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace Rudi3R;

namespace
{

// Shared by all the tests and not reset between them, so a test may rely on differences in time
// but not on the absolute value. It moves just when code here adds to it.
uint64_t virtualMicroseconds = 0;
uint64_t VirtualClock()
{
    return virtualMicroseconds;
}

// Takes as many virtual milliseconds to load as its text says.
class SlowText : public StandIn::TextFile
{
    RUDI3R_OBJECT(SlowText, StandIn::TextFile)
public:
    explicit SlowText(Context* context) : StandIn::TextFile(context) {}
    // The base class loads first, because the delay is read from the text_ it fills: "299"
    // advances the clock by 299000 microseconds. Text that does not start with a number gives 0
    // and takes no time.
    bool BeginLoad(Deserializer& source) override
    {
        bool loaded = StandIn::TextFile::BeginLoad(source);
        virtualMicroseconds += strtoull(text_.c_str(), nullptr, 10) * 1000u;
        return loaded;
    }
};

// Records every message and the events of the cache and its resources.
class Recorder : public Object
{
    RUDI3R_OBJECT(Recorder, Object)
public:
    explicit Recorder(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(Recorder, HandleLog));
        for (StringHash type : {E_RESOURCENOTFOUND, E_LOADFAILED, E_UNKNOWNRESOURCETYPE, E_RELOADSTARTED,
                                E_RELOADFINISHED, E_RELOADFAILED})
            SubscribeToEvent(type, RUDI3R_HANDLER(Recorder, HandleEvent));
    }
    // Keeps the whole line with its level, as in "INFO: ...", so tests can compare the text
    // exactly.
    void HandleLog(StringHash, VariantMap& eventData)
    {
        lines_.push_back(eventData[LogMessage::P_MESSAGE].GetString().CString());
    }
    // Turns an event into one string, such as "LoadFailed bad", so that whole sequences can be
    // compared. An event without a resource name, such as ReloadStarted, is stored by its event
    // name alone.
    void HandleEvent(StringHash type, VariantMap& eventData)
    {
        std::string name = EventNameRegistrar::GetEventName(type).CString();
        // This event carries the type as a number; it is turned back into a hash to be printed as
        // eight hex digits, as the log does.
        if (type == E_UNKNOWNRESOURCETYPE)
            name += " " + std::string(StringHash(eventData[UnknownResourceType::P_RESOURCETYPE].GetUInt()).ToString().CString());
        else if (eventData.Contains(ResourceNotFound::P_RESOURCENAME))
            name += " " + std::string(eventData[ResourceNotFound::P_RESOURCENAME].GetString().CString());
        events_.push_back(name);
    }
    // Counts lines that contain the text, not occurrences: a line holding it twice counts once.
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : lines_)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines_;
    std::vector<std::string> events_;
};

// Blocks names starting with "blocked", redirects "old/" to "new/", and asks the cache whether names exist while
// routing (which must not route again).
class TestRouter : public ResourceRouter
{
    RUDI3R_OBJECT(TestRouter, ResourceRouter)
public:
    explicit TestRouter(Context* context) : ResourceRouter(context) {}
    // The name is changed in place. Clearing it blocks the request, and "old/x.txt" loses its
    // first four characters to become "new/x.txt".
    void Route(String& name, ResourceRequest requestType) override
    {
        // Counted before the nested Exists call, so a cache that routed again in there would show
        // up as a count above 1, if the calls ended at all.
        ++calls_;
        if (name.StartsWith("blocked"))
            name.Clear();
        else if (name.StartsWith("old/"))
            name = "new/" + name.Substring(4);
        GetSubsystem<ResourceCache>()->Exists(name);
    }
    int calls_ = 0;
};

class CacheTest : public ::testing::Test
{
protected:
    // The order matters: thread and clock are set before any subsystem exists, the log comes
    // before whatever writes to it, and the factories are registered before the first request for
    // a resource.
    void SetUp() override
    {
        // The cache refuses requests from other threads, so the one running the test must be
        // marked as the main thread first.
        Thread::SetMainThread();
        previousClock_ = SetClockFunction(VirtualClock);
        char pattern[] = "/tmp/rudi3r_cache_XXXXXX";
        // mkdtemp replaces the X characters in place, which is why the pattern is a writable array
        // and not a pointer to a literal.
        dir_ = mkdtemp(pattern);
        context_ = new Context();
        log_ = new Log(context_.Get());
        context_->RegisterSubsystem(log_);
        // The tests count "DEBUG: Loading resource" lines, which a higher level would drop. Time
        // stamps are switched off next because lines are compared as a whole.
        log_->SetLevel(LOG_DEBUG);
        log_->SetTimeStamp(false);
        log_->SetQuiet(true);
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        context_->RegisterSubsystem(new Time(context_.Get()));
        StandIn::RegisterStandInResources(context_.Get());
        context_->RegisterFactory<SlowText>();
        cache_ = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache_);
        // Created once the log and the cache are there, but before the directory is added, so its
        // lists start with the messages of that step.
        recorder_ = new Recorder(context_.Get());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory.
        ASSERT_TRUE(cache_->AddResourceDir(dir_.c_str(), 0));
    }
    // The recorder goes first, as it is subscribed to events of this context. The context follows
    // while the virtual clock is still installed, and the directory is deleted last, when nothing
    // can be using its files.
    void TearDown() override
    {
        recorder_.Reset();
        context_.Reset();
        SetClockFunction(previousClock_);
        ASSERT_EQ(0, system(("rm -rf " + dir_).c_str()));
    }
    // Writes a file below the test directory, creating its folders. The path goes to the shell
    // unquoted, so names must not contain spaces or shell characters. Binary mode and the string's
    // own length keep zero bytes, which the package test needs. The stream is a temporary, closed
    // at the end of the statement, so the file is complete when the caller asks for it.
    void Put(const std::string& name, const std::string& text)
    {
        std::string path = dir_ + "/" + name;
        ASSERT_EQ(0, system(("mkdir -p $(dirname " + path + ")").c_str()));
        std::ofstream(path, std::ios::binary) << text;
    }

    ClockFunction previousClock_;
    std::string dir_;
    SharedPtr<Context> context_;
    // Plain pointers to subsystems registered with the context; they must not be used once
    // TearDown has reset context_.
    Log* log_;
    ResourceCache* cache_;
    SharedPtr<Recorder> recorder_;
};

}

TEST_F(CacheTest, RequestsFromOtherThreadsAreRefusedWhileTheEngineThreadLoadsOnce)
{
    for (int i = 0; i < 50; ++i)
        Put("r/" + std::to_string(i) + ".txt", std::string(i + 1, 'x'));
    std::vector<std::thread> threads;
    std::atomic<int> nonNull{0};
    // Thread t starts at name t * 13, that is 0, 13, 26 or 39, and goes round all 50 names once.
    // The threads thus ask for different names at the same time and make 4 * 50 = 200 requests in
    // total.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The workers just count, in an atomic; the check comes after the join.
            for (int i = 0; i < 50; ++i)
                if (cache_->GetResource<StandIn::TextFile>("r/" + String((i + t * 13) % 50) + ".txt"))
                    ++nonNull;
        });
    std::vector<Resource*> first(50, nullptr);
    // The first round loads the files while the workers are still asking; the later rounds must
    // return the same pointers.
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < 50; ++i)
        {
            Resource* resource = cache_->GetResource<StandIn::TextFile>("r/" + String(i) + ".txt");
            ASSERT_NE(nullptr, resource);
            EXPECT_TRUE(!first[i] || first[i] == resource);
            first[i] = resource;
        }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, nonNull.load());
    // The refusals were queued and are written at the end of the frame, one line each.
    EXPECT_EQ(0, recorder_->Count("from outside the main thread"));
    // Writing the queue here, on the main thread, also means that the recorder's plain vectors are
    // not changed by the workers.
    context_->GetSubsystem<Time>()->EndFrame();
    EXPECT_EQ(200, recorder_->Count("ERROR: Attempted to get resource r/"));
    EXPECT_EQ(200, recorder_->Count(".txt from outside the main thread"));
    // One load for each name, although the main thread asked 200 times and the workers another
    // 200.
    EXPECT_EQ(50, recorder_->Count("DEBUG: Loading resource r/"));
    PODVector<Resource*> cached;
    cache_->GetResources(cached, StandIn::TextFile::GetTypeStatic());
    EXPECT_EQ(50u, cached.Size());
}

TEST_F(CacheTest, LoadLinesFailuresAndUnknownTypes)
{
    // The two times lie on either side of the limit: 299 ms is an ordinary INFO line in
    // milliseconds, 300 ms a WARNING in seconds.
    Put("quick", "299");
    Put("slow", "300");
    Put("bad", "fail");
    cache_->GetResource<SlowText>("quick");
    EXPECT_EQ("INFO: Resource 'quick' loaded (took 299ms)", recorder_->lines_.back());
    cache_->GetResource<SlowText>("slow");
    EXPECT_EQ("WARNING: Resource 'slow' loaded (slow, took 0.3sec!)", recorder_->lines_.back());
    size_t lines = recorder_->lines_.size();
    // Names ignore case, so this finds the resource loaded as "quick" and must not log anything.
    cache_->GetResource<SlowText>("QUICK");
    EXPECT_EQ(lines, recorder_->lines_.size());

    // A failed load leaves nothing behind and is tried again; with failed resources returned it is kept.
    EXPECT_EQ(nullptr, cache_->GetResource<StandIn::TextFile>("bad"));
    EXPECT_EQ(nullptr, cache_->GetResource<StandIn::TextFile>("bad"));
    EXPECT_EQ(2, recorder_->Count("DEBUG: Loading resource bad"));
    EXPECT_EQ("LoadFailed bad", recorder_->events_.back());
    // From here on a resource that failed to load is returned and stored, so the lookup of
    // existing resources below finds the same object.
    cache_->SetReturnFailedResources(true);
    Resource* failed = cache_->GetResource<StandIn::TextFile>("bad");
    ASSERT_NE(nullptr, failed);
    EXPECT_EQ(failed, cache_->GetExistingResource<StandIn::TextFile>("bad"));

    // The file exists, so the type is the sole reason to fail. The message shows the hash because
    // a name cannot be recovered from it.
    EXPECT_EQ(nullptr, cache_->GetResource(StringHash("NoSuchType"), "quick"));
    EXPECT_EQ("ERROR: Could not load unknown resource type " + std::string(StringHash("NoSuchType").ToString().CString()),
              recorder_->lines_.back());
    EXPECT_EQ("UnknownResourceType " + std::string(StringHash("NoSuchType").ToString().CString()),
              recorder_->events_.back());

    recorder_->events_.clear();
    // The second argument turns the failure events off; the same request without it sends
    // ResourceNotFound.
    EXPECT_EQ(nullptr, cache_->GetResource<StandIn::TextFile>("missing", false));
    EXPECT_TRUE(recorder_->events_.empty());
    EXPECT_EQ(nullptr, cache_->GetResource<StandIn::TextFile>("missing"));
    EXPECT_EQ("ERROR: Could not find resource missing", recorder_->lines_.back());
    EXPECT_EQ("ResourceNotFound missing", recorder_->events_.back());
    EXPECT_EQ(nullptr, cache_->GetResource<StandIn::TextFile>(""));
    EXPECT_EQ(nullptr, cache_->GetFile(""));
    // The name is empty, so the expected message and event both end in the space that precedes it.
    EXPECT_EQ("ERROR: Could not find resource ", recorder_->lines_.back());
    EXPECT_EQ("ResourceNotFound ", recorder_->events_.back());
}

TEST_F(CacheTest, TemporaryManualAndReleasedResources)
{
    Put("a.txt", "aaaa");
    Put("b.txt", "bb");
    // Each temporary request loads a new object and the cache does not keep it: the two pointers
    // differ, there are two loading lines, and a lookup of existing resources finds nothing.
    SharedPtr<StandIn::TextFile> temp1 = cache_->GetTempResource<StandIn::TextFile>("a.txt");
    SharedPtr<StandIn::TextFile> temp2 = cache_->GetTempResource<StandIn::TextFile>("a.txt");
    ASSERT_TRUE(temp1 && temp2);
    EXPECT_NE(temp1, temp2);
    EXPECT_EQ(nullptr, cache_->GetExistingResource<StandIn::TextFile>("a.txt"));
    EXPECT_EQ(2, recorder_->Count("DEBUG: Loading temporary resource a.txt"));

    EXPECT_FALSE(cache_->AddManualResource(nullptr));
    EXPECT_EQ("ERROR: Null manual resource", recorder_->lines_.back());
    SharedPtr<StandIn::TextFile> manual(new StandIn::TextFile(context_.Get()));
    EXPECT_FALSE(cache_->AddManualResource(manual));
    EXPECT_EQ("ERROR: Manual resource with empty name, can not add", recorder_->lines_.back());
    // The name is the key in the cache, so it must be set before the resource is added; without
    // one the call above was refused.
    manual->SetName("Camera/Frame");
    manual->SetMemoryUse(10);
    EXPECT_TRUE(cache_->AddManualResource(manual));
    // Found without any file of that name, and in another case.
    EXPECT_EQ(manual.Get(), cache_->GetResource<StandIn::TextFile>("camera/frame"));
    EXPECT_EQ(10u, cache_->GetMemoryUse(StandIn::TextFile::GetTypeStatic()));
    // Drops the test's own reference. While it was held, the unforced release further down would
    // keep this resource.
    manual.Reset();

    Resource* a = cache_->GetResource<StandIn::TextFile>("a.txt");
    SharedPtr<Resource> heldB(cache_->GetResource<StandIn::TextFile>("b.txt"));
    WeakPtr<Resource> weakA(a);
    StringHash type = StandIn::TextFile::GetTypeStatic();
    // The name is taken as it is: the backslash form of a loaded name releases nothing.
    Put("d/c.txt", "c");
    ASSERT_NE(nullptr, cache_->GetResource<StandIn::TextFile>("d/c.txt"));
    cache_->ReleaseResource(type, "d\\c.txt");
    EXPECT_NE(nullptr, cache_->GetExistingResource<StandIn::TextFile>("d/c.txt"));
    cache_->ReleaseResource(type, "d/c.txt");
    EXPECT_EQ(nullptr, cache_->GetExistingResource<StandIn::TextFile>("d/c.txt"));
    // Unforced, so whatever is referenced from outside the cache stays, and a weak reference is
    // enough for that.
    cache_->ReleaseAllResources(false);
    PODVector<Resource*> left;
    cache_->GetResources(left, type);
    ASSERT_EQ(2u, left.Size());  // a (weakly held) and b (held); the manual one went
    EXPECT_EQ(a, left[0]);
    // 4 bytes of "aaaa" and 2 of "bb"; the 10 set on the manual resource went with it.
    EXPECT_EQ(6u, cache_->GetMemoryUse(type));
    // Matches part of the name and is forced, so b leaves the cache even though heldB still refers
    // to it.
    cache_->ReleaseResources(String("b."), true);
    cache_->GetResources(left, type);
    EXPECT_EQ(1u, left.Size());
    cache_->ReleaseAllResources(true);
    EXPECT_EQ(0u, cache_->GetTotalMemoryUse());
    // A forced release just gives up the cache's own reference: b lives on through heldB, while a,
    // with nothing but a weak pointer left, is destroyed.
    EXPECT_NE(nullptr, heldB.Get());
    EXPECT_TRUE(weakA.Expired());
}

TEST_F(CacheTest, RoutersPackagesAndReloadFailures)
{
    Put("new/x.txt", "routed");
    SharedPtr<TestRouter> router(new TestRouter(context_.Get()));
    cache_->AddResourceRouter(router);
    // Adding the same router again has no effect, so there is no second entry.
    cache_->AddResourceRouter(router, true);
    EXPECT_EQ(router.Get(), cache_->GetResourceRouter(0));
    EXPECT_EQ(nullptr, cache_->GetResourceRouter(1));
    StandIn::TextFile* routed = cache_->GetResource<StandIn::TextFile>("old/x.txt");
    ASSERT_NE(nullptr, routed);
    EXPECT_EQ("routed", routed->text_);
    // Still one call, although Route itself asked the cache whether the name exists.
    EXPECT_EQ(1, router->calls_);
    EXPECT_EQ(nullptr, cache_->GetResource<StandIn::TextFile>("blocked.txt"));
    // The message and the event carry the name as requested, not the empty one the router left
    // behind.
    EXPECT_EQ("ERROR: Resource request blocked.txt was blocked", recorder_->lines_.back());
    EXPECT_EQ("ResourceNotFound blocked.txt", recorder_->events_.back());
    // A name made of blanks ends up empty and is reported as blocked, although TestRouter does not
    // clear it. The message keeps the blanks.
    EXPECT_EQ(nullptr, cache_->GetFile(" \t"));
    EXPECT_EQ("ERROR: Resource request  \t was blocked", recorder_->lines_.back());
    cache_->RemoveResourceRouter(router);
    EXPECT_EQ(nullptr, cache_->GetResourceRouter(0));

    // A package removed by its file name in another case takes the resources loaded from it along.
    std::string pak = "UPAK" + std::string("\x01\0\0\0\0\0\0\0", 8) + "p.txt" + '\0' +
                      std::string("\x1e\0\0\0\x03\0\0\0\0\0\0\0", 12) + "pkg";
    // The last four bytes hold the length of the whole file, lowest byte first and with these four
    // included: 33 + 4 = 37.
    pak += std::string{(char)(pak.size() + 4), 0, 0, 0};
    Put("sub/mask.pak", pak);
    EXPECT_TRUE(cache_->AddPackageFile((dir_ + "/sub/mask.pak").c_str(), 3));
    SharedPtr<PackageFile> empty(new PackageFile(context_.Get()));
    // A package object that never opened a file is refused, so the list keeps its single entry.
    EXPECT_FALSE(cache_->AddPackageFile(empty, 4));
    EXPECT_EQ(1u, cache_->GetPackageFiles().size());
    EXPECT_NE(nullptr, cache_->GetResource<StandIn::TextFile>("p.txt"));
    cache_->RemovePackageFile("MASK.PAK");
    EXPECT_TRUE(cache_->GetPackageFiles().empty());
    EXPECT_EQ(nullptr, cache_->GetExistingResource<StandIn::TextFile>("p.txt"));

    // Directories: a missing one is refused, the same one in other case is already there.
    EXPECT_FALSE(cache_->AddResourceDir((dir_ + "/none").c_str(), 1));
    EXPECT_EQ("ERROR: Could not open directory " + dir_ + "/none", recorder_->lines_.back());
    // The trailing slash does not make it another directory: the call reports success, but the
    // list stays at one entry.
    EXPECT_TRUE(cache_->AddResourceDir((dir_ + "/").c_str(), 7));
    EXPECT_EQ(1u, cache_->GetResourceDirs().size());

    // A reload whose file has gone.
    Put("gone.txt", "here");
    StandIn::TextFile* gone = cache_->GetResource<StandIn::TextFile>("gone.txt");
    ASSERT_EQ(0, remove((dir_ + "/gone.txt").c_str()));
    // Cleared so that the comparison below covers the complete sequence of this reload, in order.
    recorder_->events_.clear();
    EXPECT_FALSE(cache_->ReloadResource(gone));
    EXPECT_EQ((std::vector<std::string>{"ReloadStarted", "ResourceNotFound gone.txt", "ReloadFailed"}),
              recorder_->events_);
    EXPECT_FALSE(cache_->ReloadResource(nullptr));

    // Shaders released from a folder: the group exists afterwards even when it did not.
    cache_->ReleaseShadersFromDir(dir_.c_str(), true);
    EXPECT_TRUE(cache_->GetResourceGroups().Find(StandIn::Shader::GetTypeStatic()) != cache_->GetResourceGroups().End());
    Put("s.glsl", "shader");
    ASSERT_NE(nullptr, cache_->GetResource<StandIn::Shader>("s.glsl"));
    // A folder that does not hold the shader must leave it alone, even when the release is forced.
    cache_->ReleaseShadersFromDir("/elsewhere", true);
    EXPECT_NE(nullptr, cache_->GetExistingResource<StandIn::Shader>("s.glsl"));
    cache_->ReleaseShadersFromDir(dir_.c_str(), true);
    EXPECT_EQ(nullptr, cache_->GetExistingResource<StandIn::Shader>("s.glsl"));
}

TEST_F(CacheTest, MemorySumsDoNotWrapAndTheReportIsBounded)
{
    StringHash type = StandIn::TextFile::GetTypeStatic();
    std::string longName(400, 'n');
    // Each size fits in 32 bits, but their sum does not: 6000000000 would wrap to 1705032704.
    for (const char* name : {"big1", "big2"})
    {
        SharedPtr<StandIn::TextFile> big(new StandIn::TextFile(context_.Get()));
        // Compared as std::string because == on two char pointers would compare addresses.
        big->SetName(name == std::string("big1") ? String(longName.c_str()) : String(name));
        big->SetMemoryUse(3000000000u);
        // The local pointer ends with each turn of the loop, leaving the cache as the sole owner,
        // so the budget is free to drop the resource.
        cache_->AddManualResource(big);
    }
    EXPECT_EQ(6000000000ull, cache_->GetMemoryUse(type));
    // Both resources were added at the same virtual moment, and the clock does not move by itself;
    // this gives them 10 ms of age before the budget is applied.
    virtualMicroseconds += 10000;
    cache_->SetMemoryBudget(type, 5000000000ull);
    cache_->UpdateResourceGroup(type);
    // 6000000000 exceeds the budget of 5000000000, and dropping one resource is enough; big2 is
    // the one left for the report.
    EXPECT_EQ(3000000000ull, cache_->GetMemoryUse(type));

    String report = cache_->PrintMemoryUsage();
    std::string text = report.CString();
    EXPECT_EQ(0u, text.find("Resource Type                 Cnt       Avg       Max    Budget     Total\n\n"));
    EXPECT_NE(std::string::npos, text.find("\n  big2                         Refs:1 WeakRefs:0\n"));
    EXPECT_NE(std::string::npos, text.find("\nAll                             1 "));
    // Walks from one newline to the next and measures the text between them, so each line ended by
    // a newline must stay below 256 characters.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LT(end - start, 256u);
}
