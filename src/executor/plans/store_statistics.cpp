// The kept kinds of property values; see store_statistics.hpp.
#include "executor/plans/store_statistics.hpp"

#include <mutex>
#include <vector>

namespace quarl::statistics_detail {

namespace {

// A few recent states' counts: plans ask about the same few keys again and
// again, and a changed store's entries are of no more use.
constexpr std::size_t kKept = 64;

struct Kept {
  std::mutex mutex;
  std::vector<std::pair<KindKey, plan::KindCounts>> entries;
  std::size_t next = 0;  // the entry replaced next once full
};

Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

bool same(const KindKey& a, const KindKey& b) {
  return a.instance == b.instance && a.changes == b.changes && a.label == b.label && a.key == b.key;
}

}  // namespace

std::optional<plan::KindCounts> kept_kinds(const KindKey& k) {
  Kept& t = kept();
  std::lock_guard<std::mutex> hold(t.mutex);
  for (const auto& [key, counts] : t.entries)
    if (same(key, k)) return counts;
  return std::nullopt;
}

void keep_kinds(KindKey k, const plan::KindCounts& counts) {
  Kept& t = kept();
  std::lock_guard<std::mutex> hold(t.mutex);
  if (t.entries.size() < kKept) {
    t.entries.emplace_back(std::move(k), counts);
    return;
  }
  t.entries[t.next] = {std::move(k), counts};
  t.next = (t.next + 1) % kKept;
}

}  // namespace quarl::statistics_detail
