// The parsing-expression-grammar runtime the rule functions are written on:
// parser state, literals, the implicit skip, rule and atomic wrappers,
// attempt tracking, the nesting guard and the per-position memo.
//
// Conventions for rule bodies: a body returns false as soon as a required
// element fails; the rule wrapper then restores the position and cuts the
// pair record back, so bodies only restore by hand inside groups (optional
// groups, repetition passes, choice alternatives made of several elements).
#pragma once

#include "support/stack_guard.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "parser/pairs.hpp"
#include "parser/parser.hpp"
#include "parser/rule.hpp"

namespace quarl::peg {

// Open-addressing map from memo keys to entry indexes; the parser's only
// associative structure, so it needs no library.
class MemoIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t find(std::uint64_t key) const {
    if (slots_.empty()) return kNone;
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == kNone) return kNone;
      if (s.key == key) return s.value;
    }
  }
  void insert(std::uint64_t key, std::uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(key, value);
    ++count_;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t value = kNone;
  };
  static std::size_t hash(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }
  void place(std::uint64_t key, std::uint32_t value) {
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].value == kNone) {
        slots_[i] = Slot{key, value};
        return;
      }
    }
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old)
      if (s.value != kNone) place(s.key, s.value);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// The pair record under construction. Pushing must stay a compare and a
// store: every visible rule attempt pushes its placeholder. The storage is
// left uninitialised (records are written before they are read), so a short
// query pays for the records it makes, not for zeroing a large buffer.
class PairBuffer {
 public:
  std::uint32_t size() const { return size_; }
  // Fields are stored one by one: building a record on the stack and copying
  // it whole stalls on store forwarding.
  [[gnu::always_inline]] void push(Rule rule, std::uint32_t start, std::uint32_t end, std::uint32_t next) {
    if (size_ == buf_.size()) grow();
    PairRecord& r = buf_[size_++];
    r.rule = rule;
    r.start = start;
    r.end = end;
    r.next = next;
  }
  void truncate(std::uint32_t n) { size_ = n; }
  PairRecord& operator[](std::uint32_t i) { return buf_[i]; }
  const PairRecord& operator[](std::uint32_t i) const { return buf_[i]; }
  // The vector's size is the room; `size_` counts the records made.
  [[gnu::noinline]] void grow() {
    const std::size_t cap =
        buf_.empty() ? kFirstPairBlock : buf_.size() > 0x7FFFFFFFu ? 0xFFFFFFFFu : buf_.size() * 2;
    buf_.resize(cap);
  }
  // The record, handed over without a copy.
  PairRecordVector take() {
    buf_.resize(size_);
    PairRecordVector out = std::move(buf_);
    buf_ = PairRecordVector();
    size_ = 0;
    return out;
  }

 private:
  PairRecordVector buf_;
  std::uint32_t size_ = 0;
};

struct Mark {
  std::uint32_t pos;
  std::uint32_t pairs;
};

class State {
 public:
  // `fast` false runs the plain algorithm (no memo, no shortcuts); tests
  // compare the two. `track` false records no failed attempts: the pairs of
  // a successful parse are the same, and a failed parse is run again with
  // tracking for its error (most texts parse, and need no error).
  explicit State(std::string_view text, bool fast = true, bool track = true)
      : text_(text), data_(text.data()), size_(static_cast<std::uint32_t>(text.size())), fast_(fast),
        track_(track) {
    // The list of expected rules at the furthest position holds a few dozen
    // rules at the end of most texts: room for them at once, not by doubling
    // (a run that records no failed attempts needs none).
    if (track_) expected_.reserve(64);
  }

