/*
 * Writes a graph as one JSON document and reads such a document back. On the way out,
 * save_snapshot_streamed lets callbacks push records through a SnapshotWriter into an
 * AtomicFileWriter, and only a successful commit replaces the target. On the way in, load_snapshot
 * and parse_snapshot both go through read_graph_dump, where a DumpReader fills a GraphDump or
 * hands the records to a consumer as they arrive. An optional checksum is the last member of the
 * document: the writer sums what went before it, and the reader compares only after the whole
 * document has parsed. SnapshotWriter's methods must be called in document order, since each one
 * leaves open the array that the next one fills or closes.
 */
#include "persistence/snapshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>

#include "persistence/atomic_file.hpp"
#include "persistence/crc32c.hpp"
#include "result/property_json.hpp"
#include "support/interrupt.hpp"

namespace quarl {

// ---- created_at ------------------------------------------------------------------

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_unix_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Example: z = 0
  // becomes 719468, which gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month
  // 1, year 369 + 1600 + 1 = 1970.
  z += 719468;
  // Division truncates towards zero, so negative values are shifted first to round down. For z =
  // -1 the era is -1 and doe is 146096, the last day of that era; doe therefore never goes
  // negative before the cast to unsigned.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March: 0 to 9 are March to December, 10 and 11 are January and February.
  // Those two belong to the next calendar year, hence the 1 added to y below.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// Pads on the left with zeros up to width but never cuts: a five-digit year is written in full.
// The buffer holds the 20 digits of the largest 64-bit value.
void append_padded(std::string& out, std::uint64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out.push_back('0');
  out.append(buf, r.ptr);
}

}  // namespace

std::string snapshot_timestamp(std::int64_t unix_seconds, std::uint32_t nanos) {
  // Rounds down for times before 1970 too, so that secs stays within 0 to 86399. Example: -1 gives
  // day -1 and second 86399, which is 23:59:59 on the day before.
  std::int64_t days = unix_seconds >= 0 ? unix_seconds / 86400 : -((-unix_seconds + 86399) / 86400);
  std::int64_t secs = unix_seconds - days * 86400;
  std::int64_t year;
  unsigned month, day;
  civil_from_unix_days(days, year, month, day);
  std::string out;
  out.reserve(40);
  if (year < 0) out.push_back('-');
  append_padded(out, static_cast<std::uint64_t>(year < 0 ? -year : year), 4);
  out.push_back('-');
  append_padded(out, month, 2);
  out.push_back('-');
  append_padded(out, day, 2);
  out.push_back('T');
  append_padded(out, static_cast<std::uint64_t>(secs / 3600), 2);
  out.push_back(':');
  append_padded(out, static_cast<std::uint64_t>(secs / 60 % 60), 2);
  out.push_back(':');
  append_padded(out, static_cast<std::uint64_t>(secs % 60), 2);
  // The fraction takes the shortest of three, six or nine digits that loses nothing, and is left
  // out when zero: 500000000 gives ".500", 1000 gives ".000001" and 1500 gives ".000001500".
  if (nanos != 0) {
    out.push_back('.');
    if (nanos % 1000000 == 0) {
      append_padded(out, nanos / 1000000, 3);
    } else if (nanos % 1000 == 0) {
      append_padded(out, nanos / 1000, 6);
    } else {
      append_padded(out, nanos, 9);
    }
  }
  out.append("+00:00");
  return out;
}

