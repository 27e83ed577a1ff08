"""Tests of the stand-in engine through the hosting interface, as the module drives it: .NET is started
in this process from the runtime folder, entry points are bound by name, and what they answer is
checked against Python's own reading of the same SQLite store.

Run: BC_ENGINE_RUNTIME=<build>/BigCommerce/x86_64/ python3 -m unittest test_engine
"""
import ctypes as C
import datetime as dt
import os
import shutil
import sqlite3
import struct
import sys
import unittest
import uuid
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from make_store import decimal_order  # the store's DECIMAL collation, for Python's reading of it

RUNTIME = os.environ.get("BC_ENGINE_RUNTIME", "")
ENGINE = "Velmar.Python.BigCommerceEngine"
NS = "Velmar.AdoNetWrapper"

ENTRY_POINTS = {
    "BaseApi": "GetStringPtr ReleaseString GetBufferPtr ReleaseBuffer",
    "LastErrorApi": "GetLastError",
    "BigCommerceApi": "CreateFactory",
    "ProviderFactoryApi": "ReleaseFactory CreateConnection CreateConnection2 SetDecimalSeparator",
    "ConnectionApi": "ReleaseConnection GetConnectionString SetConnectionString GetConnectionTimeout "
                     "GetConnectionDatabase GetConnectionState OpenConnection PingConnection CloseConnection "
                     "ChangeConnectionDatabase BeginTransaction BeginTransaction2 CreateConnectionCommand "
                     "GetConnectionSchema GetConnectionSchema2 GetConnectionSchema3 IsSchemaPattern SetLogFileName "
                     "SetMetadataCacheLifeTime",
    "TransactionApi": "ReleaseTransaction GetTransactionConnection GetTransactionIsolationLevel CommitTransaction "
                      "RollbackTransaction",
    "CommandApi": "ReleaseCommand GetCommandText SetCommandText GetCommandTimeout SetCommandTimeout GetCommandType "
                  "SetCommandType GetCommandConnection SetCommandConnection GetCommandTransaction "
                  "SetCommandTransaction GetCommandParameters ExecuteCommandNonQuery ExecuteCommandScalar "
                  "ExecuteCommandReader ExecuteCommandReader2 PrepareCommand CancelCommand CreateCommandParameter",
    "DataTableApi": "ReleaseDataTable CreateDataTableReader GetDataTableColumns ApplyDataTableFilter",
    "DataReaderApi": "GetFieldName GetFieldOrdinal GetFieldIsDBNull GetFieldAsBoolean GetFieldAsByte GetFieldAsInt16 "
                     "GetFieldAsInt32 GetFieldAsInt64 GetFieldAsFloat GetFieldAsDouble GetFieldAsDecimal "
                     "GetFieldAsDateTime GetFieldAsCharpTicks GetFieldAsUtcDateTime GetFieldAsUtcCharpTicks "
                     "GetFieldAsDateTimeOffset GetFieldAsCharpTicksOffset GetFieldAsChar GetFieldAsString "
                     "GetFieldAsGuid GetFieldAsXML GetFieldAsBytes GetFieldDBType ReleaseDataReader "
                     "GetDataReaderDepth GetDataReaderFieldCount GetDataReaderHasRows GetDataReaderIsClosed "
                     "GetDataReaderRecordsAffected GetDataReaderVisibleFieldCount GetDataReaderSchemaTable "
                     "NextDataReaderResult ReadDataReader CloseDataReader",
    "ColumnCollectionApi": "ReleaseColumnCollection GetColumnsCount GetColumnByIndex GetColumnByName "
                           "ContainsColumnName IndexOfColumnName",
    "ColumnApi": "ReleaseColumn GetColumnAllowDBNull GetColumnAutoIncrement GetColumnAutoIncrementSeed "
                 "GetColumnAutoIncrementStep GetColumnCaption GetColumnName GetColumnDataType GetColumnDateTimeMode "
                 "GetColumnDefaultValue GetColumnExpression GetColumnMaxLength GetColumnOrdinal GetColumnPrefix "
                 "GetColumnReadOnly GetColumnUnique",
    "ParameterCollectionApi": "ReleaseParameterCollection GetParametersCount GetParameterIsFixedSize "
                              "GetParameterIsReadOnly GetParameterByIndex GetParameterByName ContainsParameter "
                              "ContainsParameterName IndexOfParameter IndexOfParameterName AddParameter "
                              "InsertParameter RemoveParameter RemoveParameterAt RemoveParameterAtName ClearParameters",
    "ParameterApi": "ReleaseParameter GetParameterIsNullable GetParameterName SetParameterName GetParameterDbType "
                    "SetParameterDbType GetParameterDirection SetParameterDirection GetParameterPrecision "
                    "SetParameterPrecision GetParameterScale SetParameterScale GetParameterSize SetParameterSize "
                    "ClearParameter GetParameterIsDBNull" + "".join(
                        " GetParameterAs%s SetParameterAs%s" % (x, x) for x in
                        "Boolean Byte UInt16 UInt32 UInt64 SByte Int16 Int32 Int64 Float Double Decimal Currency "
                        "DateTime CharpTicks DateTimeOffset CharpTicksOffset AnsiString String Guid XML Bytes".split()),
}

H = C.c_void_p
P = C.POINTER
i16, i32, i64, u8, u16, f32, f64 = C.c_int16, C.c_int32, C.c_int64, C.c_uint8, C.c_uint16, C.c_float, C.c_double

# Argument types after the handle; the result is a status unless listed in RESULTS.
SIGNATURES = {
    "GetStringPtr": [P(i32)], "GetBufferPtr": [P(i32)], "GetLastError": [],
    "ReleaseString": [], "ReleaseBuffer": [], "ReleaseFactory": [], "ReleaseConnection": [], "ReleaseTransaction": [],
    "GetLiveHandleCount": None,
    "CreateConnection": [P(H)], "SetDecimalSeparator": [u16],
    "SetConnectionString": [H, i32], "GetConnectionString": [P(H)], "GetConnectionDatabase": [P(H)],
    "GetConnectionState": [P(i32)], "OpenConnection": [], "CloseConnection": [], "PingConnection": [],
    "BeginTransaction2": [i32, P(H)], "CommitTransaction": [], "RollbackTransaction": [],
    "GetTransactionConnection": [P(H)],
    "CreateConnectionCommand": [P(H)], "GetConnectionSchema2": [H, i32, P(H)],
    "GetConnectionSchema3": [H, i32, C.c_char_p, P(H)], "IsSchemaPattern": [H, i32, P(i16)],
    "SetCommandText": [H, i32], "PrepareCommand": [], "ExecuteCommandReader2": [i32, P(H)],
    "ExecuteCommandNonQuery": [P(i32)], "ExecuteCommandScalar": [P(H)], "GetCommandParameters": [P(H)],
    "GetCommandConnection": [P(H)], "CreateCommandParameter": [P(H)],
    "CreateDataTableReader": [P(H)], "ApplyDataTableFilter": [H, i32, H, i32],
    "ReadDataReader": [P(i16)], "CloseDataReader": [], "GetDataReaderFieldCount": [P(i32)],
    "GetDataReaderRecordsAffected": [P(i32)], "GetDataReaderSchemaTable": [P(H)],
    "GetFieldName": [i32, P(H)], "GetFieldIsDBNull": [i32, P(i16)], "GetFieldDBType": [i32, P(u16)],
    "GetFieldAsBoolean": [i32, P(i16)], "GetFieldAsByte": [i32, P(u8)], "GetFieldAsInt16": [i32, P(i16)],
    "GetFieldAsInt32": [i32, P(i32)], "GetFieldAsInt64": [i32, P(i64)], "GetFieldAsFloat": [i32, P(f32)],
    "GetFieldAsDouble": [i32, P(f64)], "GetFieldAsDecimal": [i32, P(H)], "GetFieldAsString": [i32, P(H)],
    "GetFieldAsGuid": [i32, P(H)], "GetFieldAsBytes": [i32, P(H)], "GetFieldAsCharpTicks": [i32, P(i64)],
    "GetFieldAsDateTime": [i32, P(f64)], "GetFieldAsCharpTicksOffset": [i32, P(i64), P(i32)],
    "SetParameterName": [H, i32], "SetParameterDbType": [i32], "AddParameter": [H, P(i32)],
    "IndexOfParameterName": [H, i32, P(i16)],
    "SetParameterAsInt32": [i32], "SetParameterAsInt64": [i64], "SetParameterAsByte": [u8],
    "SetParameterAsInt16": [i16], "SetParameterAsBoolean": [i16], "SetParameterAsDouble": [f64],
    "SetParameterAsFloat": [f32], "SetParameterAsString": [H, i32], "SetParameterAsDecimal": [H, i32],
    "SetParameterAsCurrency": [H, i32], "SetParameterAsGuid": [H, i32], "SetParameterAsCharpTicks": [i64],
    "SetParameterAsCharpTicksOffset": [i64, i32], "SetParameterAsBytes": [C.c_char_p, i32],
    "GetParameterAsDecimal": [P(H)],
}
RESULTS = {"GetStringPtr": H, "GetBufferPtr": H, "GetLastError": H, "CreateFactory": H}

