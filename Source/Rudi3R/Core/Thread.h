#pragma once

namespace Rudi3R
{

/// The engine's record of its main thread: the thread that created the Context. Operations that only the main
/// thread may do (sending events) ask IsMainThread, which compares the calling thread with the recorded one.
class Thread
{
public:
    /// Records the calling thread as the main thread.
    static void SetMainThread();
    /// True on the recorded main thread (and on any thread before one was recorded).
    static bool IsMainThread();
};

}
