// Fuzz target: the JSON form of stored property values. Reads the input as
// one value; a value read must write compact and pretty forms that read back
// to the same value and the same texts, and reading the input in small
// chunks must give what reading it from one buffer gives, errors included
// (message, line and column).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.hpp"
#include "result/property_json.hpp"
#include "support/json_reader.hpp"

using namespace quarl;

namespace {

// Hands the text out `step` bytes at a time.
class ChunkSource final : public JsonSource {
 public:
  ChunkSource(std::string_view text, std::size_t step) : text_(text), step_(step) {}
  Result<std::size_t, std::string> read(char* buf, std::size_t cap) override {
    std::size_t n = std::min({cap, step_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string_view text_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

// What a read gave, as text: the compact form of the value or the error.
std::string outcome(const Result<PropertyValue, JsonError>& r) {
  return r.ok() ? "value " + property_value_to_compact_json(*r) : "error " + r.error().to_string();
}

Result<PropertyValue, JsonError> read_chunked(std::string_view text, std::size_t step) {
  ChunkSource source(text, step);
  JsonReader reader(source);
  PropertyValue v = QUARL_TRY(deserialize_property_value(reader));
  QUARL_CHECK(reader.finish());
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto whole = property_value_from_json(text);
  std::string expected = outcome(whole);
  for (std::size_t step : {std::size_t{1}, std::size_t{7}})
    fuzz::check_same(outcome(read_chunked(text, step)), expected, "chunked reading agrees with one buffer");
  if (!whole.ok()) return 0;

  const PropertyValue& v = *whole;
  std::string compact = property_value_to_compact_json(v);
  std::string pretty = property_value_to_pretty_json(v);
  for (const std::string* form : {&compact, &pretty}) {
    auto back = property_value_from_json(*form);
    if (!back.ok()) fuzz::fail("a written form reads back", *form, back.error().to_string());
    fuzz::check(property_identity_equal(*back, v), "a written form reads back to the same value");
    fuzz::check_same(property_value_to_compact_json(*back), compact, "the compact form is stable");
    fuzz::check_same(property_value_to_pretty_json(*back), pretty, "the pretty form is stable");
  }
  return 0;
}
