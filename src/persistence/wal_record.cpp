/*
 * Turns graph changes into checksummed JSON records and reads them back. Writing appends to one
 * string in three steps: begin_with() opens the record up to its data, one writer adds the data
 * object, and end() adds the "more" flag and the checksum. Reading tries DirectReader first and
 * falls back on read_entry_exactly(), which starts over from the same text and words the errors.
 * check_wal_checksum() then works on the raw text, asking the parsed entry only which unusual
 * members it had. Operation and field names are used by the writers and both readers, so they have
 * to change together.
 */
#include "persistence/wal_record.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>

#include "persistence/crc32c.hpp"
#include "result/property_json.hpp"
#include "support/json_writer.hpp"

namespace quarl {

namespace {

// Indexed by the value of WalOpKind, in both directions: the writer looks names up by kind, and
// the readers turn a found index back into a kind. The order therefore has to match the enum, and
// a renamed entry makes records already on disk unreadable.
constexpr std::array<std::string_view, kWalOpKinds> kOpNames = {
    "CreateNode",      "CreateRelationship", "DeleteNode",         "DeleteRelationship", "SetNodeProperty",
    "SetEdgeProperty", "RemoveNodeProperty", "RemoveEdgeProperty", "AddLabel",           "RemoveLabel"};

void append_u64(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The width is a minimum, not a limit: 7 at width 3 gives "007", while 12345 at width 4 stays
// "12345".
void append_padded(std::string& out, unsigned v, int width) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out.push_back('0');
  out.append(buf, r.ptr);
}

// Writes the pairs in the map's own order, which reading keeps, as it inserts them in the order of
// the text. An empty map gives "{}".
void append_properties(std::string& out, const PropertyMap& props) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : props) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, key.view());
    out.push_back(':');
    wal_write::property_value(out, value);
  }
  out.push_back('}');
}

}  // namespace

// Does no range check: the kind has to be one of the enum's own values.
std::string_view wal_op_name(WalOpKind kind) { return kOpNames[static_cast<std::size_t>(kind)]; }

// ---- Writing --------------------------------------------------------------------

std::string wal_timestamp(std::int64_t unix_seconds, std::uint32_t nanos) {
  // Broken down as UTC, which the closing "Z" states. For example, 0 seconds and 5000000
  // nanoseconds give "1970-01-01T00:00:00.005Z".
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  std::string out;
  // The length of the finished text with a four-digit year.
  out.reserve(24);
  // struct tm counts years from 1900 and months from 0, hence the two additions here and below.
  append_padded(out, static_cast<unsigned>(tm.tm_year + 1900), 4);
  out.push_back('-');
  append_padded(out, static_cast<unsigned>(tm.tm_mon + 1), 2);
  out.push_back('-');
  append_padded(out, static_cast<unsigned>(tm.tm_mday), 2);
  out.push_back('T');
  append_padded(out, static_cast<unsigned>(tm.tm_hour), 2);
  out.push_back(':');
  append_padded(out, static_cast<unsigned>(tm.tm_min), 2);
  out.push_back(':');
  append_padded(out, static_cast<unsigned>(tm.tm_sec), 2);
  out.push_back('.');
  // Cut down to milliseconds, not rounded: 987654321 ns gives "987", so the value never reaches
  // 1000 and needs no carry into the seconds.
  append_padded(out, nanos / 1000000, 3);
  out.push_back('Z');
  return out;
}

