"""Durable graphs: Graph.open, the write-ahead log, checkpoints, replay and
what survives crashes and failed writes."""

import concurrent.futures
import json
import logging
import os
import re
import subprocess
import sys
import textwrap

import pytest

import quarl
from quarl import Graph
from wal_workload import state

HERE = os.path.dirname(os.path.abspath(__file__))


def wal_path(d):
    return os.path.join(str(d), "wal.ndjson")


def wal_lines(d):
    with open(wal_path(d), "rb") as f:
        return f.read().decode().splitlines()


def wal_records(d):
    return [json.loads(line) for line in wal_lines(d) if line.strip()]


def reopened_state(d):
    g = Graph.open(str(d))
    try:
        return state(g)
    finally:
        del g


def run_python(code, *args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(quarl.__path__[0]), HERE]))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *args], capture_output=True, text=True,
                          env=env, timeout=120)


# ---- opening, reopening and checkpoints ------------------------------------------------


def test_open_creates_the_directory_and_reports(tmp_path, caplog):
    d = tmp_path / "a" / "b"
    with caplog.at_level(logging.INFO, logger="quarl.python"):
        g = Graph.open(str(d))
    assert repr(g) == "Graph(nodes=0, relationships=0)"
    assert sorted(os.listdir(d)) == ["wal.ndjson"]
    [rec] = [r for r in caplog.records if r.name == "quarl.python"]
    assert (rec.levelname, rec.getMessage(), rec.snapshot, rec.replayed) == \
        ("INFO", f"PyGraph opened from {d}", False, 0)
    (tmp_path / "file").write_text("x")
    with pytest.raises(RuntimeError, match=r"^Failed to create dir .*/file: File exists \(os error 17\)$"):
        Graph.open(str(tmp_path / "file"))
    with pytest.raises(TypeError):
        Graph.open(1)


def test_reopen_rebuilds_the_graph_from_the_log(tmp_path, caplog):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:P {name: 'a', n: 1})")
    g.execute("CREATE (:P {name: 'b'})")
    g.execute("MATCH (a:P {name: 'a'}), (b:P {name: 'b'}) CREATE (a)-[:R {w: 1.5}]->(b)")
    g.execute("MATCH (n:P) RETURN n")  # reads log nothing
    before = state(g)
    assert len(wal_records(tmp_path)) == 3
    del g
    with caplog.at_level(logging.INFO, logger="quarl.python"):
        g = Graph.open(str(tmp_path))
    assert state(g) == before
    assert [r.replayed for r in caplog.records if r.name == "quarl.python"] == [3]
    # New ids continue above the replayed ones.
    assert g.execute("CREATE (n) RETURN id(n) AS id") == [{"id": 3}]


def test_checkpoint(tmp_path):
    with pytest.raises(RuntimeError, match=r"^Graph was not opened with Graph.open\(\); no WAL attached$"):
        Graph().checkpoint()
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (a:A {x: 1})-[:R]->(b:B), (c:C)-[:S]->(a)")
    saved = tmp_path / "saved.json"
    g.save(str(saved))
    assert g.checkpoint() == (3, 2)
    assert wal_lines(tmp_path) == []
    doc = json.loads((tmp_path / "snapshot.json").read_text())
    assert doc["backend"] == "PyGraph" and doc["wal_lsn"] == 5
    assert list(doc)[:5] == ["format_version", "quarl_version", "backend", "created_at", "wal_lsn"]
    plain = json.loads(saved.read_text())
    assert list(doc)[-1] == "crc32c" and "crc32c" not in plain
    assert "wal_lsn" not in plain and (doc["nodes"], doc["edges"]) == (plain["nodes"], plain["edges"])
    # Any class loads a checkpoint.
    assert repr(quarl.NetworKitGraph.load(str(tmp_path / "snapshot.json"))) == \
        "NetworKitGraph(nodes=3, relationships=2)"

    # Sequence numbers go on after a checkpoint and after reopening.
    g.execute("CREATE (:D)")
    assert [r["lsn"] for r in wal_records(tmp_path)] == [6]
    before = state(g)
    del g
    g = Graph.open(str(tmp_path))
    assert state(g) == before
    g.execute("CREATE (:E)")
    assert [r["lsn"] for r in wal_records(tmp_path)] == [6, 7]
    assert g.checkpoint() == (5, 2)
    g.execute("CREATE (:F)")
    assert [r["lsn"] for r in wal_records(tmp_path)] == [8]


