"""The cursor: its states and their errors, execute and executemany, rowcount, the fetch calls and
arraysize, iteration, scrolling, description objects, transactions seen from a second connection, and
the lifetimes of cursors and connections."""
import gc
import re

import pytest

import bigcommerce as bc


@pytest.fixture
def cur(conn):
    c = conn.cursor()
    yield c


@pytest.fixture
def brands(oracle):
    return oracle.execute("SELECT id, name, page_title FROM brands ORDER BY id").fetchall()


BRANDS = "SELECT id, name, page_title FROM brands ORDER BY id"


def test_new_cursor(cur, conn):
    assert cur.description is None and cur.arraysize == 1 and cur.rownumber is None
    assert cur.rowcount == -1 and cur.lastrowid is None and cur.rowtype is tuple
    assert cur.connection is conn
    assert re.match(r"<cursor object at 0x[0-9a-f]+; cursor state: NEW>$", repr(cur))
    with pytest.raises(bc.ProgrammingError, match="cannot fetch from a cursor which is not executed yet"):
        cur.fetchone()
    with pytest.raises(bc.ProgrammingError, match="cannot fetch from a cursor which is not executed yet"):
        iter(cur)


def test_execute_argument_errors(cur):
    with pytest.raises(bc.ProgrammingError, match="no query specified"):
        cur.execute()
    for op in ("   ", 5):
        with pytest.raises(bc.ProgrammingError, match="invalid query specified"):
            cur.execute(op)
    with pytest.raises(bc.ProgrammingError, match="cannot execute a cursor with an empty query"):
        cur.executemany(5, [])
    with pytest.raises(bc.ProgrammingError, match="incorrect number of parameter values"):
        cur.execute("SELECT id FROM brands WHERE id = :a", (1, 2))
    with pytest.raises(bc.ProgrammingError, match="parameter `b` not found"):
        cur.execute("SELECT id FROM brands WHERE id = :a", {"b": 1})
    with pytest.raises(bc.ProgrammingError, match="incorrect number of parameter values"):
        cur.execute("SELECT id FROM brands WHERE id = :a")
    with pytest.raises(bc.ProgrammingError, match="incorrect number of parameter values"):
        cur.execute("SELECT id FROM brands", None)


def test_bad_sql_and_fetch_without_rows(cur):
    with pytest.raises(bc.DatabaseError, match="syntax error"):
        cur.execute("SELEC id FROM brands")
    cur.execute("UPDATE brands SET name = name WHERE id = -1")
    assert cur.description is None and cur.rowcount == 0
    with pytest.raises(bc.ProgrammingError, match="the cursor does not return rows"):
        cur.fetchall()


def test_parameter_forms(cur):
    sql = "SELECT id FROM brands WHERE id IN (:a, :b) ORDER BY id"
    for args in ((1, 2), ([1, 2],), ((1, 2),), ({"A": 1, "b": 2},)):
        cur.execute(sql, *args)
        assert cur.fetchall() == [(1,), (2,)]
    cur.execute("SELECT COUNT(*) FROM brands WHERE page_title IS :t", None)
    assert cur.fetchone() == (2,)


def test_fetch_calls(cur, brands):
    cur.execute(BRANDS)
    assert cur.rowcount == len(brands) and cur.rownumber == 0
    assert [tuple(d)[:2] for d in cur.description] == [("id", 3012), ("name", 3017), ("page_title", 3017)]
    assert cur.fetchone() == brands[0] and cur.rownumber == 1
    assert cur.fetchmany() == brands[1:2]  # arraysize 1
    cur.arraysize = 3
    assert cur.fetchmany() == brands[2:5]
    assert cur.fetchmany(2) == brands[5:7]
    assert cur.fetchall() == brands[7:]
    assert cur.fetchone() is None and cur.fetchmany(5) == [] and cur.fetchall() == []
    assert re.search(r"cursor state: FETCHED>$", repr(cur))
    cur.execute(BRANDS)
    assert list(cur) == brands
    cur.execute(BRANDS)
    assert [cur.next() for _ in brands] == brands
    with pytest.raises(StopIteration):
        cur.next()