// The wall clock can be set back, so time stamps need not rise from one record to the next; the
// lsn gives the order.
std::string wal_timestamp_now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return wal_timestamp(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

namespace wal_write {

// The stretch between the lsn's digits and the operation's name, which is the same for every
// record of a batch, so a batch builds it once. It ends inside the opened quotes of "op", which
// begin_with() closes after the name.
std::string ts_part(std::string_view ts) {
  std::string out = ",\"ts\":";
  append_json_string(out, ts);
  out.append(",\"op\":\"");
  return out;
}

// Leaves the record open right after "data":. The caller has to append exactly one JSON value and
// then call end(). The ts_part argument must be the result of ts_part(), not a bare time stamp.
// The operation's name goes in unescaped, which holds as long as the table has plain letters only.
void begin_with(std::string& out, std::uint64_t lsn, std::string_view ts_part, WalOpKind kind) {
  out.append("{\"lsn\":");
  append_u64(out, lsn);
  out.append(ts_part);
  out.append(wal_op_name(kind));
  out.append("\",\"data\":");
}

// For a single record: the time stamp part is built anew on each call.
void begin(std::string& out, std::uint64_t lsn, std::string_view ts, WalOpKind kind) {
  begin_with(out, lsn, ts_part(ts), kind);
}

// record_start is where this record begins in out, so earlier records in the same string stay out
// of its checksum. "more" is written before the checksum is taken and is covered by it, so losing
// or adding the flag shows up as a mismatch.
void end(std::string& out, std::size_t record_start, bool more) {
  out.append(more ? ",\"more\":true,\"crc\":\"" : ",\"crc\":\"");
  // Through the comma before "crc".
  const std::size_t covered = out.size() - 7;
  std::uint32_t crc = crc32c(std::string_view(out).substr(record_start, covered - record_start));
  append_crc32c_hex(out, crc);
  out.append("\"}");
}

// Has to give the same text as the overload below, which takes the labels as plain strings; the
// readers know only one form.
void create_node(std::string& out, NodeId id, const LabelSet& labels, const PropertyMap& properties) {
  out.append("{\"id\":");
  append_u64(out, id);
  out.append(",\"labels\":[");
  bool first = true;
  for (const Symbol& l : labels) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, l.view());
  }
  out.append("],\"properties\":");
  append_properties(out, properties);
  out.push_back('}');
}

void create_node(std::string& out, NodeId id, std::span<const std::string> labels,
                 const PropertyMap& properties) {
  out.append("{\"id\":");
  append_u64(out, id);
  out.append(",\"labels\":[");
  bool first = true;
  for (const std::string& l : labels) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, l);
  }
  out.append("],\"properties\":");
  append_properties(out, properties);
  out.push_back('}');
}

// The endpoints are written as node ids alone, so whoever applies the record needs both nodes to
// be there already.
void create_relationship(std::string& out, RelId id, NodeId src, NodeId dst, std::string_view rel_type,
                         const PropertyMap& properties) {
  out.append("{\"id\":");
  append_u64(out, id);
  out.append(",\"src\":");
  append_u64(out, src);
  out.append(",\"dst\":");
  append_u64(out, dst);
  out.append(",\"rel_type\":");
  append_json_string(out, rel_type);
  out.append(",\"properties\":");
  append_properties(out, properties);
  out.push_back('}');
}

// Serves both deletions; only the operation's name tells whether the id is a node's or a
// relationship's.
void id_only(std::string& out, std::uint64_t id) {
  out.append("{\"id\":");
  append_u64(out, id);
  out.push_back('}');
}

// Shared by the node and the edge form of setting a property. The value carries its kind with it,
// so that an integer and a float of the same size stay distinct when read back.
void id_key_value(std::string& out, std::uint64_t id, std::string_view key, const PropertyValue& v) {
  out.append("{\"id\":");
  append_u64(out, id);
  out.append(",\"key\":");
  append_json_string(out, key);
  out.append(",\"value\":");
  property_value(out, v);
  out.push_back('}');
}

// Removing a property needs no value, and the old one is not recorded.
void id_key(std::string& out, std::uint64_t id, std::string_view key) {
  out.append("{\"id\":");
  append_u64(out, id);
  out.append(",\"key\":");
  append_json_string(out, key);
  out.push_back('}');
}

// Used for adding and for removing a label.
void id_label(std::string& out, std::uint64_t id, std::string_view label) {
  out.append("{\"id\":");
  append_u64(out, id);
  out.append(",\"label\":");
  append_json_string(out, label);
  out.push_back('}');
}

// A value is an object with its kind as the one key, so the integer 42 becomes {"Integer":42};
// null is the bare string "Null".
void property_value(std::string& out, const PropertyValue& v) {
  // The common scalars directly; the rest through the shared writer, which
  // gives the same text.
  switch (v.kind()) {
    case PropertyKind::Null: out.append("\"Null\""); return;
    case PropertyKind::Bool: out.append(v.as_bool() ? "{\"Bool\":true}" : "{\"Bool\":false}"); return;
    case PropertyKind::Integer: {
      out.append("{\"Integer\":");
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
      out.append(buf, r.ptr);
      out.push_back('}');
      return;
    }
    // JSON has no number for infinity or NaN, so these leave the switch and go to the shared
    // writer.
    case PropertyKind::Float:
      if (std::isfinite(v.as_float())) {
        out.append("{\"Float\":");
        append_json_float(out, v.as_float());
        out.push_back('}');
        return;
      }
      break;
    case PropertyKind::String:
      out.append("{\"String\":");
      append_json_string(out, v.as_string());
      out.push_back('}');
      return;
    default: break;
  }
  StringSink sink(out);
  JsonWriter w(sink, JsonStyle::Compact);
  (void)serialize_property_value(v, w);  // a string sink never fails
}

}  // namespace wal_write

