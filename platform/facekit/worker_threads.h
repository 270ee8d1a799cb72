// The worker threads the face kit's libraries keep for the process: OpenCV
// runs its parallel loops (the cascade detector's scales, warps) on a TBB
// pool made by the first loop, whose threads carry the name of the thread
// that made it and live until the process ends unless ended here.
//
// Thread: any, once no face analysis runs in the process any more (the
// plug-in's unload); analysis after it makes a new pool.
#ifndef PLATFORM_FACEKIT_WORKER_THREADS_H_
#define PLATFORM_FACEKIT_WORKER_THREADS_H_

namespace facekit {

// Ends the pool's threads and waits for them; false when the library would
// not end them (another user of TBB in the process still holds it).
bool EndWorkerThreads();

}  // namespace facekit

#endif  // PLATFORM_FACEKIT_WORKER_THREADS_H_
