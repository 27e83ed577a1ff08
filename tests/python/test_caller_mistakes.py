"""Mistakes of the caller and values out of the engine's range give the PEP 249 class that fits, with
a message that names what was wrong; the cursor stays usable afterwards. Python's sqlite3 on the same
store shows that nothing was written."""
import datetime
import decimal

import pytest

import bigcommerce as bc


@pytest.fixture
def table(oracle):
    oracle.execute("DROP TABLE IF EXISTS mistakes")
    oracle.execute("CREATE TABLE mistakes (id INT NOT NULL PRIMARY KEY, v VARCHAR(20), d DECIMAL(12,2), "
                   "ts DATETIME)")
    oracle.commit()
    yield "mistakes"
    oracle.execute("DROP TABLE IF EXISTS mistakes")
    oracle.commit()


# statement, parameters, exception class, words the message must hold
MISTAKES = [
    ("INSERT INTO mistakes (id, v) VALUES (?, ?)", (1,), bc.ProgrammingError, ["2 parameters", "1 were given"]),
    ("INSERT INTO mistakes (id, v) VALUES (?, ?)", (1, "a", "b"), bc.ProgrammingError,
     ["2 parameters", "3 were given"]),
    ("INSERT INTO mistakes (id, v) VALUES (?, ?)", [1, "a", "b"], bc.ProgrammingError,
     ["2 parameters", "3 were given"]),
    ("INSERT INTO mistakes (id, v) VALUES (?, ?)", None, bc.ProgrammingError, ["2 parameters"]),
    ("INSERT INTO mistakes (id, v) VALUES (:id, :v)", {"id": 1}, bc.ProgrammingError, ["`v`", "no value"]),
    ("INSERT INTO mistakes (id, v) VALUES (:id, :v)", {"id": 1, "v": "a", "w": 2}, bc.ProgrammingError,
     ["`w`", "not found"]),
    ("INSERT INTO mistakes (id, v) VALUES (:id, :v)", {"id": 1, "x": 2}, bc.ProgrammingError, ["`x`", "not found"]),
    ("INSERT INTO mistakes (id, v) VALUES (:id, :v)", {"id": 1, "v": object()}, bc.ProgrammingError,
     ["`v`", "unsupported"]),
    ("INSERT INTO mistakes (id, v) VALUES (?, ?)", (1, {1, 2}), bc.ProgrammingError, ["parameter", "unsupported"]),
    ("INSERT INTO mistakes (id, d) VALUES (:id, :d)", {"id": 1, "d": decimal.Decimal("NaN")}, bc.DataError,
     ["`d`"]),
    ("INSERT INTO mistakes (id, d) VALUES (:id, :d)", {"id": 1, "d": decimal.Decimal("-Infinity")}, bc.DataError,
     ["`d`"]),
    ("INSERT INTO mistakes (id, d) VALUES (:id, :d)", {"id": 1, "d": decimal.Decimal(10**30)}, bc.DataError,
     ["`d`", "range"]),
    ("INSERT INTO mistakes (id, d) VALUES (:id, :d)", {"id": 1, "d": -decimal.Decimal(2**96)}, bc.DataError,
     ["`d`", "range"]),
    ("INSERT INTO mistakes (id, ts) VALUES (:id, :ts)",
     {"id": 1, "ts": datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=15)))},
     bc.DataError, ["`ts`", "14 hours"]),
]


@pytest.mark.parametrize("sql,params,cls,words", MISTAKES, ids=[str(i) for i in range(len(MISTAKES))])
def test_mistakes_raise_the_fitting_class_naming_the_parameter(conn, oracle, table, sql, params, cls, words):
    cur = conn.cursor()
    with pytest.raises(cls) as raised:
        if params is None:
            cur.execute(sql)
        else:
            cur.execute(sql, params)
    for word in words:
        assert word in str(raised.value)
    assert oracle.execute("SELECT count(*) FROM mistakes").fetchone()[0] == 0
    # the cursor goes on
    cur.execute("INSERT INTO mistakes (id, v) VALUES (?, ?)", (7, "ok"))
    assert oracle.execute("SELECT id, v FROM mistakes").fetchall() == [(7, "ok")]


# what setinputsizes is given, the parameters of the execute after it, what the store holds then
SIZES = [
    (([10, 10],), (1, "a"), (1, "a")),
    (((10, 10),), (1, "a"), (1, "a")),
    ((10, 10), (1, "a"), (1, "a")),
    (([None, str],), (1, 5), (1, "5")),
    (([int, 3],), (1, 123456), (1, "123456")),
]


