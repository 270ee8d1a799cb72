// Value containers that cross the engine interface. Their layouts are part of
// the contract with the application, so members are plain and in fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace voip {

// An owned, zero-terminated text; the pointer is null while the text is empty.
struct String {
  char* text = nullptr;
  unsigned length = 0;

  String() = default;
  String(const char* s, unsigned n) { assign(s, n); }
  String(const String& other) { assign(other.text, other.length); }
  String& operator=(const String& other) {
    if (this != &other)
      assign(other.text, other.length);
    return *this;
  }
  ~String() { delete[] text; }

  void assign(const char* s, unsigned n);
  const char* c_str() const { return text ? text : ""; }
};

// An owned array with deep copies of its elements; null while empty.
template <typename T>
struct Vector {
  T* elements = nullptr;
  unsigned count = 0;

  Vector() = default;
  Vector(const Vector& other) { assign(other.elements, other.count); }
  Vector& operator=(const Vector& other) {
    if (this != &other)
      assign(other.elements, other.count);
    return *this;
  }
  ~Vector() { delete[] elements; }

  void assign(const T* source, unsigned n) {
    T* copy = nullptr;
    if (n != 0) {
      copy = new T[n];
      for (unsigned i = 0; i < n; ++i)
        copy[i] = source[i];
    }
    delete[] elements;
    elements = copy;
    count = n;
  }
};

// The application reads these records by their layout.
static_assert(offsetof(String, text) == 0 && offsetof(String, length) == sizeof(char*), "voip::String layout");
static_assert(offsetof(Vector<String>, elements) == 0 && offsetof(Vector<String>, count) == sizeof(void*),
              "voip::Vector layout");

// Lets the application release arrays the engine made with the engine's allocator.
struct ExtAllocator {
  static char* Alloc(size_t size) { return new char[size]; }
  static void Free(char* buffer) { delete[] buffer; }
};

}  // namespace voip

namespace voip2 {

// Participant ids as one array: each non-empty id with its zero byte, then a
// final zero byte (an empty list is a single zero byte). Owned by the record.
struct ConferenceParticipants {
  char* participants = nullptr;

  ConferenceParticipants() = default;
  ConferenceParticipants(const ConferenceParticipants&) = delete;
  ConferenceParticipants& operator=(const ConferenceParticipants&) = delete;
  ~ConferenceParticipants() { voip::ExtAllocator::Free(participants); }

  // Packs `ids` as described above, replacing any earlier list.
  void assign(const std::vector<std::string>& ids);
};
static_assert(sizeof(ConferenceParticipants) == sizeof(char*), "the record is the one pointer");

}  // namespace voip2
