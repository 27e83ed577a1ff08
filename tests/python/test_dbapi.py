"""DB API 2.0 compliance, written from the text of PEP 249: module globals, the exception hierarchy,
connection and cursor methods and attributes, type objects and constructors, against tables created
and dropped with plain DDL."""
import datetime
import time

import pytest

import bigcommerce as bc

TABLE = "dbapi_booze"
DDL = f"CREATE TABLE {TABLE} (name VARCHAR(20), price DOUBLE)"
SAMPLES = ["Carlton Cold", "Carlton Draft", "Mountain Goat", "Redback", "Victoria Bitter", "XXXX"]


@pytest.fixture
def db(conn):
    cur = conn.cursor()
    cur.execute(DDL)
    yield conn
    cur = conn.cursor()
    cur.execute(f"DROP TABLE {TABLE}")


def populate(cur):
    cur.executemany(f"INSERT INTO {TABLE} (name) VALUES (:name)", [[s] for s in SAMPLES])


def test_module_globals():
    assert bc.apilevel == "2.0"
    assert bc.threadsafety in (0, 1, 2, 3)
    assert bc.paramstyle in ("qmark", "numeric", "named", "format", "pyformat")


def test_exception_hierarchy():
    assert issubclass(bc.Warning, Exception) and issubclass(bc.Error, Exception)
    for name in ("InterfaceError", "DatabaseError"):
        assert issubclass(getattr(bc, name), bc.Error)
    for name in ("DataError", "OperationalError", "IntegrityError", "InternalError", "ProgrammingError",
                 "NotSupportedError"):
        assert issubclass(getattr(bc, name), bc.DatabaseError)


def test_connection_methods(conn):
    for name in ("close", "commit", "rollback", "cursor"):
        assert callable(getattr(conn, name))
    conn.commit()
    conn.rollback()


def test_cursor_attributes(db):
    cur = db.cursor()
    assert cur.description is None and cur.rowcount == -1 and cur.arraysize == 1
    cur.execute(f"INSERT INTO {TABLE} VALUES ('Victoria Bitter', 1.5)")
    assert cur.rowcount in (-1, 1)
    assert cur.description is None
    cur.execute(f"SELECT name, price FROM {TABLE}")
    assert len(cur.description) == 2
    assert cur.description[0][0].lower() == "name" and cur.description[1][0].lower() == "price"
    assert cur.description[0][1] == bc.STRING and cur.description[1][1] == bc.NUMBER
    assert cur.rowcount in (-1, 1)


def test_cursor_isolation(db):
    cur1, cur2 = db.cursor(), db.cursor()
    cur1.execute(f"INSERT INTO {TABLE} VALUES ('Victoria Bitter', 1.0)")
    cur2.execute(f"SELECT name FROM {TABLE}")
    assert len(cur2.fetchall()) == 1


def test_close(connect_string):
    c = bc.connect(connect_string)
    cur = c.cursor()
    c.close()
    with pytest.raises(bc.Error):
        cur.execute("SELECT 1 FROM brands")
    with pytest.raises(bc.Error):
        c.commit()
    with pytest.raises(bc.Error):
        c.close()


def test_named_paramstyle(db):
    cur = db.cursor()
    cur.execute(f"INSERT INTO {TABLE} VALUES (:beer, :price)", {"beer": "Cooper's", "price": 2.0})
    cur.execute(f"SELECT name FROM {TABLE}")
    assert cur.fetchall() == [("Cooper's",)]


def test_executemany(db):
    cur = db.cursor()
    cur.executemany(f"INSERT INTO {TABLE} (name) VALUES (:beer)", [{"beer": "Boag's"}, {"beer": "Cooper's"}])
    assert cur.rowcount in (-1, 2)
    cur.execute(f"SELECT name FROM {TABLE} ORDER BY name")
    assert [r[0] for r in cur.fetchall()] == ["Boag's", "Cooper's"]


def test_fetchone(db):
    cur = db.cursor()
    with pytest.raises(bc.Error):
        cur.fetchone()  # nothing executed yet
    cur.execute(f"INSERT INTO {TABLE} (name) VALUES ('x')")
    with pytest.raises(bc.Error):
        cur.fetchone()  # no result set
    cur.execute(f"SELECT name FROM {TABLE} WHERE 1 = 0")
    assert cur.fetchone() is None
    cur.execute(f"SELECT name FROM {TABLE}")
    assert cur.fetchone() == ("x",) and cur.fetchone() is None