def test_fetchmany_sizes(cur, brands):
    cur.execute(BRANDS)
    cur.arraysize = 0
    assert cur.fetchmany() == brands[:1] and cur.arraysize == 1
    assert cur.fetchmany(-5) == brands[1:2] and cur.arraysize == 1


def test_scroll(cur, brands):
    cur.execute(BRANDS)
    with pytest.raises(IndexError, match="invalid scroll value"):
        cur.scroll(-1)
    with pytest.raises(bc.ProgrammingError, match="invalid scroll mode"):
        cur.scroll(1, "sideways")
    assert cur.scroll(2, "ABSOLUTE") is cur
    assert cur.rownumber == 0  # scrolling does not change the state
    assert cur.fetchone() == brands[2]
    cur.scroll(1)
    assert cur.fetchone() == brands[4]
    cur.scroll(-3, mode="relative")
    assert cur.fetchone() == brands[2]
    with pytest.raises(IndexError):
        cur.scroll(len(brands), "absolute")
    assert cur.fetchone() == brands[3]  # the position is unchanged after a refused scroll
    cur.fetchall()
    cur.scroll(len(brands) - 1, "absolute")
    assert cur.fetchone() == brands[-1]
    cur.scroll(0, "absolute")
    assert cur.fetchone() == brands[0]


def test_rowtypes(cur, brands):
    for value, kind in ((" DiCt ", dict), (dict, dict), ("list", list), (tuple, tuple)):
        cur.rowtype = value
        assert cur.rowtype is kind
        cur.execute(BRANDS)
        row = cur.fetchone()
        assert type(row) is kind
    for bad in ("object", 1):
        with pytest.raises(bc.ProgrammingError, match="invalid row type"):
            cur.rowtype = bad
    cur.rowtype = dict
    # The record set gives a repeated column name a suffix, so no value is lost in a dictionary row.
    cur.execute("SELECT id AS x, name AS x FROM brands WHERE id = 1")
    assert cur.fetchone() == {"x": 1, "x_1": brands[0][1]}


def test_description_objects(cur):
    cur.execute("SELECT id, name, description, price FROM products WHERE id = 1")
    d = cur.description
    assert len(d) == 4 and all(len(item) == 7 for item in d)
    name, type_code, display_size, internal_size, precision, scale, null_ok = d[1]
    assert (name, type_code, display_size, null_ok) == ("name", 3017, 255, False)
    assert d[2][-1] is True and d[2].null_ok is True and d[0].name == "id" and d[0].type_code == 3012
    assert d[1][-1] is d[1][6]
    with pytest.raises(IndexError, match="index out of range"):
        d[0][7]
    assert re.match(r'<description object at 0x[0-9a-f]+; name="name", type_code=3017 \(STRING\), '
                    r'display_size=255, internal_size=\d+, precision=None, scale=None, null_ok=False>$', repr(d[1]))
    assert d[0].type_code == bc.NUMBER and d[1].type_code == bc.STRING


def test_closed_cursor(cur):
    cur.execute(BRANDS)
    description = cur.description
    assert cur.close() is None
    for call in (cur.close, cur.fetchone, lambda: cur.execute(BRANDS), cur.setinputsizes):
        with pytest.raises(bc.InterfaceError, match="the cursor already closed"):
            call()
    assert cur.rownumber is None and cur.rowcount == -1 and cur.description is description
    assert "cursor state: CLOSED" in repr(cur)


def test_named_cursor_runs_once(conn):
    cur = conn.cursor("named")
    cur.execute(BRANDS)
    with pytest.raises(bc.ProgrammingError, match="named cursor can not be executed more than once"):
        cur.execute(BRANDS)


def test_setoutputsize_and_lastrowid(cur):
    assert cur.setoutputsize(10) is None and cur.setoutputsize(10, 1) is None
    with pytest.raises(TypeError):
        cur.setoutputsize()
    cur.execute(BRANDS)
    assert cur.lastrowid == -1


