// Symbol: an immutable, shared name (label or relationship type).
//
// A graph holds a handful of distinct labels and types but millions of
// records naming them, so records keep an 8-byte handle to one shared text
// instead of a string each. Copying a Symbol bumps an atomic count (records
// may be copied by several readers at once); the text never changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "absl/hash/hash.h"
#include "support/hash_tables.hpp"

namespace quarl {

class Symbol {
 public:
  Symbol() = default;
  explicit Symbol(std::string_view text) {
    if (text.empty()) return;
    void* mem = ::operator new(sizeof(Block) + text.size());
    rep_ = new (mem) Block{};
    rep_->size = static_cast<std::uint32_t>(text.size());
    std::memcpy(rep_->data(), text.data(), text.size());
  }
  Symbol(const Symbol& o) noexcept : rep_(o.rep_) {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Symbol(Symbol&& o) noexcept : rep_(std::exchange(o.rep_, nullptr)) {}
  Symbol& operator=(const Symbol& o) noexcept {
    Symbol tmp(o);
    std::swap(rep_, tmp.rep_);
    return *this;
  }
  Symbol& operator=(Symbol&& o) noexcept {
    std::swap(rep_, o.rep_);
    return *this;
  }
  ~Symbol() { release(); }

  std::string_view view() const {
    return rep_ ? std::string_view(rep_->data(), rep_->size) : std::string_view();
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return rep_ ? rep_->size : 0; }
  bool empty() const { return rep_ == nullptr; }
  const char* data() const { return rep_ ? rep_->data() : ""; }

  // Same shared text (cheap identity test; equal texts may still differ here).
  bool same_as(const Symbol& o) const { return rep_ == o.rep_; }

  friend bool operator==(const Symbol& a, const Symbol& b) {
    return a.rep_ == b.rep_ || a.view() == b.view();
  }
  friend bool operator==(const Symbol& a, std::string_view b) { return a.view() == b; }
  friend bool operator<(const Symbol& a, const Symbol& b) { return a.view() < b.view(); }

  template <class H>
  friend H AbslHashValue(H h, const Symbol& s) {
    return H::combine(std::move(h), s.view());
  }
  friend std::ostream& operator<<(std::ostream& os, const Symbol& s) { return os << s.view(); }

 private:
  struct Block {
    std::atomic<std::uint32_t> refs{1};
    std::uint32_t size = 0;
    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  };
  void release() {
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      rep_->~Block();
      ::operator delete(rep_);
    }
    rep_ = nullptr;
  }
  Block* rep_ = nullptr;
};

// Hands out one shared Symbol per distinct text for the life of a store.
class SymbolTable {
 public:
  Symbol intern(std::string_view text) {
    auto it = set_.find(text);
    if (it != set_.end()) return *it;
    Symbol s(text);
    set_.insert(s);
    return s;
  }
  Symbol intern(const Symbol& s) {
    auto it = set_.find(s.view());
    if (it != set_.end()) return *it;
    set_.insert(s);
    return s;
  }
  std::size_t size() const { return set_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view v) const { return absl::Hash<std::string_view>{}(v); }
    std::size_t operator()(const Symbol& s) const { return (*this)(s.view()); }
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  FlatHashSet<Symbol, Hash, Eq> set_;
};

}  // namespace quarl
