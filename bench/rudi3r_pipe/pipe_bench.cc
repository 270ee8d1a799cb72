// The 3D engine's named pipe and profiler beside the work done without them, same run. The pipe moves 64 MiB in
// 64 KiB writes from a server to a client (a reader thread) beside two dd processes doing the same through a FIFO
// made with mkfifo (ns/op per byte); a profiler frame (BeginFrame and EndFrame) stands beside two bare HiresTimer
// reads (ns/op per frame).
//
//   rudi3r_pipe_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Profiler.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/NamedPipe.h"

#include "pairs.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned CHUNK = 64u << 10;
const unsigned CHUNKS = 1024;

struct Fixture
{
    Fixture()
    {
        Thread::SetMainThread();
        char pattern[] = "/tmp/rudi3r_pipe_bench_XXXXXX";
        dir = mkdtemp(pattern);
        pipePath = String(dir.c_str()) + "/";
        context = new Context();
        log = new Log(context.Get());
        context->RegisterSubsystem(log);
        log->SetQuiet(true);
        context->RegisterSubsystem(new Time(context.Get()));
        server = new NamedPipe(context.Get(), "bench", true);
        client = new NamedPipe(context.Get(), "bench", false);
        fifo = dir + "/dd.fifo";
        mkfifo(fifo.c_str(), 0600);
        chunk.assign(CHUNK, 'p');
    }
    ~Fixture()
    {
        server->Close();
        client->Close();
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", dir.c_str());
    }

    std::string dir;
    std::string fifo;
    SharedPtr<Context> context;
    Log* log = nullptr;
    SharedPtr<NamedPipe> server;
    SharedPtr<NamedPipe> client;
    std::vector<char> chunk;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

BenchPair PipeThroughput()
{
    Fixture& f = Shared();
    Work ours = [&f] {
        std::thread reader([&f] {
            std::vector<char> buffer(CHUNK);
            size_t total = 0;
            while (total < (size_t)CHUNK * CHUNKS)
            {
                unsigned got = f.client->Read(buffer.data(), CHUNK);
                if (got)
                    total += got;
                else
                    f.client->IsEof();
            }
        });
        for (unsigned i = 0; i < CHUNKS; ++i)
            if (f.server->Write(f.chunk.data(), CHUNK) != CHUNK)
                abort();
        reader.join();
    };
    std::string command = "dd if=/dev/zero of='" + f.fifo + "' bs=64k count=" + std::to_string(CHUNKS) +
                          " status=none & dd if='" + f.fifo + "' of=/dev/null bs=64k status=none; wait";
    Work anchor = [command] {
        if (system(command.c_str()) != 0)
            abort();
    };
    return BenchPair{"NamedPipe 64 KiB writes", CHUNK * CHUNKS, ours, anchor, "dd bs=64k through a mkfifo pair"};
}

BenchPair ProfilerFrame()
{
    Fixture& f = Shared();
    SharedPtr<Profiler> profiler(new Profiler(f.context.Get()));
    Work ours = [profiler] {
        profiler->BeginFrame();
        profiler->EndFrame();
    };
    auto timer = std::make_shared<HiresTimer>();
    auto sink = std::make_shared<long long>(0);
    Work anchor = [timer, sink] {
        timer->Reset();
        *sink += timer->GetUSec(false);
    };
    return BenchPair{"Profiler BeginFrame/EndFrame", 1, ours, anchor, "two bare HiresTimer reads"};
}

}

int main(int argc, char** argv)
{
    PairList pairs = {{"pipe", PipeThroughput}, {"profiler", ProfilerFrame}};
    return RunPairs(argc, argv, pairs);
}
