"""A first look at quarl: run openCypher queries, make a graph durable, run
an algorithm."""
import tempfile

import quarl

print("quarl", quarl.__version__)
g = quarl.Graph()
g.execute(
    "UNWIND $people AS p CREATE (:Person {name: p.name, age: p.age})",
    {"people": [{"name": "Alice", "age": 30}, {"name": "Bob", "age": 25}, {"name": "Carol", "age": 35}]},
)
g.execute(
    "MATCH (a:Person {name: 'Alice'}), (b:Person) WHERE b.name <> 'Alice' "
    "CREATE (a)-[:KNOWS {since: 2020}]->(b)"
)
for row in g.execute(
    "MATCH (a:Person)-[k:KNOWS]->(b) RETURN a.name AS who, collect(b.name) AS knows, min(k.since) AS since"
):
    print(row)
print(g.execute("MATCH (p:Person) RETURN avg(p.age) AS average_age, count(*) AS people"))

with tempfile.TemporaryDirectory() as d:
    # A durable graph: every query is logged before `execute` returns.
    db = quarl.Graph.open(d)
    db.execute("CREATE (:City {name: 'Paris'})-[:ROAD {km: 344}]->(:City {name: 'Brussels'})")
    del db
    again = quarl.Graph.open(d)
    print(again.execute("MATCH (a)-[r:ROAD]->(b) RETURN a.name AS from, b.name AS to, r.km AS km"))
    # Algorithms key their results by node id, the id(n) of queries.
    names = {r["id"]: r["name"] for r in again.execute("MATCH (c:City) RETURN id(c) AS id, c.name AS name")}
    ranks = again.pagerank()
    print("pagerank:", {names[i]: round(rank, 4) for i, rank in ranks.items()})