void serialize_wal_entry(std::string& out, std::uint64_t lsn, std::string_view ts, const WalOp& op, bool more) {
  // The record may follow others in the same string, so its start is noted for the checksum. No
  // newline is added; separating records is up to the caller.
  const std::size_t start = out.size();
  wal_write::begin(out, lsn, ts, op.kind());
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, WalOp::CreateNode>) {
          wal_write::create_node(out, o.id, std::span<const std::string>(o.labels), o.properties);
        } else if constexpr (std::is_same_v<T, WalOp::CreateRelationship>) {
          wal_write::create_relationship(out, o.id, o.src, o.dst, o.rel_type, o.properties);
        } else if constexpr (std::is_same_v<T, WalOp::DeleteNode> ||
                             std::is_same_v<T, WalOp::DeleteRelationship>) {
          wal_write::id_only(out, o.id);
        } else if constexpr (std::is_same_v<T, WalOp::SetNodeProperty> ||
                             std::is_same_v<T, WalOp::SetEdgeProperty>) {
          wal_write::id_key_value(out, o.id, o.key, o.value);
        } else if constexpr (std::is_same_v<T, WalOp::RemoveNodeProperty> ||
                             std::is_same_v<T, WalOp::RemoveEdgeProperty>) {
          wal_write::id_key(out, o.id, o.key);
        } else {
          // AddLabel and RemoveLabel both end here, as their data has the same form.
          wal_write::id_label(out, o.id, o.label);
        }
      },
      op.v);
  wal_write::end(out, start, more);
}

// ---- Reading --------------------------------------------------------------------

namespace {

// A failure while decoding the operation: the message alone (the position
// is the record's end).
using Msg = std::string;

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }
std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

// Accepts the operation by name or by its index, so "DeleteNode" and 2 mean the same. The direct
// reader takes names only; an index always comes through here.
Result<WalOpKind, Msg> decode_variant(const JsonValue& v) {
  if (v.kind == JsonValue::Kind::String) {
    for (std::size_t i = 0; i < kOpNames.size(); ++i)
      if (kOpNames[i] == v.text) return static_cast<WalOpKind>(i);
    std::string m = "unknown variant `" + v.text + "`, expected one of ";
    for (std::size_t i = 0; i < kOpNames.size(); ++i) {
      if (i) m.append(", ");
      m.push_back('`');
      m.append(kOpNames[i]);
      m.push_back('`');
    }
    return err(std::move(m));
  }
  if (v.kind == JsonValue::Kind::UInt) {
    // Checked before the cast, so no kind outside the name table can result. The bound in the
    // message below is written out and has to follow kWalOpKinds.
    if (v.uint_value < kWalOpKinds) return static_cast<WalOpKind>(v.uint_value);
    return err("invalid value: integer `" + std::to_string(v.uint_value) +
               "`, expected variant index 0 <= i < 10");
  }
  return err(invalid_type_message(describe_json_value(v), "variant identifier"));
}

Result<std::uint64_t, Msg> decode_u64(const JsonValue& v) {
  if (v.kind == JsonValue::Kind::UInt) return v.uint_value;
  // An integer of the other kind has the right type but an unusable value, and gets a message that
  // says so; anything else is a wrong type.
  if (v.kind == JsonValue::Kind::Int)
    return err("invalid value: integer `" + std::to_string(v.int_value) + "`, expected u64");
  return err(invalid_type_message(describe_json_value(v), "u64"));
}

Result<std::string, Msg> decode_string(const JsonValue& v) {
  if (v.kind == JsonValue::Kind::String) return v.text;
  return err(invalid_type_message(describe_json_value(v), "a string"));
}

