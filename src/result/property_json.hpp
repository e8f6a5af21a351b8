// The tagged JSON form of stored property values, as the write-ahead log
// (compact) and the snapshots (pretty) carry them: "Null", {"Bool":true},
// {"Integer":-12}, {"Float":1e+16}, {"String":"x"}, {"List":[...]},
// {"Map":{...}}, {"Date":{"date":"2024-01-02"}}, ..., {"ExtendedDate":"+300000-01-02"}.
// Non-finite floats are written {"Float":"NaN"}, {"Float":"inf"},
// {"Float":"-inf"} and read back.
#pragma once

#include <string>
#include <string_view>

#include "result/property_value.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/result.hpp"

namespace quarl {

// Writes one value through the writer, compact or pretty as the writer is
// set up (a pretty writer continues the indentation of its document). Fails
// only when the sink fails. Nesting is handled without recursion.
Status<WriteError> serialize_property_value(const PropertyValue& v, JsonWriter& w);

// Conveniences writing into a string.
std::string property_value_to_compact_json(const PropertyValue& v);
std::string property_value_to_pretty_json(const PropertyValue& v, int depth = 0);

// Reads one value at the reader's position (nesting counted on top of the
// containers the caller has opened). Errors carry line and column.
Result<PropertyValue, JsonError> deserialize_property_value(JsonReader& r);
// Reads one value the caller has already parsed whole. With `positions`,
// errors carry the positions recorded while parsing.
Result<PropertyValue, JsonError> deserialize_property_value(const JsonValue& v,
                                                            bool positions = true);
// One whole text holding exactly one value.
Result<PropertyValue, JsonError> property_value_from_json(std::string_view text);

// "unknown variant `{name}`, expected one of `Null`, `Bool`, ..." (the
// fifteen kind names in declared order).
std::string unknown_property_variant_message(std::string_view name);

}  // namespace quarl
