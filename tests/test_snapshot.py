import json
import os
import re

import pytest

import quarl
from conftest import CLASSES

BACKENDS = {
    "Graph": "PropertyGraph",
    "NetworKitGraph": "NetworKitRust",
    "RustworkxGraph": "RustworkxCore",
    "GraphrsGraph": "Graphrs",
}

CREATED_AT = re.compile(r'^  "created_at": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00",$',
                        re.M)

EXAMPLE = """{
  "format_version": 1,
  "quarl_version": "0.4.6",
  "backend": "PropertyGraph",
  "created_at": "X",
  "nodes": [
    {
      "id": 1,
      "labels": [
        "Person"
      ],
      "properties": {
        "name": {
          "String": "Ann"
        }
      }
    },
    {
      "id": 2,
      "labels": [],
      "properties": {}
    }
  ],
  "edges": [
    {
      "edge": {
        "id": 1,
        "rel_type": "KNOWS",
        "properties": {}
      },
      "start_id": 1,
      "end_id": 2
    }
  ]
}"""


def saved_text(g, path):
    g.save(str(path))
    text = path.read_text()
    assert CREATED_AT.search(text), text
    return CREATED_AT.sub('  "created_at": "X",', text)


def content(g, path):
    """The saved document without its header, for comparing graphs."""
    g.save(str(path))
    doc = json.loads(path.read_text())
    return doc["nodes"], doc["edges"]


def test_example_layout_byte_for_byte(graph_class, tmp_path):
    g = graph_class()
    g.create_node(["Person"], {"name": "Ann"})
    g.create_node([])
    rid = g.create_relationship(1, 2, "KNOWS")
    expected = EXAMPLE.replace("PropertyGraph", BACKENDS[graph_class.__name__])
    # Relationship ids start at 0 in the NetworKit store.
    expected = expected.replace('"edge": {\n        "id": 1', '"edge": {\n        "id": %d' % rid)
    assert saved_text(g, tmp_path / "g.json") == expected


def test_empty_graph_is_nine_lines(graph_class, tmp_path):
    text = saved_text(graph_class(), tmp_path / "e.json")
    assert text == (
        '{\n  "format_version": 1,\n  "quarl_version": "0.4.6",\n'
        f'  "backend": "{BACKENDS[graph_class.__name__]}",\n  "created_at": "X",\n'
        '  "nodes": [],\n  "edges": []\n}'
    )
    loaded = graph_class.load(str(tmp_path / "e.json"))
    assert (loaded.node_count(), loaded.edge_count()) == (0, 0)
    assert type(loaded) is graph_class


# Every stored kind in its JSON form, as a snapshot would hold it.
ALL_KINDS = {
    "null": "Null",
    "bool": {"Bool": True},
    "int": {"Integer": -9223372036854775808},
    "float": {"Float": 1.5},
    "nan": {"Float": "NaN"},
    "inf": {"Float": "-inf"},
    "negzero": {"Float": -0.0},
    "big": {"Float": 1e16},
    "str": {"String": "line\nquote\"tab\t\u0001é"},
    "list": {"List": [{"Integer": 1}, "Null", {"List": []}]},
    "map": {"Map": {"b": {"Integer": 1}, "a": {"Map": {}}}},
    "date": {"Date": {"date": "2024-02-29"}},
    "time": {"Time": {"time": "12:34:56.123456789", "offset": 3600}},
    "localtime": {"LocalTime": {"time": "23:59:59"}},
    "datetime": {"DateTime": {"datetime": "2024-01-02T03:04:05.5+01:30", "timezone_name": "Europe/Berlin"}},
    "localdatetime": {"LocalDateTime": {"datetime": "-0044-03-15T12:00:00"}},
    "duration": {"Duration": {"months": 14, "days": -3, "seconds": 3723, "nanos": 5}},
}


@pytest.fixture
def all_kinds_file(tmp_path):
    doc = {
        "format_version": 1, "quarl_version": "0.4.6", "backend": "PyGraph",
        "created_at": "2025-01-31T08:15:02+00:00",
        "nodes": [{"id": 1, "labels": ["K"], "properties": ALL_KINDS}],
        "edges": [{"edge": {"id": 1, "rel_type": "SELF", "properties": ALL_KINDS}, "start_id": 1, "end_id": 1}],
    }
    path = tmp_path / "kinds.json"
    path.write_text(json.dumps(doc))
    return path


def test_every_property_kind_round_trips(graph_class, all_kinds_file, tmp_path):
    g = graph_class.load(str(all_kinds_file))
    nodes, edges = content(g, tmp_path / "again.json")
    # The first save normalises the forms; a second round trip is exact.
    g2 = graph_class.load(str(tmp_path / "again.json"))
    assert content(g2, tmp_path / "third.json") == (nodes, edges)
    props = nodes[0]["properties"]
    assert list(props) == list(ALL_KINDS)
    assert props["nan"] == {"Float": "NaN"} and props["inf"] == {"Float": "-inf"}
    assert props["str"] == ALL_KINDS["str"]
    assert props["int"] == ALL_KINDS["int"]
    assert edges[0]["edge"]["properties"] == props