TICKS_1899 = 599264352000000000
EPOCH = dt.datetime(1, 1, 1)


def ticks_of(value):
    return (value - EPOCH) // dt.timedelta(microseconds=1) * 10


def utf16(text):
    data = text.encode("utf-16-le")
    return C.create_string_buffer(data, len(data) + 2), len(data) // 2


class Engine:
    """The engine started in this process, with the entry points this suite calls."""

    def __init__(self, folder):
        self.folder = folder
        fxr = C.CDLL(os.path.join(folder, "libhostfxr.so"))

        class Params(C.Structure):
            _fields_ = [("size", C.c_size_t), ("host_path", C.c_char_p), ("dotnet_root", C.c_char_p)]

        init = fxr.hostfxr_initialize_for_runtime_config
        init.argtypes = [C.c_char_p, P(Params), P(H)]
        params = Params(C.sizeof(Params), folder.encode(), folder.encode())
        ctx = H()
        rc = init(os.path.join(folder, ENGINE + ".runtimeconfig.json").encode(), C.byref(params), C.byref(ctx))
        if rc < 0 or not ctx:
            raise RuntimeError("hostfxr_initialize_for_runtime_config failed: %x" % (rc & 0xFFFFFFFF))
        load = H()
        fxr.hostfxr_get_runtime_delegate.argtypes = [H, C.c_int, P(H)]
        rc = fxr.hostfxr_get_runtime_delegate(ctx, 5, C.byref(load))
        fxr.hostfxr_close.argtypes = [H]
        fxr.hostfxr_close(ctx)
        if rc < 0 or not load:
            raise RuntimeError("hostfxr_get_runtime_delegate failed")
        self.load = C.CFUNCTYPE(C.c_int, C.c_char_p, C.c_char_p, C.c_char_p, C.c_char_p, H, P(H))(load.value)
        self.fn = {}
        for cls, names in ENTRY_POINTS.items():
            for name in names.split():
                self.fn[name] = self.bind(ENGINE if cls == "BigCommerceApi" else NS, cls, name)
        self.fn["GetLiveHandleCount"] = self.bind(NS, "StandInDiagnostics", "GetLiveHandleCount")

    def resolve(self, namespace, cls, method):
        """Status and address of one entry point, asked for as the loader asks."""
        out = H()
        rc = self.load(os.path.join(self.folder, ENGINE + ".dll").encode(),
                       ("%s.%s, %s" % (namespace, cls, ENGINE)).encode(), method.encode(),
                       ("%s.%s+%sDelegate, %s" % (namespace, cls, method, ENGINE)).encode(), None, C.byref(out))
        return rc, out.value

    def bind(self, namespace, cls, method):
        rc, address = self.resolve(namespace, cls, method)
        if rc < 0 or not address:
            raise RuntimeError("entry point %s.%s not bound: %x" % (cls, method, rc & 0xFFFFFFFF))
        sig = SIGNATURES.get(method, [])
        if sig is None:
            return C.CFUNCTYPE(C.c_int)(address)
        if method == "CreateFactory":  # its only argument is the out error text
            return C.CFUNCTYPE(H, P(H))(address)
        return C.CFUNCTYPE(RESULTS.get(method, C.c_int), H, *sig)(address)

    def __getattr__(self, name):
        return self.fn[name]

    def live(self):
        return self.fn["GetLiveHandleCount"]()

    def string(self, handle):
        """Copies and releases a string handle; None for nil."""
        if not handle:
            return None
        n = i32()
        ptr = self.GetStringPtr(handle, C.byref(n))
        text = C.string_at(ptr, 2 * n.value).decode("utf-16-le")
        assert self.ReleaseString(handle) == 0
        return text

    def buffer(self, handle):
        if not handle:
            return None
        n = i32()
        ptr = self.GetBufferPtr(handle, C.byref(n))
        data = C.string_at(ptr, n.value)
        assert self.ReleaseBuffer(handle) == 0
        return data

    def error(self, handle):
        return self.string(self.GetLastError(handle))

    def check(self, status, handle):
        if status < 0:
            raise EngineError(status, None if status == -100 else self.error(handle))

    def out(self, name, handle, *args, ctype=H):
        value = ctype()
        self.check(getattr(self, name)(handle, *args, C.byref(value)), handle)
        return value.value

    def text_call(self, name, handle, text, *rest):
        buf, n = utf16(text)
        return getattr(self, name)(handle, buf, n, *rest)

    def release(self, handle):
        assert self.ReleaseTransaction(handle) == 0


class EngineError(Exception):
    def __init__(self, status, text):
        super().__init__("%d: %s" % (status, text))
        self.status, self.text = status, text


ENGINE_INSTANCE = None
BASIC = "Server=https://{store}.example.com;User Id=demo;Authentication Token=demo-token"
OAUTH = "AuthenticationType=OAuth;API Version=v3;Store Id={store};Client Id=demo-client;Access Token=\"demo-access\""


def setUpModule():
    global ENGINE_INSTANCE
    if not RUNTIME or not os.path.exists(os.path.join(RUNTIME, ENGINE + ".dll")):
        raise unittest.SkipTest("BC_ENGINE_RUNTIME does not name a runtime folder")
    ENGINE_INSTANCE = Engine(RUNTIME)


