"""The connection object: arguments, attributes, masking of secrets, closing, transactions seen from a
second connection, and the Python-layer connection-string keys."""
import re

import pytest

import bigcommerce as bc


def test_arguments_and_connect_string(connect_string):
    with pytest.raises(bc.ProgrammingError, match="no arguments specified"):
        bc.connect()
    with pytest.raises(bc.ProgrammingError, match="incorrect number of arguments"):
        bc.connect("a=1", "b=2")
    server, user, token = (part.split("=", 1)[1] for part in connect_string.split(";"))
    # Keyword arguments are appended after the positional text.
    c = bc.connect(f"Server={server}", **{"User Id": user, "Authentication Token": token})
    try:
        assert c.connectstring == f"Server={server};User Id={user};Authentication Token=********"
        assert c.autocommit is True and c.pooled is False and c.pool_id == 0
        assert isinstance(c.id, int) and c.id > 0
    finally:
        c.close()


def test_failures_are_operational_errors(store):
    with pytest.raises(bc.OperationalError, match="Authentication failed"):
        bc.connect(f"Server={store[0]};User Id=demo;Authentication Token=wrong")
    with pytest.raises(bc.OperationalError, match="Connection parameter name is unknown: DSN"):
        bc.connect(f"Server={store[0]};User Id=demo;Authentication Token=demo-token;DSN=x")
    with pytest.raises(bc.OperationalError, match="Invalid connection parameter or value"):
        bc.connect(f"Server={store[0]};User Id=demo;Authentication Token=demo-token;Autocommit=maybe")


@pytest.mark.parametrize("secret", [
    "Proxy Password=hunter2",
    "Proxy Password=\"a;b=c\"",
])
def test_secrets_never_shown(store, secret):
    text = f"Server={store[0]};User Id=demo;Authentication Token=demo-token;{secret}"
    c = bc.connect(text)
    try:
        value = secret.split("=", 1)[1].strip('"')
        for shown in (repr(c), c.connectstring):
            assert value not in shown and "demo-token" not in shown and "********" in shown
        assert re.match(r'<connection object at 0x[0-9a-f]+; connectstring="Server=pytest\d+;.*", connected=True>',
                        repr(c))
    finally:
        c.close()
    assert "demo-token" not in repr(c) and "connected=False" in repr(c)


def test_access_token_masked_in_oauth_form(store):
    c = bc.connect(f"Authentication=OAuth;Store Id={store[0]};Client Id=demo-client;Access Token=demo-access")
    try:
        assert "demo-access" not in c.connectstring and "demo-access" not in repr(c)
    finally:
        c.close()


def test_closed_connection(conn):
    conn.close()
    assert conn.id is None and conn.pooled is None and conn.pool_id is None and conn.autocommit is None
    for call in (conn.close, conn.commit, conn.rollback, conn.cursor, conn.cleartypecast):
        with pytest.raises(bc.InterfaceError, match="connection is closed"):
            call()
    with pytest.raises(bc.InterfaceError, match="connection is closed"):
        conn.autocommit = False


def test_autocommit_attribute(conn):
    with pytest.raises(bc.ProgrammingError, match="invalid param type"):
        conn.autocommit = 1
    conn.autocommit = False
    assert conn.autocommit is False
    assert conn.commit() is None and conn.rollback() is None
    conn.autocommit = True
    assert conn.autocommit is True


@pytest.mark.parametrize("extra,autocommit,pool_id", [
    ("", True, 0),
    (";Autocommit=0", False, 0),
    (";disable_pooling=true;pool_id=3", True, 3),
    (";DisablePooling=True;PoolId=3;TimeKind=UTC", True, 3),
    (";TimeKind=tkUTC;DSN=;PASSWORD=", True, 0),
])
def test_python_layer_keys(connect_string, extra, autocommit, pool_id):
    c = bc.connect(connect_string + extra)
    try:
        assert c.autocommit is autocommit and c.pool_id == pool_id
    finally:
        c.close()


def test_exception_classes_reachable_from_connection(conn):
    for name in ("Warning", "Error", "InterfaceError", "DatabaseError", "DataError", "OperationalError",
                 "IntegrityError", "InternalError", "ProgrammingError", "NotSupportedError"):
        assert getattr(conn, name) is getattr(bc, name)


def test_typecasts_on_connection(conn):
    assert conn.addtypecast(bc.STRING, str) is None
    assert conn.cleartypecast() is None


@pytest.mark.parametrize("name", ["a;Server", "x=y", 'q"', " Server", ""])
def test_keyword_names_cannot_add_keys(connect_string, name):
    with pytest.raises(bc.ProgrammingError, match="invalid connection parameter name"):
        bc.connect(connect_string, **{name: "other"})


def test_keyword_values_are_quoted(store):
    # A value holding the grammar's characters stays one value: the token is wrong, not replaced.
    with pytest.raises(bc.OperationalError, match="Authentication failed"):
        bc.connect(f"Server={store[0]};User Id=demo", **{"Authentication Token": "x;Authentication Token=demo-token"})
