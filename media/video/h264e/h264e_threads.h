/* The worker pool that runs the encoder's slice jobs: raw worker threads
 * made by role ("v.h264e.sw.N") through the thread factory, each waiting on
 * its start event, running one job and setting its done event.
 *
 * Ownership: h264e_thread_pool_init returns an array of worker records the
 * caller owns until h264e_thread_pool_close, which ends and joins every
 * thread and frees the array. Threads: the pool serves one encoder at a
 * time; h264e_thread_pool_run is called from that encoder's thread (inside
 * H264E_encode, as its run_jobs) and blocks until every job has finished.
 * Init and close are called from the thread that owns the encoder. */
#ifndef MEDIA_VIDEO_H264E_H264E_THREADS_H_
#define MEDIA_VIDEO_H264E_H264E_THREADS_H_

#include "h264e.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct h264e_worker h264e_worker_t;

/* `count` started workers, or null when a worker record, event or thread
 * cannot be made (nothing is left running then). */
h264e_worker_t* h264e_thread_pool_init(int count);

/* Runs job(args[i]) on worker i for i < count and returns when all are
 * done. `pool` is an array from h264e_thread_pool_init with at least
 * `count` workers. This is the encoder's run_jobs. */
void h264e_thread_pool_run(void* pool, H264E_job_fn job, void** args, int count);

/* Ends and joins every worker of the array and frees it; null does nothing. */
void h264e_thread_pool_close(h264e_worker_t* pool, int count);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VIDEO_H264E_H264E_THREADS_H_ */
