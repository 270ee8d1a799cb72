// Signals and slots: a signal calls the member functions connected to it;
// destroying either side disconnects the pair, so neither ever calls into a
// destroyed object.
//
//   class Listener : public sigslot::has_slots<> {
//    public:
//     void OnPacket(const char* data, size_t len);
//   };
//   sigslot::signal2<const char*, size_t> SignalPacket;
//   SignalPacket.connect(&listener, &Listener::OnPacket);
//   SignalPacket(data, len);
//
// With a multi-threaded policy, an object whose slots can be called from
// another thread calls disconnect_all() first thing in its own destructor:
// has_slots' destructor runs only after the derived members are gone.
//
// A slot may disconnect itself, other slots, or be destroyed while a signal
// is calling it; slots connected during an emission are first called by the
// next one.
#ifndef KIT_BASE_SIGSLOT_H_
#define KIT_BASE_SIGSLOT_H_

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <vector>

#ifndef SIGSLOT_DEFAULT_MT_POLICY
#define SIGSLOT_DEFAULT_MT_POLICY multi_threaded_local
#endif

namespace sigslot {

// Thread policies. Objects used from one thread take single_threaded.
class single_threaded {
 public:
  void lock() {}
  void unlock() {}
};

class multi_threaded_global {
 public:
  void lock() { mutex().lock(); }
  void unlock() { mutex().unlock(); }

 private:
  static std::recursive_mutex& mutex() {
    static std::recursive_mutex m;
    return m;
  }
};

class multi_threaded_local {
 public:
  multi_threaded_local() = default;
  // A copy gets its own lock; locks are never shared or copied.
  multi_threaded_local(const multi_threaded_local&) {}
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

template <class mt_policy>
class lock_block {
 public:
  explicit lock_block(mt_policy* mtx) : mtx_(mtx) { mtx_->lock(); }
  ~lock_block() { mtx_->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  mt_policy* mtx_;
};

class has_slots_interface;

class _signal_base_interface {
 public:
  // Called by a slot object that is going away: forget it without calling
  // back into it.
  virtual void slot_disconnect(has_slots_interface* pslot) = 0;

 protected:
  virtual ~_signal_base_interface() = default;
};

class has_slots_interface {
 public:
  virtual void signal_connect(_signal_base_interface* sender) = 0;
  virtual void signal_disconnect(_signal_base_interface* sender) = 0;
  virtual void disconnect_all() = 0;

 protected:
  virtual ~has_slots_interface() = default;
};

template <class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class has_slots : public has_slots_interface, public mt_policy {
 public:
  has_slots() = default;
  // Connections belong to the object they were made with; a copy starts
  // with none.
  has_slots(const has_slots&) : has_slots_interface(), mt_policy() {}
  has_slots& operator=(const has_slots&) { return *this; }
  ~has_slots() override { disconnect_all(); }

  void signal_connect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    senders_.insert(sender);
  }

  void signal_disconnect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    senders_.erase(sender);
  }

  void disconnect_all() override {
    std::set<_signal_base_interface*> senders;
    {
      lock_block<mt_policy> lock(this);
      senders.swap(senders_);
    }
    // Outside our lock: the signals take their own, and a signal that is
    // emitting holds its lock while it calls into us.
    for (_signal_base_interface* s : senders)
      s->slot_disconnect(this);
  }

 private:
  std::set<_signal_base_interface*> senders_;
};

template <class mt_policy, class... Args>
class signal_with_thread_policy : public _signal_base_interface, public mt_policy {
 public:
  signal_with_thread_policy() = default;
  // Copying a signal copies its connections, as a copied owner expects to
  // be heard by the same listeners.
  signal_with_thread_policy(const signal_with_thread_policy& other)
      : _signal_base_interface(), mt_policy() {
    lock_block<mt_policy> lock(const_cast<signal_with_thread_policy*>(&other));
    for (const Connection& c : other.connections_) {
      if (c.dead)
        continue;
      connections_.push_back(Connection{c.dest, c.call, false});
      c.dest->signal_connect(this);
    }
  }
  signal_with_thread_policy& operator=(const signal_with_thread_policy&) = delete;

