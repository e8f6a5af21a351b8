// Cutting chains where their tail can be matched once per node; see
// chain_split.hpp.
#include "executor/plans/chain_split.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "executor/plans/where_parts.hpp"

namespace quarl {
namespace {

// Rewrites a pattern so that a chain becomes two parts meeting at one shared node. split_chains
// first vets each part and records a cut position for it, which cut_of finds by comparing step
// types through shares_type. Only then does a second pass build the new pattern, so a refusal
// leaves no half-made result.
bool shares_type(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const std::string& t : a)
    if (std::find(b.begin(), b.end(), t) != b.end()) return true;
  return false;
}

// Where the chain can be cut: the node after step j - 1, or 0 for none.
std::size_t cut_of(const PatternChain& c) {
  const std::size_t n = c.chain.size();
  // An empty type list admits every type, yet shares_type would find nothing shared with it, so
  // one untyped step rules out any cut.
  for (const auto& [rel, node] : c.chain)
    if (rel.types.empty()) return 0;
  // The earliest valid cut wins, giving the longest tail. For steps typed A, A, B*, j = 1 fails
  // because A is on both sides; j = 2 leaves A, A and B*.
  for (std::size_t j = 1; j < n; ++j) {
    bool walks = false, apart = true;
    for (std::size_t t = j; t < n && apart; ++t) {
      walks = walks || c.chain[t].first.length.has_value();
      for (std::size_t h = 0; h < j && apart; ++h) apart = !shares_type(c.chain[h].first.types, c.chain[t].first.types);
    }
    if (walks && apart) return j;
  }
  return 0;
}

}  // namespace

std::optional<Pattern> split_chains(QueryState& state, const Pattern& pattern, const MatchUsage* reads,
                                    const void* tag) {
  if (state.plans != PlanMode::All || state.hidden_names_read || !reads || reads->everything) return std::nullopt;
  std::vector<std::size_t> cuts;
  bool any = false;
  for (const PatternPart& part : pattern.parts) {
    const auto* chain = std::get_if<PatternChain>(&part.element.v);
    if (!chain) return std::nullopt;  // a shortest path may fail as a whole
    if (!constant_properties(chain->start.properties, &state.parameters)) return std::nullopt;
    for (const auto& [rel, node] : chain->chain)
      if (!constant_properties(rel.properties, &state.parameters) ||
          !constant_properties(node.properties, &state.parameters))
        return std::nullopt;
    // A part's variable stands for the whole chain, which neither half could supply, so it stays
    // uncut.
    cuts.push_back(part.variable ? 0 : cut_of(*chain));
    any = any || cuts.back() != 0;
  }
  if (!any) return std::nullopt;
  Pattern out;
  for (std::size_t i = 0; i < pattern.parts.size(); ++i) {
    const PatternPart& part = pattern.parts[i];
    const std::size_t j = cuts[i];
    if (j == 0) {
      out.parts.push_back(part);
      continue;
    }
    const auto& chain = std::get<PatternChain>(part.element.v);
    NodePattern at = chain.chain[j - 1].second;
    if (!at.variable) {
      // The part index keeps two chains cut in one pattern from being joined by a common name.
      std::string name = "\x01tail" + std::to_string(reinterpret_cast<std::uintptr_t>(tag)) + "." + std::to_string(i);
      at.variable = std::move(name);
    }
    PatternChain head{chain.start, {}}, tail{at, {}};
    for (std::size_t s = 0; s < chain.chain.size(); ++s)
      (s < j ? head : tail).chain.push_back(chain.chain[s]);
    // Without this, a node just given its name would be unnamed in the head, and the halves would
    // not join.
    head.chain.back().second = at;
    // The tail's first node is tested where the head ends (the same node).
    tail.start.labels.clear();
    tail.start.properties.reset();
    out.parts.push_back(PatternPart{std::nullopt, PatternElement{std::move(head)}});
    out.parts.push_back(PatternPart{std::nullopt, PatternElement{std::move(tail)}});
  }
  return out;
}

}  // namespace quarl
