// Completion callbacks and the factory that binds them to an object's
// methods. A callback made by a factory does nothing once the factory is
// gone, so an object can die with callbacks still queued in the host.
#ifndef CORVANE_PPAPI_CPP_COMPLETION_CALLBACK_H_
#define CORVANE_PPAPI_CPP_COMPLETION_CALLBACK_H_

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/ppapi/c/pp_types.h"

namespace pp {

class CompletionCallback {
 public:
  CompletionCallback() { cc_ = PP_CompletionCallback{nullptr, nullptr, 0}; }
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data) {
    cc_ = PP_CompletionCallback{func, user_data, 0};
  }
  bool is_null() const { return cc_.func == nullptr; }
  // Runs the callback now, on this thread. A callback runs at most once.
  void Run(int32_t result) {
    if (cc_.func) cc_.func(cc_.user_data, result);
  }
  const PP_CompletionCallback& pp_completion_callback() const { return cc_; }

 private:
  PP_CompletionCallback cc_;
};

// The factory is used from one thread only.
class NonThreadSafeThreadTraits {
 public:
  struct Lock {
    void lock() {}
    void unlock() {}
  };
};

// The factory and its callbacks may be used from several threads; a callback
// runs under the factory's lock, so destroying the factory waits for a
// callback that is running on another thread.
class ThreadSafeThreadTraits {
 public:
  using Lock = std::recursive_mutex;
};

template <typename T, typename ThreadTraits = NonThreadSafeThreadTraits>
class CompletionCallbackFactory {
 public:
  explicit CompletionCallbackFactory(T* object = nullptr) : state_(std::make_shared<State>()) {
    state_->object = object;
  }
  ~CompletionCallbackFactory() { CancelAll(); }
  CompletionCallbackFactory(const CompletionCallbackFactory&) = delete;
  CompletionCallbackFactory& operator=(const CompletionCallbackFactory&) = delete;

  void Initialize(T* object) {
    std::lock_guard<typename ThreadTraits::Lock> guard(state_->lock);
    state_->object = object;
  }

  // Makes every callback made so far inert.
  void CancelAll() {
    std::lock_guard<typename ThreadTraits::Lock> guard(state_->lock);
    state_->object = nullptr;
    state_->live.store(false, std::memory_order_release);
  }

  template <typename Method>
  CompletionCallback NewCallback(Method method) {
    return make(new Dispatcher0<Method>(state_, method));
  }

  template <typename Method, typename A>
  CompletionCallback NewCallback(Method method, const A& a) {
    return make(new Dispatcher1<Method, A>(state_, method, a));
  }

 private:
  struct State {
    typename ThreadTraits::Lock lock;
    T* object = nullptr;
    // Cleared by CancelAll: the callbacks of a cancelled factory run (and
    // are freed) without taking its lock, so that a host aborting them
    // while it holds locks of its own, or runs inside another factory's
    // callback, orders nothing after this factory's lock.
    std::atomic<bool> live{true};
  };

  struct DispatcherBase {
    explicit DispatcherBase(std::shared_ptr<State> s) : state(std::move(s)) {}
    virtual ~DispatcherBase() = default;
    virtual void call(T* object, int32_t result) = 0;
    std::shared_ptr<State> state;
  };

  template <typename Method>
  struct Dispatcher0 : DispatcherBase {
    Dispatcher0(std::shared_ptr<State> s, Method m) : DispatcherBase(std::move(s)), method(m) {}
    void call(T* object, int32_t result) override { (object->*method)(result); }
    Method method;
  };

  template <typename Method, typename A>
  struct Dispatcher1 : DispatcherBase {
    Dispatcher1(std::shared_ptr<State> s, Method m, const A& arg) : DispatcherBase(std::move(s)), method(m), a(arg) {}
    void call(T* object, int32_t result) override { (object->*method)(result, a); }
    Method method;
    A a;
  };

  static void thunk(void* user_data, int32_t result) {
    std::unique_ptr<DispatcherBase> d(static_cast<DispatcherBase*>(user_data));
    if (!d->state->live.load(std::memory_order_acquire)) return;
    std::lock_guard<typename ThreadTraits::Lock> guard(d->state->lock);
    if (d->state->object) d->call(d->state->object, result);
  }

  static CompletionCallback make(DispatcherBase* d) { return CompletionCallback(&thunk, d); }

  std::shared_ptr<State> state_;
};

}  // namespace pp

#endif
