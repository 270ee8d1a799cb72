#pragma once

#include <pthread.h>

namespace Rudi3R
{

/// Base of thread-owning engine objects. The engine runs without worker threads: Run starts nothing. The class also
/// records the engine's main thread (the one that created the Context); IsMainThread compares the calling thread
/// with it.
class Thread
{
public:
    Thread() : handle_(nullptr), shouldRun_(false) {}
    virtual ~Thread() {}

    /// The body a derived class would run.
    virtual void ThreadFunction() = 0;
    /// Starts nothing: false.
    bool Run() { return false; }
    void Stop() {}
    void SetPriority(int priority) {}
    bool IsStarted() const { return handle_ != nullptr; }

    /// Records the calling thread as the main thread.
    static void SetMainThread();
    static pthread_t GetCurrentThreadID() { return pthread_self(); }
    /// True on the recorded main thread (and on any thread before one was recorded).
    static bool IsMainThread();

protected:
    void* handle_;
    volatile bool shouldRun_;
};

}
