// Named pipes between a server and a client in one process: lazy connection in each direction, the idle wait, the
// files a server and a client leave behind, a write after the reader left, and the names and files refused.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/NamedPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace Rudi3R;

namespace
{

// lstat looks at the name itself, so a link counts as existing whether or not its target does.
bool Exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Gives each test its own temporary folder and points the global pipePath at it, so that pipe
// names cannot clash with those of other programs or test runs.
class NamedPipeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThread();
        char pattern[] = "/tmp/rudi3r_pipe_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previousPath_ = pipePath;
        // The slash is needed because the pipe's file names are joined directly to this path:
        // "demo" becomes demoSR and demoCR inside the folder.
        pipePath = String(dir_.c_str()) + "/";
        context_ = new Context();
        log_ = new Log(context_.Get());
        context_->RegisterSubsystem(log_);
        log_->SetLevel(LOG_DEBUG);
        log_->SetQuiet(true);
    }
    void TearDown() override
    {
        // The global path is restored before the folder it pointed to is deleted.
        pipePath = previousPath_;
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string File(const char* name) const { return dir_ + "/" + name; }
    std::string LastMessage() const { return log_->GetLastMessage().CString(); }

    std::string dir_;
    String previousPath_;
    SharedPtr<Context> context_;
    // A plain pointer: the tests rely on the registration in context_ to keep the log alive.
    Log* log_ = nullptr;
};

}

