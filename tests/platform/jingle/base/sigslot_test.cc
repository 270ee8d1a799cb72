/*
 * Checks that signals reach their connected listeners and that connections end properly when
 * either side disconnects or is destroyed. The typed tests repeat the same steps under each of
 * three threading policies. The remaining tests fix one policy and change the connections during
 * an emission or from a second thread.
 */
#include "base/sigslot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what each slot received. Deriving from has_slots is what lets a dying listener and its
// signals forget each other.
template <class Policy>
class Listener : public sigslot::has_slots<Policy> {
 public:
  void OnValue(int v) { values.push_back(v); }
  void OnPair(const std::string& s, int v) { text += s + std::to_string(v); }
  void OnPing() { ++pings; }
  std::vector<int> values;
  std::string text;
  int pings = 0;
};

template <class Policy>
class SigslotTest : public ::testing::Test {};
typedef ::testing::Types<sigslot::single_threaded, sigslot::multi_threaded_local,
                         sigslot::multi_threaded_global>
    Policies;
TYPED_TEST_SUITE(SigslotTest, Policies);

TYPED_TEST(SigslotTest, ConnectEmitDisconnect) {
  sigslot::signal1<int, TypeParam> sig;
  sigslot::signal2<const std::string&, int, TypeParam> sig2;
  Listener<TypeParam> a, b;
  sig.connect(&a, &Listener<TypeParam>::OnValue);
  sig.connect(&b, &Listener<TypeParam>::OnValue);
  sig2.connect(&a, &Listener<TypeParam>::OnPair);
  sig(1);
  sig.emit(2);
  sig2("x", 3);
  EXPECT_EQ(a.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(b.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(a.text, "x3");
  // Only the connections of a go away; b still receives the 4.
  sig.disconnect(&a);
  sig(4);
  EXPECT_EQ(a.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(b.values, (std::vector<int>{1, 2, 4}));
  sig.disconnect_all();
  EXPECT_TRUE(sig.is_empty());
  sig(5);
  EXPECT_EQ(b.values, (std::vector<int>{1, 2, 4}));
}

TYPED_TEST(SigslotTest, EitherSideMayDieFirst) {
  // Held by pointer so that the second half can destroy the signal while its listener is still
  // alive.
  auto sig = std::make_unique<sigslot::signal0<TypeParam>>();
  {
    Listener<TypeParam> gone;
    sig->connect(&gone, &Listener<TypeParam>::OnPing);
  }
  (*sig)();  // must not call into the destroyed listener (ASan would see it)
  EXPECT_TRUE(sig->is_empty());

  Listener<TypeParam> stays;
  sig->connect(&stays, &Listener<TypeParam>::OnPing);
  sig.reset();
  // The listener forgot the dead signal; its destructor must not touch it.
}

// A slot that destroys another listener, itself, or connects a new one while
// the signal is calling it.
TEST(SigslotTest, ChangesDuringEmission) {
  sigslot::signal0<sigslot::single_threaded> sig;
  struct Killer : public sigslot::has_slots<sigslot::single_threaded> {
    void OnPing() {
      ++calls;
      // The victim is connected after the killer, so it dies just before its own turn in the same
      // emission. On later calls the pointer is already empty and this does nothing.
      victim.reset();
      if (late) {
        sig->connect(late, &Listener<sigslot::single_threaded>::OnPing);
        // Cleared so that later emissions do not connect the same listener again.
        late = nullptr;
      }
    }
    int calls = 0;
    std::unique_ptr<Listener<sigslot::single_threaded>> victim;
    Listener<sigslot::single_threaded>* late = nullptr;
    sigslot::signal0<sigslot::single_threaded>* sig;
  } killer;
  Listener<sigslot::single_threaded> late;
  killer.victim.reset(new Listener<sigslot::single_threaded>);
  killer.late = &late;
  killer.sig = &sig;
  sig.connect(&killer, &Killer::OnPing);
  sig.connect(killer.victim.get(), &Listener<sigslot::single_threaded>::OnPing);
  sig();
  EXPECT_EQ(killer.calls, 1);
  EXPECT_EQ(late.pings, 0);  // connected during the emission: next time
  sig();
  EXPECT_EQ(late.pings, 1);

  struct SelfDestruct : public sigslot::has_slots<sigslot::single_threaded> {
    void OnPing() { delete this; }
  };
  // Allocated with new because the slot deletes its own object; nothing else frees it.
  sig.connect(new SelfDestruct, &SelfDestruct::OnPing);
  sig();
  sig();  // the self-destructed slot is gone
  // One ping from the second emission and one from each of the two after it.
  EXPECT_EQ(late.pings, 3);
}

// A listener used across threads disconnects before its own members die.
class ThreadedListener : public Listener<sigslot::multi_threaded_local> {
 public:
  // Runs while values still exists. Left to the has_slots destructor, the disconnect would come
  // after the vector is destroyed, and an emission on another thread could still push into it.
  ~ThreadedListener() { disconnect_all(); }
};

TEST(SigslotTest, ConcurrentEmitAndDisconnectAreSafe) {
  sigslot::signal1<int> sig;  // default: multi_threaded_local
  ThreadedListener stable;
  // The cast makes the object pointer match the class of the member function pointer, which is
  // declared in the base.
  sig.connect(static_cast<Listener<sigslot::multi_threaded_local>*>(&stable),
              &Listener<sigslot::multi_threaded_local>::OnValue);
  // Connects and destroys 2000 short-lived listeners while the main thread emits, so emission and
  // disconnection overlap.
  std::thread churn([&] {
    for (int i = 0; i < 2000; ++i) {
      ThreadedListener l;
      sig.connect(static_cast<Listener<sigslot::multi_threaded_local>*>(&l),
                  &Listener<sigslot::multi_threaded_local>::OnValue);
    }
  });
  for (int i = 0; i < 2000; ++i)
    sig(i);
  churn.join();
  // Only the main thread emits and stable is connected throughout, so it gets each value once,
  // whatever the other thread does.
  EXPECT_EQ(stable.values.size(), 2000u);
}

}  // namespace
