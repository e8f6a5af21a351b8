// Shared immutable payloads behind Value and PropertyValue.
//
// A payload is a Box<T>: an atomic reference count, the nesting depth of
// what it holds, and the content. Copying a value bumps the count; changing
// one copies the payload first when it is shared (copy-on-write). Counts are
// atomic because stored values may be read by several threads at once.
//
// Freeing a container can free its children, which can free theirs: to keep
// the stack flat however deep a value is nested, payloads released while
// another release is running are queued and freed by the outermost release.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quarl::detail {

struct HeapHeader {
  std::atomic<std::uint32_t> refs{1};
  std::uint32_t depth = 0;
};

template <class T>
struct Box : HeapHeader {
  T v;
  template <class... A>
  explicit Box(std::uint32_t d, A&&... a) : v(std::forward<A>(a)...) {
    depth = d;
  }
};

// A string payload: the header, the length and the bytes in one block, so a
// string costs one allocation whatever its length.
//
// A payload made by appending keeps room to grow: the top bit of the length
// word marks it, and its block then holds std::bit_ceil(length) bytes (the
// room follows from the length, so no word is spent on it). Appends to an
// unshared string fill that room in place and double it when full.
struct StringBox : HeapHeader {
  static constexpr std::size_t kRoomBit = std::size_t(1) << 63;
  std::size_t size_word = 0;

  std::size_t size() const { return size_word & ~kRoomBit; }
  std::size_t capacity() const {
    return (size_word & kRoomBit) ? std::bit_ceil(size()) : size();
  }
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  char* data() { return reinterpret_cast<char*>(this + 1); }
  std::string_view view() const { return std::string_view(data(), size()); }

  static StringBox* make(std::string_view s) {
    void* mem = ::operator new(sizeof(StringBox) + s.size());
    auto* b = new (mem) StringBox();
    b->size_word = s.size();
    if (!s.empty()) std::memcpy(b->data(), s.data(), s.size());
    return b;
  }

  // `head` followed by `tail` (not empty) in a block with room to grow.
  static StringBox* make_growable(std::string_view head, std::string_view tail) {
    std::size_t n = head.size() + tail.size();
    if (n < head.size() || n > (std::size_t(1) << 62)) throw std::bad_alloc();
    void* mem = ::operator new(sizeof(StringBox) + std::bit_ceil(n));
    auto* b = new (mem) StringBox();
    b->size_word = n | kRoomBit;
    if (!head.empty()) std::memcpy(b->data(), head.data(), head.size());
    std::memcpy(b->data() + head.size(), tail.data(), tail.size());
    return b;
  }

  // Appends in place; the caller has checked the room.
  void append_in_place(std::string_view tail) {
    std::memcpy(data() + size(), tail.data(), tail.size());
    size_word = (size() + tail.size()) | kRoomBit;
  }
};

inline void delete_string_box(HeapHeader* h) {
  auto* b = static_cast<StringBox*>(h);
  b->~StringBox();
  ::operator delete(b);
}

// Payload types small and plain enough to live inside the 8-byte slot.
template <class T>
inline constexpr bool kInlinePayload = sizeof(T) <= 8 && std::is_trivially_copyable_v<T> &&
                                       std::is_trivially_destructible_v<T>;

using HeapDeleter = void (*)(HeapHeader*);

// Frees the payload now, or queues it when a release is already running.
void release_deferred(HeapHeader* h, HeapDeleter del);

template <class T>
void delete_box(HeapHeader* h) {
  delete static_cast<Box<T>*>(h);
}

inline void retain(HeapHeader* h) { h->refs.fetch_add(1, std::memory_order_relaxed); }

// Drops one reference; frees (possibly deferred) on the last.
inline void release(HeapHeader* h, HeapDeleter del, bool nested) {
  if (h->refs.load(std::memory_order_acquire) == 1 ||
      h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (nested)
      release_deferred(h, del);
    else
      del(h);
  }
}

inline bool is_unique(const HeapHeader* h) { return h->refs.load(std::memory_order_acquire) == 1; }

}  // namespace quarl::detail