TEST_F(NamedPipeTest, ConnectsLazilyAndCarriesBytesBothWays)
{
    SharedPtr<NamedPipe> server(new NamedPipe(context_.Get(), "demo", true));
    ASSERT_TRUE(server->IsOpen());
    EXPECT_TRUE(server->IsServer());
    EXPECT_EQ(LastMessage(), "Created named pipe demo");
    EXPECT_TRUE(Exists(File("demoSR")));
    EXPECT_TRUE(Exists(File("demoCR")));
    // No client reads yet: the write side cannot open.
    EXPECT_EQ(server->Write("x", 1), 0u);

    SharedPtr<NamedPipe> client(new NamedPipe(context_.Get(), "demo", false));
    ASSERT_TRUE(client->IsOpen());
    EXPECT_FALSE(client->IsServer());
    EXPECT_EQ(LastMessage(), "Connected to named pipe demo");
    EXPECT_EQ(client->GetName(), "demo");

    // For a pipe, the end only means that nothing is waiting right now; it turns false again as
    // soon as the server writes.
    EXPECT_TRUE(client->IsEof());
    EXPECT_EQ(server->Write("hello", 5), 5u);
    EXPECT_FALSE(client->IsEof());
    char buffer[16] = {};
    // A read hands over what is there, 5 of the 16 bytes asked for, and the next one returns 0
    // instead of blocking.
    EXPECT_EQ(client->Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(client->Read(buffer, sizeof buffer), 0u);

    EXPECT_EQ(client->Write("back", 4), 4u);
    EXPECT_EQ(server->Read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "back");
    EXPECT_EQ(server->Write("", 0), 0u);
    EXPECT_EQ(server->Seek(7), 0u);

    // A write larger than the pipe holds waits for the reader.
    std::string big(300000, 'z');
    std::string got;
    bool done = false;
    std::thread reader([&] {
        char chunk[4096];
        while (got.size() < big.size())
        {
            // A result of 0 means no data yet, not the end. The IsEof() call that follows then
            // serves as a short wait, so that the loop does not spin.
            unsigned n = client->Read(chunk, sizeof chunk);
            if (n)
                got.append(chunk, n);
            else
                client->IsEof();
        }
        done = true;
    });
    EXPECT_EQ(server->Write(big.data(), (unsigned)big.size()), big.size());
    // Joining comes before got and done are read, as both are plain variables written by the
    // thread.
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(got, big);

    client->Close();
    // A closing client leaves both files in place because they belong to the server, whose own
    // Close() removes them below.
    EXPECT_TRUE(Exists(File("demoSR")));
    EXPECT_TRUE(Exists(File("demoCR")));
    EXPECT_FALSE(client->IsOpen());
    EXPECT_EQ(client->GetName(), "");
    // The reader left: the write fails instead of ending the process.
    EXPECT_EQ(server->Write("lost", 4), 0u);

    server->Close();
    EXPECT_FALSE(Exists(File("demoSR")));
    EXPECT_FALSE(Exists(File("demoCR")));
    EXPECT_FALSE(server->IsServer());
}

TEST_F(NamedPipeTest, IdleWaitIsAboutAMillisecond)
{
    SharedPtr<NamedPipe> server(new NamedPipe(context_.Get(), "idle", true));
    SharedPtr<NamedPipe> client(new NamedPipe(context_.Get(), "idle", false));
    // The steady clock is unaffected by changes to the system time, which could falsify the
    // measurement.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->IsEof());
    // Generous for a loaded machine: the wait is a millisecond, never a blocking read.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    // A pipe that was never opened reports its end and moves no bytes, so callers need no separate
    // check first.
    SharedPtr<NamedPipe> closed(new NamedPipe(context_.Get()));
    EXPECT_TRUE(closed->IsEof());
    char byte;
    EXPECT_EQ(closed->Read(&byte, 1), 0u);
    EXPECT_EQ(closed->Write("a", 1), 0u);
}

TEST_F(NamedPipeTest, RefusesEscapingNamesAndForeignFiles)
{
    // Slashes and ".." could lead out of the pipe folder; the others contain control characters,
    // 0x7f included. Both roles have to refuse them.
    const char* names[] = {"../x", "a/b", "..", "tab\tname", "del\x7f", "line\n"};
    for (const char* name : names)
    {
        for (bool isServer : {true, false})
        {
            SharedPtr<NamedPipe> pipe(new NamedPipe(context_.Get(), name, isServer));
            EXPECT_FALSE(pipe->IsOpen()) << name;
            EXPECT_EQ(LastMessage(), std::string(isServer ? "Failed to create named pipe " :
                                                            "Failed to connect to named pipe ") + name);
        }
    }
    // The explicit length keeps the zero byte inside the name. Cut at that byte, the name would
    // create aSR, which is checked next.
    SharedPtr<NamedPipe> withNul(new NamedPipe(context_.Get(), String("a\0b", 3), true));
    EXPECT_FALSE(withNul->IsOpen());
    EXPECT_FALSE(Exists(File("aSR")));
    EXPECT_FALSE(Exists(dir_ + "/../xSR"));

    // A link planted under a FIFO's name, and a regular file under the other: refused, both left as they were.
    std::string target = File("target.txt");
    FILE* file = fopen(target.c_str(), "w");
    fputs("keep", file);
    fclose(file);
    // One name is a link to a regular file, the other a regular file, so neither may be opened as
    // a pipe.
    ASSERT_EQ(symlink(target.c_str(), File("plantSR").c_str()), 0);
    FILE* plain = fopen(File("plantCR").c_str(), "w");
    fclose(plain);
    SharedPtr<NamedPipe> server(new NamedPipe(context_.Get(), "plant", true));
    EXPECT_FALSE(server->IsOpen());
    EXPECT_EQ(LastMessage(), "Failed to create named pipe plant");
    SharedPtr<NamedPipe> client(new NamedPipe(context_.Get(), "plant", false));
    EXPECT_FALSE(client->IsOpen());
    // A server that failed to open must not clean up these names, since it did not create them.
    EXPECT_TRUE(Exists(File("plantSR")));
    EXPECT_TRUE(Exists(File("plantCR")));
    char text[8] = {};
    file = fopen(target.c_str(), "r");
    // Four bytes of "keep" show that nothing was written through the link.
    EXPECT_EQ(fread(text, 1, sizeof text, file), 4u);
    fclose(file);
    EXPECT_EQ(std::string(text), "keep");

    // A client with no server's files fails and creates nothing.
    SharedPtr<NamedPipe> orphan(new NamedPipe(context_.Get(), "none", false));
    EXPECT_FALSE(orphan->IsOpen());
    EXPECT_EQ(LastMessage(), "Failed to connect to named pipe none");
    EXPECT_FALSE(Exists(File("noneSR")));
}