// Keeps the order and any repeated labels as they stand; the first item that is not a string ends
// the reading with its error.
Result<std::vector<std::string>, Msg> decode_labels(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::Array) return err(invalid_type_message(describe_json_value(v), "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.items.size());
  for (const JsonValue& item : v.items) out.push_back(QUARL_TRY(decode_string(item)));
  return out;
}

Result<PropertyValue, Msg> decode_value(const JsonValue& v) {
  auto r = deserialize_property_value(v, false);
  // Only the message is kept. The position is set later, by read_entry_exactly(), to the end of
  // the record.
  if (!r) return err(std::move(r).error().message);
  return std::move(r).value();
}

Result<PropertyMap, Msg> decode_properties(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::Object) return err(invalid_type_message(describe_json_value(v), "a map"));
  PropertyMap out;
  // The member count is an upper bound, as repeated keys share one entry.
  out.reserve(v.members.size());
  for (const JsonMember& m : v.members) {
    PropertyValue value = QUARL_TRY(decode_value(m.value));
    // A repeated key keeps its first position and its last value.
    out.insert_or_assign(m.key, std::move(value));
  }
  return out;
}

// The data object of one variant: its members in any order, unknown ones
// ignored, each field required once.
template <std::size_t N, class Field>
Status<Msg> decode_fields(const JsonValue& v, WalOpKind kind, const std::array<std::string_view, N>& fields,
                          Field&& field) {
  if (v.kind != JsonValue::Kind::Object)
    return err(invalid_type_message(describe_json_value(v),
                                    "struct variant WalOp::" + std::string(wal_op_name(kind))));
  // One mark per wanted field, used first to refuse a repeat and at the end to find what is
  // missing.
  std::array<bool, N> seen{};
  for (const JsonMember& m : v.members) {
    std::size_t i = 0;
    while (i < N && fields[i] != m.key) ++i;
    if (i == N) continue;
    // A repeat is refused before its value is decoded, so the duplicate is reported even when that
    // value is bad as well.
    if (seen[i]) return err(duplicate_field(fields[i]));
    seen[i] = true;
    // Fields are decoded in the order of the text, so the first bad one there decides the error.
    // Missing fields are looked for only afterwards, in the order of the table: with "id" and
    // "key" both absent, "id" is named.
    QUARL_CHECK(field(i, m.value));
  }
  for (std::size_t i = 0; i < N; ++i)
    if (!seen[i]) return err(missing_field(fields[i]));
  return Unit{};
}

Result<WalOp, Msg> decode_data(WalOpKind kind, const JsonValue& v) {
  WalOp op;
  switch (kind) {
    case WalOpKind::CreateNode: {
      WalOp::CreateNode o;
      static constexpr std::array<std::string_view, 3> kFields = {"id", "labels", "properties"};
      QUARL_CHECK(decode_fields(v, kind, kFields, [&](std::size_t i, const JsonValue& x) -> Status<Msg> {
        // The cases are positions in kFields and have to follow its order; the last field falls to
        // the default.
        switch (i) {
          case 0: o.id = QUARL_TRY(decode_u64(x)); break;
          case 1: o.labels = QUARL_TRY(decode_labels(x)); break;
          default: o.properties = QUARL_TRY(decode_properties(x)); break;
        }
        return Unit{};
      }));
      op.v = std::move(o);
      return op;
    }
    case WalOpKind::CreateRelationship: {
      WalOp::CreateRelationship o;
      static constexpr std::array<std::string_view, 5> kFields = {"id", "src", "dst", "rel_type", "properties"};
      QUARL_CHECK(decode_fields(v, kind, kFields, [&](std::size_t i, const JsonValue& x) -> Status<Msg> {
        switch (i) {
          case 0: o.id = QUARL_TRY(decode_u64(x)); break;
          case 1: o.src = QUARL_TRY(decode_u64(x)); break;
          case 2: o.dst = QUARL_TRY(decode_u64(x)); break;
          case 3: o.rel_type = QUARL_TRY(decode_string(x)); break;
          default: o.properties = QUARL_TRY(decode_properties(x)); break;
        }
        return Unit{};
      }));
      op.v = std::move(o);
      return op;
    }
    // The other eight kinds are handled by the shared reader below.
    default: break;
  }
  // The variants of one id and at most two more fields share their readers.
  static constexpr std::array<std::string_view, 1> kId = {"id"};
  static constexpr std::array<std::string_view, 3> kIdKeyValue = {"id", "key", "value"};
  static constexpr std::array<std::string_view, 2> kIdKey = {"id", "key"};
  static constexpr std::array<std::string_view, 2> kIdLabel = {"id", "label"};
  std::uint64_t id = 0;
  std::string text;
  PropertyValue value;
  // Position 1 is "key" or "label" depending on the table passed, and either way goes to text.
  // Position 2 occurs only in the table with a value, so for the shorter tables value stays
  // unused.
  auto read = [&](std::size_t i, const JsonValue& x) -> Status<Msg> {
    switch (i) {
      case 0: id = QUARL_TRY(decode_u64(x)); break;
      case 1: text = QUARL_TRY(decode_string(x)); break;
      default: value = QUARL_TRY(decode_value(x)); break;
    }
    return Unit{};
  };
  switch (kind) {
    case WalOpKind::DeleteNode:
      QUARL_CHECK(decode_fields(v, kind, kId, read));
      op.v = WalOp::DeleteNode{id};
      break;
    case WalOpKind::DeleteRelationship:
      QUARL_CHECK(decode_fields(v, kind, kId, read));
      op.v = WalOp::DeleteRelationship{id};
      break;
    case WalOpKind::SetNodeProperty:
      QUARL_CHECK(decode_fields(v, kind, kIdKeyValue, read));
      op.v = WalOp::SetNodeProperty{id, std::move(text), std::move(value)};
      break;
    case WalOpKind::SetEdgeProperty:
      QUARL_CHECK(decode_fields(v, kind, kIdKeyValue, read));
      op.v = WalOp::SetEdgeProperty{id, std::move(text), std::move(value)};
      break;
    case WalOpKind::RemoveNodeProperty:
      QUARL_CHECK(decode_fields(v, kind, kIdKey, read));
      op.v = WalOp::RemoveNodeProperty{id, std::move(text)};
      break;
    case WalOpKind::RemoveEdgeProperty:
      QUARL_CHECK(decode_fields(v, kind, kIdKey, read));
      op.v = WalOp::RemoveEdgeProperty{id, std::move(text)};
      break;
    case WalOpKind::AddLabel:
      QUARL_CHECK(decode_fields(v, kind, kIdLabel, read));
      op.v = WalOp::AddLabel{id, std::move(text)};
      break;
    // Only RemoveLabel is left here: the two creating kinds have returned above and the others
    // have their cases.
    default:
      QUARL_CHECK(decode_fields(v, kind, kIdLabel, read));
      op.v = WalOp::RemoveLabel{id, std::move(text)};
      break;
  }
  return op;
}