std::string snapshot_timestamp_now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return snapshot_timestamp(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

// ---- Writer ------------------------------------------------------------------------

Status<WriteError> SnapshotWriter::begin(std::string_view backend, std::string_view created_at,
                                         std::optional<std::uint64_t> wal_lsn) {
  // Writes the header and leaves the "nodes" array open for node() calls. The member wal_lsn is
  // written only when given, so a reader can tell a snapshot without a log position from one that
  // covers position 0.
  QUARL_CHECK(w_.begin_object());
  QUARL_CHECK(w_.key("format_version"));
  QUARL_CHECK(w_.unsigned_integer(kSnapshotFormatVersion));
  QUARL_CHECK(w_.member("quarl_version", kSnapshotQuarlVersion));
  QUARL_CHECK(w_.member("backend", backend));
  QUARL_CHECK(w_.member("created_at", created_at));
  if (wal_lsn) {
    QUARL_CHECK(w_.key("wal_lsn"));
    QUARL_CHECK(w_.unsigned_integer(*wal_lsn));
  }
  QUARL_CHECK(w_.key("nodes"));
  return w_.begin_array();
}

Status<WriteError> SnapshotWriter::properties(const PropertyMap& map) {
  QUARL_CHECK(w_.begin_object());
  for (const auto& [key, value] : map) {
    QUARL_CHECK(w_.key(key));
    QUARL_CHECK(serialize_property_value(value, w_));
  }
  return w_.end_object();
}

// A write that stops at a poll: the document is abandoned like one that
// failed (its temporary file removed).
Status<WriteError> poll_writing() {
  if (interrupted()) return err(WriteError{"interrupted"});
  return Unit{};
}

Status<WriteError> SnapshotWriter::node(NodeId id, const LabelSet& labels, const PropertyMap& props) {
  // Polled before the record's opening brace, once per record. In a save the stop surfaces as
  // "Failed to serialize graph dump: interrupted".
  QUARL_CHECK(poll_writing());
  QUARL_CHECK(w_.begin_object());
  QUARL_CHECK(w_.key("id"));
  QUARL_CHECK(w_.unsigned_integer(id));
  QUARL_CHECK(w_.key("labels"));
  QUARL_CHECK(w_.begin_array());
  for (const Symbol& label : labels) QUARL_CHECK(w_.string(label.view()));
  QUARL_CHECK(w_.end_array());
  QUARL_CHECK(w_.key("properties"));
  QUARL_CHECK(properties(props));
  return w_.end_object();
}

Status<WriteError> SnapshotWriter::begin_edges() {
  // Closes the array that begin() opened, so it is needed even when there were no nodes; node()
  // must not be called after it.
  QUARL_CHECK(w_.end_array());
  QUARL_CHECK(w_.key("edges"));
  return w_.begin_array();
}

Status<WriteError> SnapshotWriter::edge(RelId id, std::string_view rel_type, const PropertyMap& props,
                                        NodeId start_id, NodeId end_id) {
  QUARL_CHECK(poll_writing());
  QUARL_CHECK(w_.begin_object());
  // The relationship's own data sits in a nested object and its end points beside it. The member
  // names are the ones read_serialized_edge and read_edge look for, and writing them in the same
  // order lets read_record match each at its first guess.
  QUARL_CHECK(w_.key("edge"));
  QUARL_CHECK(w_.begin_object());
  QUARL_CHECK(w_.key("id"));
  QUARL_CHECK(w_.unsigned_integer(id));
  QUARL_CHECK(w_.member("rel_type", rel_type));
  QUARL_CHECK(w_.key("properties"));
  QUARL_CHECK(properties(props));
  QUARL_CHECK(w_.end_object());
  QUARL_CHECK(w_.key("start_id"));
  QUARL_CHECK(w_.unsigned_integer(start_id));
  QUARL_CHECK(w_.key("end_id"));
  QUARL_CHECK(w_.unsigned_integer(end_id));
  return w_.end_object();
}

Status<WriteError> SnapshotWriter::finish() {
  // Closes the "edges" array and then the document, so begin_edges() must have run.
  QUARL_CHECK(w_.end_array());
  return w_.end_object();
}

Status<WriteError> SnapshotWriter::finish_with_checksum(const std::function<std::uint32_t()>& checksum) {
  QUARL_CHECK(w_.end_array());
  // The separator goes out before checksum() is asked, so the sum includes it but not the member
  // that carries the sum. Swapping these steps would change the value and no longer agree with the
  // digest the reader takes at this key.
  QUARL_CHECK(w_.separator());
  std::string hex;
  append_crc32c_hex(hex, checksum());
  QUARL_CHECK(w_.member(kSnapshotChecksumKey, hex));
  return w_.end_object();
}

namespace {

// Writes records held in memory, in the order the writer requires. It ends with the plain
// finish(), so the document carries no checksum, which DumpReader accepts.
Status<WriteError> write_dump_body(SnapshotWriter& w, std::string_view backend, std::string_view created_at,
                                   std::optional<std::uint64_t> wal_lsn, const std::vector<GraphNode>& nodes,
                                   const std::vector<SerializedEdge>& edges) {
  QUARL_CHECK(w.begin(backend, created_at, wal_lsn));
  for (const GraphNode& n : nodes) QUARL_CHECK(w.node(n.id, n.labels, n.properties));
  QUARL_CHECK(w.begin_edges());
  for (const SerializedEdge& e : edges)
    QUARL_CHECK(w.edge(e.edge.id, e.edge.rel_type.view(), e.edge.properties, e.start_id, e.end_id));
  return w.finish();
}

}  // namespace

Status<WriteError> write_graph_dump(JsonSink& sink, const GraphDump& dump) {
  // The header fields other than these two are fixed by the writer.
  SnapshotWriter w(sink);
  return write_dump_body(w, dump.backend, dump.created_at, dump.wal_lsn, dump.nodes, dump.edges);
}

Status<ExecutorError> save_snapshot_streamed(std::string_view backend, const std::string& path,
                                             const SnapshotRecordWriter& write_nodes,
                                             const SnapshotRecordWriter& write_edges,
                                             std::optional<std::uint64_t> wal_lsn, bool checksum) {
  // The time is taken before the file is touched.
  std::string created_at = snapshot_timestamp_now();
  // From here on, any early return destroys the uncommitted writer, which removes the temporary
  // file and leaves the existing snapshot in place.
  auto file = AtomicFileWriter::create(path);
  if (!file) return err(ExecutorError::Internal("Failed to create file: " + file.error().text));
  AtomicFileWriter& out = **file;
  // Has to come before w.begin(): a buffer flushed while summing is off would be missing from the
  // checksum.
  if (checksum) out.start_checksum();
  SnapshotWriter w(out);
  // The steps run in a lambda because QUARL_CHECK returns from the enclosing function, and they
  // fail with WriteError whereas the outer function returns ExecutorError. Each callback runs
  // once, with its array already open, and must write nothing but its own kind of record.
  Status<WriteError> written = [&]() -> Status<WriteError> {
    QUARL_CHECK(w.begin(backend, created_at, wal_lsn));
    QUARL_CHECK(write_nodes(w));
    QUARL_CHECK(w.begin_edges());
    QUARL_CHECK(write_edges(w));
    // No flush is needed first, since out.checksum() also sums the bytes still waiting in the
    // buffer.
    if (checksum) return w.finish_with_checksum([&] { return out.checksum(); });
    return w.finish();
  }();
  if (!written)
    return err(ExecutorError::Internal("Failed to serialize graph dump: " + written.error().message));
  auto committed = out.commit();
  if (!committed) {
    const FileError& e = committed.error();
    // A rename that fails is reported by commit() as Create, so it reads "Failed to create file: "
    // although the temporary file was written. Failed flushes, syncs and closes take the other
    // text.
    return err(ExecutorError::Internal(
        (e.failure == FileFailure::Create ? "Failed to create file: " : "Failed to serialize graph dump: ") +
        e.text));
  }
  return Unit{};
}

Status<ExecutorError> save_snapshot(std::string_view backend, std::vector<GraphNode> nodes,
                                    std::vector<SerializedEdge> edges, const std::string& path) {
  // The callbacks hold references to the parameters, which works because both are called before
  // save_snapshot_streamed returns.
  return save_snapshot_streamed(
      backend, path,
      [&](SnapshotWriter& w) -> Status<WriteError> {
        for (const GraphNode& n : nodes) QUARL_CHECK(w.node(n.id, n.labels, n.properties));
        return Unit{};
      },
      [&](SnapshotWriter& w) -> Status<WriteError> {
        for (const SerializedEdge& e : edges)
          QUARL_CHECK(w.edge(e.edge.id, e.edge.rel_type.view(), e.edge.properties, e.start_id, e.end_id));
        return Unit{};
      });
}

// ---- Reader ------------------------------------------------------------------------

namespace {

// The default for read_record's `take_key`: every key is a field or skipped.
struct NoKeyTaken {
  Result<bool, JsonError> operator()(const std::string&) const { return false; }
};

// A record in its object form (members in any order, unknown members
// skipped, duplicates refused, missing ones named in field order) or its
// array form (the required fields in order, exactly R of them). Fields from
// R on are optional and exist in the object form only. `read_field(i)`
// reads the value of field i. In the object form `take_key(key)` sees each
// key first and returns true when it has read the value itself.
template <std::size_t N, std::size_t R = N, class ReadField, class TakeKey = NoKeyTaken>
Status<JsonError> read_record(JsonReader& r, std::string_view what, const std::array<std::string_view, N>& fields,
                              ReadField&& read_field, TakeKey&& take_key = {}) {
  // Only peeks, so the object or array reader still finds its opening character. The array form
  // never calls take_key, so a dump written as an array has no checksum to compare.
  int c = r.peek_nonspace();
  if (c == '{') {
    QUARL_CHECK(r.begin_object());
    std::array<bool, N> seen{};
    std::string key;
    std::size_t expected = 0;  // the writer's order is tried first
    for (;;) {
      bool more = QUARL_TRY(r.next_key(key));
      if (!more) break;
      // A key taken here touches neither `expected` nor `seen`, so it does not disturb the guess
      // for the next field and its repeats are left to take_key.
      if (QUARL_TRY(take_key(key))) continue;
      std::size_t i = expected;
      // With the fields id, labels, properties in that order, each key matches after one
      // comparison. If "properties" comes first, the search restarts at 0 and finds 2, `expected`
      // becomes 3, and the next key is searched from 0 again.
      if (i >= N || fields[i] != key) {
        i = 0;
        while (i < N && fields[i] != key) ++i;
      }
      // After an unknown key this is N + 1, which is why the test above is `i >= N` and not an
      // equality.
      expected = i + 1;
      if (i == N) {
        QUARL_CHECK(r.skip_value());
        continue;
      }
      // Reported where the repeated key ends, before its value is looked at.
      if (seen[i]) return err(JsonError::at("duplicate field `" + key + "`", r.key_end()));
      seen[i] = true;
      QUARL_CHECK(read_field(i));
    }
    // Only the first R fields are demanded; in a dump a missing "wal_lsn" is therefore no error.
    for (std::size_t i = 0; i < R; ++i)
      if (!seen[i]) return err(r.peek_error("missing field `" + std::string(fields[i]) + "`"));
    return r.end_object();
  }
  if (c == '[') {
    QUARL_CHECK(r.begin_array());
    // An array that ends early names how far it got: a node given as [5] fails with "invalid
    // length 1, expected struct GraphNode with 3 elements".
    for (std::size_t i = 0; i < R; ++i) {
      bool more = QUARL_TRY(r.next_element());
      if (!more)
        return err(r.peek_error("invalid length " + std::to_string(i) + ", expected " + std::string(what) +
                                " with " + std::to_string(R) + " elements"));
      QUARL_CHECK(read_field(i));
    }
    return r.end_array();
  }
  return err(r.invalid_type(what));
}

// A sequence of elements, each read by `read_element()`.
template <class ReadElement>
Status<JsonError> read_sequence(JsonReader& r, ReadElement&& read_element) {
  QUARL_CHECK(r.begin_array());
  for (;;) {
    // Polled before each element, so a long load can be stopped between records. The stop travels
    // as an ordinary JsonError and ends the whole read.
    if (interrupted()) return err(JsonError::plain("interrupted"));
    bool more = QUARL_TRY(r.next_element());
    if (!more) break;
    QUARL_CHECK(read_element());
  }
  return r.end_array();
}

// Reads one document into a GraphDump, optionally streaming its records to a consumer, which may
// be null. An instance serves a single read(), because the flags and checksum state are never
// reset. The reader and the consumer are borrowed and must outlive it. The constructor sets the
// digest function before anything is read, which the checksum depends on.
class DumpReader {
 public:
  DumpReader(JsonReader& r, GraphDumpConsumer* consumer) : r_(r), consumer_(consumer) {
    r_.digest_with(crc32c);
  }

  // After read(): whether a "crc32c" member was there and does not vouch
  // for the document.
  bool checksum_fails() const {
    // A document with no "crc32c" member passes. The answer means something only once read() has
    // succeeded, since a later key can still spoil the checksum.
    return checksum_seen_ && (checksum_bad_ || checksum_given_ != checksum_computed_);
  }

  Status<JsonError> read(GraphDump& dump) {
    // The positions are the case numbers in read_dump_field, so the two must change together.
    // "wal_lsn" stands last because optional fields have to follow the six required ones, although
    // the writer puts it before "nodes"; that costs one extra search for it and one for "nodes".
    static constexpr std::array<std::string_view, 7> kFields = {
        "format_version", "quarl_version", "backend", "created_at", "nodes", "edges", "wal_lsn"};
    return read_record<7, 6>(
        r_, "struct GraphDump", kFields, [&](std::size_t i) { return read_dump_field(dump, i); },
        [&](const std::string& key) { return take_checksum(key); });
  }

 private:
  // Each top-level key: "crc32c" is read here; any key after it (a second
  // one too) spoils it. Its faults are only noted: they are reported once
  // the document has been read whole, so that a damaged document that is
  // also malformed always gives the reader's error.
  Result<bool, JsonError> take_checksum(const std::string& key) {
    if (checksum_seen_) checksum_bad_ = true;
    if (key != kSnapshotChecksumKey) return false;
    checksum_seen_ = true;
    // A second "crc32c" key overwrites this value, which does no harm as checksum_bad_ is already
    // set by then.
    checksum_computed_ = r_.key_digest();
    if (r_.peek_nonspace() != '"') {
      // A value of the wrong type is still read past, so that parsing can go on and a later syntax
      // error is the one reported.
      QUARL_CHECK(r_.skip_value());
      checksum_bad_ = true;
      return true;
    }
    QUARL_CHECK(r_.read_string_into(text_));
    if (!parse_crc32c_hex(text_, checksum_given_)) checksum_bad_ = true;
    return true;
  }

  Status<JsonError> read_dump_field(GraphDump& dump, std::size_t i) {
    switch (i) {
      case 6: dump.wal_lsn = QUARL_TRY(r_.read_unsigned(UINT64_MAX, "u64")); return Unit{};
      case 0:
        // The narrowing relies on the UINT32_MAX limit passed to read_unsigned.
        dump.format_version = static_cast<std::uint32_t>(QUARL_TRY(r_.read_unsigned(UINT32_MAX, "u32")));
        return Unit{};
      case 1: dump.quarl_version = QUARL_TRY(r_.read_string()); return Unit{};
      case 2: dump.backend = QUARL_TRY(r_.read_string()); return Unit{};
      case 3: dump.created_at = QUARL_TRY(r_.read_string()); return Unit{};
      case 4:
        dump.nodes.clear();
        QUARL_CHECK(read_sequence(r_, [&]() -> Status<JsonError> {
          // The element is added first and filled in place, which avoids a move. If reading fails,
          // the half-filled record is dropped with the whole dump.
          dump.nodes.emplace_back();
          return read_node(dump.nodes.back());
        }));
        // Nodes are handed over only if no edges came before them, so a consumer always has the
        // nodes before its first edge. With "edges" first, both lists stay in the dump and the
        // consumer is given nothing; the caller then has to process the dump itself.
        if (consumer_ && !edges_seen_) {
          consumer_->take_nodes(dump.nodes);
          dump.nodes.clear();
          streaming_ = true;
        }
        return Unit{};
      default:  // edges
        edges_seen_ = true;
        if (streaming_) {
          // One object is reused for all edges. Nothing of the previous edge can show through,
          // because every field is required and read_properties clears its map first.
          SerializedEdge e;
          return read_sequence(r_, [&]() -> Status<JsonError> {
            QUARL_CHECK(read_serialized_edge(e));
            consumer_->take_edge(e);
            return Unit{};
          });
        }
        dump.edges.clear();
        return read_sequence(r_, [&]() -> Status<JsonError> {
          dump.edges.emplace_back();
          return read_serialized_edge(dump.edges.back());
        });
    }
  }

  // Labels and types repeat across millions of records: one Symbol per
  // text, and the last few looked up kept at hand.
  Symbol intern(std::string_view text) {
    // A linear search of four slots before the table is asked. New symbols fill the slots in turn,
    // so a fifth different text replaces the one in slot 0.
    for (const Symbol& s : recent_)
      if (s.view() == text) return s;
    Symbol s = symbols_.intern(text);
    recent_[next_recent_] = s;
    next_recent_ = (next_recent_ + 1) % recent_.size();
    return s;
  }

  Status<JsonError> read_id(std::uint64_t& out) {
    out = QUARL_TRY(r_.read_unsigned(UINT64_MAX, "u64"));
    return Unit{};
  }

  Status<JsonError> read_properties(PropertyMap& out) {
    // The target may still hold the previous edge's properties when edges are streamed.
    out.clear();
    QUARL_CHECK(r_.begin_object());
    // Gathered in a reused map, then moved into one exactly sized: the
    // store keeps these maps, millions of them.
    PropertyMap& props = props_scratch_;
    props.clear();
    for (;;) {
      bool more = QUARL_TRY(r_.next_key(key_));
      if (!more) break;
      // key_ keeps its text while the value is read, because the callee is given only the reader.
      // This method must not be entered again from within a value: key_ and props_scratch_ are
      // shared by all calls.
      PropertyValue v = QUARL_TRY(deserialize_property_value(r_));
      // A repeated key keeps its first position and its last value.
      props.insert_or_assign(key_, std::move(v));
    }
    QUARL_CHECK(r_.end_object());
    out.reserve(props.size());
    // insert_or_assign has already made the keys distinct, so they are appended without another
    // lookup. Example: a = 1, b = 2, a = 3 arrives here as a = 3, b = 2.
    for (auto& [k, v] : props) out.push_back_unique(std::move(k), std::move(v));
    props.clear();
    return Unit{};
  }

  Status<JsonError> read_node(GraphNode& node) {
    static constexpr std::array<std::string_view, 3> kFields = {"id", "labels", "properties"};
    // R defaults to N, so all three fields are required. The array form of a node is [id, labels,
    // properties].
    return read_record(r_, "struct GraphNode", kFields, [&](std::size_t i) -> Status<JsonError> {
      switch (i) {
        case 0: return read_id(node.id);
        case 1:
          node.labels.clear();
          return read_sequence(r_, [&]() -> Status<JsonError> {
            QUARL_CHECK(r_.read_string_into(text_));
            // Interned at once, since the next string read overwrites text_.
            node.labels.insert(intern(text_));
            return Unit{};
          });
        default: return read_properties(node.properties);
      }
    });
  }

  Status<JsonError> read_edge(GraphEdge& edge) {
    static constexpr std::array<std::string_view, 3> kFields = {"id", "rel_type", "properties"};
    return read_record(r_, "struct GraphEdge", kFields, [&](std::size_t i) -> Status<JsonError> {
      switch (i) {
        case 0: return read_id(edge.id);
        case 1: {
          QUARL_CHECK(r_.read_string_into(text_));
          edge.rel_type = intern(text_);
          return Unit{};
        }
        default: return read_properties(edge.properties);
      }
    });
  }

  Status<JsonError> read_serialized_edge(SerializedEdge& e) {
    static constexpr std::array<std::string_view, 3> kFields = {"edge", "start_id", "end_id"};
    // The object and array forms are chosen separately at each level, so {"edge": [7, "KNOWS",
    // {}], "start_id": 1, "end_id": 2} is accepted. Whether the two ids name existing nodes is not
    // checked here.
    return read_record(r_, "struct SerializedEdge", kFields, [&](std::size_t i) -> Status<JsonError> {
      switch (i) {
        case 0: return read_edge(e.edge);
        case 1: return read_id(e.start_id);
        default: return read_id(e.end_id);
      }
    });
  }

  JsonReader& r_;
  GraphDumpConsumer* consumer_;
  bool edges_seen_ = false;
  bool streaming_ = false;  // nodes handed to the consumer; edges go there too
  bool checksum_seen_ = false;
  bool checksum_bad_ = false;  // not last, given twice, or not eight hex digits
  std::uint32_t checksum_given_ = 0;
  std::uint32_t checksum_computed_ = 0;
  SymbolTable symbols_;
  std::array<Symbol, 4> recent_;
  std::size_t next_recent_ = 0;
  std::string key_;
  // Scratch text shared by labels, relationship types and the checksum; each use is finished
  // before the next string is read.
  std::string text_;
  PropertyMap props_scratch_;
};

// Reads a file in chunks; a failing read gives the system error text.
class FileSource final : public JsonSource {
 public:
  // Takes over the descriptor and closes it when destroyed, so load_snapshot needs no close on its
  // error returns.
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  Result<size_t, std::string> read(char* buf, size_t cap) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf, cap);
      // A count of 0 is passed on as it is: it means the end of the file, not an error.
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return err(os_error_text(errno));
    }
  }

 private:
  int fd_;
};

