// Parse pairs: light views into the flat pre-order record of one parse and
// into the query text. Walking them copies no text and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "parser/rule.hpp"

namespace quarl {

// One matched rule. Records are kept in pre-order: the inner pairs of record
// i are the records i+1 .. next-1, and `next` is the index of the following
// sibling (one past the whole subtree).
struct PairRecord {
  Rule rule;
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t next;
};

// The allocator of the parser's record. Elements made without arguments
// are left uninitialised (the record is written before it is read, and
// handed over as it is). The first block of a parse (kFirstPairBlock
// records) is kept when freed (one spare for the process) and reused by the
// next parse: a short query then costs no large allocation here.
inline constexpr std::size_t kFirstPairBlock = 256;
struct PairRecordAllocator {
  using value_type = PairRecord;
  template <class U>
  struct rebind {
    using other = std::conditional_t<std::is_same_v<U, PairRecord>, PairRecordAllocator, std::allocator<U>>;
  };
  PairRecordAllocator() = default;
  PairRecord* allocate(std::size_t n);
  void deallocate(PairRecord* p, std::size_t n) noexcept;
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  bool operator==(const PairRecordAllocator&) const { return true; }
};
using PairRecordVector = std::vector<PairRecord, PairRecordAllocator>;

class Pairs;

class Pair {
 public:
  Pair() = default;
  Pair(const PairRecord* records, const char* text, std::uint32_t index)
      : recs_(records), text_(text), index_(index) {}

  Rule rule() const { return recs_[index_].rule; }
  std::string_view rule_name() const { return quarl::rule_name(rule()); }
  std::size_t start() const { return recs_[index_].start; }
  std::size_t end() const { return recs_[index_].end; }
  // The query text of the span, exactly as typed.
  std::string_view text() const {
    return std::string_view(text_ + recs_[index_].start, recs_[index_].end - recs_[index_].start);
  }
  // The pairs one level down, in source order.
  Pairs inner() const;
  bool has_inner() const { return recs_[index_].next > index_ + 1; }
  // The first inner pair of the given rule, if any.
  std::optional<Pair> find_inner(Rule r) const;
  // Index of this pair in the flat record (stable for one parse).
  std::uint32_t index() const { return index_; }

 private:
  const PairRecord* recs_ = nullptr;
  const char* text_ = nullptr;
  std::uint32_t index_ = 0;
};

// A run of sibling pairs.
class Pairs {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Pair;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Pair;
    iterator() = default;
    iterator(const PairRecord* r, const char* t, std::uint32_t i) : recs_(r), text_(t), i_(i) {}
    Pair operator*() const { return Pair(recs_, text_, i_); }
    iterator& operator++() {
      i_ = recs_[i_].next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }
    bool operator!=(const iterator& o) const { return i_ != o.i_; }

   private:
    const PairRecord* recs_ = nullptr;
    const char* text_ = nullptr;
    std::uint32_t i_ = 0;
  };

  Pairs() = default;
  Pairs(const PairRecord* records, const char* text, std::uint32_t begin, std::uint32_t end)
      : recs_(records), text_(text), begin_(begin), end_(end) {}

  iterator begin() const { return iterator(recs_, text_, begin_); }
  iterator end() const { return iterator(recs_, text_, end_); }
  bool empty() const { return begin_ == end_; }
  // Number of siblings (walks the run).
  std::size_t size() const;
  std::optional<Pair> first() const {
    if (empty()) return std::nullopt;
    return Pair(recs_, text_, begin_);
  }
  std::optional<Pair> find(Rule r) const;

 private:
  const PairRecord* recs_ = nullptr;
  const char* text_ = nullptr;
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
};

inline Pairs Pair::inner() const {
  return Pairs(recs_, text_, index_ + 1, recs_[index_].next);
}

// The result of a successful parse: the query text (not owned; the caller
// keeps it alive) and the flat record. Pairs stay valid while this object's
// record lives; moving the ParseTree keeps them valid (the record's buffer
// moves with it).
struct ParseTree {
  std::string_view text;
  PairRecordVector records;

  // The top-level pairs (from `script`: exactly one `script` pair).
  Pairs pairs() const {
    return Pairs(records.data(), text.data(), 0, static_cast<std::uint32_t>(records.size()));
  }
};

// Compact S-expression of rule names: a pair without inner pairs is its
// name, any other "(name inner...)"; siblings separated by one blank.
// With `with_text`, pairs without inner pairs print as name="text".
std::string to_sexpr(const Pairs& pairs, bool with_text = false);
std::string to_sexpr(const Pair& pair, bool with_text = false);

}  // namespace quarl