  ~signal_with_thread_policy() override { disconnect_all(); }

  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)(Args...)) {
    lock_block<mt_policy> lock(this);
    connections_.push_back(Connection{
        static_cast<has_slots_interface*>(pclass),
        [pclass, pmemfun](Args... args) { (pclass->*pmemfun)(args...); }, false});
    pclass->signal_connect(this);
  }

  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)(Args...) const) {
    lock_block<mt_policy> lock(this);
    connections_.push_back(Connection{
        static_cast<has_slots_interface*>(pclass),
        [pclass, pmemfun](Args... args) { (pclass->*pmemfun)(args...); }, false});
    pclass->signal_connect(this);
  }

  void disconnect(has_slots_interface* pclass) {
    bool found = false;
    {
      lock_block<mt_policy> lock(this);
      found = forget(pclass);
    }
    if (found)
      pclass->signal_disconnect(this);
  }

  void disconnect_all() {
    std::vector<has_slots_interface*> dests;
    {
      lock_block<mt_policy> lock(this);
      for (Connection& c : connections_) {
        if (!c.dead)
          dests.push_back(c.dest);
        c.dead = true;
      }
      purge();
    }
    for (has_slots_interface* d : dests)
      d->signal_disconnect(this);
  }

  bool is_empty() {
    lock_block<mt_policy> lock(this);
    for (const Connection& c : connections_)
      if (!c.dead)
        return false;
    return true;
  }

  void emit(Args... args) {
    lock_block<mt_policy> lock(this);
    ++emitting_;
    // Slots connected while emitting are appended and not called this time.
    size_t count = connections_.size();
    auto it = connections_.begin();
    for (size_t i = 0; i < count && it != connections_.end(); ++i, ++it) {
      if (!it->dead)
        it->call(args...);
    }
    --emitting_;
    purge();
  }

  void operator()(Args... args) { emit(args...); }

  void slot_disconnect(has_slots_interface* pslot) override {
    lock_block<mt_policy> lock(this);
    forget(pslot);
  }

 private:
  struct Connection {
    has_slots_interface* dest;
    std::function<void(Args...)> call;
    bool dead;
  };

  // Entries are only marked while an emission walks the list, and erased
  // once no emission is running.
  bool forget(has_slots_interface* pslot) {
    bool found = false;
    for (Connection& c : connections_) {
      if (c.dest == pslot && !c.dead) {
        c.dead = true;
        found = true;
      }
    }
    purge();
    return found;
  }

  void purge() {
    if (emitting_ > 0)
      return;
    connections_.remove_if([](const Connection& c) { return c.dead; });
  }

  std::list<Connection> connections_;
  int emitting_ = 0;
};

template <class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal0 : public signal_with_thread_policy<mt_policy> {};

template <class A1, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal1 : public signal_with_thread_policy<mt_policy, A1> {};

template <class A1, class A2, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal2 : public signal_with_thread_policy<mt_policy, A1, A2> {};

template <class A1, class A2, class A3, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal3 : public signal_with_thread_policy<mt_policy, A1, A2, A3> {};

template <class A1, class A2, class A3, class A4, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal4 : public signal_with_thread_policy<mt_policy, A1, A2, A3, A4> {};

template <class A1, class A2, class A3, class A4, class A5,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal5 : public signal_with_thread_policy<mt_policy, A1, A2, A3, A4, A5> {};

template <class A1, class A2, class A3, class A4, class A5, class A6,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal6 : public signal_with_thread_policy<mt_policy, A1, A2, A3, A4, A5, A6> {};

template <class A1, class A2, class A3, class A4, class A5, class A6, class A7,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal7 : public signal_with_thread_policy<mt_policy, A1, A2, A3, A4, A5, A6, A7> {};

template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal8 : public signal_with_thread_policy<mt_policy, A1, A2, A3, A4, A5, A6, A7, A8> {};

}  // namespace sigslot

#endif  // KIT_BASE_SIGSLOT_H_