  // ---- position and record ------------------------------------------------
  std::uint32_t pos() const { return pos_; }
  std::string_view text() const { return text_; }
  Mark mark() const { return Mark{pos_, pairs_.size()}; }
  void reset(Mark m) {
    pos_ = m.pos;
    pairs_.truncate(m.pairs);
  }
  bool at_end() const { return pos_ >= size_; }
  int peek() const { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_]) : -1; }
  int peek_at(std::uint32_t off) const {
    return pos_ + off < size_ ? static_cast<unsigned char>(data_[pos_ + off]) : -1;
  }

  // ---- terminals ----------------------------------------------------------
  // Exact bytes.
  bool lit(char c) {
    if (pos_ < size_ && data_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool lit(std::string_view s) {
    if (size_ - pos_ < s.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (data_[pos_ + i] != s[i]) return false;
    pos_ += static_cast<std::uint32_t>(s.size());
    return true;
  }
  // ASCII case-insensitive; `lower` is lower case.
  bool ilit(std::string_view lower) {
    if (size_ - pos_ < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(data_[pos_ + i]);
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
      if (c != static_cast<unsigned char>(lower[i])) return false;
    }
    pos_ += static_cast<std::uint32_t>(lower.size());
    return true;
  }
  // A keyword ends where no ASCII letter, digit or underscore follows.
  bool word_boundary() const {
    int c = peek();
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  }
  bool digit() {
    int c = peek();
    if (c >= '0' && c <= '9') {
      ++pos_;
      return true;
    }
    return false;
  }
  bool hex_digit() {
    int c = peek();
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      ++pos_;
      return true;
    }
    return false;
  }
  // One whole UTF-8 character (a malformed byte counts as one character).
  bool any() {
    if (pos_ >= size_) return false;
    unsigned char c = static_cast<unsigned char>(data_[pos_]);
    std::uint32_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (pos_ + len > size_) len = size_ - pos_;
    pos_ += len;
    return true;
  }

  // ---- the implicit skip --------------------------------------------------
  [[gnu::always_inline]] void skip() {
    if (atomic_ || pos_ >= size_) return;
    const char c = data_[pos_];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/') return;
    skip_slow();
  }
  [[gnu::noinline]] void skip_slow() {
    for (;;) {
      while (pos_ < size_) {
        char c = data_[pos_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
          ++pos_;
        else
          break;
      }
      if (pos_ + 1 < size_ && data_[pos_] == '/') {
        char c2 = data_[pos_ + 1];
        if (c2 == '*') {
          // An unclosed comment is looked for once: every later search from
          // as far on would fail the same way.
          if (pos_ + 2 >= no_close_from_) return;
          std::size_t close = text_.find("*/", pos_ + 2);
          if (close == std::string_view::npos) {
            no_close_from_ = pos_ + 2;
            return;  // unclosed: not a comment
          }
          pos_ = static_cast<std::uint32_t>(close + 2);
          continue;
        }
        if (c2 == '/') {
          pos_ += 2;
          while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
          continue;
        }
      }
      return;
    }
  }

  // ---- rule wrappers ------------------------------------------------------
  // A non-atomic (`atomic` false) or atomic rule. Yields a pair and is tracked
  // for errors unless called inside an atomic rule.
  template <class Body>
  bool rule(Rule r, bool atomic, Body&& body) {
    if (aborted_) return false;
    const std::uint32_t p = pos_;
    const bool visible = !atomic_;
    std::uint32_t noted = 0;
    std::uint32_t idx = 0;
    if (visible) {
      noted = (p == furthest_) ? static_cast<std::uint32_t>(expected_.size()) : 0;
      idx = pairs_.size();
      pairs_.push(r, p, p, 0);
    }
    const bool saved_atomic = atomic_;
    const std::uint32_t saved_top = top_start_;
    if (atomic) atomic_ = true;
    top_start_ = p;
    const bool ok = body();
    top_start_ = saved_top;
    atomic_ = saved_atomic;
    if (ok) {
      if (visible) {
        pairs_[idx].end = pos_;
        pairs_[idx].next = pairs_.size();
      }
      return true;
    }
    pos_ = p;
    if (visible) {
      pairs_.truncate(idx);
      if (!aborted_) track_failure(r, p, noted);
    }
    return false;
  }

  // A rule that calls no visible rule: an atomic rule (`atomic` true) or an
  // operator-like rule made of literals only. With no inner attempts to
  // track and no inner pairs, it pushes its pair only on success.
  template <class Body>
  bool leaf_rule(Rule r, bool atomic, Body&& body) {
    if (aborted_) return false;
    const std::uint32_t p = pos_;
    if (atomic_) {
      if (body()) return true;
      pos_ = p;
      return false;
    }
    atomic_ = atomic;
    const bool ok = body();
    atomic_ = false;
    if (ok) {
      pairs_.push(r, p, pos_, pairs_.size() + 1);
      return true;
    }
    pos_ = p;
    simple_failure(r, p);
    return false;
  }

  // Shortcuts for attempts that cannot get past their first character. Each
  // is used only where the full attempt would record exactly what the
  // shortcut records: `rule_if` for a rule that then fails with nothing
  // tracked inside it (or with two or more inner failures, which its own
  // name replaces), `rule_led` for a rule whose only failure would be that of
  // its leading keyword or operator, which then stands for it.
  template <class Body>
  bool rule_if(Rule r, bool can_start, Body&& body) {
    if (!can_start && fast_ && !atomic_) {
      if (!aborted_) simple_failure(r, pos_);
      return false;
    }
    return rule(r, false, body);
  }
  template <class Body>
  bool rule_led(Rule r, Rule leader, bool can_start, Body&& body) {
    if (!can_start && fast_ && !atomic_) {
      if (!aborted_) simple_failure(leader, pos_);
      return false;
    }
    return rule(r, false, body);
  }

  // A rule whose active calls count towards the nesting limit.
  template <class Body>
  bool nesting_rule(Rule r, Body&& body) {
    if (aborted_) return false;
    if (depth_ >= kMaxNestingDepth || stack_exhausted()) {
      stack_aborted_ = depth_ < kMaxNestingDepth;
      aborted_ = true;
      abort_pos_ = pos_;
      return false;
    }
    ++depth_;
    if (depth_ > max_depth_) max_depth_ = depth_;
    const bool ok = rule(r, false, body);
    --depth_;
    return ok;
  }

  // A non-atomic rule whose results are remembered per position, so that
  // alternatives reading the same text again cost nothing the second time.
  // A result is reused only where replaying it is indistinguishable from
  // running the rule: same pairs, same attempts recorded, same depth refusal.
  template <class Call>
  bool memo(Rule r, Call&& call);

  bool in_atomic() const { return atomic_; }
  // A fast run that records no failed attempts: an alternative that fails
  // on its first token leaves no trace, so it may be skipped.
  bool quick() const { return fast_ && !track_; }
  // The failure, here, of an attempt that tracked nothing inside.
  void fail_here(Rule r) { simple_failure(r, pos_); }

  // ---- results ------------------------------------------------------------
  bool aborted() const { return aborted_; }
  bool stack_aborted() const { return stack_aborted_; }
  std::uint32_t abort_pos() const { return abort_pos_; }
  std::uint32_t furthest() const { return furthest_; }
  std::vector<Rule>& expected() { return expected_; }
  // The finished record, with every reference to a remembered result
  // replaced by that result's pairs.
  PairRecordVector take_pairs();

 private:
  // The failure of an attempt with no tracked inner attempts.
  [[gnu::always_inline]] void simple_failure(Rule r, std::uint32_t p) {
    if (!track_) return;
    if (p + 1 > max_event_) max_event_ = p + 1;
    if (p < furthest_) return;
    record_at_or_beyond(r, p);
  }
  [[gnu::noinline]] void record_at_or_beyond(Rule r, std::uint32_t p) {
    if (p > furthest_) {
      expected_.clear();
      furthest_ = p;
    }
    push_expected(r);
  }

  // Appends to the expected list. While no active attempt began at the
  // furthest position, no later cut or count can reach the list: it then
  // only matters as a set, and a repeat may be dropped. Without this, failed
  // nestings that alternatives read several times per level (an unclosed
  // quantifier or comprehension) would grow the list exponentially, even
  // when their rules are remembered. Short lists are left alone: scanning
  // them would cost more than their repeats.
  void push_expected(Rule r) {
    if (expected_.size() >= kDedupFrom && fast_ && top_start_ != furthest_) {
      for (Rule x : expected_)
        if (x == r) return;
    }
    expected_.push_back(r);
  }
  static constexpr std::size_t kDedupFrom = 64;

  [[gnu::always_inline]] void track_failure(Rule r, std::uint32_t p, std::uint32_t noted) {
    if (!track_) return;
    if (p + 1 > max_event_) max_event_ = p + 1;
    if (p < furthest_) return;  // before the furthest position: nothing to record
    track_at_or_beyond(r, p, noted);
  }
  [[gnu::noinline]] void track_at_or_beyond(Rule r, std::uint32_t p, std::uint32_t noted) {
    const std::uint32_t cur = (p == furthest_) ? static_cast<std::uint32_t>(expected_.size()) : 0;
    if (cur > noted && cur - noted == 1) return;  // the one inner attempt stands for this rule
    if (p == furthest_) {
      expected_.resize(noted);
    } else if (p > furthest_) {
      expected_.clear();
      furthest_ = p;
    }
    if (p == furthest_) push_expected(r);
  }

  // A one-slot stand-in for the pairs of memo entry `entry`.
  static constexpr Rule kRef = static_cast<Rule>(0xFFFF);
  void push_ref(std::uint32_t entry) {
    pairs_.push(kRef, entry, 0, pairs_.size() + 1);
    has_refs_ = true;
  }

  struct MemoEntry {
    bool full = false;  // false: seen once, nothing kept yet
    bool ok = false;
    bool reset_list = false;
    std::uint32_t end = 0;
    std::uint32_t pairs_begin = 0, pairs_count = 0;
    std::uint32_t max_event = 0;  // furthest tracked failure inside, plus one; 0: none
    std::uint32_t rel_depth = 0;  // deepest nesting reached inside, relative to entry
    std::uint32_t entry_furthest = 0;
    std::uint32_t new_furthest = 0;
    std::uint32_t rules_begin = 0, rules_count = 0;
  };

  std::string_view text_;
  const char* data_;
  std::uint32_t size_;
  bool fast_;
  bool track_;
  std::uint32_t pos_ = 0;
  std::uint32_t no_close_from_ = 0xFFFFFFFFu;
  bool atomic_ = false;
  bool aborted_ = false;
  bool stack_aborted_ = false;  // the thread's stack, not the nesting limit, ran out
  std::uint32_t abort_pos_ = 0;
  int depth_ = 0;
  int max_depth_ = 0;
  std::uint32_t furthest_ = 0;
  // Start of the innermost active rule attempt (none: past any position).
  // Starts only grow inwards, so some active attempt began at the furthest
  // position exactly when this one did.
  std::uint32_t top_start_ = 0xFFFFFFFFu;
  std::uint32_t max_event_ = 0;
  std::vector<Rule> expected_;
  PairBuffer pairs_;
  bool has_refs_ = false;

  MemoIndex memo_index_;
  std::vector<MemoEntry> memo_entries_;
  std::vector<PairRecord> memo_pairs_;
  std::vector<Rule> memo_rules_;
};

template <class Call>
bool State::memo(Rule r, Call&& call) {
  if (aborted_) return false;
  if (!fast_) return call();
  const std::uint32_t p = pos_;
  const std::uint64_t key = (static_cast<std::uint64_t>(p) << 8) | static_cast<std::uint64_t>(r);
  const std::uint32_t slot = memo_index_.find(key);
  const bool seen = slot != MemoIndex::kNone;
  if (seen) {
    const MemoEntry& e = memo_entries_[slot];
    // Attempts inside all lie before the furthest position: replaying them
    // would change nothing. Otherwise the recorded effect holds only for the
    // same furthest position at entry.
    const bool no_effect = e.max_event == 0 || furthest_ + 1 > e.max_event;
    if (e.full && depth_ + static_cast<int>(e.rel_depth) <= kMaxNestingDepth &&
        (no_effect || furthest_ == e.entry_furthest)) {
      if (!no_effect) {
        if (e.reset_list) {
          furthest_ = e.new_furthest;
          expected_.assign(memo_rules_.begin() + e.rules_begin,
                           memo_rules_.begin() + e.rules_begin + e.rules_count);
        } else {
          for (std::uint32_t i = 0; i < e.rules_count; ++i) push_expected(memo_rules_[e.rules_begin + i]);
        }
      }
      max_event_ = std::max(max_event_, e.max_event);
      max_depth_ = std::max(max_depth_, depth_ + static_cast<int>(e.rel_depth));
      if (!e.ok) return false;
      push_ref(slot);
      pos_ = e.end;
      return true;
    }
  }

  const std::uint32_t saved_event = max_event_;
  const int saved_depth = max_depth_;
  max_event_ = 0;
  max_depth_ = depth_;
  const std::uint32_t entry_furthest = furthest_;
  const std::uint32_t entry_len = static_cast<std::uint32_t>(expected_.size());
  const std::uint32_t pairs_start = pairs_.size();
  const bool ok = call();
  const std::uint32_t inner_event = max_event_;
  const int inner_depth = max_depth_;
  max_event_ = std::max(saved_event, inner_event);
  max_depth_ = std::max(saved_depth, inner_depth);
  if (aborted_) return false;

  if (!seen) {
    // First visit: remember only that the position was seen. Most atoms are
    // read once, and they should not pay for copying their pairs.
    memo_index_.insert(key, static_cast<std::uint32_t>(memo_entries_.size()));
    memo_entries_.push_back(MemoEntry{});
    return ok;
  }
  MemoEntry e;
  e.full = true;
  e.ok = ok;
  e.end = pos_;
  e.max_event = inner_event;
  e.rel_depth = static_cast<std::uint32_t>(inner_depth - depth_);
  e.entry_furthest = entry_furthest;
  if (furthest_ != entry_furthest) {
    e.reset_list = true;
    e.new_furthest = furthest_;
    e.rules_begin = static_cast<std::uint32_t>(memo_rules_.size());
    memo_rules_.insert(memo_rules_.end(), expected_.begin(), expected_.end());
    e.rules_count = static_cast<std::uint32_t>(expected_.size());
  } else {
    e.rules_begin = static_cast<std::uint32_t>(memo_rules_.size());
    memo_rules_.insert(memo_rules_.end(), expected_.begin() + std::min<std::size_t>(entry_len, expected_.size()),
                       expected_.end());
    e.rules_count = static_cast<std::uint32_t>(memo_rules_.size()) - e.rules_begin;
  }
  if (ok) {
    // Keep the pairs once, in the arena, and leave a reference in their
    // place: an enclosing result that is remembered later then holds the
    // reference, not another copy, so nested re-reads cost no more memory
    // than the pairs themselves.
    e.pairs_begin = static_cast<std::uint32_t>(memo_pairs_.size());
    e.pairs_count = pairs_.size() - pairs_start;
    for (std::uint32_t i = pairs_start; i < pairs_.size(); ++i) {
      PairRecord rec = pairs_[i];
      rec.next -= pairs_start;
      memo_pairs_.push_back(rec);
    }
    pairs_.truncate(pairs_start);
    push_ref(slot);
  }
  memo_entries_[slot] = e;
  return ok;
}

inline PairRecordVector State::take_pairs() {
  if (!has_refs_) return pairs_.take();
  PairRecordVector src = pairs_.take();
  PairRecordVector out;
  out.reserve(src.size() * 2);
  // A run of records being copied: the main record or an arena range whose
  // `next` fields are relative to `base`.
  struct Frame {
    const PairRecord* recs;
    std::uint32_t i, end;
  };
  // A copied record whose subtree ends at `src_end` in frame `frame`.
  struct Open {
    std::uint32_t out_index, frame, src_end;
  };
  std::vector<Frame> frames{{src.data(), 0, static_cast<std::uint32_t>(src.size())}};
  std::vector<Open> opens;
  while (!frames.empty()) {
    const std::uint32_t level = static_cast<std::uint32_t>(frames.size() - 1);
    Frame& f = frames.back();
    while (!opens.empty() && opens.back().frame == level && opens.back().src_end == f.i) {
      out[opens.back().out_index].next = static_cast<std::uint32_t>(out.size());
      opens.pop_back();
    }
    if (f.i == f.end) {
      frames.pop_back();
      continue;
    }
    const PairRecord r = f.recs[f.i++];
    if (r.rule == kRef) {
      const MemoEntry& e = memo_entries_[r.start];
      frames.push_back(Frame{memo_pairs_.data() + e.pairs_begin, 0, e.pairs_count});
      continue;
    }
    opens.push_back(Open{static_cast<std::uint32_t>(out.size()), level, r.next});
    out.push_back(r);
  }
  return out;
}

}  // namespace quarl::peg