ExecutorError deserialize_error(const JsonError& e) {
  return ExecutorError::Internal("Failed to deserialize graph dump: " + e.to_string());
}

}  // namespace

Result<GraphDump, JsonError> read_graph_dump(JsonReader& reader, GraphDumpConsumer* consumer,
                                             std::string_view name) {
  GraphDump dump;
  DumpReader dr(reader, consumer);
  // Syntax errors come first, then finish(), and the checksum last. A consumer has therefore
  // already been given records by the time a mismatch is found, and the caller must throw away
  // what was built from them. After a streamed read the returned dump holds the header fields,
  // with empty node and edge lists.
  QUARL_CHECK(dr.read(dump));
  QUARL_CHECK(reader.finish());
  // No position: the damage can be anywhere before the checksum.
  if (dr.checksum_fails()) return err(JsonError::plain("checksum does not match in " + std::string(name)));
  return dump;
}

Result<GraphDump, ExecutorError> load_snapshot(const std::string& path, GraphDumpConsumer* consumer) {
  // A NUL would cut the path short and name another file.
  if (path.find('\0') != std::string::npos)
    return err(ExecutorError::Internal("Failed to open file: " + os_error_text(EINVAL)));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(ExecutorError::Internal("Failed to open file: " + os_error_text(errno)));
  // Declared before the reader that draws on it, so it is destroyed after it.
  FileSource source(fd);
  JsonReader reader(source);
  auto dump = read_graph_dump(reader, consumer, path);
  if (!dump) return err(deserialize_error(dump.error()));
  return std::move(dump).value();
}

Result<GraphDump, ExecutorError> parse_snapshot(std::string_view text) {
  JsonReader reader(text);
  // Without a consumer all records stay in the returned dump. The last argument only fills in the
  // checksum message, "checksum does not match in the text".
  auto dump = read_graph_dump(reader, nullptr, "the text");
  if (!dump) return err(deserialize_error(dump.error()));
  return std::move(dump).value();
}

}  // namespace quarl
