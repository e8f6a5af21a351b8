#include "parser/pairs.hpp"

#include <atomic>
#include <utility>

namespace quarl {

namespace {
// One spare first block for the whole process, taken and given back with
// an atomic exchange: no per-thread object (whose destructor a thread would
// have to register, which allocates) and nothing left behind by threads
// that end. Kept until the process ends.
std::atomic<PairRecord*> spare_block{nullptr};
}  // namespace

PairRecord* PairRecordAllocator::allocate(std::size_t n) {
  if (n == kFirstPairBlock && spare_block.load(std::memory_order_relaxed) != nullptr)
    if (PairRecord* p = spare_block.exchange(nullptr, std::memory_order_acquire)) return p;
  return static_cast<PairRecord*>(::operator new(n * sizeof(PairRecord)));
}

void PairRecordAllocator::deallocate(PairRecord* p, std::size_t n) noexcept {
  if (n == kFirstPairBlock && spare_block.load(std::memory_order_relaxed) == nullptr) {
    PairRecord* expected = nullptr;
    if (spare_block.compare_exchange_strong(expected, p, std::memory_order_release,
                                            std::memory_order_relaxed))
      return;
  }
  ::operator delete(p);
}

std::size_t Pairs::size() const {
  std::size_t n = 0;
  for (std::uint32_t i = begin_; i != end_; i = recs_[i].next) ++n;
  return n;
}

std::optional<Pair> Pairs::find(Rule r) const {
  for (std::uint32_t i = begin_; i != end_; i = recs_[i].next)
    if (recs_[i].rule == r) return Pair(recs_, text_, i);
  return std::nullopt;
}

std::optional<Pair> Pair::find_inner(Rule r) const { return inner().find(r); }

namespace {

void write(std::string& out, const Pair& p, bool with_text) {
  if (!p.has_inner()) {
    out += p.rule_name();
    if (with_text) {
      out += "=\"";
      out += p.text();
      out += '"';
    }
    return;
  }
  out += '(';
  out += p.rule_name();
  for (Pair c : p.inner()) {
    out += ' ';
    write(out, c, with_text);
  }
  out += ')';
}

}  // namespace

std::string to_sexpr(const Pairs& pairs, bool with_text) {
  std::string out;
  bool first = true;
  for (Pair p : pairs) {
    if (!first) out += ' ';
    first = false;
    write(out, p, with_text);
  }
  return out;
}

std::string to_sexpr(const Pair& pair, bool with_text) {
  std::string out;
  write(out, pair, with_text);
  return out;
}

}  // namespace quarl
