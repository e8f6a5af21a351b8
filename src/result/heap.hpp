// Shared immutable payloads behind Value and PropertyValue.
//
// A payload is a Box<T>: a header and the content. Every header holds an
// atomic reference count, the nesting depth of what the payload holds, flags
// and the payload's type. Copying a value bumps the count; changing one
// copies the payload first when it is shared (copy-on-write). Counts are
// atomic because stored values may be read by several threads at once.
//
// Composite payloads (lists, maps, entities, paths) also record, when they
// are made, their logical size (how many values they hold, nested ones
// counted with everything inside them) and keep a structural hash once one
// is asked for. A value may hold the same payload many times over, so every
// walk over a value is bounded by the logical size, not by its memory, and
// hashing a shared payload again costs nothing.
//
// Freeing a composite payload frees its children, which can free theirs: to
// keep the stack flat however deep a value is nested, and to allocate
// nothing while freeing, dying composites are chained through their own
// headers (the size and hash words are dead by then) and freed in a loop
// (see release_composite in value.cpp).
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

// What a payload is, for the loop that frees composites (leaves are freed by
// their value's kind and need no type here).
enum class PayloadType : std::uint8_t {
  Leaf = 0,
  ValueList,
  ValueMap,
  Node,
  Relationship,
  Path,
  PropertyList,
  PropertyMap,
};

// Header flags. Room is left for more: each is one bit of `flags`.
enum PayloadFlag : std::uint8_t {
  // A Null or a NaN float somewhere inside (at any depth).
  kHoldsNullOrNaN = 1u << 0,
  // A map, node, relationship or path somewhere inside, which the order of
  // the comparison operators cannot place (not even against itself).
  kHoldsUnordered = 1u << 1,
  // A node, relationship or path somewhere inside: only then does the
  // refresh after an update walk a list or map.
  kHoldsEntity = 1u << 2,
};

struct HeapHeader {
  std::atomic<std::uint32_t> refs{1};
  std::uint16_t depth = 0;
  std::uint8_t flags = 0;
  PayloadType type = PayloadType::Leaf;
};
static_assert(sizeof(HeapHeader) == 8);

// The header of lists, maps, entities and paths. `size` is the logical size
// (saturating); `hash` the structural hash, 0 until first computed. Several
// readers may compute the hash at once: they store the same word.
struct CompositeHeader : HeapHeader {
  std::uint32_t size = 0;
  std::uint32_t hash = 0;

  std::uint32_t cached_hash() const {
    return std::atomic_ref<const std::uint32_t>(hash).load(std::memory_order_relaxed);
  }
  void store_hash(std::uint32_t h) const {
    std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(hash)).store(h, std::memory_order_relaxed);
  }

  // The chain of dying composites reuses the size and hash words.
  void set_next_dying(CompositeHeader* next) { std::memcpy(&size, &next, sizeof next); }
  CompositeHeader* next_dying() const {
    CompositeHeader* next;
    std::memcpy(&next, &size, sizeof next);
    return next;
  }
};
// The size and hash words follow the 8-byte header, so together they hold a pointer.
static_assert(sizeof(CompositeHeader) == 16);

// What a composite payload records when it is made.
struct Shape {
  std::uint32_t depth = 1;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;
};

// The depth as the header keeps it: saturating (only unchecked builders go
// past the limits), so a deep chain never reads as a flat one.
inline std::uint16_t depth_word(std::uint32_t d) { return d > 0xFFFFu ? 0xFFFFu : std::uint16_t(d); }

// Saturating addition for logical sizes.
inline std::uint32_t size_add(std::uint32_t a, std::uint64_t b) {
  std::uint64_t s = std::uint64_t(a) + b;
  return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(s);
}

// Composite content types name their payload type here (value.hpp and
// property_value.hpp); every other content is a leaf.
template <class T>
inline constexpr PayloadType kPayloadTypeOf = PayloadType::Leaf;

template <class T>
inline constexpr bool kCompositePayload = kPayloadTypeOf<T> != PayloadType::Leaf;

template <class T>
struct Box : std::conditional_t<kCompositePayload<T>, CompositeHeader, HeapHeader> {
  T v;
  template <class... A>
  explicit Box(A&&... a) : v(std::forward<A>(a)...) {
    this->type = kPayloadTypeOf<T>;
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

inline void delete_string_box(HeapHeader* h) noexcept {
  auto* b = static_cast<StringBox*>(h);
  b->~StringBox();
  ::operator delete(b);
}

// Payload types small and plain enough to live inside the 8-byte slot.
template <class T>
inline constexpr bool kInlinePayload = sizeof(T) <= 8 && std::is_trivially_copyable_v<T> &&
                                       std::is_trivially_destructible_v<T>;

template <class T>
void delete_box(HeapHeader* h) noexcept {
  delete static_cast<Box<T>*>(h);
}

inline void retain(HeapHeader* h) { h->refs.fetch_add(1, std::memory_order_relaxed); }

// Drops one reference; true when it was the last (the caller frees).
inline bool drop_ref(HeapHeader* h) {
  return h->refs.load(std::memory_order_acquire) == 1 ||
         h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

inline bool is_unique(const HeapHeader* h) { return h->refs.load(std::memory_order_acquire) == 1; }

// Frees a composite payload whose last reference is gone, with every
// payload only it kept alive. Allocates nothing; the stack stays flat.
void release_composite(CompositeHeader* h) noexcept;

}  // namespace quarl::detail
