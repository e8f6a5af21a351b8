// MapKey: the key of an insertion-ordered map. Keys are short names almost
// always, so up to 15 bytes live inline in the key's 16 bytes; longer ones
// take one heap block. Half the size of std::string, which matters in
// millions of property maps.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace quarl {

// Stores a byte string in 16 bytes, either in place or as an owned heap block with its length. The
// last byte tells the two forms apart, and view() turns both into a string_view on which
// comparison, hashing, printing and concatenation are built. Constructors that take text fill the
// bytes through init(), and release() frees the block; moves copy the raw bytes and leave the
// source as an empty inline key.
class MapKey {
 public:
  MapKey() noexcept { b_[kTag] = 0; }
  MapKey(std::string_view s) { init(s); }
  MapKey(const std::string& s) { init(s); }
  MapKey(const char* s) { init(std::string_view(s)); }
  MapKey(const MapKey& o) {
    if (o.inline_()) {
      std::memcpy(b_, o.b_, sizeof b_);
    } else {
      init(o.view());
    }
  }
  MapKey(MapKey&& o) noexcept {
    std::memcpy(b_, o.b_, sizeof b_);
    o.b_[kTag] = 0;
  }
  // The copy is made first, so a failed allocation leaves this key as it was; tmp then frees the
  // old block.
  MapKey& operator=(const MapKey& o) {
    if (this != &o) {
      MapKey tmp(o);
      swap(tmp);
    }
    return *this;
  }
  MapKey& operator=(MapKey&& o) noexcept {
    // Without this test a self-move would free the block and leave the key empty.
    if (this != &o) {
      release();
      std::memcpy(b_, o.b_, sizeof b_);
      o.b_[kTag] = 0;
    }
    return *this;
  }
  ~MapKey() { release(); }
  void swap(MapKey& o) noexcept {
    unsigned char t[sizeof b_];
    std::memcpy(t, b_, sizeof b_);
    std::memcpy(b_, o.b_, sizeof b_);
    std::memcpy(o.b_, t, sizeof b_);
  }

  // An inline view points into this object, so it holds only while the key stays in place and
  // unchanged. No terminating zero follows a heap key's bytes.
  std::string_view view() const {
    if (inline_()) return std::string_view(reinterpret_cast<const char*>(b_), b_[kTag]);
    return std::string_view(heap_ptr(), heap_size());
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const { return view().data(); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }

  friend bool operator==(const MapKey& a, const MapKey& b) { return a.view() == b.view(); }
  friend bool operator==(const MapKey& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const MapKey& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const MapKey& a, const char* b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const MapKey& a, const MapKey& b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const MapKey& a, std::string_view b) {
    return a.view() <=> b;
  }
  friend std::ostream& operator<<(std::ostream& os, const MapKey& k) { return os << k.view(); }
  friend std::string operator+(const MapKey& a, std::string_view b) {
    std::string s(a.view());
    s.append(b);
    return s;
  }
  friend std::string operator+(std::string_view a, const MapKey& b) {
    std::string s(a);
    s.append(b.view());
    return s;
  }
  template <class H>
  friend H AbslHashValue(H h, const MapKey& k) {
    return H::combine(std::move(h), k.view());
  }

 private:
  static constexpr int kTag = 15;
  // Inline lengths are 0 to 15, so this tag cannot be mistaken for one.
  static constexpr unsigned char kHeap = 0x80;

  bool inline_() const { return b_[kTag] != kHeap; }
  const char* heap_ptr() const {
    const char* p;
    std::memcpy(&p, b_, sizeof p);
    return p;
  }
  std::size_t heap_size() const {
    std::uint64_t n = 0;
    std::memcpy(&n, b_ + 8, 7);  // 56 bits, little-endian
    return static_cast<std::size_t>(n);
  }
  // Overwrites the bytes without freeing, so b_ must not own a block yet. "name" fills bytes 0 to
  // 3 with tag 4; a 20-byte key puts the pointer in bytes 0 to 7, the length 20 in bytes 8 to 14
  // and kHeap in the tag.
  void init(std::string_view s) {
    if (s.size() <= 15) {
      std::memcpy(b_, s.data(), s.size());
      b_[kTag] = static_cast<unsigned char>(s.size());
      return;
    }
    char* p = static_cast<char*>(::operator new(s.size()));
    std::memcpy(p, s.data(), s.size());
    std::memcpy(b_, &p, sizeof p);
    std::uint64_t n = s.size();
    std::memcpy(b_ + 8, &n, 7);
    b_[kTag] = kHeap;
  }
  void release() {
    if (!inline_()) ::operator delete(const_cast<char*>(heap_ptr()));
    b_[kTag] = 0;
  }

  alignas(8) unsigned char b_[16];
};

static_assert(sizeof(MapKey) == 16);

}  // namespace quarl