// The "op" and "data" members in the order read: either order is accepted,
// and each may appear once.
Result<WalOp, Msg> decode_operation(std::vector<std::pair<bool, JsonValue>>& members) {
  std::optional<WalOpKind> kind;
  // Points into the members vector, which is not resized while this runs.
  const JsonValue* data = nullptr;
  std::optional<WalOp> op;
  for (auto& [is_op, value] : members) {
    // Once both parts are decoded, a further "op" or "data" can only be a repeat. Since decoding
    // happens as soon as both are known, bad data is reported ahead of a repeat that comes after
    // it.
    if (op) return err(duplicate_field(is_op ? "op" : "data"));
    if (is_op) {
      if (kind) return err(duplicate_field("op"));
      kind = QUARL_TRY(decode_variant(value));
      // "data" came first and had to wait, because its fields cannot be checked before the kind is
      // known.
      if (data) op = QUARL_TRY(decode_data(*kind, *data));
    } else {
      if (data) return err(duplicate_field("data"));
      data = &value;
      if (kind) op = QUARL_TRY(decode_data(*kind, *data));
    }
  }
  if (op) return std::move(*op);
  // "op" is named as missing whenever it is absent, whether or not "data" was there.
  if (kind) return err(missing_field("data"));
  return err(missing_field("op"));
}

// A member other than "lsn", "ts", "op" and "data".
void note_member(WalEntry& e, std::string_view key, const JsonValue& v) {
  if (key == "more") {
    // Only the literal true sets the flag; false, or a value of another type, leaves the record as
    // the last of its batch.
    if (v.kind == JsonValue::Kind::Bool && v.boolean) e.more = true;
  } else if (key == "crc") {
    // Notes only that the member exists. Its value is taken from the raw text by
    // check_wal_checksum(), which also insists on its place at the end.
    e.crc = true;
  } else {
    e.extra = true;
  }
}

// ---- The direct reading of well-formed records ----------------------------------
//
// Records as the writer makes them ("op" named before "data") are decoded
// straight from the reader, without first holding "data" as a parsed tree.
// Anything else, any failure included, gives up (nullopt) and leaves the
// record to the exact reader below, which alone words errors.