def test_inputsizes_errors(cur):
    cur.setinputsizes(10, 20)
    with pytest.raises(bc.ProgrammingError, match="incorrect number of inputsizes: 2 given, the statement has 1 "):
        cur.execute("SELECT name FROM brands WHERE id = :a", [1])
    with pytest.raises(bc.ProgrammingError, match="invalid inputsize 1, must be an `int`, a Type Object or None"):
        cur.setinputsizes([[1]])
    cur.setinputsizes(int)
    cur.execute("SELECT name FROM brands WHERE id = :a", [1])
    assert cur.fetchone() is not None


@pytest.fixture
def table(conn):
    cur = conn.cursor()
    cur.execute("CREATE TABLE notes (id INT NOT NULL PRIMARY KEY, body NVARCHAR(100))")
    yield "notes"
    conn.rollback()
    cur = conn.cursor()
    cur.execute("DROP TABLE notes")


def count(connect_string):
    other = bc.connect(connect_string)
    try:
        c = other.cursor()
        c.execute("SELECT COUNT(*) FROM notes")
        return c.fetchone()[0]
    finally:
        other.close()


def test_executemany_and_rowcount(conn, table):
    cur = conn.cursor()
    cur.executemany("INSERT INTO notes VALUES (:id, :body)", [(1, "a"), (2, 2.5), (3, None)])
    assert cur.rowcount == 3
    # An empty sequence runs nothing.
    cur.executemany("INSERT INTO notes VALUES (:id, :body)", [])
    assert cur.rowcount == 0
    cur.execute("SELECT id, body FROM notes ORDER BY id")
    assert cur.fetchall() == [(1, "a"), (2, "2.5"), (3, None)]
    cur.execute("DELETE FROM notes WHERE id > :n", [1])
    assert cur.rowcount == 2


def test_same_query_text_runs_again_with_new_values_and_columns(conn, table):
    cur = conn.cursor()
    cur.executemany("INSERT INTO notes VALUES (?, ?)", [(1, "a"), (2, "b")])
    sql = "SELECT * FROM notes WHERE id >= ? ORDER BY id"
    for low, rows in ((1, [(1, "a"), (2, "b")]), (2, [(2, "b")]), (3, [])):
        cur.execute(sql, [low])
        assert cur.fetchall() == rows
    # The text is described again at every run: a column added meanwhile comes with the rows.
    conn.cursor().execute("ALTER TABLE notes ADD COLUMN extra INT DEFAULT 7")
    cur.execute(sql, [2])
    assert [d[0] for d in cur.description] == ["id", "body", "extra"] and cur.fetchall() == [(2, "b", 7)]
    with pytest.raises(bc.ProgrammingError, match="incorrect number of parameter values"):
        cur.execute(sql, [1, 2])
    cur.execute(sql, [1])
    assert cur.fetchall() == [(1, "a", 7), (2, "b", 7)]


def test_query_text_kept_by_the_connection_between_runs(conn, table, connect_string, oracle):
    """A text run again on the connection reuses what the last run compiled: two cursors reading the same
    text at once each get their own rows, a run stopped half way starts over, a run that failed leaves
    nothing behind, no read lock outlives its run, and a column another connection adds comes along."""
    cur = conn.cursor()
    cur.executemany("INSERT INTO notes VALUES (?, ?)", [(i, f"n{i}") for i in range(1, 301)])
    conn.commit()
    sql = "SELECT id, body FROM notes WHERE id >= ? ORDER BY id"
    first, second = conn.cursor(), conn.cursor()
    first.execute(sql, [1])
    assert first.fetchone() == (1, "n1")
    second.execute(sql, [250])
    assert first.fetchone() == (2, "n2") and second.fetchone() == (250, "n250")
    assert len(first.fetchall()) == 298 and len(second.fetchall()) == 50
    for low, rows in (([299], [(299, "n299"), (300, "n300")]), (["300"], [(300, "n300")]), ([None], []),
                      ([300.5], []), ([299], [(299, "n299"), (300, "n300")])):
        first.execute(sql, low)
        assert first.fetchall() == rows, low
    with pytest.raises(bc.Error):
        cur.execute("INSERT INTO notes VALUES (?, ?)", [1, "again"])
    cur.execute("INSERT INTO notes VALUES (?, ?)", [301, "n301"])
    conn.commit()
    first.execute(sql, [300])
    assert first.fetchall() == [(300, "n300"), (301, "n301")]
    every = sql.replace("id, body", "*")
    first.execute(every, [301])
    assert first.fetchall() == [(301, "n301")]
    # Nothing of the runs above holds the store: another writer gets in at once, and the columns it
    # adds and drops show in the next run of the same text.
    oracle.execute("PRAGMA busy_timeout = 0")
    for change, columns, row in (("ADD COLUMN extra INT DEFAULT 7", ["id", "body", "extra"], (301, "n301", 7)),
                                 ("DROP COLUMN extra", ["id", "body"], (301, "n301"))):
        oracle.execute("ALTER TABLE notes " + change)
        oracle.commit()
        first.execute(every, [301])
        assert [d[0] for d in first.description] == columns and first.fetchall() == [row]
        first.execute(sql, [300])
        assert [d[0] for d in first.description] == ["id", "body"] and first.fetchall() == [(300, "n300"), (301, "n301")]


