// The write-ahead log's record line: one data change of a committed query as
// one line of compact JSON,
//
//   {"lsn":12,"ts":"2025-01-31T23:59:58.007Z","op":"CreateNode","data":{...},"crc":"1a2b3c4d"}
//
// Records are written in batches, one batch per query (or direct-building
// call). Every record of a batch but the last carries "more":true after
// "data", so a reader can tell a finished batch from one a crash cut short
// and apply whole batches only. The last member, "crc", is the CRC-32C of
// the record's bytes from its opening brace through the comma before
// "crc": valid JSON is not proof of a sound record (a flipped bit can turn
// one label or id into another), so replay checks it. Records written
// before the checksum existed have none and are read as they are.
//
// The writer appends straight from the store's own records (no copy of a
// property map is made per record); the reader is exact about its errors,
// which reach users inside "WAL: parse line {n}: {message}". The "op" and
// "data" members may come in any order among the others, so the reader
// decodes the operation only once the whole object has been read, and
// reports every failure of that step at the object's end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph/record.hpp"
#include "result/property_value.hpp"
#include "support/json_reader.hpp"
#include "support/result.hpp"

namespace quarl {

// The ten kinds of change, in their fixed order (the order is the variant
// index a reader also accepts in place of the name).
enum class WalOpKind : std::uint8_t {
  CreateNode,
  CreateRelationship,
  DeleteNode,
  DeleteRelationship,
  SetNodeProperty,
  SetEdgeProperty,
  RemoveNodeProperty,
  RemoveEdgeProperty,
  AddLabel,
  RemoveLabel,
};
inline constexpr std::size_t kWalOpKinds = 10;

std::string_view wal_op_name(WalOpKind kind);

// The fields of each kind, in their fixed order (the order of the keys in
// the record's "data" object).
namespace wal_op {
struct CreateNode {
  NodeId id = 0;
  std::vector<std::string> labels;
  PropertyMap properties;
};
struct CreateRelationship {
  RelId id = 0;
  NodeId src = 0;
  NodeId dst = 0;
  std::string rel_type;
  PropertyMap properties;
};
struct DeleteNode {
  NodeId id = 0;
};
struct DeleteRelationship {
  RelId id = 0;
};
struct SetNodeProperty {
  NodeId id = 0;
  std::string key;
  PropertyValue value;
};
struct SetEdgeProperty {
  RelId id = 0;
  std::string key;
  PropertyValue value;
};
struct RemoveNodeProperty {
  NodeId id = 0;
  std::string key;
};
struct RemoveEdgeProperty {
  RelId id = 0;
  std::string key;
};
struct AddLabel {
  NodeId id = 0;
  std::string label;
};
struct RemoveLabel {
  NodeId id = 0;
  std::string label;
};
}  // namespace wal_op

struct WalOp {
  using CreateNode = wal_op::CreateNode;
  using CreateRelationship = wal_op::CreateRelationship;
  using DeleteNode = wal_op::DeleteNode;
  using DeleteRelationship = wal_op::DeleteRelationship;
  using SetNodeProperty = wal_op::SetNodeProperty;
  using SetEdgeProperty = wal_op::SetEdgeProperty;
  using RemoveNodeProperty = wal_op::RemoveNodeProperty;
  using RemoveEdgeProperty = wal_op::RemoveEdgeProperty;
  using AddLabel = wal_op::AddLabel;
  using RemoveLabel = wal_op::RemoveLabel;

  // Alternatives in WalOpKind order.
  std::variant<CreateNode, CreateRelationship, DeleteNode, DeleteRelationship, SetNodeProperty,
               SetEdgeProperty, RemoveNodeProperty, RemoveEdgeProperty, AddLabel, RemoveLabel>
      v;

  WalOpKind kind() const { return static_cast<WalOpKind>(v.index()); }
};

struct WalEntry {
  std::uint64_t lsn = 0;
  std::string ts;
  WalOp op;
  bool more = false;  // "more":true: the batch goes on with the next record
  bool crc = false;   // a "crc" member was read (checked by check_wal_checksum)
  bool extra = false;  // members other than the record's own were read
};

// ---- Writing --------------------------------------------------------------------

// The record time stamp, "%Y-%m-%dT%H:%M:%S" then a dot, three digits of
// milliseconds (truncated) and "Z": 24 characters.
std::string wal_timestamp(std::int64_t unix_seconds, std::uint32_t nanos);
std::string wal_timestamp_now();

// Appends records to a byte buffer. A record is begun with its lsn, time
// stamp and kind, given its data by exactly one data call, and ended; the
// caller adds the line feed. Never fails.
namespace wal_write {

// {"lsn":N,"ts":"...","op":"Kind","data":
void begin(std::string& out, std::uint64_t lsn, std::string_view ts, WalOpKind kind);
// The same with the part between the lsn and the kind made once for a
// batch's time stamp by `ts_part`.
std::string ts_part(std::string_view ts);
void begin_with(std::string& out, std::uint64_t lsn, std::string_view ts_part, WalOpKind kind);
// Ends the record that begins at out[record_start]: ,"more":true when the
// batch goes on, then the checksum member and the closing brace.
void end(std::string& out, std::size_t record_start, bool more);

// Data objects, fields in their fixed order.
void create_node(std::string& out, NodeId id, const LabelSet& labels, const PropertyMap& properties);
void create_node(std::string& out, NodeId id, std::span<const std::string> labels,
                 const PropertyMap& properties);
void create_relationship(std::string& out, RelId id, NodeId src, NodeId dst, std::string_view rel_type,
                         const PropertyMap& properties);
void id_only(std::string& out, std::uint64_t id);                                      // Delete*
void id_key_value(std::string& out, std::uint64_t id, std::string_view key, const PropertyValue& v);  // Set*
void id_key(std::string& out, std::uint64_t id, std::string_view key);                // Remove*Property
void id_label(std::string& out, std::uint64_t id, std::string_view label);            // AddLabel, RemoveLabel

// The compact JSON form of a stored value.
void property_value(std::string& out, const PropertyValue& v);

}  // namespace wal_write

// One whole record object (without the line feed) for an owned operation.
void serialize_wal_entry(std::string& out, std::uint64_t lsn, std::string_view ts, const WalOp& op,
                         bool more = false);

// ---- Reading --------------------------------------------------------------------

// Reads the text of one line (white space around it removed) as a record.
// Errors carry the reader's message and " at line 1 column {c}".
Result<WalEntry, JsonError> deserialize_wal_entry(std::string_view text);

enum class WalChecksum : std::uint8_t {
  Valid,     // the record ends with its "crc" member, and the bytes match it
  Absent,    // a record in the form written before checksums (no "crc", no other extra member)
  Mismatch,  // anything else: damaged bytes, or a damaged "crc" member
};

// Checks the text of a record (as deserialize_wal_entry read it) against
// its checksum. Only the writer's form is verifiable: "crc" last, written
// as ,"crc":"{8 lowercase hex digits}"} with nothing between.
WalChecksum check_wal_checksum(std::string_view text, const WalEntry& entry);

}  // namespace quarl