class DirectReader {
 public:
  // Good for one record: after a failed read the reader stands somewhere inside the text, so the
  // fallback needs a new one over the whole text.
  explicit DirectReader(JsonReader& r) : r_(r) {}

  std::optional<WalEntry> read() {
    if (r_.peek_nonspace() != '{' || !r_.begin_object().ok()) return std::nullopt;
    WalEntry e;
    // One mark per required member. A repeat gives up here, and the exact reader then reports it
    // by name.
    bool lsn = false, ts = false, op = false, data = false;
    std::string key;
    for (;;) {
      auto has = r_.next_key(key);
      if (!has) return std::nullopt;
      if (!*has) break;
      if (key == "lsn") {
        auto v = r_.read_unsigned(UINT64_MAX, "u64");
        if (lsn || !v) return std::nullopt;
        e.lsn = *v;
        lsn = true;
      } else if (key == "ts") {
        if (ts || !r_.read_string_into(e.ts).ok()) return std::nullopt;
        ts = true;
      } else if (key == "op") {
        // "data" ahead of "op" is valid but gives up here, since the data is decoded straight from
        // the reader and that needs the kind first.
        if (op || data || r_.peek_nonspace() != '"' || !r_.read_string_into(text_).ok()) return std::nullopt;
        std::size_t i = 0;
        while (i < kOpNames.size() && kOpNames[i] != text_) ++i;
        if (i == kOpNames.size()) return std::nullopt;
        kind_ = static_cast<WalOpKind>(i);
        op = true;
      } else if (key == "data") {
        if (!op || data || !read_data(e.op)) return std::nullopt;
        data = true;
      } else {
        // "more", "crc" and unknown members are read as whole values and noted just as the exact
        // reader does, so the checksum test gets the same flags from either path.
        auto v = r_.read_value();
        if (!v) return std::nullopt;
        note_member(e, key, *v);
      }
    }
    // op need not be tested, as data is set only after it. finish() comes last and has to succeed
    // too before the entry is handed out.
    if (!r_.end_object().ok() || !lsn || !ts || !data || !r_.finish().ok()) return std::nullopt;
    return e;
  }

 private:
  // The data object's members by field index (-1: not a field of the kind).
  template <std::size_t N, class Field>
  bool fields(const std::array<std::string_view, N>& names, Field&& field) {
    // field(i) has to consume exactly the member's value, or the next key would be read from the
    // wrong place. For the same reason the value of an unknown member is read and dropped.
    if (r_.peek_nonspace() != '{' || !r_.begin_object().ok()) return false;
    std::array<bool, N> seen{};
    for (;;) {
      auto has = r_.next_key(key_);
      if (!has) return false;
      if (!*has) break;
      std::size_t i = 0;
      while (i < N && names[i] != key_) ++i;
      if (i == N) {
        if (!r_.read_value()) return false;
        continue;
      }
      // The index is settled by now, so it does no harm that properties() reuses key_ for its own
      // keys and overwrites the name read here.
      if (seen[i] || !field(i)) return false;
      seen[i] = true;
    }
    // Every field of the table is required; one missing gives up.
    for (bool b : seen)
      if (!b) return false;
    return r_.end_object().ok();
  }

  bool id(std::uint64_t& out) {
    auto v = r_.read_unsigned(UINT64_MAX, "u64");
    if (!v) return false;
    out = *v;
    return true;
  }
  // The quote is checked first, so a value of another type gives up without being read as a
  // string.
  bool text(std::string& out) { return r_.peek_nonspace() == '"' && r_.read_string_into(out).ok(); }
  bool value(PropertyValue& out) {
    auto v = deserialize_property_value(r_);
    if (!v) return false;
    out = std::move(v).value();
    return true;
  }
  bool labels(std::vector<std::string>& out) {
    if (r_.peek_nonspace() != '[' || !r_.begin_array().ok()) return false;
    for (;;) {
      auto more = r_.next_element();
      if (!more) return false;
      if (!*more) break;
      // Each label is read straight into its place in the vector. A failure leaves an unfinished
      // one behind, but then the whole entry is thrown away.
      out.emplace_back();
      if (!text(out.back())) return false;
    }
    return r_.end_array().ok();
  }
  bool properties(PropertyMap& out) {
    if (r_.peek_nonspace() != '{' || !r_.begin_object().ok()) return false;
    for (;;) {
      auto more = r_.next_key(key_);
      if (!more) return false;
      if (!*more) break;
      auto v = deserialize_property_value(r_);
      if (!v) return false;
      // The same rule as in decode_properties(): if "a" appears twice, it keeps its first position
      // and takes the last value. Both readers have to agree on this.
      out.insert_or_assign(key_, std::move(v).value());
    }
    return r_.end_object().ok();
  }