def test_transactions_seen_from_second_connection(conn, table, connect_string):
    cur = conn.cursor()
    conn.autocommit = False
    cur.execute("INSERT INTO notes VALUES (1, 'x')")
    assert count(connect_string) == 0
    conn.rollback()
    assert count(connect_string) == 0
    stmt = "INSERT INTO notes VALUES (:id, 'y')"
    cur.execute(stmt, [2])
    conn.commit()
    assert count(connect_string) == 1
    # Running the same text again still starts the transaction that rollback ends.
    cur.execute(stmt, [3])
    conn.rollback()
    assert count(connect_string) == 1
    # A failing statement rolls back only what it began itself.
    with pytest.raises(bc.DatabaseError):
        cur.execute(stmt, [2])
    cur.execute(stmt, [4])
    conn.autocommit = True  # switching auto-commit on commits the open transaction
    assert count(connect_string) == 2


def test_closing_connection_rolls_back_and_closes_cursors(connect_string, table):
    c = bc.connect(connect_string)
    c.autocommit = False
    cur = c.cursor()
    cur.execute("INSERT INTO notes VALUES (1, 'x')")
    c.close()
    with pytest.raises(bc.InterfaceError, match="the cursor already closed"):
        cur.fetchall()
    assert count(connect_string) == 0


def test_cursor_keeps_its_connection(connect_string):
    c = bc.connect(connect_string)
    cur = c.cursor()
    del c
    gc.collect()
    assert cur.connection.autocommit is True
    cur.execute(BRANDS)
    assert len(cur.fetchall()) > 0
    cur.connection.close()


def test_connection_closes_unreferenced_cursors(connect_string):
    c = bc.connect(connect_string)
    c.cursor().execute(BRANDS)
    c.cursor().execute(BRANDS)
    c.close()
    assert "connected=False" in repr(c)


def test_connections_on_several_threads(connect_string):
    import threading
    failures = []

    def work():
        try:
            c = bc.connect(connect_string)
            for _ in range(5):
                cur = c.cursor()
                cur.execute("SELECT id, name FROM products ORDER BY id")
                assert len(cur.fetchall()) == 50
                cur.close()
            c.close()
        except Exception as e:  # reported below
            failures.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not failures and not any(t.is_alive() for t in threads)


def test_text_that_cannot_be_encoded_raises(cur):
    # Never an empty text in its place.
    with pytest.raises(UnicodeEncodeError):
        cur.execute("SELECT id FROM brands WHERE name = '\udc80'")
    with pytest.raises(UnicodeEncodeError):
        cur.execute("SELECT id FROM brands WHERE name = :n", ["\udc80"])
    with pytest.raises(UnicodeEncodeError):
        cur.execute("SELECT id FROM brands WHERE name = :n", {"\udc80": "x"})
    with pytest.raises(UnicodeEncodeError):
        cur.rowtype = "\udc80"
