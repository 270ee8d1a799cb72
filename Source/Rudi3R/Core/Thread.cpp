#include "Rudi3R/Core/Thread.h"

#include <atomic>
#include <pthread.h>

namespace Rudi3R
{

namespace
{
// Written by the thread that creates a context, read by any thread that asks.
std::atomic<bool> mainThreadSet(false);
std::atomic<pthread_t> mainThread;
}

void Thread::SetMainThread()
{
    mainThread.store(pthread_self());
    mainThreadSet.store(true);
}

bool Thread::IsMainThread()
{
    return !mainThreadSet.load() || pthread_equal(mainThread.load(), pthread_self());
}

}
