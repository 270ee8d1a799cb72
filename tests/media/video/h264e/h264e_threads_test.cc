// The slice-thread worker pool and the band split: worker threads named by
// role, jobs run in parallel and joined, every thread ended by close, and a
// threaded encoder giving the same stream from run to run.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "h264e/h264e.h"
#include "h264e/h264e_internal.h"
#include "h264e/h264e_threads.h"

namespace {

// Names of this process's threads.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* d = opendir("/proc/self/task");
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    // Skips "." and ".."; the other entries are named by thread id.
    if (e->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    std::getline(f, n);
    names.push_back(n);
  }
  closedir(d);
  // Directory order is unspecified, and the callers compare against an ordered list.
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the pool's threads by their name prefix, so the test's main thread and any others in the
// process don't count.
std::vector<std::string> Workers() {
  std::vector<std::string> w;
  for (auto& n : ThreadNames())
    if (n.rfind("#v.h264e.sw", 0) == 0) w.push_back(n);
  return w;
}

TEST(H264eThreads, BandsTakeTheRemainderInLaterBands) {
  struct Case {
    int rows, n;
    std::vector<int> sizes;
  } cases[] = {
      {30, 4, {7, 7, 8, 8}}, {45, 3, {15, 15, 15}}, {30, 1, {30}}, {9, 2, {4, 5}}, {2, 4, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int> sizes;
    // Each band must begin where the last one ended, so the bands cover the rows without gap or
    // overlap. For 30 rows in 4 they are 0-7, 7-14, 14-22 and 22-30, the end being exclusive.
    int next = 0;
    for (int j = 0; j < c.n; j++) {
      int first = 0, end = 0;
      h264e_band_rows(c.rows, c.n, j, &first, &end);
      EXPECT_EQ(first, next) << c.rows << " rows, band " << j;
      sizes.push_back(end - first);
      next = end;
    }
    EXPECT_EQ(next, c.rows);
    EXPECT_EQ(sizes, c.sizes) << c.rows << " rows in " << c.n;
  }
}

TEST(H264eThreads, WorkersAreNamedByRoleRunJobsAndEndOnClose) {
  // The checks below count workers across the whole process, so none may be left from an earlier
  // test.
  ASSERT_TRUE(Workers().empty());
  h264e_worker_t* pool = h264e_thread_pool_init(3);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(Workers(), (std::vector<std::string>{"#v.h264e.sw.0", "#v.h264e.sw.1", "#v.h264e.sw.2"}));

  // Jobs run on the workers, in parallel: each waits until all have started.
  std::atomic<int> started{0};
  struct Job {
    std::atomic<int>* started;
    int count;
    std::string name;
  };
  // Sized once and not grown afterwards, because args keeps pointers to the elements.
  std::vector<Job> jobs(3, Job{&started, 3, ""});
  std::vector<void*> args;
  for (auto& j : jobs) args.push_back(&j);
  // A pool that ran the jobs one after another would never get past the spin below: the first job
  // would wait for starts that can't come.
  auto fn = [](void* a) {
    Job* j = static_cast<Job*>(a);
    j->started->fetch_add(1);
    while (j->started->load() < j->count) std::this_thread::yield();
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    j->name = name;
  };
  // Repeated rounds reuse the same workers. Resetting the counter is sound because a run returns
  // after its jobs have ended.
  for (int round = 0; round < 50; round++) {
    started = 0;
    h264e_thread_pool_run(pool, fn, args.data(), 3);
    EXPECT_EQ(started.load(), 3);
  }
  // Job i runs on worker i, not on whichever worker is free.
  EXPECT_EQ(jobs[0].name, "#v.h264e.sw.0");
  EXPECT_EQ(jobs[2].name, "#v.h264e.sw.2");
  // Fewer jobs than workers.
  started = 0;
  // With the old count of 3 the single job would spin forever.
  jobs[0].count = 1;
  h264e_thread_pool_run(pool, fn, args.data(), 1);
  EXPECT_EQ(started.load(), 1);

  // Closing while the workers wait ends every thread.
  h264e_thread_pool_close(pool, 3);
  EXPECT_TRUE(Workers().empty());
  h264e_thread_pool_close(nullptr, 3);
}

TEST(H264eThreads, TenWorkersShareTheLastDigit) {
  h264e_worker_t* pool = h264e_thread_pool_init(11);
  ASSERT_NE(pool, nullptr);
  auto w = Workers();
  // The number in the name stops at 9, so two of the eleven workers share that name.
  EXPECT_EQ(std::count(w.begin(), w.end(), "#v.h264e.sw.9"), 2);
  h264e_thread_pool_close(pool, 11);
  EXPECT_TRUE(Workers().empty());
}

// Encodes a synthetic clip on a pool of its own and returns the joined output. Nothing carries
// over between calls, so two calls with equal arguments can be compared byte for byte.
std::vector<uint8_t> EncodeThreaded(int threads, int w, int h, int frames) {
  h264e_worker_t* pool = h264e_thread_pool_init(threads);
  H264E_config cfg = {};
  cfg.width = w;
  cfg.height = h;
  cfg.layer_count = 1;
  cfg.thread_count = threads;
  cfg.pool = pool;
  // More than one thread is refused without this callback; it receives the pool set above.
  cfg.run_jobs = h264e_thread_pool_run;
  cfg.mb_rate_control = 1;
  int sb = 0, wb = 0;
  EXPECT_EQ(H264E_sizeof(&cfg, &sb, &wb), 0);
  std::vector<uint8_t> state(sb), work(wb), stream;
  EXPECT_EQ(H264E_init(state.data(), &cfg), 0);
  H264E_frame_control fc = {};
  fc.speed = 3;
  fc.target_bytes = 1500;
  fc.qp_min = 16;
  fc.qp_max = 40;
  // The fixed seed gives each call the same noise, so a difference in the streams can't come from
  // the pixels.
  std::mt19937 rng(5);
  std::vector<uint8_t> pixels(w * h * 3 / 2);
  for (int f = 0; f < frames; f++) {
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>((i * 7 + f * 3) ^ (rng() & 15));
    // I420 planes lie back to back: at 96x80, U starts at byte 7680 and V at 9600 of 11520.
    H264E_picture pic = {{pixels.data(), pixels.data() + w * h, pixels.data() + w * h * 5 / 4}, {w, w / 2, w / 2}};
    const uint8_t* out = nullptr;
    int size = 0;
    EXPECT_EQ(H264E_encode(state.data(), work.data(), &fc, &pic, &out, &size), 0);
    stream.insert(stream.end(), out, out + size);
  }
  // Closed after the last encode, as the encoder's jobs run on it, and with the count it was
  // opened with.
  h264e_thread_pool_close(pool, threads);
  return stream;
}

TEST(H264eThreads, ThreadedStreamsAreTheSameFromRunToRun) {
  // 80 lines are 5 macroblock rows, so 2, 3 and 4 threads all get uneven bands.
  for (int threads = 2; threads <= 4; threads++) {
    auto a = EncodeThreaded(threads, 96, 80, 3);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, EncodeThreaded(threads, 96, 80, 3)) << threads << " threads";
  }
  // More threads than macroblock rows: only rows get slices.
  EXPECT_FALSE(EncodeThreaded(4, 64, 32, 2).empty());
}

}  // namespace