def test_files_move_between_classes(tmp_path):
    texts = {}
    for writer in CLASSES:
        g = writer()
        a = g.create_node(["A", "B"], {"x": [1, 2.5, "s", None, True, {"k": {}}]})
        b = g.create_node([], {"y": "z"})
        g.create_relationship(a, b, "R", {"w": 1})
        g.create_relationship(b, b, "LOOP")
        path = tmp_path / f"{writer.__name__}.json"
        g.save(str(path))
        assert json.loads(path.read_text())["backend"] == BACKENDS[writer.__name__]
        for reader in CLASSES:
            h = reader.load(str(path))
            nodes, edges = content(h, tmp_path / "re.json")
            for n in nodes:
                n["labels"] = sorted(n["labels"])
            for e in edges:  # relationship ids start at 0 in the NetworKit store
                del e["edge"]["id"]
            texts.setdefault("all", (nodes, edges))
            assert (nodes, edges) == texts["all"], (writer, reader)


def test_load_renumbers_ids(graph_class, tmp_path):
    doc = {
        "format_version": 1, "quarl_version": "x", "backend": "x", "created_at": "x",
        "nodes": [
            {"id": 9, "labels": ["C"], "properties": {}},
            {"id": 2, "labels": ["A", "A"], "properties": {}},
            {"id": 5, "labels": ["B"], "properties": {}},
        ],
        "edges": [
            {"edge": {"id": 7, "rel_type": "X", "properties": {}}, "start_id": 9, "end_id": 2},
            {"edge": {"id": 3, "rel_type": "Y", "properties": {}}, "start_id": 5, "end_id": 9},
        ],
    }
    path = tmp_path / "ids.json"
    path.write_text(json.dumps(doc))
    nodes, edges = content(graph_class.load(str(path)), tmp_path / "out.json")
    by_id = {n["id"]: n["labels"] for n in nodes}
    assert by_id == {1: ["A"], 2: ["B"], 3: ["C"]}
    assert sorted((e["edge"]["rel_type"], e["start_id"], e["end_id"]) for e in edges) == [
        ("X", 3, 1), ("Y", 2, 3)]


HEADER = '"format_version": 1, "quarl_version": "v", "backend": "b", "created_at": "c"'


@pytest.mark.parametrize(
    "text,message",
    [
        ("", "Failed to load graph: Internal error: Failed to deserialize graph dump: "
             "EOF while parsing a value at line 1 column 0"),
        ("{" + HEADER + ', "nodes": []\n}', "missing field `edges` at line 2 column 1"),
        ('{"nodes": [], "edges": []}', "missing field `format_version` at line 1 column 26"),
        ("{" + HEADER.replace(": 1", ": true") + ', "nodes": [], "edges": []}',
         "invalid type: boolean `true`, expected u32 at line 1 column 23"),
        ("{" + HEADER.replace(": 1", ": -1") + ', "nodes": [], "edges": []}',
         "invalid value: integer `-1`, expected u32"),
        ("{" + HEADER + ', "nodes": {}, "edges": []}', "invalid type: map, expected a sequence"),
        ("{" + HEADER + ', "nodes": [], "edges": []} {}', "trailing characters"),
        ('[1, "v", "b", "c", []]', "invalid length 5, expected struct GraphDump with 6 elements"),
        ("{" + HEADER + ', "nodes": [{"id": 1, "labels": [], "properties": {"p": {"Bogus": 1}}}], "edges": []}',
         "unknown variant `Bogus`"),
        ('{"nodes": [', "EOF while parsing a list"),
        ("\x00garbage", "expected value at line 1 column 1"),
        ("{" + HEADER + ', "nodes": [{"id": 1, "labels": [], "properties": {"p": '
         + '{"List": [' * 100_000, "recursion limit exceeded"),
        ('{"ignored": ' + "[" * 200_000 + "]" * 200_000 + ", " + HEADER + "}",
         "missing field `nodes`"),
        ("{" + HEADER + ', "nodes": [], "edges": [{"edge": {"id": 1, "rel_type": "R", "properties": {}}, '
                        '"start_id": 4, "end_id": 5}]}',
         "Failed to restore relationship: Node not found: 4"),
    ],
    ids=lambda v: v[:40] if isinstance(v, str) else None,
)
def test_load_errors(graph_class, tmp_path, text, message):
    # (ids: the texts can be huge)
    path = tmp_path / "bad.json"
    path.write_text(text)
    with pytest.raises(RuntimeError) as e:
        graph_class.load(str(path))
    assert message in str(e.value)
    if "restore" not in message:
        assert str(e.value).startswith("Failed to load graph: Internal error: Failed to deserialize graph dump: ")