  // Relies on kind_ having been set from "op". The field tables repeat those of decode_data() and
  // have to stay equal to them, or the same record could be read by one path and refused by the
  // other.
  bool read_data(WalOp& op) {
    static constexpr std::array<std::string_view, 3> kNode = {"id", "labels", "properties"};
    static constexpr std::array<std::string_view, 5> kRel = {"id", "src", "dst", "rel_type", "properties"};
    static constexpr std::array<std::string_view, 1> kId = {"id"};
    static constexpr std::array<std::string_view, 3> kIdKeyValue = {"id", "key", "value"};
    static constexpr std::array<std::string_view, 2> kIdKey = {"id", "key"};
    static constexpr std::array<std::string_view, 2> kIdLabel = {"id", "label"};
    switch (kind_) {
      case WalOpKind::CreateNode: {
        WalOp::CreateNode o;
        if (!fields(kNode, [&](std::size_t i) {
              return i == 0 ? id(o.id) : i == 1 ? labels(o.labels) : properties(o.properties);
            }))
          return false;
        op.v = std::move(o);
        return true;
      }
      case WalOpKind::CreateRelationship: {
        WalOp::CreateRelationship o;
        if (!fields(kRel, [&](std::size_t i) {
              switch (i) {
                case 0: return id(o.id);
                case 1: return id(o.src);
                case 2: return id(o.dst);
                case 3: return text(o.rel_type);
                default: return properties(o.properties);
              }
            }))
          return false;
        op.v = std::move(o);
        return true;
      }
      default: break;
    }
    // Shared slots for the kinds with one id and up to two more fields; a kind moves out only
    // those its table has filled.
    std::uint64_t n = 0;
    std::string t;
    PropertyValue v;
    auto read = [&](std::size_t i) { return i == 0 ? id(n) : i == 1 ? text(t) : value(v); };
    switch (kind_) {
      case WalOpKind::DeleteNode:
        if (!fields(kId, read)) return false;
        op.v = WalOp::DeleteNode{n};
        return true;
      case WalOpKind::DeleteRelationship:
        if (!fields(kId, read)) return false;
        op.v = WalOp::DeleteRelationship{n};
        return true;
      case WalOpKind::SetNodeProperty:
        if (!fields(kIdKeyValue, read)) return false;
        op.v = WalOp::SetNodeProperty{n, std::move(t), std::move(v)};
        return true;
      case WalOpKind::SetEdgeProperty:
        if (!fields(kIdKeyValue, read)) return false;
        op.v = WalOp::SetEdgeProperty{n, std::move(t), std::move(v)};
        return true;
      case WalOpKind::RemoveNodeProperty:
        if (!fields(kIdKey, read)) return false;
        op.v = WalOp::RemoveNodeProperty{n, std::move(t)};
        return true;
      case WalOpKind::RemoveEdgeProperty:
        if (!fields(kIdKey, read)) return false;
        op.v = WalOp::RemoveEdgeProperty{n, std::move(t)};
        return true;
      case WalOpKind::AddLabel:
        if (!fields(kIdLabel, read)) return false;
        op.v = WalOp::AddLabel{n, std::move(t)};
        return true;
      // RemoveLabel, the one kind without a case in either switch.
      default:
        if (!fields(kIdLabel, read)) return false;
        op.v = WalOp::RemoveLabel{n, std::move(t)};
        return true;
    }
  }

  JsonReader& r_;
  // The starting value is never acted on, as read() refuses "data" before "op" has set the kind.
  WalOpKind kind_ = WalOpKind::CreateNode;
  // Scratch text, kept as a member so that its storage is reused from key to key.
  std::string key_;
  std::string text_;
};

