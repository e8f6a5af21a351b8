// The kept kinds and samples of property values; see store_statistics.hpp.
#include "executor/plans/store_statistics.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace quarl::statistics_detail {

namespace {

// A few recent states' counts: plans ask about the same few keys again and
// again, and a changed store's entries are of no more use.
constexpr std::size_t kKept = 64;

// What is known of one (state, label, key).
struct Known {
  std::optional<plan::KindCounts> kinds;
  std::optional<plan::ValueSample> sample;
  std::optional<plan::DegreeSample> degrees;
  std::optional<bool> flag;
};

struct Kept {
  std::mutex mutex;
  std::vector<std::pair<KindKey, Known>> entries;
  std::size_t next = 0;  // the entry replaced next once full
};

Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

bool same(const KindKey& a, const KindKey& b) {
  return a.instance == b.instance && a.changes == b.changes && a.label == b.label && a.key == b.key;
}

// The entry of k, made when missing (the caller holds the mutex).
Known& entry(Kept& t, KindKey k) {
  for (auto& [key, known] : t.entries)
    if (same(key, k)) return known;
  if (t.entries.size() < kKept) return t.entries.emplace_back(std::move(k), Known{}).second;
  t.entries[t.next] = {std::move(k), Known{}};
  Known& known = t.entries[t.next].second;
  t.next = (t.next + 1) % kKept;
  return known;
}

// What is known of k in one field of its entry, or none.
template <class T>
std::optional<T> find(const KindKey& k, std::optional<T> Known::*field) {
  Kept& t = kept();
  std::lock_guard<std::mutex> hold(t.mutex);
  for (auto& [key, known] : t.entries)
    if (same(key, k)) return known.*field;
  return std::nullopt;
}

template <class T>
void keep(KindKey k, std::optional<T> Known::*field, const T& value) {
  Kept& t = kept();
  std::lock_guard<std::mutex> hold(t.mutex);
  entry(t, std::move(k)).*field = value;
}

}  // namespace

std::optional<plan::KindCounts> kept_kinds(const KindKey& k) { return find(k, &Known::kinds); }
void keep_kinds(KindKey k, const plan::KindCounts& counts) { keep(std::move(k), &Known::kinds, counts); }
std::optional<plan::ValueSample> kept_sample(const KindKey& k) { return find(k, &Known::sample); }
void keep_sample(KindKey k, const plan::ValueSample& sample) { keep(std::move(k), &Known::sample, sample); }
std::optional<plan::DegreeSample> kept_degrees(const KindKey& k) { return find(k, &Known::degrees); }
void keep_degrees(KindKey k, const plan::DegreeSample& degrees) { keep(std::move(k), &Known::degrees, degrees); }
std::optional<bool> kept_flag(const KindKey& k) { return find(k, &Known::flag); }
void keep_flag(KindKey k, bool flag) { keep(std::move(k), &Known::flag, flag); }

std::string degree_key(const std::vector<std::string>& types, bool outgoing, bool incoming) {
  // (A property key of the same text shares the entry, not its fields.)
  std::string k = "\x01";
  k += outgoing ? 'o' : '-';
  k += incoming ? 'i' : '-';
  for (const std::string& t : types) {
    k += '\x01';
    k += t;
  }
  return k;
}

plan::ValueSample sample_of(std::uint64_t sampled, std::vector<std::size_t>& hashes) {
  // (Plain integers, not values: std::sort is safe here.)
  std::sort(hashes.begin(), hashes.end());
  plan::ValueSample s{sampled, hashes.size(), 0, 0};
  for (std::size_t i = 0, j; i < hashes.size(); i = j) {
    for (j = i + 1; j < hashes.size() && hashes[j] == hashes[i]; ++j) {
    }
    ++s.distinct;
    if (j - i == 1) ++s.once;
  }
  return s;
}

}  // namespace quarl::statistics_detail