def test_load_missing_file(graph_class, tmp_path):
    with pytest.raises(RuntimeError) as e:
        graph_class.load(str(tmp_path / "missing.json"))
    assert str(e.value) == ("Failed to load graph: Internal error: Failed to open file: "
                            "No such file or directory (os error 2)")


def test_truncated_files_never_crash(tmp_path):
    g = quarl.Graph()
    g.create_node(["A"], {"x": [1, {"y": "z"}], "s": "é"})
    g.create_node([])
    g.create_relationship(1, 2, "R", {"w": 1.5})
    path = tmp_path / "full.json"
    g.save(str(path))
    data = path.read_bytes()
    cut = tmp_path / "cut.json"
    for n in range(len(data)):
        cut.write_bytes(data[:n])
        with pytest.raises(RuntimeError):
            quarl.Graph.load(str(cut))


def test_deepest_storable_value_saves_and_loads(tmp_path):
    v = []
    for _ in range(998):
        v = [v]
    g = quarl.Graph()
    g.create_node([], {"deep": [v], "map": {"a": v}})
    path = tmp_path / "deep.json"
    g.save(str(path))
    h = quarl.Graph.load(str(path))
    assert saved_text(h, tmp_path / "deep2.json") == saved_text(g, tmp_path / "deep3.json")


def test_failed_save_keeps_old_file_and_leaves_no_temporary(tmp_path):
    target = tmp_path / "g.json"
    quarl.Graph().save(str(target))
    before = target.read_bytes()
    with pytest.raises(RuntimeError) as e:
        quarl.Graph().save(str(tmp_path / "missing" / "g.json"))
    assert str(e.value) == ("Failed to save graph: Internal error: Failed to create file: "
                            "No such file or directory (os error 2)")
    # A directory in the target's place cannot be replaced.
    (tmp_path / "dir.json").mkdir()
    with pytest.raises(RuntimeError, match="^Failed to save graph: Internal error: Failed to create file: "):
        quarl.Graph().save(str(tmp_path / "dir.json"))
    assert sorted(os.listdir(tmp_path)) == ["dir.json", "g.json"]
    assert target.read_bytes() == before


def test_save_follows_a_symbolic_link(tmp_path):
    real = tmp_path / "real.json"
    real.write_text("old")
    link = tmp_path / "link.json"
    link.symlink_to(real)
    g = quarl.Graph()
    g.create_node(["A"])
    g.save(str(link))
    assert link.is_symlink()
    assert json.loads(real.read_text())["nodes"][0]["labels"] == ["A"]


def test_save_and_load_arguments(tmp_path):
    with pytest.raises(TypeError) as e:
        quarl.Graph().save(5)
    assert str(e.value) == "argument 'path': 'int' object is not an instance of 'str'"
    with pytest.raises(TypeError) as e:
        quarl.Graph.load()
    assert str(e.value) == "Graph.load() missing 1 required positional argument: 'path'"
    assert quarl.Graph.save.__text_signature__ == "($self, path)"
    assert quarl.Graph.load.__text_signature__ == "(path)"
    assert quarl.GraphrsGraph.load.__doc__.endswith("A new GraphrsGraph instance with the loaded data.")
    assert quarl.NetworKitGraph.save.__doc__.startswith("Save the graph to a JSON file using the GraphDump format.")


def test_missing_end_point_is_named_by_its_saved_id(graph_class, tmp_path):
    # Saved ids 5 and 7 become 1 and 2; an end point saved as 2 names no node
    # of the document and must not be taken for the new node 2.
    path = tmp_path / "g.json"
    path.write_text("{" + HEADER + ', "nodes": [{"id": 5, "labels": [], "properties": {}}, '
                    '{"id": 7, "labels": [], "properties": {}}], "edges": [{"edge": {"id": 1, '
                    '"rel_type": "R", "properties": {}}, "start_id": 5, "end_id": 2}]}')
    with pytest.raises(RuntimeError) as e:
        graph_class.load(str(path))
    assert str(e.value) == "Failed to restore relationship: Node not found: 2"


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda c, p: c().save(p), "Failed to save graph: Internal error: Failed to create file: "),
        (lambda c, p: c.load(p), "Failed to load graph: Internal error: Failed to open file: "),
    ],
    ids=["save", "load"],
)
def test_path_with_nul_names_no_file(graph_class, tmp_path, call, message):
    # Cut at the NUL the path would name another, existing file.
    (tmp_path / "g").write_text("")
    with pytest.raises(RuntimeError) as e:
        call(graph_class, str(tmp_path / "g") + "\0.json")
    assert str(e.value) == message + os.strerror(22) + " (os error 22)"
    assert (tmp_path / "g").read_text() == ""