// The exact reader: every member of the record read first ("op" and "data"
// held as parsed values), then the operation decoded.
Result<WalEntry, JsonError> read_entry_exactly(std::string_view text) {
  // The depth limit is the snapshot reader's: it admits every value a
  // query can store, so whatever was logged can be read back.
  JsonReader r(text, kJsonMaxDepth);
  if (r.peek_nonspace() != '{') return err(r.invalid_type("struct WalEntry"));
  QUARL_CHECK(r.begin_object());
  std::optional<std::uint64_t> lsn;
  std::optional<std::string> ts;
  WalEntry flags;  // "more" and what the checksum check needs
  std::vector<std::pair<bool, JsonValue>> op_members;  // (is "op", value)
  std::string key;
  for (;;) {
    bool has = QUARL_TRY(r.next_key(key));
    if (!has) break;
    if (key == "lsn") {
      // Reported at the end of the repeated key, before its value is looked at.
      if (lsn) return err(JsonError::at(duplicate_field("lsn"), r.key_end()));
      lsn = QUARL_TRY(r.read_unsigned(UINT64_MAX, "u64"));
    } else if (key == "ts") {
      if (ts) return err(JsonError::at(duplicate_field("ts"), r.key_end()));
      ts = QUARL_TRY(r.read_string("a string"));
    } else if (key == "op" || key == "data") {
      JsonValue v = QUARL_TRY(r.read_value());
      // Kept undecoded and in order, repeats included; decode_operation() sorts them out once the
      // whole object has been read. Malformed JSON anywhere in the object is therefore reported
      // before an unknown operation.
      op_members.emplace_back(key == "op", std::move(v));
    } else {
      // Other members must still be well-formed JSON within the depth limit.
      JsonValue v = QUARL_TRY(r.read_value());
      note_member(flags, key, v);
    }
  }
  QUARL_CHECK(r.end_object());
  // Taken right after the closing brace, before finish() reads on. The checks below report in a
  // fixed order: a missing "lsn", a missing "ts", then a fault in the operation, all at this
  // position, and last whatever finish() finds.
  const JsonPos end = r.position();
  if (!lsn) return err(JsonError::at(missing_field("lsn"), end));
  if (!ts) return err(JsonError::at(missing_field("ts"), end));
  auto op = decode_operation(op_members);
  if (!op) return err(JsonError::at(std::move(op).error(), end));
  QUARL_CHECK(r.finish());
  // flags already holds what note_member() saw, so filling in the rest makes it the complete
  // entry.
  flags.lsn = *lsn;
  flags.ts = std::move(*ts);
  flags.op = std::move(op).value();
  return flags;
}

}  // namespace

Result<WalEntry, JsonError> deserialize_wal_entry(std::string_view text) {
  {
    // In a scope of its own: if the direct reading gives up, its half-used reader is dropped and
    // the text is read again from the start. Both readers use the same depth limit, so neither
    // admits deeper values than the other.
    JsonReader r(text, kJsonMaxDepth);
    DirectReader direct(r);
    if (auto e = direct.read()) return std::move(*e);
  }
  return read_entry_exactly(text);
}

// text has to be the very record the entry was parsed from, with no newline or space after it,
// since the checksum is looked for at fixed distances from the end.
WalChecksum check_wal_checksum(std::string_view text, const WalEntry& entry) {
  static constexpr std::string_view kMember = ",\"crc\":\"";
  // 8 characters for the member's start, 8 hex digits and 2 closing characters make 18.
  constexpr std::size_t kTail = kMember.size() + 8 + 2;  // ,"crc":"hhhhhhhh"}
  // The length test comes first, so that the subtractions below cannot wrap. Only a "crc" written
  // as the very last member, with no spaces, is taken as a checksum.
  if (text.size() > kTail && text.substr(text.size() - 2) == "\"}" &&
      text.substr(text.size() - kTail, kMember.size()) == kMember) {
    std::uint32_t want = 0;
    // The digits sit just before the last two characters, hence 10 from the end. Text that is not
    // valid hex counts as damage, not as a missing checksum.
    if (!parse_crc32c_hex(text.substr(text.size() - 10, 8), want)) return WalChecksum::Mismatch;
    // One more than the text before the tail, to take in the comma as end() does: a record of 118
    // bytes has 118 - 18 + 1 = 101 covered.
    std::string_view covered = text.substr(0, text.size() - kTail + 1);
    return crc32c(covered) == want ? WalChecksum::Valid : WalChecksum::Mismatch;
  }
  // A record of the old form has only its own members; a "crc" elsewhere,
  // or a member no writer makes (such as a "crc" whose name was damaged),
  // means the record is not as written.
  if (entry.crc || entry.extra) return WalChecksum::Mismatch;
  // Neither a checksum nor an unknown member: reported apart from Valid, so the caller decides
  // whether to accept such a record.
  return WalChecksum::Absent;
}

}  // namespace quarl
