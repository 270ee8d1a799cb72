// A 32-bit counter safe to change from several threads.
#ifndef KIT_SYSTEM_WRAPPERS_ATOMIC32_H_
#define KIT_SYSTEM_WRAPPERS_ATOMIC32_H_

#include <atomic>
#include <cstdint>

namespace webrtc {

class Atomic32 {
 public:
  explicit Atomic32(int32_t initial_value = 0) : value_(initial_value) {}
  Atomic32(const Atomic32&) = delete;
  Atomic32& operator=(const Atomic32&) = delete;

  // Each returns the new value.
  int32_t operator++() { return ++value_; }
  int32_t operator--() { return --value_; }
  int32_t operator+=(int32_t v) { return value_ += v; }
  int32_t operator-=(int32_t v) { return value_ -= v; }

  // Sets the value to `new_value` if it is `compare_value`; true if it was.
  bool CompareExchange(int32_t new_value, int32_t compare_value) {
    return value_.compare_exchange_strong(compare_value, new_value);
  }
  int32_t Value() const { return value_.load(); }

 private:
  std::atomic<int32_t> value_;
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_ATOMIC32_H_
