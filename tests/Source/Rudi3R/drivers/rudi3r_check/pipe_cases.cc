// The 3D engine's named pipe and profiler, driven from the command line; the shell is the pipe's other process.
//
//   rudi3r_check pipe-echo DIR NAME BYTES    a server in DIR that sends back in capitals what it reads, until BYTES
//                                            went back; then closes (removing its files)
//   rudi3r_check pipe-open DIR NAME server|client   opens and closes; prints "open" or "refused"
//   rudi3r_check pipe-outlive DIR NAME       a server that writes until a reader took some and left; prints the
//                                            result of the write after that and "alive"
//   rudi3r_check profiler-demo               scripted frames on a stepped clock: per report a line of raw counters,
//                                            the report's length and its text
#include "pipe_cases.h"
#include "engine_setup.h"

#include "Rudi3R/Core/Profiler.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/NamedPipe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace Rudi3R;

namespace
{

// How long a pipe command waits for the shell's side before giving up.
const auto PEER_WAIT = std::chrono::seconds(20);

void UsePipeDir(const char* dir)
{
    pipePath = String(dir);
    if (!pipePath.EndsWith("/"))
        pipePath += "/";
}

void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int PipeEcho(const char* dir, const char* name, unsigned bytes)
{
    Thread::SetMainThread();
    ToolEngine engine;
    engine.log->SetLevel(LOG_DEBUG);
    UsePipeDir(dir);
    SharedPtr<NamedPipe> pipe(new NamedPipe(engine.context.Get(), name, true));
    if (!pipe->IsOpen())
        return 1;
    auto deadline = std::chrono::steady_clock::now() + PEER_WAIT;
    unsigned echoed = 0;
    while (echoed < bytes && std::chrono::steady_clock::now() < deadline)
    {
        char buffer[4096];
        unsigned got = pipe->IsEof() ? 0 : pipe->Read(buffer, sizeof buffer);
        if (!got)
        {
            Pause();
            continue;
        }
        String upper = String(buffer, got).ToUpper();
        // The reader may not be there yet: the write side opens when it is.
        while (!pipe->Write(upper.CString(), upper.Length()) && std::chrono::steady_clock::now() < deadline)
            Pause();
        echoed += got;
    }
    pipe->Close();
    return echoed >= bytes ? 0 : 1;
}

int PipeOpen(const char* dir, const char* name, bool isServer)
{
    Thread::SetMainThread();
    ToolEngine engine;
    engine.log->SetLevel(LOG_DEBUG);
    UsePipeDir(dir);
    SharedPtr<NamedPipe> pipe(new NamedPipe(engine.context.Get(), name, isServer));
    printf("%s\n", pipe->IsOpen() ? "open" : "refused");
    fflush(stdout);
    pipe->Close();
    return 0;
}

int PipeOutlive(const char* dir, const char* name)
{
    Thread::SetMainThread();
    ToolEngine engine;
    UsePipeDir(dir);
    SharedPtr<NamedPipe> pipe(new NamedPipe(engine.context.Get(), name, true));
    if (!pipe->IsOpen())
        return 1;
    auto deadline = std::chrono::steady_clock::now() + PEER_WAIT;
    bool delivered = false;
    unsigned result = 1;
    while (std::chrono::steady_clock::now() < deadline)
    {
        result = pipe->Write("data\n", 5);
        if (result)
            delivered = true;
        else if (delivered)
            break;
        Pause();
    }
    printf("write after the reader left: %u\nalive\n", result);
    pipe->Close();
    return delivered && !result ? 0 : 1;
}

uint64_t scriptedNow = 0;
uint64_t ScriptedClock()
{
    return scriptedNow;
}

void Report(const Profiler& profiler, bool showUnused, bool showTotal, unsigned maxDepth)
{
    const ProfilerBlock* root = profiler.GetRootBlock();
    const String& text = profiler.PrintData(showUnused, showTotal, maxDepth);
    printf("REPORT %d %d %u %u %u %lld %lld %u %lld %lld %u %lld %lld\n", showUnused, showTotal, maxDepth,
           profiler.GetIntervalFrames(), root->intervalCount_, root->intervalTime_, root->intervalMaxTime_,
           root->frameCount_, root->frameTime_, root->frameMaxTime_, root->totalCount_, root->totalTime_,
           root->totalMaxTime_);
    printf("%u\n", text.Length());
    fwrite(text.CString(), 1, text.Length(), stdout);
}

void AllReports(const Profiler& profiler)
{
    for (int showUnused = 0; showUnused < 2; ++showUnused)
        for (int showTotal = 0; showTotal < 2; ++showTotal)
            for (unsigned maxDepth : {0u, 1u, 4u})
                Report(profiler, showUnused, showTotal, maxDepth);
}

int ProfilerDemo()
{
    Thread::SetMainThread();
    ToolEngine engine;
    ClockFunction previous = SetClockFunction(ScriptedClock);
    scriptedNow = 5000000;
    Time* time = new Time(engine.context.Get());
    engine.context->RegisterSubsystem(time);
    Profiler* profiler = new Profiler(engine.context.Get());
    engine.context->RegisterSubsystem(profiler);

    AllReports(*profiler);
    const uint64_t frames[] = {16667, 3, 1234567, 999, 40000, 7};
    for (uint64_t micros : frames)
    {
        time->BeginFrame(micros / 1e6f);
        scriptedNow += micros;
        time->EndFrame();
    }
    AllReports(*profiler);
    profiler->BeginInterval();
    AllReports(*profiler);
    for (int i = 0; i < 100000; ++i)
    {
        time->BeginFrame(0.001f);
        scriptedNow += 1 + i % 3;
        time->EndFrame();
    }
    AllReports(*profiler);
    printf("FRAMES %u %u\n", time->GetFrameNumber(), profiler->GetRootBlock()->totalCount_);
    SetClockFunction(previous);
    return 0;
}

}

int PipeCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "pipe-echo" && argc == 5)
        return PipeEcho(argv[2], argv[3], (unsigned)strtoul(argv[4], nullptr, 10));
    if (command == "pipe-open" && argc == 5)
        return PipeOpen(argv[2], argv[3], std::string(argv[4]) == "server");
    if (command == "pipe-outlive" && argc == 4)
        return PipeOutlive(argv[2], argv[3]);
    if (command == "profiler-demo" && argc == 2)
        return ProfilerDemo();
    return -1;
}
