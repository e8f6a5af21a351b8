// Registry entries of the scalar functions (graph and conversion, string,
// list and path, mathematical): 56 keys, each reaching its own function.
#include "executor/functions/registry.hpp"
#include "executor/functions/scalar.hpp"

namespace quarl {

namespace {

// Keys are spelled entirely in lower case, so toInteger is entered as "tointeger", and a new row
// has to follow that spelling. The "reverse" key goes to builtin_reverse rather than to
// reverse_string, which takes strings only, and "startnode" and "endnode" go to the id-only forms.
constexpr FunctionEntry kScalarEntries[] = {
    // Graph and conversion.
    {"id", builtin_id},
    {"type", builtin_type},
    {"labels", builtin_labels},
    {"keys", builtin_keys},
    {"properties", builtin_properties},
    {"coalesce", builtin_coalesce},
    {"timestamp", builtin_timestamp},
    {"tointeger", builtin_to_integer},
    {"tofloat", builtin_to_float},
    {"toboolean", builtin_to_boolean},
    {"startnode", builtin_start_node},
    {"endnode", builtin_end_node},
    {"between", builtin_between},
    // String.
    {"tostring", builtin_to_string},
    {"toupper", builtin_to_upper},
    {"tolower", builtin_to_lower},
    {"trim", builtin_trim},
    {"ltrim", builtin_ltrim},
    {"rtrim", builtin_rtrim},
    {"replace", builtin_replace},
    {"substring", builtin_substring},
    {"left", builtin_left},
    {"right", builtin_right},
    {"split", builtin_split},
    {"startswith", builtin_starts_with},
    {"endswith", builtin_ends_with},
    {"contains", builtin_contains},
    // List and path.
    {"reverse", builtin_reverse},
    {"size", builtin_size},
    {"length", builtin_length},
    {"head", builtin_head},
    {"tail", builtin_tail},
    {"last", builtin_last},
    {"range", builtin_range},
    {"nodes", builtin_nodes},
    {"relationships", builtin_relationships},
    {"extract", builtin_extract},
    // Mathematical.
    {"abs", builtin_abs},
    {"ceil", builtin_ceil},
    {"floor", builtin_floor},
    {"round", builtin_round},
    {"sign", builtin_sign},
    {"sqrt", builtin_sqrt},
    {"log", builtin_log},
    {"log10", builtin_log10},
    {"exp", builtin_exp},
    {"sin", builtin_sin},
    {"cos", builtin_cos},
    {"tan", builtin_tan},
    {"asin", builtin_asin},
    {"acos", builtin_acos},
    {"atan", builtin_atan},
    {"atan2", builtin_atan2},
    {"pi", builtin_pi},
    {"e", builtin_e},
    {"rand", builtin_rand},
};
// The groups hold 13 + 14 + 10 + 19 = 56 rows. A row added or dropped by accident stops the build
// here, so the number has to change together with the table. A key entered twice in place of
// another would still pass.
static_assert(std::size(kScalarEntries) == 56);

}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run
// and the caller has nothing to free.
std::span<const FunctionEntry> scalar_function_entries() { return kScalarEntries; }

}  // namespace quarl
