// What the rest of a single query reads of the values a MATCH clause binds,
// so the matcher builds no more of them than that.
//
// A Node or Relationship value costs its labels and converted properties,
// a path or relationship list one value per element; a query that only
// counts its matches reads none of it. The reads are found on the syntax
// tree of the clause's own WHERE and of every clause after it, nested
// subqueries and patterns included, without regard to scope (a name read
// anywhere later counts as read): the answer can only err towards building
// too much. A subquery's own MATCH, whose rows live while nothing changes
// the store, may leave properties read by name to the store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "ast/ast.hpp"

namespace quarl {

// How much of a value the reads need, from least to most.
enum class VarUse : std::uint8_t {
  None = 0,  // never read: the column can go
  Presence,  // only whether it is Null: count(v), v IS [NOT] NULL
  Identity,  // only which node it is: a bound node of a CREATE or later pattern
  Properties,  // that and properties by name (v.key), read from the store
  Full,
};

struct MatchUsage {
  bool everything = false;  // a star (or a walk cut short) reads every column in full
  absl::flat_hash_map<std::string, VarUse> names;

  VarUse of(const std::string& name) const {
    if (everything) return VarUse::Full;
    auto it = names.find(name);
    return it == names.end() ? VarUse::None : it->second;
  }
};

// The reads of `clause`'s WHERE and of the clauses after it (`rest`).
// `store_reads`: a property read by name may take the stored value (the
// rest only reads the store), else it reads the value in full.
MatchUsage match_usage(const MatchClause& clause, std::span<const Clause> rest, bool store_reads = false);

}  // namespace quarl