def test_fetchmany(db):
    cur = db.cursor()
    with pytest.raises(bc.Error):
        cur.fetchmany(4)
    populate(cur)
    cur.execute(f"SELECT name FROM {TABLE} ORDER BY name")
    assert len(cur.fetchmany()) == 1
    cur.arraysize = 10
    rows = cur.fetchmany(3)
    assert [r[0] for r in rows] == SAMPLES[1:4]
    assert [r[0] for r in cur.fetchmany()] == SAMPLES[4:]
    assert cur.fetchmany() == []
    cur.execute(f"SELECT name FROM {TABLE} WHERE 1 = 0")
    assert cur.fetchmany() == []


def test_fetchall(db):
    cur = db.cursor()
    with pytest.raises(bc.Error):
        cur.fetchall()
    populate(cur)
    cur.execute(f"SELECT name FROM {TABLE} ORDER BY name")
    assert [r[0] for r in cur.fetchall()] == SAMPLES
    assert cur.fetchall() == []
    cur.execute(f"SELECT name FROM {TABLE} WHERE 1 = 0")
    assert cur.fetchall() == []


def test_mixed_fetch(db):
    cur = db.cursor()
    populate(cur)
    cur.execute(f"SELECT name FROM {TABLE} ORDER BY name")
    got = [cur.fetchone()[0]] + [r[0] for r in cur.fetchmany(2)] + [cur.fetchone()[0]]
    got += [r[0] for r in cur.fetchall()]
    assert got == SAMPLES


def test_setinputsizes_and_setoutputsize(db):
    cur = db.cursor()
    # An integer input size binds the value as text, whole.
    cur.setinputsizes((3,))
    cur.execute("SELECT typeof(:v), :v || ''", [12345])
    assert cur.fetchall() == [("text", "12345")]
    # The sizes stay for the next statement: one of a different parameter count is refused.
    with pytest.raises(bc.ProgrammingError, match="incorrect number of inputsizes: 1 given, the statement has 2 "):
        cur.execute("SELECT :a, :b", [1, 2])
    # No argument clears them.
    cur.setinputsizes()
    cur.execute("SELECT typeof(:v)", [12345])
    assert cur.fetchall() == [("integer",)]
    # Output sizes change nothing: long values come back whole.
    cur.setoutputsize(3)
    cur.setoutputsize(2, 0)
    cur.execute(f"INSERT INTO {TABLE} (name) VALUES (:n)", ["Mountain Goat"])
    cur.execute(f"SELECT name FROM {TABLE}")
    assert cur.fetchall() == [("Mountain Goat",)]
    with pytest.raises(TypeError):
        cur.setoutputsize("x")


def test_none_round_trips(db):
    cur = db.cursor()
    cur.execute(f"INSERT INTO {TABLE} VALUES (:n, :p)", [None, None])
    cur.execute(f"SELECT name, price FROM {TABLE}")
    assert cur.fetchall() == [(None, None)]


def test_type_constructors():
    assert bc.Date(2002, 12, 25) == datetime.date(2002, 12, 25)
    assert bc.Time(13, 45, 30) == datetime.time(13, 45, 30)
    assert bc.Timestamp(2002, 12, 25, 13, 45, 30) == datetime.datetime(2002, 12, 25, 13, 45, 30)
    now = time.time()
    assert bc.DateFromTicks(now) == datetime.date.fromtimestamp(now)
    assert bc.TimestampFromTicks(now).replace(microsecond=0) == \
        datetime.datetime.fromtimestamp(now).replace(microsecond=0)
    assert isinstance(bc.TimeFromTicks(now), datetime.time)
    assert bytes(bc.Binary(b"Something")) == b"Something"
    assert bytes(bc.Binary(b"")) == b""


def test_type_objects():
    for name in ("STRING", "BINARY", "NUMBER", "DATETIME", "ROWID"):
        assert hasattr(bc, name)


def test_optional_extensions(conn, db):
    cur = db.cursor()
    populate(cur)
    cur.execute(f"SELECT name FROM {TABLE} ORDER BY name")
    assert cur.rownumber == 0
    cur.fetchone()
    assert cur.rownumber == 1
    assert cur.connection is db
    assert iter(cur) is cur
    assert [r[0] for r in cur] == SAMPLES[1:]
    assert conn.Error is bc.Error and conn.ProgrammingError is bc.ProgrammingError
    cur.scroll(0, mode="absolute")
    assert cur.fetchone() == (SAMPLES[0],)
    assert cur.lastrowid == -1