class EngineTest(unittest.TestCase):
    """Each test works on its own copy of the demo store, named like the test process, so that tests
    running beside it in other processes neither disturb it nor are disturbed."""
    store = "scratch%d" % os.getpid()

    def setUp(self):
        self.path = os.path.join(RUNTIME, "stores", self.store + ".db")
        shutil.copyfile(os.path.join(RUNTIME, "stores", "demo.db"), self.path)
        self.addCleanup(os.remove, self.path)
        e = self.e = ENGINE_INSTANCE
        baseline = e.live()
        # Cleanups run last first: connections, then the factory, then the count of live handles.
        self.addCleanup(lambda: self.assertEqual(e.live(), baseline, "engine handles left alive"))
        self.factory = e.CreateFactory(None)
        self.assertTrue(self.factory)
        self.addCleanup(lambda: self.assertEqual(e.ReleaseFactory(self.factory), 0))
        self.handles = []

    def tearDown(self):
        for h in reversed(self.handles):
            self.assertEqual(self.e.ReleaseTransaction(h), 0)
        self.handles.clear()

    def keep(self, h):
        self.handles.append(h)
        return h

    def connect(self, cs=BASIC):
        e = self.e
        con = e.out("CreateConnection", self.factory)
        self.addCleanup(lambda: self.assertEqual(e.ReleaseConnection(con), 0))
        e.check(e.text_call("SetConnectionString", con, cs.format(store=self.store)), con)
        e.check(e.OpenConnection(con), con)
        return con

    def command(self, con, sql):
        cmd = self.keep(self.e.out("CreateConnectionCommand", con))
        self.e.check(self.e.text_call("SetCommandText", cmd, sql), cmd)
        return cmd

    def param(self, ps, cmd, name, dbtype, setter, *value):
        e = self.e
        p = self.keep(e.out("CreateCommandParameter", cmd))
        e.check(e.text_call("SetParameterName", p, name), p)
        e.check(e.SetParameterDbType(p, dbtype), p)
        if isinstance(value[0], str):
            e.check(e.text_call(setter, p, value[0]), p)
        else:
            e.check(getattr(e, setter)(p, *value), p)
        e.out("AddParameter", ps, p, ctype=i32)
        return p

    def reader(self, cmd, behavior=4):
        return self.keep(self.e.out("ExecuteCommandReader2", cmd, behavior))

    def rows(self, rd):
        e = self.e
        while e.out("ReadDataReader", rd, ctype=i16):
            yield

    def value(self, rd, i):
        """A column value read with the getter its DbType code calls for."""
        e = self.e
        if e.out("GetFieldIsDBNull", rd, i, ctype=i16):
            return None
        t = e.out("GetFieldDBType", rd, i, ctype=u16)
        if t in (0, 16, 25):
            return e.string(e.out("GetFieldAsString", rd, i))
        if t == 1:
            return e.buffer(e.out("GetFieldAsBytes", rd, i))
        if t == 2:
            return e.out("GetFieldAsByte", rd, i, ctype=u8)
        if t == 3:
            return bool(e.out("GetFieldAsBoolean", rd, i, ctype=i16))
        if t in (4, 7):
            return Decimal(e.string(e.out("GetFieldAsDecimal", rd, i)).replace(",", "."))
        if t in (5, 6):
            return EPOCH + dt.timedelta(microseconds=e.out("GetFieldAsCharpTicks", rd, i, ctype=i64) // 10)
        if t == 8:
            return e.out("GetFieldAsDouble", rd, i, ctype=f64)
        if t == 9:
            return uuid.UUID(e.string(e.out("GetFieldAsGuid", rd, i)))
        if t == 10:
            return e.out("GetFieldAsInt16", rd, i, ctype=i16)
        if t == 11:
            return e.out("GetFieldAsInt32", rd, i, ctype=i32)
        if t == 12:
            return e.out("GetFieldAsInt64", rd, i, ctype=i64)
        if t == 15:
            return e.out("GetFieldAsFloat", rd, i, ctype=f32)
        if t == 27:
            ticks, offset = i64(), i32()
            e.check(e.GetFieldAsCharpTicksOffset(rd, i, C.byref(ticks), C.byref(offset)), rd)
            return EPOCH + dt.timedelta(microseconds=ticks.value // 10), offset.value
        raise AssertionError("unexpected DbType %d" % t)

    def table_rows(self, table):
        """Rows of an engine data table as dicts of text (None for null)."""
        e = self.e
        rd = self.keep(e.out("CreateDataTableReader", table))
        n = e.out("GetDataReaderFieldCount", rd, ctype=i32)
        names = [e.string(e.out("GetFieldName", rd, i)) for i in range(n)]
        return [{names[i]: e.string(e.out("GetFieldAsString", rd, i)) for i in range(n)} for _ in self.rows(rd)]


def oracle(path):
    db = sqlite3.connect(path)
    db.create_collation("DECIMAL", decimal_order)
    return db


# Python's reading of the store's declared types: what each column holds.
def expected(decl, raw):
    if raw is None:
        return None
    d = decl.split("(")[0].split()[0].upper()
    if d in ("DECIMAL", "MONEY"):
        return Decimal(str(raw))
    if d == "BOOLEAN":
        return bool(raw)
    if d == "GUID":
        return uuid.UUID(raw)
    if d == "DATE":
        return dt.datetime.strptime(raw, "%Y-%m-%d")
    if d == "DATETIME":
        return dt.datetime.strptime(raw, "%Y-%m-%d %H:%M:%S")
    if d == "DATETIMEOFFSET":
        value = dt.datetime.strptime(raw, "%Y-%m-%d %H:%M:%S%z")
        return value.replace(tzinfo=None), value.utcoffset() // dt.timedelta(minutes=1)
    if d == "FLOAT":
        return struct.unpack("f", struct.pack("f", raw))[0]
    return raw


class BindingTest(unittest.TestCase):
    def test_every_entry_point_binds_and_a_wrong_name_does_not(self):
        e = ENGINE_INSTANCE
        self.assertEqual(sum(len(v.split()) for v in ENTRY_POINTS.values()), 189)
        self.assertEqual(len(e.fn), 190)
        for ns, cls, method in [(NS, "ConnectionApi", "OpenConnectionX"), (NS, "NoSuchApi", "OpenConnection"),
                                ("Velmar.Python.Other", "BigCommerceApi", "CreateFactory")]:
            rc, _ = e.resolve(ns, cls, method)
            self.assertLess(rc, 0, (cls, method))


class ConnectionTest(EngineTest):
    def test_credentials_select_and_guard_the_store(self):
        e = self.e
        cases = [
            (BASIC, None),
            (OAUTH, None),
            ("Server=demo;User Id=demo;Authentication Token=demo-tokenX",
             "Authentication failed: invalid user or authentication token"),
            ("Server=demo;User Id=Demo;Authentication Token=demo-token",
             "Authentication failed: invalid user or authentication token"),
            ("Server=demo;User Id=demo", "Authentication failed: user id and authentication token are required"),
            ("AuthenticationType=OAuth;Store Id=demo;Client Id=demo-client;Access Token=demo-token",
             "Authentication failed: invalid client id or access token"),
            ("AuthenticationType=OAuth;Store Id=../stores/demo;Client Id=demo-client;Access Token=demo-access",
             'Invalid store name: "../stores/demo"'),
            ("Server=nosuchstore.example.com;User Id=demo;Authentication Token=demo-token",
             'Store "nosuchstore" not found'),
        ]
        for cs, err in cases:
            with self.subTest(cs=cs):
                con = e.out("CreateConnection", self.factory)
                try:
                    e.check(e.text_call("SetConnectionString", con, cs.format(store="demo")), con)
                    status = e.OpenConnection(con)
                    if err is None:
                        self.assertEqual(status, 0, e.error(con))
                        self.assertEqual(e.out("GetConnectionState", con, ctype=i32), 1)
                        self.assertEqual(e.string(e.out("GetConnectionDatabase", con)), "demo")
                        shown = e.string(e.out("GetConnectionString", con))
                        self.assertNotIn("demo-token", shown)
                        self.assertNotIn("demo-access", shown)
                    else:
                        self.assertEqual(status, -1)
                        self.assertEqual(e.error(con), err)
                        self.assertEqual(e.out("GetConnectionState", con, ctype=i32), 0)
                finally:
                    self.assertEqual(e.ReleaseConnection(con), 0)
        con = e.out("CreateConnection", self.factory)
        self.assertEqual(e.text_call("SetConnectionString", con, "Server=demo;Password=x"), -1)
        self.assertEqual(e.error(con), "Keyword not supported: 'password'")
        self.assertEqual(e.ReleaseConnection(con), 0)

    def test_invalid_and_released_handles_answer_minus_100(self):
        e = self.e
        con = e.out("CreateConnection", self.factory)
        self.assertEqual(e.ReleaseTransaction(con), -100, "a connection is not released as another kind")
        self.assertEqual(e.ReleaseConnection(con), 0)
        self.assertEqual(e.ReleaseConnection(con), -100)
        self.assertEqual(e.OpenConnection(con), -100)
        self.assertEqual(e.OpenConnection(0x1234), -100)
        self.assertIsNone(e.GetLastError(0x1234))
        self.assertEqual(e.ReleaseString(0x1234), -100)


class ReaderTest(EngineTest):
    def test_every_column_type_reads_back_as_python_reads_the_store(self):
        with oracle(self.path) as db:
            decls = {r[1]: r[2] for r in db.execute("PRAGMA table_info(products)")}
            want = [[expected(decls[name], v) for name, v in zip(decls, row)]
                    for row in db.execute("SELECT * FROM products ORDER BY id")]
        con = self.connect()
        rd = self.reader(self.command(con, "SELECT * FROM products ORDER BY id"))
        e = self.e
        names = [e.string(e.out("GetFieldName", rd, i)) for i in range(e.out("GetDataReaderFieldCount", rd, ctype=i32))]
        self.assertEqual(names, list(decls))
        got = [[self.value(rd, i) for i in range(len(names))] for _ in self.rows(rd)]
        self.assertEqual(len(got), len(want))
        for row_got, row_want in zip(got, want):
            for name, g, w in zip(names, row_got, row_want):
                self.assertEqual(g, w, "products.%s of id %s" % (name, row_want[0]))
        # The fixed first rows: every type set, then every nullable column null.
        self.assertEqual(got[0][names.index("thumbnail")], bytes([0, 1, 2, 254, 255]))
        self.assertEqual(sum(v is None for v in got[1]), 10)

    def test_texts_and_date_times_read_as_the_general_readers_read_them(self):
        e = self.e
        con = self.connect()
        texts = ["", "plain", "été \U0001F600 end", "x" * 300]
        stamps = ["2024-01-02 09:30:00", "2024-01-02T09:30:00", "2024-01-02 09:30:00.5", "2024-01-02 09:30:00.1234567",
                  "2024-02-29", "0001-01-01 00:00:00", "9999-12-31 23:59:59.9999999", "2024-01-02 09:30"]
        rows = ", ".join("(%d, '%s', '%s', '%s')" % (i, t, s, s[:10]) for i, (t, s) in enumerate(zip(texts * 2, stamps)))
        rd = self.reader(self.command(
            con, "CREATE TEMP TABLE t (id INT, v NVARCHAR(400), at DATETIME, day DATE); INSERT INTO t VALUES " + rows +
            ", (9, CAST(x'41C3' AS TEXT), '2023-02-29 00:00:00', '2023-02-29'); SELECT v, at, day FROM t ORDER BY id"))
        got = []
        for _ in self.rows(rd):
            ticks = i64()
            status = e.GetFieldAsCharpTicks(rd, 1, C.byref(ticks))
            at = ticks.value if status == 0 else status
            day = e.out("GetFieldAsCharpTicks", rd, 2, ctype=i64) if status == 0 else None
            got.append((e.string(e.out("GetFieldAsString", rd, 0)), at, day))
        def ticks_at(text):
            whole = dt.datetime.fromisoformat(text[:19]) if len(text) >= 19 else dt.datetime(2024, 1, 2, 9, 30)
            fraction = int((text[20:] + "0000000")[:7]) if len(text) > 20 else 0
            return (whole - EPOCH) // dt.timedelta(microseconds=1) * 10 + fraction

        want = [(t, ticks_at(s) if len(s) != 10 else ticks_at(s + " 00:00:00"), ticks_at(s[:10] + " 00:00:00"))
                for t, s in zip(texts * 2, stamps)]
        # Invalid UTF-8 gives U+FFFD; a day that does not exist fails the getter.
        want.append(("A\ufffd", -1, None))
        self.assertEqual(len(got), len(want))
        self.assertEqual(got, want)

    def test_string_handles_of_several_threads_stay_apart(self):
        import threading
        e = self.e
        with oracle(self.path) as db:
            want = [r[0] for r in db.execute("SELECT name FROM products ORDER BY id")]
        readers = [self.reader(self.command(self.connect(), "SELECT name FROM products ORDER BY id")) for _ in range(4)]
        got, handles = {}, []

        def read(rd):
            names = []
            for _ in self.rows(rd):
                h = e.out("GetFieldAsString", rd, 0)
                handles.append(e.out("GetFieldAsString", rd, 0))  # kept for the release race below
                names.append(e.string(h))
            got[rd] = names

        threads = [threading.Thread(target=read, args=(rd,)) for rd in readers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(list(got.values()), [want] * 4)
        # Two threads release the same handles: each handle is released exactly once.
        released = []

        def release():
            released.append(sum(e.ReleaseString(h) == 0 for h in handles))

        threads = [threading.Thread(target=release) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sum(released), len(handles))

    def test_a_reader_at_its_end_stays_there(self):
        e = self.e
        con = self.connect()
        rd = self.reader(self.command(con, "SELECT id FROM brands ORDER BY id"))
        self.assertEqual([e.out("GetFieldAsInt32", rd, 0, ctype=i32) for _ in self.rows(rd)], list(range(1, 9)))
        for _ in range(3):
            self.assertEqual(e.out("ReadDataReader", rd, ctype=i16), 0)
        self.assertFalse(e.out("NextDataReaderResult", rd, ctype=i16))

    def test_stale_and_foreign_handles_are_refused_after_their_slot_is_reused(self):
        e = self.e
        con = self.connect()
        rd = self.reader(self.command(con, "SELECT name FROM products ORDER BY id"))
        e.out("ReadDataReader", rd, ctype=i16)
        first = e.out("GetFieldAsString", rd, 0)
        self.assertEqual(e.ReleaseString(first), 0)
        second = e.out("GetFieldAsString", rd, 0)
        for stale in (first, second ^ (1 << 40), second + 1, (1 << 62) | 5, 0x7FFFFFFF):
            if stale == second:
                continue
            self.assertEqual(e.ReleaseString(stale), -100, hex(stale))
            n = i32(7)
            self.assertFalse(e.GetStringPtr(stale, C.byref(n)))
            self.assertEqual(n.value, 0)
            self.assertEqual(e.ReadDataReader(stale, C.byref(i16())), -100)
        self.assertEqual(e.ReleaseBuffer(second), -100, "a string is not released as a buffer")
        self.assertEqual(e.ReadDataReader(second, C.byref(i16())), -100, "a string is not a reader")
        self.assertEqual(e.string(second), "Oak Bowl été")
        # An object handle is refused once released, also when a new object takes its place.
        cmd = e.out("CreateConnectionCommand", con)
        self.assertEqual(e.ReleaseTransaction(cmd), 0)
        self.keep(e.out("CreateConnectionCommand", con))
        self.assertEqual(e.text_call("SetCommandText", cmd, "SELECT 1"), -100)
        self.assertEqual(e.ReleaseTransaction(cmd), -100)

    def test_schema_table_describes_types_keys_and_base_columns(self):
        e = self.e
        con = self.connect()
        cmd = self.command(con, "SELECT p.id, p.name AS title, p.price, p.sale_price, count(*) AS n "
                                "FROM products p GROUP BY p.id")
        rd = self.reader(cmd, 6)
        rows = self.table_rows(self.keep(e.out("GetDataReaderSchemaTable", rd)))
        got = [(r["ColumnName"], r["ProviderType"], r["ColumnSize"], r["NumericPrecision"], r["NumericScale"],
                r["IsKey"], r["AllowDBNull"], r["BaseTableName"], r["BaseColumnName"]) for r in rows]
        self.assertEqual(got, [
            ("id", "11", "4", "10", "0", "True", "False", "products", "id"),
            ("title", "16", "255", None, None, "False", "False", "products", "name"),
            ("price", "7", "16", "12", "2", "False", "False", "products", "price"),
            ("sale_price", "4", "8", "19", "4", "False", "True", "products", "sale_price"),
            ("n", "12", "8", "19", "0", "False", "True", None, None),
        ])

    def test_decimals_cross_with_the_factory_separator(self):
        e = self.e
        e.check(e.SetDecimalSeparator(self.factory, ord(",")), self.factory)
        try:
            con = self.connect()
            rd = self.reader(self.command(con, "SELECT price, sale_price FROM products WHERE id = 1"))
            next(self.rows(rd))
            self.assertEqual(e.string(e.out("GetFieldAsDecimal", rd, 0)), "19,99")
            self.assertEqual(e.out("GetFieldAsDouble", rd, 1, ctype=f64), 17.5)
        finally:
            e.check(e.SetDecimalSeparator(self.factory, ord(".")), self.factory)


    def test_utf8_getters_give_the_text_getters_answer_or_step_aside(self):
        """Every value read through GetFieldAsUtf8 / GetFieldAsDecimalUtf8 is the UTF-8 of what
        GetFieldAsString / GetFieldAsDecimal give (-1 for their nil), or -2; text that does not fit the
        buffer is measured and not written."""
        e = self.e
        fn = {name: C.CFUNCTYPE(C.c_int, H, i32, C.c_char_p, i32, P(i32))(self.e_bind(name))
              for name in ("GetFieldAsUtf8", "GetFieldAsDecimalUtf8")}
        con = self.connect()
        self.run_all(con, "CREATE TABLE u8 (id INT, v VARCHAR(20), n NVARCHAR(20), d DECIMAL TEXT(18,4), "
                     "i BIGINT, b BLOB)",
                     "INSERT INTO u8 VALUES (1, 'abc', '\u65e5\U0001F600', '12.50', 7, x'00'), "
                     "(2, NULL, '', '1.5e1', NULL, NULL), (3, CAST(x'41ff' AS TEXT), 'x', '-0', 8, x'41'), "
                     "(4, x'4142', 'y', ' 3.25', 9, NULL), (5, 'z', 'w', NULL, 10, NULL)")
        rd = self.reader(self.command(con, "SELECT v, n, d, i, b FROM u8 ORDER BY id"))
        answers = {"GetFieldAsUtf8": [], "GetFieldAsDecimalUtf8": []}
        for _ in self.rows(rd):
            for col in range(5):
                for name, oracle_getter in (("GetFieldAsUtf8", "GetFieldAsString"),
                                            ("GetFieldAsDecimalUtf8", "GetFieldAsDecimal")):
                    small, big, n = C.create_string_buffer(b"#" * 4, 4), C.create_string_buffer(256), i32()
                    self.assertEqual(fn[name](rd, col, small, 1, C.byref(n)), 0)
                    first = n.value
                    self.assertEqual(fn[name](rd, col, big, 256, C.byref(n)), 0)
                    self.assertEqual(n.value, first)
                    answers[name].append(n.value if n.value < 0 else big.raw[:n.value])
                    if n.value > 1:
                        self.assertEqual(small.raw, b"####", "a text longer than the buffer is not written")
                    if n.value == -2:
                        continue
                    try:
                        expected = e.string(e.out(oracle_getter, rd, col))
                    except EngineError:
                        expected = "no text"
                    self.assertEqual(None if n.value == -1 else big.raw[:n.value].decode("utf-8"), expected,
                                     (name, col))
        text, decimal_text = answers["GetFieldAsUtf8"], answers["GetFieldAsDecimalUtf8"]
        # Stored text of the text columns is answered, nulls as -1; stored bytes that are not UTF-8,
        # blobs in a text column, numbers and blobs step aside.
        self.assertEqual([text[k * 5] for k in range(5)], [b"abc", -1, -2, -2, b"z"])
        self.assertEqual([text[k * 5 + 1] for k in range(5)], ["\u65e5\U0001F600".encode(), b"", b"x", b"y", b"w"])
        self.assertEqual(set(text[k * 5 + 3] for k in range(5)) | set(text[k * 5 + 4] for k in range(5)), {-2})
        # Decimal texts already plain are answered; the others are left to GetFieldAsDecimal.
        self.assertEqual([decimal_text[k * 5 + 2] for k in range(5)], [b"12.50", -2, -2, -2, -1])

    def test_row_read_gives_each_getters_answer(self):
        """ReadDataReaderRow moves like ReadDataReader and answers each listed field as its getter does:
        numbers in values, texts one after another in the text buffer, -1 for null, -2 where the getter
        must be asked (a failing getter, a text past the buffer's end)."""
        e = self.e
        row_read = C.CFUNCTYPE(C.c_int, H, P(i16), i32, P(i32), P(i32), P(i64), P(i32), C.c_char_p, i32)(
            self.e_bind("ReadDataReaderRow"))
        con = self.connect()
        self.run_all(con, "CREATE TABLE rr (id INT, a VARCHAR(20), big BIGINT, d DECIMAL TEXT(18,4), f DOUBLE, "
                     "t DATETIME, b VARCHAR(20))",
                     "INSERT INTO rr VALUES (1, 'abcdef', 9000000000, '12.50', 1.5, '2024-01-02 03:04:05', 'xyz'), "
                     "(2, NULL, NULL, '1.5e1', NULL, NULL, 'q'), (3, '\u00e9\u00e9', -1, '-3', 2.25, 'soon', NULL), "
                     "(4, 'abcdefghij', 3000000000, NULL, 0, '2000-02-29', '0123456789')")
        # id as Int32 and the BIGINT as Int32 too (its getter fails beyond 32 bits), then every kind.
        fields = [(0, 1), (2, 1), (1, 5), (2, 2), (3, 6), (4, 3), (5, 4), (6, 5)]
        getters = {1: ("GetFieldAsInt32", i32), 2: ("GetFieldAsInt64", i64), 3: ("GetFieldAsDouble", f64),
                   4: ("GetFieldAsCharpTicks", i64), 5: ("GetFieldAsString", None), 6: ("GetFieldAsDecimal", None)}
        n = len(fields)
        positions, kinds = (i32 * n)(*[f[0] for f in fields]), (i32 * n)(*[f[1] for f in fields])
        for capacity in (256, 8):
            rd = self.reader(self.command(con, "SELECT * FROM rr ORDER BY id"))
            answered, rows = 0, 0
            while True:
                has, values, lengths = i16(), (i64 * n)(), (i32 * n)()
                text = C.create_string_buffer(capacity)
                e.check(row_read(rd, C.byref(has), n, positions, kinds, values, lengths, text, capacity), rd)
                if not has.value:
                    break
                rows += 1
                at = 0
                for k, (position, kind) in enumerate(fields):
                    name, ctype = getters[kind]
                    length = lengths[k]
                    self.assertGreaterEqual(length, -2)
                    if length == -2:
                        continue
                    answered += 1
                    if length == -1:
                        self.assertTrue(e.out("GetFieldIsDBNull", rd, position, ctype=i16), (rows, position, kind))
                        continue
                    try:
                        expected = (e.string(e.out(name, rd, position)) if ctype is None
                                    else e.out(name, rd, position, ctype=ctype))
                    except EngineError:
                        self.fail("a field answered where its getter fails: %r" % ((rows, position, kind),))
                    if kind >= 5:
                        self.assertEqual(text.raw[at:at + length].decode("utf-8"), expected, (rows, position, kind))
                        at += length
                    elif kind == 3:
                        self.assertEqual(struct.unpack("d", struct.pack("q", values[k]))[0], expected)
                    else:
                        self.assertEqual(values[k], expected, (rows, position, kind))
                self.assertLessEqual(at, capacity)
            self.assertEqual(rows, 4)
            self.assertEqual(e.out("ReadDataReader", rd, ctype=i16), 0, "nothing is read past the last row")
            # With room for only a short text, longer ones step aside and the ones after them still come.
            self.assertEqual(answered, 28 if capacity == 256 else 24, capacity)

    def test_rows_read_ahead_stop_where_a_getter_must_answer_and_before_a_failure(self):
        """ReadDataReaderRows reads rows as ReadDataReaderRow does, several at a time: it stops after a row
        with a field left to its getter (which then reads it as the current row), reports the end, and a
        row it fails to reach fails the next call, after the rows before it."""
        e = self.e
        rows_read = C.CFUNCTYPE(C.c_int, H, i32, P(i32), P(i16), i32, P(i32), P(i32), P(i64), P(i32), C.c_char_p,
                                i32)(self.e_bind("ReadDataReaderRows"))
        con = self.connect()
        self.run_all(con, "CREATE TABLE ra (id INT, n INT)",
                     "INSERT INTO ra VALUES (1, 10), (2, 20), (3, 'abc'), (4, 40), (5, 50), (6, 60)")

        def read(rd, most, count):
            n, at_end = i32(), i16()
            values, lengths = (i64 * (most * count))(), (i32 * (most * count))()
            status = rows_read(rd, most, C.byref(n), C.byref(at_end), count, (i32 * count)(*range(count)),
                               (i32 * count)(*[2] * count), values, lengths, C.create_string_buffer(64), 64)
            got = [tuple(values[r * count + k] if lengths[r * count + k] >= 0 else None for k in range(count))
                   for r in range(n.value)]
            return status, got, bool(at_end.value)

        overflow = ("SELECT id, CASE WHEN id = 5 THEN abs((-9223372036854775807 - 1) * (id = 5)) ELSE n END "
                    "FROM ra")
        rd = self.reader(self.command(con, overflow))
        self.assertEqual(read(rd, 10, 2), (0, [(1, 10), (2, 20), (3, None)], False))
        self.assertEqual(e.out("GetFieldAsInt64", rd, 0, ctype=i64), 3)  # the row left to its getters is current
        self.assertEqual(read(rd, 10, 2), (0, [(4, 40)], False))
        status, got, _ = read(rd, 10, 2)
        self.assertLess(status, 0)
        self.assertEqual(got, [])
        self.assertIn("integer overflow", e.error(rd))
        rd = self.reader(self.command(con, "SELECT id FROM ra ORDER BY id"))
        self.assertEqual([read(rd, 4, 1) for _ in range(3)],
                         [(0, [(1,), (2,), (3,), (4,)], False), (0, [(5,), (6,)], True), (0, [], True)])

    def test_row_read_of_values_beside_each_getters_fast_read(self):
        """Values a row read's fast reads do not cover (text in a number column, a real in an integer one,
        a date with a time, numbers stored in another class, numbers in a blob column) and kinds asked of
        columns of another family are answered as their getter answers them, or left to it (-2); a null
        is -1 for every number kind."""
        e = self.e
        row_read = C.CFUNCTYPE(C.c_int, H, P(i16), i32, P(i32), P(i32), P(i64), P(i32), C.c_char_p, i32)(
            self.e_bind("ReadDataReaderRow"))
        con = self.connect()
        self.run_all(con, "CREATE TABLE rb (i INT, r REAL, dd DATE, f DOUBLE, d DECIMAL TEXT(18,4), v VARCHAR(10), x BLOB)",
                     "INSERT INTO rb VALUES ('abc', 1.1, '2024-05-06 07:08:09', 3, '12.5000', '12', 5), "
                     "(1.5, 2, 'not a date', 'abc', '1e3', NULL, 2.5), (NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                     "(-7, -0.5, '1999-12-31', 2.5, '-0.25', '\u00e9', '2024-01-01')")
        getters = {1: ("GetFieldAsInt32", i32), 2: ("GetFieldAsInt64", i64), 3: ("GetFieldAsDouble", f64),
                   4: ("GetFieldAsCharpTicks", i64), 5: ("GetFieldAsString", None), 6: ("GetFieldAsDecimal", None)}
        # Every kind of every column, then a position past the last column and kinds no getter has.
        fields = [(p, k) for p in range(7) for k in range(1, 7)] + [(99, 2), (0, 0), (0, 7)]
        n = len(fields)
        positions, kinds = (i32 * n)(*[f[0] for f in fields]), (i32 * n)(*[f[1] for f in fields])
        rd = self.reader(self.command(con, "SELECT * FROM rb ORDER BY rowid"))
        answers = []
        while True:
            has, values, lengths = i16(), (i64 * n)(), (i32 * n)()
            text = C.create_string_buffer(512)
            e.check(row_read(rd, C.byref(has), n, positions, kinds, values, lengths, text, 512), rd)
            if not has.value:
                break
            row, at = {}, 0
            for k, (position, kind) in enumerate(fields):
                length = lengths[k]
                if length in (-1, -2):
                    row[position, kind] = length
                    if length == -1:
                        self.assertTrue(e.out("GetFieldIsDBNull", rd, position, ctype=i16), (position, kind))
                    continue
                name, ctype = getters[kind]
                if kind >= 5:
                    got = text.raw[at:at + length].decode("utf-8")
                    at += length
                    expected = e.string(e.out(name, rd, position))
                else:
                    got = struct.unpack("d", struct.pack("q", values[k]))[0] if kind == 3 else values[k]
                    expected = e.out(name, rd, position, ctype=ctype)
                self.assertEqual(got, expected, (len(answers), position, kind))
                row[position, kind] = got
            answers.append(row)
        self.assertEqual(len(answers), 4)
        day = 864000000000
        first, second, nulls, last = answers
        # The fast reads: integers of integer columns, reals (a single rounded as one), dates cut to the day,
        # plain decimal text, stored text of a text column.
        self.assertEqual((last[0, 1], last[0, 2]), (-7, -7))
        self.assertEqual(first[1, 3], struct.unpack("f", struct.pack("f", 1.1))[0])
        self.assertEqual((second[1, 3], first[3, 3], last[3, 3]), (2.0, 3.0, 2.5))
        self.assertEqual(first[2, 4], (dt.date(2024, 5, 6) - dt.date(1, 1, 1)).days * day)
        self.assertEqual(last[2, 4], (dt.date(1999, 12, 31) - dt.date(1, 1, 1)).days * day)
        self.assertEqual((first[4, 3], first[4, 6], last[4, 6]), (12.5, "12.5000", "-0.25"))
        self.assertEqual((first[5, 5], last[5, 5]), ("12", "\u00e9"))
        # Left to the getters: text in an integer column, a real in one, a text that is no date, a decimal
        # not in plain form, a number asked as text, kinds of another family, unknown positions and kinds.
        for row, key in [(first, (0, 1)), (first, (0, 2)), (second, (0, 2)), (second, (2, 4)), (second, (3, 3)),
                         (second, (4, 6)), (first, (0, 5)), (first, (3, 5)), (first, (5, 1)), (first, (5, 3)),
                         (first, (1, 1)), (first, (0, 3)), (first, (5, 4)), (first, (99, 2)), (first, (0, 0)),
                         (first, (0, 7)), (nulls, (99, 2)), (nulls, (0, 0))]:
            self.assertEqual(row[key], -2, key)
        # Nulls: every number kind and the decimal text of any column; plain text only of text columns.
        for position in range(7):
            for kind in (1, 2, 3, 4, 6):
                self.assertEqual(nulls[position, kind], -1, (position, kind))
        self.assertEqual([nulls[p, 5] for p in range(7)], [-2, -2, -2, -2, -2, -1, -2])
        # A column of no number type holding numbers and a date text leaves every kind to its getter.
        for row in (first, second, last):
            self.assertEqual([row[6, k] for k in range(1, 7)], [-2] * 6)
        self.assertEqual(second[5, 5], -1)

    def run_all(self, con, *statements):
        for sql in statements:
            cmd = self.command(con, sql)
            self.e.check(self.e.ExecuteCommandNonQuery(cmd, C.byref(i32())), cmd)

    def e_bind(self, method):
        rc, address = self.e.resolve(NS, "DataReaderApi", method)
        self.assertGreaterEqual(rc, 0, method)
        return address


class WriteTest(EngineTest):
    def test_schema_only_runs_nothing_and_statements_report_rows_affected(self):
        e = self.e
        con = self.connect()
        with oracle(self.path) as db:
            before = db.execute("SELECT count(*) FROM brands").fetchone()[0]
        rd = self.reader(self.command(con, "INSERT INTO brands(id, name) VALUES (900, 'Zed')"), 6)
        self.assertEqual(e.out("GetDataReaderFieldCount", rd, ctype=i32), 0)
        tx = self.keep(e.out("BeginTransaction2", con, 4096))
        rd = self.reader(self.command(con, "UPDATE brands SET page_title = 'x' WHERE id <= 3"))
        self.assertEqual(e.out("GetDataReaderFieldCount", rd, ctype=i32), 0)
        self.assertEqual(e.out("GetDataReaderRecordsAffected", rd, ctype=i32), 3)
        e.check(e.RollbackTransaction(tx), tx)
        with oracle(self.path) as db:
            self.assertEqual(db.execute("SELECT count(*) FROM brands").fetchone()[0], before)
            self.assertEqual(db.execute("SELECT count(*) FROM brands WHERE page_title = 'x'").fetchone()[0], 0)


    def test_transactions_report_the_isolation_level_they_run(self):
        # System.Data.IsolationLevel: Unspecified -1, Chaos 16, ReadUncommitted 256, ReadCommitted 4096,
        # RepeatableRead 65536, Serializable 1048576, Snapshot 16777216.
        e = self.e
        con = self.connect()
        for asked in (-1, 256, 4096, 65536, 1048576, 16777216):
            with self.subTest(asked=asked):
                tx = self.keep(e.out("BeginTransaction2", con, asked))
                try:
                    self.assertEqual(e.out("GetTransactionIsolationLevel", tx, ctype=i32), 1048576)
                finally:
                    e.check(e.RollbackTransaction(tx), tx)

    def test_a_text_of_several_statements_runs_them_in_order(self):
        e = self.e
        con = self.connect()

        def results(sql):
            rd = self.reader(self.command(con, sql))
            out = []
            while True:
                n = e.out("GetDataReaderFieldCount", rd, ctype=i32)
                out.append([[e.string(e.out("GetFieldAsString", rd, i)) for i in range(n)] for _ in self.rows(rd)])
                if not e.out("NextDataReaderResult", rd, ctype=i16):
                    return out, e.out("GetDataReaderRecordsAffected", rd, ctype=i32), rd

        got, affected, _ = results("CREATE TEMP TABLE t (id INT, v NVARCHAR(5)); INSERT INTO t VALUES (1, 'a'), "
                                   "(2, 'b'); SELECT v FROM t ORDER BY id; -- a comment\nSELECT count(*) FROM t")
        self.assertEqual((got, affected), ([[["a"], ["b"]], [["2"]]], 2))
        # Closing a reader runs the statements it did not reach.
        rd = self.reader(self.command(con, "SELECT 1; INSERT INTO t VALUES (3, 'c')"))
        e.check(e.CloseDataReader(rd), rd)
        self.assertEqual(results("SELECT count(*) FROM t")[0], [[["3"]]])
        self.assertEqual(results("  -- nothing but a comment")[:2], ([[]], -1))

    def test_typed_parameters_are_stored_in_the_store_formats(self):
        e = self.e
        con = self.connect(OAUTH)
        cmd = self.command(con, "INSERT INTO products (id, sku, name, condition_code, sort_order, total_sold, price, "
                                "sale_price, weight, rating, is_visible, product_uuid, release_date, date_created, "
                                "date_modified, thumbnail) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, "
                                ":p10, :p11, :p12, :p13, :p14, :p15, :p16)")
        ps = self.keep(e.out("GetCommandParameters", cmd))
        when = dt.datetime(2025, 6, 30, 23, 59, 58)
        table = [
            ("p1", 11, "SetParameterAsInt32", 7001),
            ("p2", 0, "SetParameterAsString", "SKU-N"),
            ("p3", 16, "SetParameterAsString", 'Tea "pot"; size=2 \u00fc'),
            ("p4", 2, "SetParameterAsByte", 200),
            ("p5", 10, "SetParameterAsInt16", -32768),
            ("p6", 12, "SetParameterAsInt64", 2 ** 62),
            ("p7", 7, "SetParameterAsDecimal", "12345678901,25"),
            ("p8", 4, "SetParameterAsCurrency", "0.5"),
            ("p9", 8, "SetParameterAsDouble", 1e-3),
            ("p10", 15, "SetParameterAsFloat", 0.25),
            ("p11", 3, "SetParameterAsBoolean", -1),
            ("p12", 9, "SetParameterAsGuid", "{0F8FAD5B-D9CB-469F-A165-70867728950F}"),
            ("p13", 5, "SetParameterAsCharpTicks", ticks_of(when)),
            ("p14", 6, "SetParameterAsCharpTicks", ticks_of(when)),
            ("p15", 27, "SetParameterAsCharpTicksOffset", ticks_of(when), -210),
            ("p16", 1, "SetParameterAsBytes", b"\x00\xffA", 3),
        ]
        for name, dbtype, setter, *value in table:
            self.param(ps, cmd, name, dbtype, setter, *value)
        self.assertEqual(e.out("IndexOfParameterName", ps, *utf16("P16"), ctype=i16), 15)
        self.assertEqual(e.out("IndexOfParameterName", ps, *utf16("absent"), ctype=i16), -1)
        self.assertEqual(e.out("ExecuteCommandNonQuery", cmd, ctype=i32), 1)
        with oracle(self.path) as db:
            row = db.execute("SELECT sku, name, condition_code, sort_order, total_sold, CAST(price AS TEXT), "
                             "sale_price, weight, rating, is_visible, product_uuid, release_date, date_created, "
                             "date_modified, thumbnail FROM products WHERE id = 7001").fetchone()
        self.assertEqual(row, ("SKU-N", 'Tea "pot"; size=2 \u00fc', 200, -32768, 2 ** 62, "12345678901.25", "0.5",
                               1e-3, 0.25, 1, "0f8fad5b-d9cb-469f-a165-70867728950f", "2025-06-30",
                               "2025-06-30 23:59:58", "2025-06-30 23:59:58-03:30", b"\x00\xffA"))

    def test_parameters_added_in_one_call(self):
        """AddParameters makes and adds every parameter of a list in one call, each with its name and
        direction and a handle of its own that the setters take; a bad entry adds none and hands out no
        handle."""
        e = self.e
        rc, address = e.resolve(NS, "ParameterCollectionApi", "AddParameters")
        self.assertGreaterEqual(rc, 0)
        add = C.CFUNCTYPE(C.c_int, H, i32, C.c_void_p, P(i32), P(i32), P(H))(address)
        con = self.connect()
        cmd = self.command(con, "SELECT count(*), sum(id) FROM products WHERE id IN (:p1, :p2, :Later, :p3)")
        ps = self.keep(e.out("GetCommandParameters", cmd))
        names = ["p1", "p2", "Later", ":p3"]
        text, _ = utf16("".join(names))
        handles = (H * 4)()
        for lengths, directions in (([2, 2, 5, 3], [1, 1, 99, 1]), ([2, 2, -1, 3], [1] * 4)):
            status = add(ps, 4, text, (i32 * 4)(*lengths), (i32 * 4)(*directions), handles)
            self.assertEqual(status, -1, (lengths, directions))
            self.assertIn("Invalid parameter", e.error(ps))
            self.assertEqual(e.out("GetParametersCount", ps, ctype=i32), 0)
            self.assertEqual(list(handles), [None] * 4)
        e.check(add(ps, 4, text, (i32 * 4)(2, 2, 5, 3), (i32 * 4)(1, 1, 1, 1), handles), ps)
        for h in handles:
            self.keep(h)
        self.assertEqual(e.out("GetParametersCount", ps, ctype=i32), 4)
        self.assertEqual([e.string(e.out("GetParameterName", h)) for h in handles], names)
        self.assertEqual([e.out("GetParameterDirection", h, ctype=i32) for h in handles], [1] * 4)
        self.assertEqual(e.out("IndexOfParameterName", ps, *utf16("later"), ctype=i16), 2)
        for h, value in zip(handles, (3, 5, 8, 13)):
            e.check(e.SetParameterDbType(h, 12), h)
            e.check(e.SetParameterAsInt64(h, value), h)
        rd = self.reader(cmd)
        next(self.rows(rd))
        with oracle(self.path) as db:
            want = db.execute("SELECT count(*), sum(id) FROM products WHERE id IN (3, 5, 8, 13)").fetchone()
        self.assertEqual((e.out("GetFieldAsInt64", rd, 0, ctype=i64), e.out("GetFieldAsInt64", rd, 1, ctype=i64)),
                         want)

    def test_parameter_values_set_in_one_call(self):
        """SetParameterValues gives many parameters their values in one call, each of the plain kinds as
        its own setter stores it; a bad kind, text length or handle anywhere in the list sets none."""
        e = self.e
        rc, address = e.resolve(NS, "CommandApi", "SetParameterValues")
        self.assertGreaterEqual(rc, 0)
        setv = C.CFUNCTYPE(C.c_int, H, i32, P(H), P(i32), P(i64), P(f64), C.c_void_p, P(i32))(address)
        con = self.connect()
        values = [None, -(2 ** 63), 2.5, True, "", "Ärger Ω 𝄞", 7]
        columns = ", ".join("typeof(:p%d) || ':' || quote(:p%d)" % (i, i) for i in range(1, len(values) + 1))
        cmd = self.command(con, "SELECT " + columns)
        ps = self.keep(e.out("GetCommandParameters", cmd))
        params = [self.param(ps, cmd, "p%d" % i, 12, "SetParameterAsInt64", 99) for i in range(1, len(values) + 1)]
        n = len(values)
        handles = (H * n)(*params)

        def call(kinds, lengths, text="".join(v for v in values if isinstance(v, str)), at=handles):
            buf, _ = utf16(text)
            ints = (i64 * n)(*[v if isinstance(v, int) else 0 for v in values])
            reals = (f64 * n)(*[v if isinstance(v, float) else 0.0 for v in values])
            return setv(cmd, n, at, (i32 * n)(*kinds), ints, reals, C.cast(buf, C.c_void_p), (i32 * n)(*lengths))

        kinds = [0, 1, 2, 3, 4, 4, 1]
        lengths = [0, 0, 0, 0, 0, len("Ärger Ω 𝄞".encode("utf-16-le")) // 2, 0]
        stale = (H * n)(*params[:-1], None)
        for bad_kinds, bad_lengths, at, status in ((kinds[:-1] + [9], lengths, handles, -1),
                                                   (kinds, lengths[:-2] + [-1, 0], handles, -1),
                                                   (kinds, lengths, stale, -100)):
            self.assertEqual(call(bad_kinds, bad_lengths, at=at), status)
            self.assertEqual([e.out("GetParameterAsInt64", h, ctype=i64) for h in params], [99] * n)
        e.check(call(kinds, lengths), cmd)
        rd = self.reader(cmd)
        next(self.rows(rd))
        got = [self.value(rd, i) for i in range(n)]
        with oracle(self.path) as db:
            want = list(db.execute("SELECT " + columns.replace(":p", "?"), values).fetchone())
        self.assertEqual(got, want)

    def test_named_parameters_select_rows_and_a_missing_one_fails(self):
        e = self.e
        con = self.connect()
        sql = "SELECT count(*) FROM orders WHERE date_created >= :since AND customer_id = :who"
        cmd = self.command(con, sql)
        ps = self.keep(e.out("GetCommandParameters", cmd))
        self.param(ps, cmd, "since", 16, "SetParameterAsString", "2024-06-01")
        self.assertEqual(e.ExecuteCommandReader2(cmd, 4, C.byref(H())), -1)
        self.assertIn("who", e.error(cmd))
        self.param(ps, cmd, "who", 11, "SetParameterAsInt32", 7)
        rd = self.reader(cmd)
        next(self.rows(rd))
        with oracle(self.path) as db:
            want = db.execute(sql, {"since": "2024-06-01", "who": 7}).fetchone()[0]
        self.assertGreater(want, 0)
        self.assertEqual(e.out("GetFieldAsInt64", rd, 0, ctype=i64), want)


class SchemaCollectionTest(EngineTest):
    def schema(self, con, name, *restrictions):
        e = self.e
        if not restrictions:
            return self.table_rows(self.keep(e.out("GetConnectionSchema2", con, *utf16(name))))
        packed = struct.pack("<i", len(restrictions)) + b"".join(
            struct.pack("<i", len(r)) + r.encode("utf-16-le") for r in restrictions)
        return self.table_rows(self.keep(e.out("GetConnectionSchema3", con, *utf16(name), packed)))

    def test_tables_columns_and_keys_match_the_store(self):
        con = self.connect()
        with oracle(self.path) as db:
            tables = sorted(r[0] for r in db.execute("SELECT name FROM sqlite_schema WHERE type = 'table'"))
            columns = [(r[1], "NO" if r[3] or r[5] else "YES") for r in db.execute("PRAGMA table_info(orders)")]
            fks = sorted((r[3], r[2], r[4]) for r in db.execute("PRAGMA foreign_key_list(order_products)"))
        self.assertEqual([r["TABLE_NAME"] for r in self.schema(con, "Tables")], tables)
        got = self.schema(con, "Columns", "orders")
        self.assertEqual([(r["COLUMN_NAME"], r["IS_NULLABLE"]) for r in got], columns)
        self.assertEqual([r["ORDINAL_POSITION"] for r in got], [str(i + 1) for i in range(len(columns))])
        self.assertEqual(self.schema(con, "Columns", "ORDERS", "currency_code")[0]["CHARACTER_MAXIMUM_LENGTH"], "3")
        self.assertEqual([r["TABLE_NAME"] for r in self.schema(con, "Tables", "order%")], ["order_products", "orders"])
        keys = self.schema(con, "ForeignKeyColumns", "order_products")
        self.assertEqual(sorted((r["COLUMN_NAME"], r["REFERENCED_TABLE_NAME"], r["REFERENCED_COLUMN_NAME"])
                                for r in keys), fks)
        pk = self.schema(con, "PrimaryKeyColumns", "coupons")
        self.assertEqual([(r["CONSTRAINT_TYPE"], r["COLUMN_NAME"]) for r in pk], [("PRIMARY KEY", "id")])
        self.assertEqual([r["CONSTRAINT_TYPE"] for r in self.schema(con, "UniqueKeys", "coupons")], ["UNIQUE"])

    def test_unknown_collection_and_filter(self):
        e = self.e
        con = self.connect()
        self.assertEqual(e.text_call("GetConnectionSchema2", con, "Nope", C.byref(H())), -1)
        self.assertEqual(e.error(con), "The requested collection (Nope) is not defined.")
        table = self.keep(e.out("GetConnectionSchema2", con, *utf16("Tables")))
        pattern, n = utf16("c%")
        column, m = utf16("TABLE_NAME")
        e.check(e.ApplyDataTableFilter(table, pattern, n, column, m), table)
        self.assertEqual([r["TABLE_NAME"] for r in self.table_rows(table)], ["categories", "coupons", "customers"])


if __name__ == "__main__":
    unittest.main()