@pytest.mark.parametrize("args,params,stored", SIZES, ids=[str(i) for i in range(len(SIZES))])
def test_input_sizes_as_a_sequence(conn, oracle, table, args, params, stored):
    cur = conn.cursor()
    cur.setinputsizes(*args)
    cur.execute("INSERT INTO mistakes (id, v) VALUES (?, ?)", params)
    assert oracle.execute("SELECT id, v FROM mistakes").fetchone() == stored


def test_input_sizes_that_cannot_be_used_do_not_break_the_cursor(conn, oracle, table):
    cur = conn.cursor()
    with pytest.raises(bc.ProgrammingError):
        cur.setinputsizes(["ten", 10])
    cur.execute("INSERT INTO mistakes (id, v) VALUES (?, ?)", (1, "a"))
    cur.setinputsizes([10, 10, 10])
    with pytest.raises(bc.ProgrammingError) as raised:
        cur.execute("INSERT INTO mistakes (id, v) VALUES (?, ?)", (2, "b"))
    assert "3 given" in str(raised.value) and "2 parameters" in str(raised.value)
    cur.setinputsizes()
    cur.execute("INSERT INTO mistakes (id, v) VALUES (?, ?)", (3, "c"))
    assert oracle.execute("SELECT id, v FROM mistakes ORDER BY id").fetchall() == [(1, "a"), (3, "c")]


@pytest.mark.parametrize("count", [1, 999, 32000])
def test_many_markers_bind_each_value_in_its_place(conn, oracle, count):
    values = [(i * 7919) % 211 for i in range(count)]
    sql = "SELECT count(*), sum(id) FROM products WHERE id IN (" + ", ".join("?" for _ in range(count)) + ")"
    cur = conn.cursor()
    cur.execute(sql, values)
    assert cur.fetchone() == oracle.execute(sql, values).fetchone()
    # numbered markers name values by their place (up to ?9999)
    top = min(count, 9999)
    shown = min(top, 50)
    numbered = "SELECT " + ", ".join(f"?{top - i}" for i in range(shown))
    cur.execute(numbered, values[:top])
    assert list(cur.fetchone()) == [values[top - 1 - i] for i in range(shown)]


@pytest.mark.parametrize("count", [3, 5000])
def test_many_named_values_bind_by_name_whatever_their_case(conn, oracle, count):
    names = [f"Name{i}" for i in range(count)]
    values = [(i * 7919) % 211 for i in range(count)]
    sql = "SELECT count(*), sum(id) FROM products WHERE id IN (" + ", ".join(":" + n for n in names) + ")"
    # every other key in another case, and the dictionary in reverse order of the markers
    given = {(n.lower() if i % 2 else n.upper()): v for i, (n, v) in reversed(list(enumerate(zip(names, values))))}
    cur = conn.cursor()
    cur.execute(sql, given)
    assert cur.fetchone() == oracle.execute(sql, dict(zip(names, values))).fetchone()


# One statement of many kinds of values at once: the plain ones (None, int, float, bool, str) take a
# shorter way to the engine than the rest; each must arrive as sqlite3 stores it, in its own place.
MIXED = [None, 0, -1, 2 ** 63 - 1, -(2 ** 63), 1.5, -0.0, 1e300, True, False, "", "plain", "Ünïcödé", "𝄞 clef",
         "x" * 70000, b"\x00\xff", bytearray(b"ab"), decimal.Decimal("12.50"), datetime.date(2024, 2, 29)]


def test_values_of_every_kind_in_one_statement_arrive_in_place(conn, oracle):
    sql = "SELECT " + ", ".join("typeof(?) || ':' || quote(?)" for _ in MIXED)
    params = [v for v in MIXED for _ in range(2)]
    cur = conn.cursor()
    for _ in range(2):  # again with the parameters the first run made
        cur.execute(sql, params)
        got = cur.fetchone()
    want = oracle.execute(sql, [str(v) if isinstance(v, (decimal.Decimal, datetime.date)) else
                                bytes(v) if isinstance(v, bytearray) else v for v in params]).fetchone()
    assert list(got) == list(want)


@pytest.mark.parametrize("count", [32767, 250001])
def test_more_markers_than_the_engine_takes_are_refused_and_the_cursor_goes_on(conn, count):
    sql = "SELECT count(*) FROM products WHERE id IN (" + ", ".join("?" * count) + ")"
    cur = conn.cursor()
    with pytest.raises(bc.OperationalError, match="too many SQL variables"):
        cur.execute(sql, list(range(count)))
    cur.execute("SELECT count(*) FROM products WHERE id IN (?, ?)", (1, 2))
    assert cur.fetchone() == (2,)
