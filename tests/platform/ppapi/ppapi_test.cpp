// The pp:: classes against a fake host: var references, callback factories
// and the entry points' guard against exceptions.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ppapi/c/ppp.h"
#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/module.h"
#include "platform/ppapi/cpp/var.h"
#include "tests/platform/ppapi/fake_browser.h"

namespace {

class ThrowingInstance : public pp::Instance {
 public:
  using pp::Instance::Instance;
  void HandleMessage(const pp::Var& message) override {
    last = message.AsString();
    throw std::runtime_error("boom");
  }
  static std::string last;
};
std::string ThrowingInstance::last;

class TestModule : public pp::Module {
 public:
  pp::Instance* CreateInstance(PP_Instance instance) override { return new ThrowingInstance(instance); }
};

}  // namespace

namespace pp {
Module* CreateModule() { return new TestModule(); }
}  // namespace pp

class PpapiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PPP_InitializeModule(1, fake_browser::GetInterface), PP_OK); }
  void TearDown() override {
    PPP_ShutdownModule();
    EXPECT_EQ(fake_browser::liveVars(), 0u);
  }
};

TEST_F(PpapiTest, StringVarsShareOneHostReference) {
  {
    pp::Var a(std::string("h\xc3\xa9llo\0x", 8));
    pp::Var b = a;
    pp::Var c;
    c = b;
    EXPECT_EQ(fake_browser::liveVars(), 1u);
    EXPECT_EQ(c.AsString(), std::string("h\xc3\xa9llo\0x", 8));
    c = pp::Var(3);
    EXPECT_TRUE(c.is_int());
    EXPECT_EQ(c.AsString(), "");
  }
  EXPECT_EQ(fake_browser::liveVars(), 0u);
}

TEST_F(PpapiTest, NumbersConvertWithoutOverflow) {
  EXPECT_EQ(pp::Var(1e300).AsInt(), INT32_MAX);
  EXPECT_EQ(pp::Var(-1e300).AsInt(), INT32_MIN);
  EXPECT_EQ(pp::Var(std::nan("")).AsInt(), 0);
  EXPECT_EQ(pp::Var(-2.9).AsInt(), -2);
  EXPECT_FALSE(pp::Var(pp::Var::Null()).AsBool());
}

TEST_F(PpapiTest, EntryPointsServeTheInstanceInterfacesAndSwallowExceptions) {
  EXPECT_EQ(PPP_GetInterface("no such interface"), nullptr);
  auto instance = static_cast<const PPP_Instance*>(PPP_GetInterface(PPP_INSTANCE_INTERFACE));
  auto messaging = static_cast<const PPP_Messaging*>(PPP_GetInterface(PPP_MESSAGING_INTERFACE));
  ASSERT_TRUE(instance && messaging);
  ASSERT_EQ(instance->DidCreate(5, 0, nullptr, nullptr), PP_TRUE);
  EXPECT_EQ(instance->DidCreate(5, 0, nullptr, nullptr), PP_FALSE);  // already there
  pp::Var text("to the instance");
  messaging->HandleMessage(5, text.pp_var());  // throws inside; must not reach us
  EXPECT_EQ(ThrowingInstance::last, "to the instance");
  messaging->HandleMessage(6, text.pp_var());  // unknown instance: ignored
  instance->DidDestroy(5);
  EXPECT_EQ(pp::Module::Get()->InstanceForPPInstance(5), nullptr);
}

struct Counter {
  void hit(int32_t result) { results.push_back(result); }
  void hitWith(int32_t result, int extra) { results.push_back(result * 100 + extra); }
  std::vector<int32_t> results;
};

TEST(CompletionCallbackFactory, CallbacksGoInertWithTheFactory) {
  Counter counter;
  pp::CompletionCallback early, late, withArg;
  {
    pp::CompletionCallbackFactory<Counter> factory(&counter);
    early = factory.NewCallback(&Counter::hit);
    withArg = factory.NewCallback(&Counter::hitWith, 7);
    late = factory.NewCallback(&Counter::hit);
    early.Run(1);
    withArg.Run(2);
  }
  late.Run(3);  // the factory is gone: nothing runs, nothing leaks
  EXPECT_EQ(counter.results, (std::vector<int32_t>{1, 207}));
}

TEST(CompletionCallbackFactory, ThreadSafeCallbacksRaceCancelAll) {
  struct Target {
    void hit(int32_t) { ++hits; }
    std::atomic<int> hits{0};
  } target;
  pp::CompletionCallbackFactory<Target, pp::ThreadSafeThreadTraits> factory(&target);
  std::vector<pp::CompletionCallback> callbacks;
  for (int i = 0; i < 4000; ++i) callbacks.push_back(factory.NewCallback(&Target::hit));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < 4000; i += 4) callbacks[i].Run(0);
    });
  factory.CancelAll();
  int after = target.hits.load();
  for (auto& th : threads) th.join();
  // Whatever ran before the cancel ran; nothing can run once CancelAll returned.
  EXPECT_LE(after, target.hits.load());
  EXPECT_EQ(after, target.hits.load());
  int final = target.hits.load();
  pp::CompletionCallback extra = factory.NewCallback(&Target::hit);
  extra.Run(0);
  EXPECT_EQ(target.hits.load(), final);
}
