"""Decimal and currency values through the stand-in engine: they are kept as exact text and cross as
text, so every digit survives; checked against Python's decimal module and its sqlite3 reading of the store.

Run: BC_ENGINE_RUNTIME=<build>/BigCommerce/x86_64/ python3 -m unittest test_decimals
"""
import unittest
from decimal import Decimal

import test_engine
from test_engine import EngineTest, i32, oracle, u16


def setUpModule():
    if test_engine.ENGINE_INSTANCE is None:
        test_engine.setUpModule()


def decimal_columns(db, table):
    return [r[1] for r in db.execute("PRAGMA table_info(%s)" % table)
            if r[2].split("(")[0].split()[0].upper() in ("DECIMAL", "MONEY")]


class ExactDecimalTest(EngineTest):
    def texts(self, rd, column=0):
        e = self.e
        return [e.string(e.out("GetFieldAsDecimal", rd, column)) for _ in self.rows(rd)]

    def test_number_getters_of_decimal_texts_give_the_nearest_number(self):
        e = self.e
        con = self.connect()
        # Plain texts of up to 2^53 in digits, beyond it (18 digits), and texts that are not plain.
        texts = ["19.99", "-0.05", "5", "007.50", "123456789012.34", "999999999999999999", "1e3", " 2.5",
                 "0.1234567890123456789", "-0.00", "0.3", "2.675", "-123.456", "1.000000000000001", "-7",
                 "9007199254740992", "9007199254740993", "0.000000000000000001", "-90071992.54740991"]
        values = ", ".join("(%d, '%s')" % (i, t) for i, t in enumerate(texts))
        rd = self.reader(self.command(con, "CREATE TEMP TABLE d (id INT, v DECIMAL TEXT(30,20)); INSERT INTO d VALUES "
                                           + values + "; SELECT v FROM d ORDER BY id"))
        got = [(e.out("GetFieldAsDouble", rd, 0, ctype=test_engine.f64),
                e.out("GetFieldAsFloat", rd, 0, ctype=test_engine.f32)) for _ in self.rows(rd)]
        f32 = lambda x: test_engine.f32(x).value
        self.assertEqual(got, [(float(Decimal(t)), f32(float(Decimal(t)))) for t in texts])

    def test_decimals_round_trip_exactly_through_insert_parameters(self):
        e = self.e
        con = self.connect()
        self.reader(self.command(con, "CREATE TABLE amounts (id INT PRIMARY KEY, "
                                      "amount DECIMAL TEXT(38,10) COLLATE DECIMAL, fee MONEY TEXT COLLATE DECIMAL)"))
        # (text given, DbType code, setter, text kept)
        cases = [
            ("1234567890123456789.012345678", 7, "SetParameterAsDecimal", "1234567890123456789.012345678"),
            ("-987654321,0123456789", 7, "SetParameterAsDecimal", "-987654321.0123456789"),
            ("922337203685477.5807", 4, "SetParameterAsCurrency", "922337203685477.5807"),
            ("123456789012345678901234567890123456.78", 7, "SetParameterAsDecimal",
             "123456789012345678901234567890123456.78"),
            ("+0012.50E1", 7, "SetParameterAsDecimal", "125.0"),
            ("-1.5e-3", 7, "SetParameterAsDecimal", "-0.0015"),
            ("-0.000", 4, "SetParameterAsCurrency", "0.000"),
            ("5.00", 4, "SetParameterAsCurrency", "5.00"),
        ]
        for n, (given, dbtype, setter, kept) in enumerate(cases):
            with self.subTest(given=given):
                cmd = self.command(con, "INSERT INTO amounts (id, amount, fee) VALUES (:id, :v, :v)")
                ps = self.keep(e.out("GetCommandParameters", cmd))
                self.param(ps, cmd, "id", 11, "SetParameterAsInt32", n)
                p = self.param(ps, cmd, "v", dbtype, setter, given)
                self.assertEqual(e.string(e.out("GetParameterAsDecimal", p)), kept)
                self.assertEqual(e.out("ExecuteCommandNonQuery", cmd, ctype=i32), 1)
        with oracle(self.path) as db:
            stored = db.execute("SELECT amount, fee, typeof(amount) FROM amounts ORDER BY id").fetchall()
        self.assertEqual(stored, [(kept, kept, "text") for _, _, _, kept in cases])

        rd = self.reader(self.command(con, "SELECT amount, fee FROM amounts ORDER BY id"))
        self.assertEqual((e.out("GetFieldDBType", rd, 0, ctype=u16), e.out("GetFieldDBType", rd, 1, ctype=u16)), (7, 4))
        got = [(e.string(e.out("GetFieldAsDecimal", rd, 0)), e.string(e.out("GetFieldAsString", rd, 1)))
               for _ in self.rows(rd)]
        self.assertEqual(got, [(kept, kept) for _, _, _, kept in cases])

        # The factory's separator stands in for the point; ORDER BY and comparisons are numeric.
        e.check(e.SetDecimalSeparator(self.factory, ord(",")), self.factory)
        try:
            rd = self.reader(self.command(con, "SELECT amount FROM amounts WHERE amount > -1 ORDER BY amount DESC"))
            got = self.texts(rd)
        finally:
            e.check(e.SetDecimalSeparator(self.factory, ord(".")), self.factory)
        want = sorted((kept for _, _, _, kept in cases if Decimal(kept) > -1), key=Decimal, reverse=True)
        self.assertEqual(got, [w.replace(".", ",") for w in want])

    def test_text_that_is_no_decimal_is_refused(self):
        e = self.e
        cmd = self.command(self.connect(), "SELECT :v")
        p = self.keep(e.out("CreateCommandParameter", cmd))
        for text in ["12abc", "", "1.2.3", "--1", "1e", "NaN"]:
            with self.subTest(text=text):
                self.assertEqual(e.text_call("SetParameterAsDecimal", p, text), -1)
                self.assertIn("is not a valid decimal value", e.error(p))

    def test_demo_store_decimals_read_back_as_the_stored_text(self):
        e = self.e
        con = self.connect()
        with oracle(self.path) as db:
            tables = [r[0] for r in db.execute("SELECT name FROM sqlite_schema WHERE type = 'table'")]
            columns = [(t, c) for t in tables for c in decimal_columns(db, t)]
            self.assertEqual(len(columns), 11)
            for table, column in columns:
                with self.subTest(column="%s.%s" % (table, column)):
                    sql = "SELECT %s FROM %s ORDER BY id" % (column, table)
                    want = [r[0] for r in db.execute(sql)]
                    self.assertTrue(all(isinstance(w, (str, type(None))) for w in want))
                    self.assertEqual(self.texts(self.reader(self.command(con, sql))), want)
        rd = self.reader(self.command(con, "SELECT price, sale_price FROM products"), 6)
        rows = self.table_rows(self.keep(e.out("GetDataReaderSchemaTable", rd)))
        self.assertEqual([r["DataTypeName"] for r in rows], ["DECIMAL(12,2)", "MONEY"])

    def test_comparisons_and_order_on_demo_decimals_are_numeric(self):
        with oracle(self.path) as db:
            prices = db.execute("SELECT id, price FROM products").fetchall()
            discounts = db.execute("SELECT id, discount_amount FROM orders").fetchall()
        cases = [
            ("SELECT id FROM products WHERE price > 100 ORDER BY price DESC, id",
             [i for i, p in sorted(prices, key=lambda r: (-Decimal(r[1]), r[0])) if Decimal(p) > 100]),
            ("SELECT id FROM orders WHERE discount_amount BETWEEN 2 AND '9.5' ORDER BY discount_amount, id",
             [i for i, d in sorted(discounts, key=lambda r: (Decimal(r[1]), r[0])) if 2 <= Decimal(d) <= Decimal("9.5")]),
            ("SELECT max(price) FROM products", [str(max((Decimal(p) for _, p in prices)))]),
        ]
        con = self.connect()
        for sql, want in cases:
            with self.subTest(sql=sql):
                self.assertGreater(len(want), 0)
                rd = self.reader(self.command(con, sql))
                got = [self.e.string(self.e.out("GetFieldAsString", rd, 0)) for _ in self.rows(rd)]
                self.assertEqual(got, [str(w) for w in want])
