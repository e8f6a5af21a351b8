#include "parser/pairs.hpp"

#include <utility>

namespace quarl {

namespace {
// One first block per thread, freed with the thread.
struct SpareBlock {
  PairRecord* p = nullptr;
  ~SpareBlock() { ::operator delete(p); }
};
thread_local SpareBlock spare_block;
}  // namespace

PairRecord* PairRecordAllocator::allocate(std::size_t n) {
  if (n == kFirstPairBlock && spare_block.p) return std::exchange(spare_block.p, nullptr);
  return static_cast<PairRecord*>(::operator new(n * sizeof(PairRecord)));
}

void PairRecordAllocator::deallocate(PairRecord* p, std::size_t n) noexcept {
  if (n == kFirstPairBlock && !spare_block.p) {
    spare_block.p = p;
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
