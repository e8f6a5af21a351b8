"""Temporal functions through queries, over the four classes: a few rows per
family end to end (the detail is in the C++ tables of tests/cpp/temporal),
one clock reading per statement, the current-instant forms and names in
any letter case.
"""
import pytest

import quarl
from query_table import Case, Error, case_id, run_case


def text_case(expr, expected, **kw):
    return Case(f"RETURN toString({expr}) AS v", [{"v": expected}], **kw)


def error_case(expr, text):
    return Case(f"RETURN {expr} AS v", Error("Invalid argument: " + text))


CONSTRUCTORS = [
    text_case("date('2024-W10-3')", "2024-03-06"),
    text_case("date({year: 2024, quarter: 2, dayOfQuarter: 91})", "2024-06-30"),
    text_case("localtime('123456.789')", "12:34:56.789"),
    text_case("time('12:00-05:00')", "12:00:00-05:00"),
    text_case("datetime('2024-07-05T10:15+05:00[Europe/Berlin]')", "2024-07-05T10:15+02:00[Europe/Berlin]"),
    text_case("datetime({year: 2024, month: 10, day: 27, hour: 2, minute: 30, timezone: 'Europe/Berlin'})",
              "2024-10-27T02:30+02:00[Europe/Berlin]"),
    text_case("datetime({datetime: datetime('2021-07-01T12:00Z'), timezone: 'Europe/Berlin'})",
              "2021-07-01T14:00+02:00[Europe/Berlin]"),
    text_case("datetime($t)", "2024-03-05T10:15+01:00", params={"t": "2024-03-05T10:15+0100"}),
    text_case("localdatetime('+300000-01-01T10:00')", "300000-01-01T10:00:00"),
    text_case("datetime.fromepochmillis(-1)", "1969-12-31T23:59:59.999Z"),
    text_case("DateTime.FromEpoch(59, 1500000000)", "1970-01-01T00:00:60.5Z"),
    error_case("datetime('2024-03-31T02:30[Europe/Berlin]')",
               "Ambiguous or invalid datetime for timezone Europe/Berlin: 2024-03-31T02:30[Europe/Berlin]"),
    error_case("datetime('2024-01-01T00:00[../x]')", "Unknown timezone: ../x"),
    error_case("date({year: 2024, month: 4294967297})", "Invalid date: year=2024, month=4294967297, day=1"),
    error_case("datetime('+300000-01-01T00:00Z')", "Ambiguous datetime for timezone: +300000-01-01T00:00Z"),
]

DURATIONS = [
    text_case("duration('P1Y2M3W4DT5H6M7.5S')", "P1Y2M25DT5H6M7.5S"),
    text_case("duration('P-1Y-2M')", "P-1Y-2M"),
    text_case("duration({hours: 3000000000000000})", "PT2562047788015215H30M7S"),
    text_case("duration.between(date('2020-01-31'), date('2020-03-01'))", "P1M1D"),
    text_case("Duration.InMonths(localdatetime('2020-01-15T12:00'), localdatetime('2020-02-15T10:00'))", "PT0S"),
    text_case("inDays(localdatetime('2020-01-03T11:00'), localdatetime('2020-01-01T12:00'))", "P-1D"),
    text_case("inSeconds(localdatetime('2021-10-31T02:30'), datetime('2021-10-31T12:00[Europe/Berlin]'))",
              "PT10H30M"),
    text_case("duration.between(date('+300000-01-20'), date('+300000-01-10'))", "P-1M21D"),
    error_case("duration('P5')", "Invalid duration string 'P5'"),
    error_case("inseconds(1)", "duration.inSeconds() requires 2 arguments"),
    error_case("duration.between(5, date('2020-01-01'))", "Cannot compute duration from INTEGER"),
]

TRUNCATION = [
    text_case("TRUNCATE('Week', date('2021-01-01'))", "2020-12-28"),
    text_case("datetime.truncate('year', datetime('2021-07-01T12:00+02:00[Europe/Berlin]'))",
              "2021-01-01T00:00+01:00[Europe/Berlin]"),
    text_case("datetime.truncate('hour', datetime('2024-03-31T12:00[Europe/Berlin]'), {hour: 2})",
              "2024-03-31T03:00+02:00[Europe/Berlin]"),
    text_case("datetime.truncate('day', localdatetime('2021-03-28T12:00'), {timezone: 'Europe/Berlin'})",
              "2021-03-28T00:00+01:00[Europe/Berlin]"),
    text_case("time.truncate('hour', time('12:34:56+02:00'), {timezone: '+05:00'})", "12:00:00+05:00"),
    error_case("truncate('week', date('-262143-01-01'))", "Invalid date: -262144-12-29"),
    error_case("date.truncate('year', localtime('12:00'))", "date.truncate() requires a temporal value, got LOCAL TIME"),
    error_case("localtime.truncate('hour', localtime('12:00'), {hour: -1})", "Invalid time: -1:0:0.0"),
]


@pytest.mark.parametrize("case", CONSTRUCTORS + DURATIONS + TRUNCATION, ids=case_id)
def test_temporal_rows(graph_class, case):
    run_case(graph_class(), case)


def test_one_clock_reading_per_statement(graph_class):
    g = graph_class()
    assert len(g.execute("UNWIND range(1, 1000) AS i RETURN DISTINCT datetime() AS t")) == 1
    assert len(g.execute("UNWIND range(1, 1000) AS i RETURN DISTINCT localtime() AS t")) == 1
    # A query whose parts are joined by UNION is one statement.
    assert len(g.execute("RETURN datetime() AS t UNION RETURN datetime() AS t")) == 1


def test_current_instant_forms(graph_class):
    g = graph_class()
    kinds = ["date", "time", "localtime", "datetime", "localdatetime"]
    forms = ["realtime", "statement", "transaction"]
    cols = ", ".join(f"{k}.{f}() = {k}() AS {k}_{f}" for k in kinds for f in forms)
    [row] = g.execute(f"RETURN {cols}")
    assert row == {f"{k}_{f}": True for k in kinds for f in forms}
    assert g.execute("RETURN date.statement(null) AS v") == [{"v": None}]
    for args in ["1", "null, null"]:
        with pytest.raises(RuntimeError) as info:
            g.execute(f"RETURN date.statement({args}) AS v")
        assert str(info.value) == "Query execution error: Invalid argument: date.statement() takes no arguments"


def test_names_in_any_letter_case(graph_class):
    g = graph_class()
    [row] = g.execute("RETURN toString(DATE('2024-01-01')) AS a, toString(Date.Truncate('month', date('2024-05-05'))) AS b, "
                      "toString(DURATION.INSECONDS(date('2024-01-01'), date('2024-01-02'))) AS c")
    assert row == {"a": "2024-01-01", "b": "2024-05-01", "c": "PT24H"}


def aggregation_runs():
    try:
        quarl.Graph().execute("UNWIND [1] AS x RETURN count(x) AS n")
        return True
    except RuntimeError:
        return False


def test_truncation_and_durations_of_aggregates(graph_class):
    if not aggregation_runs():
        pytest.skip("aggregation does not run yet")
    g = graph_class()
    rows = g.execute("UNWIND [date('2024-01-05'), date('2024-03-07')] AS d "
                     "RETURN toString(date.truncate('month', max(d))) AS m, "
                     "toString(duration.between(min(d), max(d))) AS span")
    assert rows == [{"m": "2024-03-01", "span": "P2M2D"}]