def test_a_new_snapshot_beside_the_old_log_reopens_cleanly(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("UNWIND range(1, 5) AS i CREATE (:N {i: i})")
    g.execute("MATCH (n:N) WHERE n.i > 3 DETACH DELETE n")
    old_log = open(wal_path(tmp_path), "rb").read()
    g.checkpoint()
    before = state(g)
    del g
    # As if the process stopped between writing the snapshot and emptying the
    # log, and left a temporary file of a later checkpoint behind.
    open(wal_path(tmp_path), "wb").write(old_log)
    (tmp_path / ".snapshot.json.tmp.1.2").write_text("partial")
    g = Graph.open(str(tmp_path))
    assert state(g) == before
    assert sorted(os.listdir(tmp_path)) == ["snapshot.json", "wal.ndjson"]
    g.execute("CREATE (:N {i: 9})")
    del g
    assert [n[2] for n in reopened_state(tmp_path)[0]] == [[("i", 1)], [("i", 2)], [("i", 3)], [("i", 9)]]


def test_automatic_checkpoint_at_ten_thousand_records(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("UNWIND range(1, 9999) AS i CREATE (:N {i: i})")
    assert not (tmp_path / "snapshot.json").exists() and len(wal_lines(tmp_path)) == 9999
    g.execute("CREATE (:N {i: 0})")
    assert (tmp_path / "snapshot.json").exists() and wal_lines(tmp_path) == []
    doc = json.loads((tmp_path / "snapshot.json").read_text())
    assert doc["wal_lsn"] == 10000 and list(doc)[-1] == "crc32c"
    g.create_node(["M"])
    assert [r["lsn"] for r in wal_records(tmp_path)] == [10001]
    del g
    assert len(reopened_state(tmp_path)[0]) == 10001


def test_the_checkpoint_threshold_grows_with_the_snapshot(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("UNWIND range(1, 30000) AS i CREATE (:N)")
    assert wal_lines(tmp_path) == []  # checkpointed: 30,000 nodes in the snapshot
    g.execute("UNWIND range(1, 29999) AS i CREATE (:M)")
    assert len(wal_lines(tmp_path)) == 29999
    g.execute("CREATE (:M)")
    assert wal_lines(tmp_path) == []
    assert json.loads((tmp_path / "snapshot.json").read_text())["wal_lsn"] == 60000


def test_one_open_graph_per_directory(tmp_path):
    d = str(tmp_path)
    g = Graph.open(d)
    locked = f"Failed to open WAL: Internal error: WAL: {d}/wal.ndjson is locked by another open graph"
    with pytest.raises(RuntimeError) as e:
        Graph.open(d)
    assert str(e.value) == locked
    out = run_python("""
        import sys, quarl
        try:
            quarl.Graph.open(sys.argv[1])
        except RuntimeError as e:
            print(e)
    """, d)
    assert out.stdout.strip() == locked, out.stderr
    del g
    g = Graph.open(d)
    assert g.node_count() == 0


# ---- what the log records --------------------------------------------------------------

REPLAY_CASES = [
    # (set-up queries, the query whose records are checked by reopening)
    (["CREATE (a:A {n: 1})-[:R]->(b:B)<-[:S]-(c:C)"], "MATCH (b:B) DETACH DELETE b"),
    (["CREATE (:A:B {n: 1}), (:A)"], "MATCH (n:A) REMOVE n:A SET n:A"),
    (["CREATE (:A:B {n: 1})"], "MATCH (n:A) REMOVE n:A, n:B SET n:C"),
    ([], "CREATE (:T {n: 1}); MATCH (n:T) DELETE n"),
    ([], "CREATE (:T {n: 1}) WITH 1 AS x MATCH (n:T) DELETE n"),
    (["CREATE (:K)"], "CREATE (a:K)-[:R]->(b:K) WITH a DETACH DELETE a"),
    (["CREATE ({a: 0, c: 5})"], "MATCH (n) SET n = {b: 1, a: 2}"),
    (["CREATE ({a: 0, c: 5})"], "MATCH (n) SET n.d = 1, n.c = 2"),
    (["CREATE ({a: 0, b: 1, c: 2})"], "MATCH (n) REMOVE n.a SET n.a = 9, n.b = null"),
    (["CREATE ({a: 0, b: 1})"], "MATCH (n) SET n += {b: 3, z: 1}, n.a = null"),
    (["CREATE ({a: 0, b: 1})"], "MATCH (n) SET n = {}"),
    (["CREATE ()-[:R {a: 0, c: 5}]->()"], "MATCH ()-[r]->() SET r = {c: 1, a: 2}, r.x = 3"),
    (["CREATE ()-[:R {a: 0, c: 5}]->()"], "MATCH ()-[r]->() REMOVE r.a SET r.a = 1"),
    (["CREATE ()-[:R]->(), ()-[:R]->()"], "MATCH ()-[r]->() WITH r LIMIT 1 DELETE r"),
    (["CREATE (:P {id: 1})"], "MERGE (n:P {id: 1}) ON MATCH SET n.seen = true "
                              "MERGE (m:P {id: 2}) ON CREATE SET m.new = true"),
    (["CREATE (:P {id: 1})"], "MATCH (n) FOREACH (i IN range(1, 3) | CREATE (:F {i: i}) SET n.last = i)"),
    (["CREATE (n {a: 1})"], "MATCH (n) SET n.a = n.a"),
    # Many keys of one node: reordered, some dropped, some new.
    (["CREATE ({" + ", ".join(f"k{i}: {i}" for i in range(30)) + "})"],
     "MATCH (n) SET n = {" + ", ".join(f"k{i}: {i}" for i in range(40, 5, -2)) + "} "
     "SET n.k9 = 9, n.k41 = null REMOVE n.k20 SET n.k20 = 20"),
]


@pytest.mark.parametrize("setup,query", REPLAY_CASES, ids=[q for _, q in REPLAY_CASES])
def test_replay_rebuilds_what_a_query_left(tmp_path, setup, query):
    g = Graph.open(str(tmp_path))
    for q in setup:
        g.execute(q)
    g.execute(query)
    expected = state(g)
    records = wal_records(tmp_path)
    del g
    assert reopened_state(tmp_path) == expected
    # Batches: every record but each batch's last says "more"; nothing is
    # recorded for what the query both made and removed.
    assert not records or records[-1].get("more") is None
    assert all(r.get("more") in (None, True) for r in records)
    assert [r["lsn"] for r in records] == list(range(1, len(records) + 1))


def test_records_of_a_query(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (n:P {a: 1, b: 2})")
    g.execute("MATCH (n) REMOVE n.a SET n.a = 3, n.c = 4, n:Q REMOVE n:P")
    ops = [(r["op"], r["data"], r.get("more")) for r in wal_records(tmp_path)]
    assert ops == [
        ("CreateNode", {"id": 1, "labels": ["P"], "properties": {"a": {"Integer": 1}, "b": {"Integer": 2}}}, None),
        ("RemoveNodeProperty", {"id": 1, "key": "a"}, True),
        ("SetNodeProperty", {"id": 1, "key": "a", "value": {"Integer": 3}}, True),
        ("SetNodeProperty", {"id": 1, "key": "c", "value": {"Integer": 4}}, True),
        ("AddLabel", {"id": 1, "label": "Q"}, True),
        ("RemoveLabel", {"id": 1, "label": "P"}, None),
    ]


def test_queries_that_change_nothing_write_nothing(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A {n: 1})")
    size = os.path.getsize(wal_path(tmp_path))
    g.execute("MATCH (n) RETURN n")
    g.execute("CREATE (n:T) DELETE n")
    g.execute("CREATE INDEX ON :A(n)")
    with pytest.raises(RuntimeError, match="^Query execution error: "):
        g.execute("CREATE (:B) WITH 1 AS x MATCH (n) SET n.p = {k: 1}")
    with pytest.raises(ValueError):  # a row Python refuses: rolled back, nothing logged
        g.execute("CREATE (:B) RETURN date({year: 0}) AS d")
    assert os.path.getsize(wal_path(tmp_path)) == size
    assert g.node_count() == 1


def test_direct_building_is_logged(tmp_path):
    g = Graph.open(str(tmp_path))
    a = g.create_node(["A"], {"x": 1})
    b, c = g.bulk_create_nodes([(["B"], {}), (["C", "D"], {"y": [1, 2]})])
    g.create_relationship(a, b, "R", {"w": 2})
    g.bulk_create_relationships([(b, c, "S", {}), (c, a, "T", {"z": "q"})])
    with pytest.raises(RuntimeError, match="^Failed to create relationship: Node not found: 99$"):
        g.create_relationship(a, 99, "R")
    expected = state(g)
    ops = [(r["op"], r.get("more")) for r in wal_records(tmp_path)]
    assert ops == [("CreateNode", None), ("CreateNode", True), ("CreateNode", None), ("CreateRelationship", None),
                   ("CreateRelationship", True), ("CreateRelationship", None)]
    del g
    assert reopened_state(tmp_path) == expected


# ---- torn tails -------------------------------------------------------------------------


def test_a_torn_last_batch_is_dropped(tmp_path, caplog):
    d = tmp_path / "g"
    g = Graph.open(str(d))
    g.execute("CREATE (:A {n: 1})")
    first = state(g)
    head = open(wal_path(d), "rb").read()
    g.execute("CREATE (:B {n: 2}), (:C {s: 'x'}), (:D)")
    last = state(g)
    del g
    whole = open(wal_path(d), "rb").read()
    batch = whole[len(head):]
    assert batch.count(b"\n") == 3

    def check(data, expect, torn, keep=len(head), line=2):
        open(wal_path(d), "wb").write(data)
        caplog.clear()
        with caplog.at_level(logging.WARNING, logger="quarl"):
            g = Graph.open(str(d))
        assert state(g) == expect
        warnings = [(r.getMessage(), r.line, r.bytes) for r in caplog.records if r.name == "quarl"]
        if torn:
            assert warnings == [("dropped torn WAL tail", line, len(data) - keep)]
            assert os.path.getsize(wal_path(d)) == keep
        else:
            assert warnings == []
        return g

    for cut in range(len(batch) + 1):
        # Cutting only the final line feed leaves a whole batch: it is applied.
        whole_batch = cut >= len(batch) - 1
        g = check(head + batch[:cut], last if whole_batch else first, 0 < cut < len(batch) - 1)
        if cut % 50 == 0 or cut >= len(batch) - 2:
            # The next query appends cleanly.
            g.execute("CREATE (:Z)")
            after = state(g)
            del g
            assert reopened_state(d) == after
            assert all(json.loads(line) for line in wal_lines(d))
        else:
            del g
    # Stray zeros inside the finished last batch are damage, not a torn tail.
    line_starts = [0] + [i + 1 for i, b in enumerate(batch) if b == ord("\n")][:-1]
    for n, start in enumerate(line_starts):
        for offset, length in ((0, 1), (10, 40), (30, 1)):
            zeroed = bytearray(batch)
            zeroed[start + offset:start + offset + length] = bytes(length)
            assert open_fails(d, head + bytes(zeroed)) == (
                f"Failed to replay WAL: Internal error: WAL: parse line {2 + n}: zero byte at column {offset + 1} "
                f"at byte {len(head) + start}")
    # Zeros after a whole batch (the next one's space, never written) go alone.
    g = check(head + batch + bytes(4096), last, True, keep=len(whole), line=5)
    del g


# ---- damage is detected, never cut away ------------------------------------------------


def three_batches(d):
    """A log of three batches (1, 1 and 3 records); its bytes, the graph after
    each batch (none first) and the offsets where the batches end."""
    g = Graph.open(str(d))
    states = [state(g)]
    ends = []
    for q in ("CREATE (:A {i: 1})", "CREATE (:B {i: 2})", "UNWIND range(1, 3) AS i CREATE (:C {i: i})"):
        g.execute(q)
        states.append(state(g))
        ends.append(os.path.getsize(wal_path(d)))
    del g
    return open(wal_path(d), "rb").read(), states, ends


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc ^ 0xFFFFFFFF


def with_checksum(record):
    """A record line from its bytes up to its checksum member, as the writer ends it."""
    record += b","
    return record + b'"crc":"%08x"}\n' % crc32c(record)


def open_fails(d, data):
    """Writes `data` as the log and opens it: the error text (None when it
    opened), checking that a failed open left the file as it was."""
    open(wal_path(d), "wb").write(data)
    try:
        g = Graph.open(str(d))
    except RuntimeError as e:
        assert open(wal_path(d), "rb").read() == data
        return str(e)
    del g
    return None


def test_damage_to_a_finished_batch_fails_the_open(tmp_path):
    data, states, ends = three_batches(tmp_path)
    lines = data.splitlines(keepends=True)
    # The first byte of the second line (the second batch's only record),
    # then a byte inside the finished last batch.
    second = lines[0] + b"x" + lines[1][1:] + b"".join(lines[2:])
    assert open_fails(tmp_path, second) == (
        "Failed to replay WAL: Internal error: WAL: parse line 2: expected value at line 1 column 1 "
        f"at byte {ends[0]}")
    damaged = bytearray(data)
    damaged[ends[1] + len(lines[2]) + 20] ^= 0x01
    assert open_fails(tmp_path, bytes(damaged)) == \
        f"Failed to replay WAL: Internal error: WAL: checksum mismatch at line 4 (lsn 4) at byte {ends[1] + len(lines[2])}"
    # A record rewritten whole, checksum and all, with a later lsn.
    skipped = b"".join(lines[:4]) + with_checksum(lines[4][:-19].replace(b'"lsn":5', b'"lsn":6'))
    assert open_fails(tmp_path, skipped) == "Failed to replay WAL: Internal error: WAL: lsn 6 follows lsn 4 at line 5"
    # Keeping the good prefix: the log cut where the damaged line begins.
    open(wal_path(tmp_path), "wb").write(second[:ends[0]])
    assert reopened_state(tmp_path) == states[1]


def test_every_single_byte_change_fails_the_open(tmp_path):
    data, states, _ = three_batches(tmp_path)
    assert len(data) < 4096  # no zero here is a whole block
    for pos in range(len(data)):
        for change in (0x01, 0xFF, "zero"):
            damaged = bytearray(data)
            damaged[pos] = 0 if change == "zero" else damaged[pos] ^ change
            error = open_fails(tmp_path, bytes(damaged))
            if error is None:
                # Only the final line feed turned into white space (a vertical
                # tab), or into a zero (a lost write at the end, cut away):
                # the last record is whole, unterminated, and opens unchanged.
                assert pos == len(data) - 1 and change in (0x01, "zero"), (pos, change)
                assert reopened_state(tmp_path) == states[-1]
            else:
                assert error.startswith("Failed to replay WAL: Internal error: WAL: "), error


def test_a_log_cut_anywhere_opens_to_its_whole_batches(tmp_path):
    d = tmp_path / "g"
    data, states, ends = three_batches(d)
    for cut in range(len(data) + 1):
        open(wal_path(d), "wb").write(data[:cut])
        g = Graph.open(str(d))
        # A batch is whole once its last record is there, line feed or not.
        whole = sum(1 for end in ends if cut >= end - 1)
        assert state(g) == states[whole], cut
        # An unfinished batch is cut away.
        at_end = cut == 0 or any(cut in (end - 1, end) for end in ends)
        assert os.path.getsize(wal_path(d)) == (cut if at_end else ends[whole - 1] if whole else 0), cut
        g.execute("CREATE (:Z)")
        after = state(g)
        del g
        assert reopened_state(d) == after, cut


def zeroed(data, start, end):
    return data[:start] + bytes(end - start) + data[end:]


def test_zero_bytes_are_damage_unless_a_lost_write_left_them(tmp_path, caplog):
    d = tmp_path / "g"
    g = Graph.open(str(d))
    for q in ("CREATE (:A {k: 1})", "CREATE (:B {k: 2})", "CREATE (:C {k: 3})"):
        g.execute(q)
    three = state(g)
    g.execute("UNWIND range(1, 100) AS i CREATE (:N {i: i, s: 'a text to fill the log with'})")
    del g
    data = open(wal_path(d), "rb").read()
    lines = data.splitlines(keepends=True)
    small = b"".join(lines[:3])  # three batches of one record each
    # The fourth batch runs from before the first block boundary to past the third.
    assert len(small) < 4096 and len(data) > 3 * 4096
    unfinished = data[:-len(lines[-1])]  # its last record (the one without "more") never written
    partial = unfinished.index(b"\n", 9000) - 10  # inside a line after the second block
    # A later batch of one sound record.
    later = with_checksum(lines[0][:-19].replace(b'"lsn":1,', b'"lsn":104,').replace(b'"id":1,', b'"id":104,'))
    parse = "Failed to replay WAL: Internal error: WAL: parse line "
    block_line_start = data.rindex(b"\n", 0, 4096) + 1  # of the line the first block boundary falls in
    block_error = (f"{parse}{data[:block_line_start].count(10) + 1}: zero byte at column "
                   f"{4096 - block_line_start + 1} at byte {block_line_start}")
    cases = [
        # (log, the error, or the bytes kept of it when it opens to the first three batches)
        (zeroed(small, len(lines[0]) + 10, len(lines[0]) + 11),
         f"{parse}2: zero byte at column 11 at byte {len(lines[0])}"),
        (zeroed(small, len(lines[0]) - 1, len(lines[0])), f"{parse}1: zero byte at column {len(lines[0])} at byte 0"),
        (zeroed(small, len(small) - 5, len(small) - 4),
         f"{parse}3: zero byte at column {len(lines[2]) - 4} at byte {len(small) - len(lines[2])}"),
        # The file made longer, its end never written.
        (small + bytes(1000), len(small)),
        (small[:-1] + bytes(1000), len(small) - 1),
        # Blocks lost from an unfinished batch.
        (zeroed(unfinished, 4096, 2 * 4096)[:partial], len(small)),
        (zeroed(unfinished, 4096, 2 * 4096), len(small)),
        (zeroed(data, 4096, 2 * 4096), len(small)),
        # ... but not from one that another follows (it was synced), nor
        # zeros that do not end on a block boundary.
        (zeroed(data, 4096, 2 * 4096) + later, block_error),
        (zeroed(unfinished, 4096, 2 * 4096 - 1), block_error),
    ]
    for log, expect in cases:
        if isinstance(expect, str):
            assert open_fails(d, log) == expect
            continue
        open(wal_path(d), "wb").write(log)
        caplog.clear()
        with caplog.at_level(logging.WARNING, logger="quarl"):
            g = Graph.open(str(d))
        assert state(g) == three
        assert [(r.getMessage(), r.line, r.bytes) for r in caplog.records if r.name == "quarl"] == \
            [("dropped torn WAL tail", 4, len(log) - expect)]
        assert open(wal_path(d), "rb").read() == log[:expect]
        g.execute("CREATE (:Z)")
        after = state(g)
        del g
        assert reopened_state(d) == after


def test_a_missing_or_older_snapshot_fails_the_open(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("UNWIND range(1, 101) AS i CREATE (:N {i: i})")
    g.checkpoint()
    older = (tmp_path / "snapshot.json").read_bytes()
    g.execute("UNWIND range(1, 49) AS i CREATE (:N {i: i})")
    g.checkpoint()
    g.execute("CREATE (:N {i: 151})")
    assert [r["lsn"] for r in wal_records(tmp_path)] == [151]
    del g
    log = open(wal_path(tmp_path), "rb").read()
    current = (tmp_path / "snapshot.json").read_bytes()
    (tmp_path / "snapshot.json").write_bytes(older)
    assert open_fails(tmp_path, log) == \
        "Failed to replay WAL: Internal error: WAL: the log starts at lsn 151 but the snapshot ends at lsn 101"
    os.remove(tmp_path / "snapshot.json")
    assert open_fails(tmp_path, log) == \
        "Failed to replay WAL: Internal error: WAL: the log starts at lsn 151 but there is no snapshot"
    (tmp_path / "snapshot.json").write_bytes(current)
    assert reopened_state(tmp_path)[0][-1][2] == [("i", 151)]


def test_records_without_checksums_still_replay(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A {i: 1})-[:R]->(:B)")
    expected = state(g)
    del g
    # The same records as a writer without checksums made them.
    lines = wal_lines(tmp_path)
    assert all(line.endswith('"}') and ',"crc":"' in line for line in lines)
    open(wal_path(tmp_path), "w").write("".join(line[:-18] + "}\n" for line in lines))
    assert reopened_state(tmp_path) == expected


# ---- the checkpoint snapshot's checksum ----------------------------------------------------

OPEN_FAILED = "Failed to load snapshot: Internal error: Failed to deserialize graph dump: "
LOAD_FAILED = "Failed to load graph: Internal error: Failed to deserialize graph dump: "


def small_checkpoint(d):
    """A checkpoint of two nodes with properties (one named crc32c, which is
    data) and a relationship: the snapshot's bytes and the graph."""
    g = Graph.open(str(d))
    g.execute("CREATE (:P {name: 'Ann', k: 106})-[:R {w: 1.5}]->(:Q {crc32c: 'data', xs: [1, 'a']})")
    g.checkpoint()
    before = state(g)
    del g
    return (d / "snapshot.json").read_bytes(), before


def opened_or_error(d, cls=None):
    """The state of the graph opened from `d` (or loaded by `cls` from its
    snapshot), or the RuntimeError's text."""
    try:
        g = cls.load(str(d / "snapshot.json")) if cls else Graph.open(str(d))
    except RuntimeError as e:
        return str(e)
    try:
        return state(g)
    finally:
        del g


def test_the_checkpoint_snapshot_ends_with_its_checksum(tmp_path):
    data, before = small_checkpoint(tmp_path)
    key = data.rindex(b'"crc32c"')
    # Every byte before the key's opening quote is covered, the comma and
    # indentation before it too.
    assert data[key - 4:] == b',\n  "crc32c": "%08x"\n}' % crc32c(data[:key])
    assert list(json.loads(data))[-1] == "crc32c"
    assert reopened_state(tmp_path) == before
    assert [p for n in before[0] for p in n[2] if p[0] == "crc32c"] == [("crc32c", "data")]
    # A snapshot without the member (as save() writes it) opens unchecked.
    g = Graph.open(str(tmp_path))
    g.save(str(tmp_path / "snapshot.json"))
    del g
    assert "crc32c" not in json.loads((tmp_path / "snapshot.json").read_bytes())
    assert reopened_state(tmp_path) == before


def test_every_single_byte_change_to_the_snapshot_fails_or_changes_nothing(tmp_path):
    data, before = small_checkpoint(tmp_path)
    key_name = range(data.rindex(b'"crc32c"') + 1, data.rindex(b'"crc32c"') + 7)
    checksum_failures = 0
    for pos in range(len(data)):
        for mask in (0x01, 0xFF):
            damaged = bytearray(data)
            damaged[pos] ^= mask
            (tmp_path / "snapshot.json").write_bytes(damaged)
            for cls in (None, Graph) if mask == 0x01 else (None,):
                got = opened_or_error(tmp_path, cls)
                if isinstance(got, str):
                    assert got.startswith(LOAD_FAILED if cls else OPEN_FAILED), (pos, mask, got)
                    checksum_failures += got.endswith("checksum does not match in %s" % (tmp_path / "snapshot.json"))
                else:
                    # Only a damaged key name goes unnoticed: the member is
                    # then unknown and skipped, and the records are intact.
                    assert pos in key_name, (pos, mask)
                    assert got == before, (pos, mask)
    # Damage that leaves the JSON sound (about one change in seven here) is
    # what the checksum is for.
    assert checksum_failures > len(data) // 10


def checksum_forms(body, crc):
    """Documents from the bytes before the checksum key and its right value:
    each fails the checksum, and only through the named rule."""
    end = b'"crc32c": "%s"\n}' % crc
    # Each of two members right for the bytes before it.
    first = body + end[:-2] + b",\n  "
    return {
        "mismatch": body.replace(b'"Integer": 106', b'"Integer": 107') + end,
        "not last": body + end[:-2] + b',\n  "extra": 1\n}',
        "twice": first + b'"crc32c": "%08x"\n}' % crc32c(first),
        "uppercase": body + end.replace(crc, crc.upper()),
        "nine digits": body + end.replace(crc, b"0" + crc),
        "blank": body + end.replace(crc, crc + b" "),
        "number": body + b'"crc32c": %d\n}' % int(crc, 16),
        "null": body + b'"crc32c": null\n}',
        "list": body + b'"crc32c": ["%s"]\n}' % crc,
    }


def test_a_checksum_that_does_not_vouch_fails_open_and_load(tmp_path):
    data, before = small_checkpoint(tmp_path)
    path = tmp_path / "snapshot.json"
    # A fixed time, so that the checksum has letters to put in upper case.
    body = re.sub(rb'"created_at": "[^"]*"', b'"created_at": "2025-01-31T08:15:02+00:00"',
                  data[:data.rindex(b'"crc32c"')])
    crc = b"%08x" % crc32c(body)
    assert crc != crc.upper()
    path.write_bytes(body + b'"crc32c": "%s"\n}' % crc)
    assert opened_or_error(tmp_path) == before
    for name, doc in checksum_forms(body, crc).items():
        path.write_bytes(doc)
        assert opened_or_error(tmp_path) == OPEN_FAILED + f"checksum does not match in {path}", name
        for cls in quarl.Graph, quarl.NetworKitGraph, quarl.RustworkxGraph, quarl.GraphrsGraph:
            assert opened_or_error(tmp_path, cls) == LOAD_FAILED + f"checksum does not match in {path}", name


# ---- fork ---------------------------------------------------------------------------------


def test_a_forked_child_may_read_but_not_write(tmp_path):
    out = run_python("""
        import os, sys
        import quarl
        d = sys.argv[1]
        g = quarl.Graph.open(d)
        g.execute("CREATE (:P {i: 1})")
        def attempt(f):
            try:
                return repr(f())
            except RuntimeError as e:
                return str(e)
        log = open(os.path.join(d, "wal.ndjson"), "rb").read()
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            lines = [
                attempt(lambda: g.execute("CREATE (:C)")),
                attempt(lambda: g.execute("MATCH (n) SET n.i = 2")),
                attempt(lambda: g.create_node(["C"])),
                attempt(lambda: g.checkpoint()),
                attempt(lambda: g.execute("MATCH (n) RETURN n.i AS i")),
                attempt(lambda: quarl.Graph.open(d)),
            ]
            del g
            os.write(w, "\\n".join(map(str, lines)).encode())
            os._exit(0)
        os.close(w)
        child = b""
        while chunk := os.read(r, 4096):
            child += chunk
        os.waitpid(pid, 0)
        print(child.decode())
        # The child's drop left every file as it was.
        print(sorted(os.listdir(d)), open(os.path.join(d, "wal.ndjson"), "rb").read() == log)
        g.execute("CREATE (:P {i: 3})")
        print(g.checkpoint())
        g.execute("CREATE (:P {i: 4})")
        del g
        g = quarl.Graph.open(d)
        print(g.execute("MATCH (n) RETURN labels(n) AS l, n.i AS i ORDER BY i"))
    """, str(tmp_path))
    forked = "Graph was opened in another process (fork); it is read-only here"
    assert out.stdout.splitlines() == [
        forked, forked, forked, forked,
        "[{'i': 1}]",
        f"Failed to open WAL: Internal error: WAL: {tmp_path}/wal.ndjson is locked by another open graph",
        "['wal.ndjson'] True",
        "(2, 0)",
        "[{'l': ['P'], 'i': 1}, {'l': ['P'], 'i': 3}, {'l': ['P'], 'i': 4}]",
    ], out.stderr


# ---- failed writes ----------------------------------------------------------------------


def test_a_failed_append_rolls_back_and_leaves_the_graph_read_only(tmp_path):
    out = run_python("""
        import json, os, resource, signal, sys
        import quarl
        d = sys.argv[1]
        wal = os.path.join(d, "wal.ndjson")
        g = quarl.Graph.open(d)
        g.execute("UNWIND range(1, 10) AS i CREATE (:N {i: i})")
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        size = os.path.getsize(wal)
        def limit(n):
            resource.setrlimit(resource.RLIMIT_FSIZE, (n, resource.RLIM_INFINITY))
        def attempt(f):
            try:
                f()
                return "ok"
            except RuntimeError as e:
                return str(e)
        # Direct building: what the call made is undone.
        limit(size + 2000)
        print(attempt(lambda: g.bulk_create_nodes([(["M"], {"i": i}) for i in range(10000)])))
        print(g.node_count(), os.path.getsize(wal) == size)
        limit(resource.RLIM_INFINITY)
        g.checkpoint()
        size = os.path.getsize(wal)
        limit(size + 2000)
        print(attempt(lambda: g.execute("UNWIND range(1, 10000) AS i CREATE (:M {i: i})")))
        print(g.node_count(), os.path.getsize(wal) == size)
        print(attempt(lambda: g.execute("CREATE (:X)")))
        print(attempt(lambda: g.create_node(["X"])))
        print(g.execute("MATCH (n:N) RETURN count(n) AS c"))
        print(g.execute("MATCH (n:N) RETURN n.i AS i ORDER BY i LIMIT 1"))
        limit(resource.RLIM_INFINITY)
        print(g.checkpoint())
        print(attempt(lambda: g.execute("CREATE (:Y)")))
        # Sequence numbers of the failed batch are not used again.
        print([json.loads(l)["lsn"] > 10 for l in open(wal)])
        del g
        print(quarl.Graph.open(d).node_count())
    """, str(tmp_path))
    assert out.stdout.splitlines() == [
        "Failed to write WAL: Internal error: WAL: write: File too large (os error 27)",
        "10 True",
        "Failed to write WAL: Internal error: WAL: write: File too large (os error 27)",
        "10 True",
        "Graph is read-only after a failed WAL write; call checkpoint() first",
        "Graph is read-only after a failed WAL write; call checkpoint() first",
        "[{'c': 10}]",
        "[{'i': 1}]",
        "(10, 0)",
        "ok",
        "[True]",
        "11",
    ], out.stderr


# ---- crashes ------------------------------------------------------------------------------

# Under the sanitizers a fifth of the trials: they check memory safety on the
# same paths (the damaged-log tests above cover replay too), at about six
# times the cost of a trial.
CRASH_TRIALS = 20 if os.environ.get("QUARL_SANITIZED") else 100
# The trials run in chunks of ten, so that the test runner spreads them over
# its workers and reports progress as each chunk ends.
CRASH_CHUNKS = CRASH_TRIALS // 10


def run_trials(tmp_path, seeds, workers=2):
    script = os.path.join(HERE, "wal_workload.py")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(quarl.__path__[0]), HERE]))

    def one(seed):
        d = tmp_path / f"trial{seed}"
        p = subprocess.run([sys.executable, script, "trial", str(d), str(seed)], capture_output=True, text=True,
                           env=env, timeout=300)
        return p.returncode, (p.stdout + p.stderr).strip()

    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(one, seeds))


@pytest.mark.slow
@pytest.mark.parametrize("chunk", range(CRASH_CHUNKS))
def test_killed_workloads_reopen_to_an_acknowledged_state(tmp_path, chunk):
    per = CRASH_TRIALS // CRASH_CHUNKS
    results = run_trials(tmp_path, range(1 + chunk * per, 1 + (chunk + 1) * per))
    failed = [text for rc, text in results if rc != 0]
    assert failed == []
