#include "facekit/worker_threads.h"

#include <new>

#include <oneapi/tbb/global_control.h>
#include <opencv2/core/utility.hpp>

namespace facekit {

bool EndWorkerThreads() {
  // The handle holds the scheduler while OpenCV lets its arena go, so that
  // the workers are joined below rather than left to end on their own.
  oneapi::tbb::task_scheduler_handle handle{oneapi::tbb::attach{}};
  const int threads = cv::getNumThreads();
  cv::setNumThreads(0);
  const bool ended = oneapi::tbb::finalize(handle, std::nothrow);
  // Loops run later get the default pool again, made when first needed.
  cv::setNumThreads(threads);
  return ended;
}

}  // namespace facekit
