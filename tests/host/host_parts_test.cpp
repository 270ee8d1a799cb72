// The host's message loops, its envelope checks, its script input, its
// output capture and its 2D images and areas.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/envelope.h"
#include "host/host_loop.h"
#include "host/output_capture.h"
#include "host/script_input.h"
#include "host/surface_2d.h"

namespace {

using pphost::HostLoop;

struct Log {
  std::vector<int> order;
  std::vector<int32_t> results;
};

PP_CompletionCallback record(Log* log, int id) {
  struct Item {
    Log* log;
    int id;
  };
  return PP_CompletionCallback{[](void* p, int32_t result) {
                                 auto* item = static_cast<Item*>(p);
                                 item->log->order.push_back(item->id);
                                 item->log->results.push_back(result);
                                 delete item;
                               },
                               new Item{log, id}, 0};
}

TEST(HostLoop, DueTimeThenPostingOrder) {
  HostLoop::Clock::time_point now{};
  HostLoop loop([&] { return now; });
  Log log;
  loop.post(record(&log, 1), 0, 30);
  loop.post(record(&log, 2), 0, 0);
  loop.post(record(&log, 3), 0, 0);
  loop.post(record(&log, 4), 0, 10);
  EXPECT_EQ(loop.runDue(), 2u);
  EXPECT_EQ(log.order, (std::vector<int>{2, 3}));
  now += std::chrono::milliseconds(9);
  EXPECT_EQ(loop.runDue(), 0u);
  now += std::chrono::milliseconds(1);
  EXPECT_EQ(loop.runDue(), 1u);
  now += std::chrono::milliseconds(100);
  EXPECT_EQ(loop.runDue(), 1u);
  EXPECT_EQ(log.order, (std::vector<int>{2, 3, 4, 1}));
}

TEST(HostLoop, PendingCallbacksAreAbortedWhenTheLoopGoes) {
  Log log;
  {
    HostLoop loop;
    loop.post(record(&log, 1), 0, 100000);
    loop.post(record(&log, 2), 5, 0);
  }
  EXPECT_EQ(log.order, (std::vector<int>{2, 1}));
  EXPECT_EQ(log.results, (std::vector<int32_t>{PP_ERROR_ABORTED, PP_ERROR_ABORTED}));
}

TEST(HostLoop, RunsOnItsThreadUntilQuitAndRefusesWorkOnceDestroyed) {
  HostLoop loop;
  std::atomic<int> ran{0};
  std::thread::id ranOn, workerId;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    ASSERT_EQ(loop.attachToCurrentThread(), PP_OK);
    EXPECT_EQ(HostLoop::current(), &loop);
    EXPECT_EQ(loop.run(), PP_OK);
  });
  EXPECT_EQ(loop.run(), PP_ERROR_WRONG_THREAD);
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 100; ++i) loop.postTask([&] {
          ++ran;
          ranOn = std::this_thread::get_id();
        });
    });
  for (auto& p : posters) p.join();
  loop.postTask([&] { loop.postQuit(true); });
  worker.join();
  EXPECT_EQ(ran.load(), 300);
  EXPECT_EQ(ranOn, workerId);
  Log log;
  PP_CompletionCallback refused = record(&log, 1);
  EXPECT_FALSE(loop.post(refused, 0, 0));
  refused.func(refused.user_data, 0);  // not posted: still the caller's
}

TEST(Surface2D, ImagesAreNotZeroedUnlessAskedAndTheirRowsArePadded) {
  pphost::Image2D garbage(PP_IMAGEDATAFORMAT_RGBA_PREMUL, 5, 3, false);
  EXPECT_GT(garbage.stride(), 5 * 4);
  for (int y = 0; y < 3; ++y) {
    int nonZero = 0;
    for (int x = 0; x < 5 * 4; ++x) nonZero += garbage.data()[garbage.stride() * y + x] != 0;
    EXPECT_GT(nonZero, 0) << "row " << y;
  }
  pphost::Image2D zero(PP_IMAGEDATAFORMAT_RGBA_PREMUL, 5, 3, true);
  EXPECT_EQ(zero.stride(), 5 * 4);
  for (int i = 0; i < zero.stride() * 3; ++i) ASSERT_EQ(zero.data()[i], 0);
}

TEST(Surface2D, ShowsWhatWasFlushedTopRowFirstOneFlushATick) {
  pphost::Surface2D area(1, 2, 2, true);
  EXPECT_FALSE(area.replace(pphost::Image2D(PP_IMAGEDATAFORMAT_RGBA_PREMUL, 2, 3, true)));
  pphost::Image2D image(PP_IMAGEDATAFORMAT_BGRA_PREMUL, 2, 2, false);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) image.data()[image.stride() * y + x] = static_cast<uint8_t>(10 * y + x);
  ASSERT_TRUE(area.replace(image));
  EXPECT_TRUE(area.shown().rgba.empty());  // nothing shown before a flush
  int64_t delay = -1;
  ASSERT_TRUE(area.beginFlush(&delay));
  // Never completed inside the call; at most one 60 Hz period away.
  EXPECT_GE(delay, 1);
  EXPECT_LE(delay, 17);
  int64_t again = 0;
  EXPECT_FALSE(area.beginFlush(&again));  // the first one's tick has not come
  pphost::Frame shown = area.shown();
  ASSERT_EQ(shown.rgba.size(), 2u * 2 * 4);
  // Rows packed, top first, BGRA turned into RGBA.
  const std::vector<uint8_t> want = {2, 1, 0, 3, 6, 5, 4, 7, 12, 11, 10, 13, 16, 15, 14, 17};
  EXPECT_EQ(shown.rgba, want);
}

TEST(Envelope, ChecksWhatThePageRequires) {
  struct Case {
    const char* raw;
    bool ok;
  } cases[] = {
      {R"([0,1,"{\"command\":\"voip_resizeDone\",\"type\":0}"])", true},
      {R"([2,65536,"{}"])", true},
      {R"([0,1,"{\"b\":1,\"a\":2}"])", false},   // keys out of order
      {R"([0, 1,"{}"])", false},                 // not compact
      {R"([0,1,"{\"a\": 1}"])", false},          // payload not compact
      {R"([0,1,"[1]"])", false},                 // payload not an object
      {R"([3,1,"{}"])", false},                  // type outside 0..2
      {R"([0,65537,"{}"])", false},              // number outside the counter's range
      {R"([2,70000,"{}"])", true},               // a reply keeps its request's number, whatever it was
      {R"([2,-3,"{}"])", true},
      {R"([0,1.5,"{}"])", false},                // number not an integer
      {R"([0,1,"{}",4])", false},                // four elements
      {R"([0,1,"{\"a\":1,\"a\":2}"])", false},   // duplicate key
      {"[0,1,\"{\\\"a\\\":\\\"\xff\\\"}\"]", false},  // not UTF-8
      {"[0,1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    pphost::Envelope e = pphost::checkEnvelope(c.raw);
    EXPECT_EQ(e.ok, c.ok) << e.error;
  }
  EXPECT_EQ(pphost::makeEnvelope(1, 9, {{"z", 1}, {"a", "\xc3\xa9"}}), "[1,9,\"{\\\"a\\\":\\\"\xc3\xa9\\\",\\\"z\\\":1}\"]");
}

// A page fed through a pipe: lines come in pieces, the reader is told to
// wait (never blocked) until a whole line is there, and the last line may
// lack its line end.
TEST(ScriptInput, FedLineByLineThroughADescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pphost::ScriptInput input(fds[0]);
  std::string line;
  EXPECT_EQ(input.next(&line), pphost::ScriptInput::kPending);
  ASSERT_EQ(write(fds[1], "create", 6), 6);
  EXPECT_EQ(input.next(&line), pphost::ScriptInput::kPending);
  ASSERT_EQ(write(fds[1], " 1\nview 1 3", 11), 11);
  ASSERT_EQ(input.next(&line), pphost::ScriptInput::kLine);
  EXPECT_EQ(line, "create 1");
  EXPECT_EQ(input.next(&line), pphost::ScriptInput::kPending);
  ASSERT_EQ(write(fds[1], "2 2\n\nquit", 9), 9);
  close(fds[1]);
  std::vector<std::string> rest;
  for (int i = 0; i < 10; ++i) {
    pphost::ScriptInput::Status s = input.next(&line);
    if (s == pphost::ScriptInput::kEnd) break;
    if (s == pphost::ScriptInput::kLine) rest.push_back(line);
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"view 1 32 2", "", "quit"}));
  EXPECT_EQ(input.next(&line), pphost::ScriptInput::kEnd);
  close(fds[0]);
}

// A feed without line ends is handed on in bounded pieces.
TEST(ScriptInput, AnEndlessLineIsCutAtTheBound) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pphost::ScriptInput input(fds[0]);
  const size_t total = pphost::ScriptInput::kMaxLine + 100;
  std::thread writer([&] {
    std::string chunk(4096, 'x');
    for (size_t sent = 0; sent < total; sent += chunk.size())
      if (write(fds[1], chunk.data(), std::min(chunk.size(), total - sent)) < 0) break;
    close(fds[1]);
  });
  std::vector<size_t> sizes;
  std::string line;
  for (;;) {
    pphost::ScriptInput::Status s = input.next(&line);
    if (s == pphost::ScriptInput::kEnd) break;
    if (s == pphost::ScriptInput::kLine) sizes.push_back(line.size());
  }
  writer.join();
  close(fds[0]);
  EXPECT_EQ(sizes, (std::vector<size_t>{pphost::ScriptInput::kMaxLine, 100}));
}

TEST(ScriptInput, AStreamAlwaysHasItsNextLine) {
  std::istringstream text("a\nb");
  pphost::ScriptInput input(text);
  std::string line;
  ASSERT_EQ(input.next(&line), pphost::ScriptInput::kLine);
  EXPECT_EQ(line, "a");
  ASSERT_EQ(input.next(&line), pphost::ScriptInput::kLine);
  EXPECT_EQ(line, "b");
  EXPECT_EQ(input.next(&line), pphost::ScriptInput::kEnd);
}

}  // namespace

// A library that ends the process with exit() says why while the plug-in's
// output is captured and echoed: those last words still reach the host's own
// standard error, a line without its line end too (before, the process was
// gone before the readers copied them).
TEST(OutputCaptureDeathTest, LastWordsBeforeExitReachTheSavedStream) {
  EXPECT_EXIT(
      {
        pphost::OutputCapture capture;
        capture.start(true, nullptr);
        std::fprintf(stderr, "fatal: out of memory\n");
        std::fprintf(stdout, "last words without a line end");
        std::exit(1);
      },
      // The two streams' readers may copy in either order.
      testing::ExitedWithCode(1),
      "(plugin! fatal: out of memory.*plugin\\| last words without a line end|"
      "plugin\\| last words without a line end.*plugin! fatal: out of memory)");
}
