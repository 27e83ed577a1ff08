// The provider command and record set against the stand-in engine: every column of the demo store
// read through the record store and compared value by value with Python's sqlite3 reading the same
// file, statements with parameters of every type, output parameters, block fetching, field
// descriptors from the schema table, and failures that leave no engine handle behind.
#include "engine/tests/provider_fixture.h"

#include <cstdio>
#include <cstring>

#include "conversion/adonet_type_map.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "engine/adonet_param_desc.h"
#include "engine/adonet_record_set.h"
#include "engine/bigcommerce_record_set.h"
#include "rtl/bcd.h"
#include "rtl/datetime.h"
#include "rtl/strings.h"
#include "testing/oracle.h"

namespace {

// Checks the provider's command and record set end to end against a live engine. Each test
// connects through the fixture's Basic connection and runs statements with TBigCommerceCommand or
// TAdoNetCommand. Rows turns every field of every record into canonical text, and the embedded
// Python script prints the same text for the same query on the store file, so comparing the two
// lists value by value pins down type mapping, nulls and the decimal, date and text conversions.
// Other tests check cursor states, 25-row fetch blocks, parameter binding, field descriptors, and
// that failures leave the fixture's live handle count where it was.
template <class T> T Load(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Writes each byte as two lowercase hex digits, high half first, so a byte of 165 becomes "a5";
// this is the form Python's bytes.hex() prints on the other side.
std::string Hex(const void *data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = static_cast<const uint8_t *>(data)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
// Hex of the string's raw bytes; for UTF-8 text this equals Python's str.encode("utf-8").hex(),
// the form the script gives every plain text value.
std::string Hex(const std::string &s) {
  return Hex(s.data(), s.size());
}

// Formats one double with a printf format into a 64-byte buffer; snprintf truncates rather than
// overruns if a result were longer than 63 characters.
std::string Printf(const char *format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Splits an engine date-time into its parts and prints them with milliseconds, the shape the
// Python date() helper returns; a time-only value lands on the zero date, as the TIME column below
// reads as 1899-12-30.
std::string DateText(TDateTime value) {
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, s, ms);
  return buf;
}

// One value of a record in the form the Python side prints: text as hex of its UTF-8, numbers in
// fixed formats, dates with milliseconds, "NULL" for null.
std::string Canonical(TAdoNetRecordSet &rs, TFieldDesc *f, uint8_t *rec) {
  // A null field returns before its data bytes are read, matching the script's "NULL" for None.
  if (rs.GetNull(f, rec))
    return "NULL";
  // The value starts at DataOffset; length-prefixed fields keep a 16-bit count at Offset, in bytes
  // for narrow strings and byte fields and in UTF-16 units for wide strings, and other types
  // ignore it.
  const uint8_t *p = rec + f->DataOffset;
  const uint16_t len = f->IsLengthPrefixed ? Load<uint16_t>(rec + f->Offset) : 0;
  switch (f->DataType) {
  case dtString:
  case dtGuid:
    // A guid is compared as the hex of its text, since the script falls through to encoding the
    // string it gets from sqlite3.
    return Hex(p, len);
  case dtWideString:
    // The wide text is turned into UTF-8 before hex so that it matches Python's UTF-8 encoding of
    // the same characters.
    return Hex(Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t *>(p), len)));
  case dtMemo:
    // Memo and blob values are not in the record itself; they are read through the record set's
    // blob object for this field and record.
    return Hex(rs.GetBlob(f, rec)->GetAsAnsiString());
  case dtWideMemo:
    return Hex(Utf16ToUtf8(rs.GetBlob(f, rec)->GetAsWideString()));
  case dtBlob: {
    const TBytes b = rs.GetBlob(f, rec)->GetAsBytes();
    return Hex(b.data(), b.Length());
  }
  case dtVarBytes:
    return Hex(p, len);
  case dtInt8:
    // Read as signed so that a stored -128 prints as -128 rather than 128.
    return std::to_string(int8_t(*p));
  case dtUInt8:
    // The uint8_t is promoted by to_string, so it prints as a number, not as a character.
    return std::to_string(*p);
  case dtInt16:
    return std::to_string(Load<int16_t>(p));
  case dtUInt16:
    return std::to_string(Load<uint16_t>(p));
  case dtInt32:
    return std::to_string(Load<int32_t>(p));
  case dtUInt32:
    return std::to_string(Load<uint32_t>(p));
  case dtInt64:
    return std::to_string(Load<int64_t>(p));
  case dtUInt64:
    return std::to_string(Load<uint64_t>(p));
  case dtBoolean:
    // Booleans take 16 bits here; any nonzero value prints 1, as Python's truthiness does.
    return Load<uint16_t>(p) ? "1" : "0";
  case dtDouble:
    // Seventeen significant digits give back the exact double, so 0.1 prints 0.10000000000000001
    // on both sides.
    return Printf("%.17g", Load<double>(p));
  case dtCurrency:
    // Currency always shows four decimals, matching the script's "%.4f" for MONEY columns.
    return Printf("%.4f", Load<double>(p));
  case dtSingle:
    // Nine digits give back the exact float; the script first packs its value through a 4-byte
    // float so both sides print the float rather than the double.
    return Printf("%.9g", Load<float>(p));
  case dtBCD: {
    // Ten-thousandths as a decimal text without trailing zeros.
    const int64_t v = Load<int64_t>(p);
    // The magnitude is taken as unsigned so the sign is written once in front and the division and
    // remainder work on a non-negative value.
    const uint64_t a = v < 0 ? uint64_t(-v) : uint64_t(v);
    std::string text = (v < 0 ? "-" : "") + std::to_string(a / 10000);
    // Adding 10000 and dropping the first digit pads the fraction to four places: 125000 gives 12
    // and "15000", so "5000", trimmed below to "5", giving "12.5"; -420000 gives "-42" with an
    // empty fraction.
    std::string fraction = std::to_string(10000 + a % 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0')
      fraction.pop_back();
    // With no fraction left the integer part stands alone, so zero prints "0", the same text the
    // script gives for any decimal equal to zero.
    return fraction.empty() ? text : text + "." + fraction;
  }
  case dtFmtBCD: {
    // A copy of the default settings with '.' as separator, so the text does not follow the locale
    // and matches Python's decimal format.
    TFormatSettings fs = DefaultFormatSettings();
    fs.DecimalSeparator = '.';
    return BcdToStr(Load<TBcd>(p), fs);
  }
  case dtDate:
  case dtDateTime:
  case dtTime:
    // Date, date-time and time fields all hold a double TDateTime here.
    return DateText(Load<double>(p));
  case dtSQLTimeStamp: {
    // Fractions is printed as the millisecond part, as the DATETIME2 column below expects .500 for
    // half a second.
    const auto ts = Load<TSQLTimeStamp>(p);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", ts.Year, ts.Month, ts.Day, ts.Hour,
                  ts.Minute, ts.Second, unsigned(ts.Fractions));
    return buf;
  }
  case dtSQLTimeStampOffset: {
    const auto ts = Load<TSQLTimeStampOffset>(p);
    // The offset is printed in signed minutes, so "-00:30" becomes "-30", as Python's utcoffset
    // floored to minutes gives.
    const int offset = SQLTimeStampOffsetMinutes(ts);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u %+d", ts.Year, ts.Month, ts.Day,
                  ts.Hour, ts.Minute, ts.Second, unsigned(ts.Fractions), offset);
    return buf;
  }
  default:
    // Any other type yields text the script never prints, so an unmapped type fails the comparison
    // with its number in the message.
    return "type " + std::to_string(f->DataType);
  }
}

// Python's reading of a table: the same canonical forms, chosen by each column's declared type.
const char *const PythonCanonical = R"PY(
import sqlite3, sys, struct, datetime, decimal
db, sql = sys.argv[1], sys.argv[2]
con = sqlite3.connect(db)
decimal.getcontext().prec = 100
con.create_collation("DECIMAL", lambda a, b: 0)
table = sql.split(" FROM ")[1].split()[0]
types = [r[2].upper() for r in con.execute("PRAGMA table_info(%s)" % table)]
def date(text):
    text = text.strip()
    if len(text) == 10:
        text += " 00:00:00"
    d = datetime.datetime.fromisoformat(text)
    ms = round(d.microsecond / 1000)
    return d.strftime("%Y-%m-%d %H:%M:%S") + ".%03d" % ms, d
def canon(t, v):
    if v is None:
        return "NULL"
    if t.startswith("DECIMAL TEXT"):
        s = format(decimal.Decimal(v).normalize(), "f")
        return "0" if decimal.Decimal(v) == 0 else s
    if t.startswith("MONEY"):
        return "%.4f" % float(v)
    if t in ("DOUBLE", "FLOAT"):
        return "%.17g" % float(v)
    if t == "REAL":
        return "%.9g" % struct.unpack("f", struct.pack("f", float(v)))[0]
    if t == "BOOLEAN":
        return "1" if v else "0"
    if t == "DATE" or t == "DATETIME":
        return date(v)[0]
    if t == "DATETIMEOFFSET":
        text, d = date(v)
        off = d.utcoffset()
        return text + " %+d" % (off.total_seconds() // 60 if off is not None else 0)
    if t == "BLOB":
        return bytes(v).hex()
    if isinstance(v, int):
        return str(v)
    return str(v).encode("utf-8").hex()
for row in con.execute(sql):
    print("\t".join(canon(t, v) for t, v in zip(types, row)))
)PY";

// Adds helpers to ProviderFixture: opening a record set on a query, reading all its rows in
// canonical form, and running the Python reader on the same store.
class RecordSetLive : public ProviderFixture {
protected:
  // The path of the store file that the Python script opens with sqlite3.
  std::string StorePath() const { return Loader->RuntimeFolder() + "stores/" + StoreName + ".db"; }

  // Connection and SQL are set before Open; the caller owns the returned record set and closes it.
  static std::unique_ptr<TBigCommerceRecordSet> Open(TAdoNetConnection &c, const std::string &sql) {
    auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
    rs->SetConnection(&c);
    rs->SetSQL(sql);
    rs->Open();
    return rs;
  }

  // Every row of an open record set in canonical form.
  static std::vector<std::string> Rows(TAdoNetRecordSet &rs) {
    std::vector<std::string> rows;
    // One record buffer is reused for every row, and each GetNextRecord overwrites it before
    // Canonical reads it.
    std::vector<uint8_t> record(size_t(rs.RecordSize) + 8);
    uint8_t *buf = record.data();
    // GetNextRecord runs before the first EOF check, so an empty result gives an empty list; rows
    // past the first fetch block come through this same loop, which the 315-row decimal test
    // relies on.
    for (rs.GetNextRecord(buf); !rs.IsEOF(); rs.GetNextRecord(buf)) {
      std::string line;
      for (int i = 0; i < rs.GetFields().Count(); ++i)
        line += (i ? "\t" : "") + Canonical(rs, rs.GetFields()[i], buf);
      rows.push_back(line);
    }
    return rows;
  }

  // The store path and the query are passed as two single-quoted arguments, so queries given here
  // must hold no single quote; the script takes each column's type by position from the table
  // named right after FROM.
  std::vector<std::string> PythonRows(const std::string &sql) const {
    return bigcommerce::testing::Lines(
        bigcommerce::testing::RunPython(PythonCanonical, "'" + StorePath() + "' '" + sql + "'"));
  }
};

} // namespace

// Reads six tables twice, once with decimals as format BCD and once as BCD, each pass on a new
// connection whose property is set before Connect.
TEST_F(RecordSetLive, EveryColumnOfTheStoreMatchesPythonsReading) {
  // Decimals as BCD records of every digit, then as ten-thousandths.
  for (int32_t decimalProp : {propDecimalAsFmtBCD, propDecimalAsBCD}) {
    auto c = Basic();
    c->SetProp(decimalProp, Variant(true));
    c->Connect("");
    for (const char *table : {"products", "orders", "customers", "coupons", "order_products", "categories"}) {
      SCOPED_TRACE(std::string(table) + (decimalProp == propDecimalAsBCD ? " BCD" : " FmtBCD"));
      // ORDER BY id gives both readers the same row order, so rows can be compared by index.
      const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY id";
      auto rs = Open(*c, sql);
      const std::vector<std::string> ours = Rows(*rs);
      const std::vector<std::string> python = PythonRows(sql);
      // Stops here on a count mismatch so the loop below never indexes past the shorter list.
      ASSERT_EQ(ours.size(), python.size());
      for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], python[i]) << "row " << i + 1;
      if (decimalProp == propDecimalAsBCD && std::string(table) == "products") {
        // With the BCD property on, a decimal column is typed dtBCD, so the ten-thousandths branch
        // of Canonical is the one compared.
        EXPECT_EQ(rs->FieldByName("price")->DataType, dtBCD);
      }
      rs->Close();
    }
  }
}

TEST_F(RecordSetLive, DecimalTextsOfEveryStoredShapeReadAsPythonReadsThem) {
  // Plain stored decimals and those the engine first puts in plain form (exponent, leading zeros,
  // negative zero, blanks), across more rows than one fetch block, as BCD records and as
  // ten-thousandths.
  for (int32_t decimalProp : {propDecimalAsFmtBCD, propDecimalAsBCD}) {
    SCOPED_TRACE(decimalProp == propDecimalAsBCD ? "BCD" : "FmtBCD");
    auto c = Basic();
    c->SetProp(decimalProp, Variant(true));
    c->Connect("");
    TBigCommerceCommand cmd;
    cmd.SetConnection(c.get());
    // Dropped first so each of the two passes starts from an empty table in the same store.
    cmd.SetSQL("DROP TABLE IF EXISTS decs");
    cmd.Execute();
    cmd.SetSQL("CREATE TABLE decs (id INT NOT NULL, d DECIMAL TEXT(18,4))");
    cmd.Execute();
    // Stored shapes the engine must put in plain form: '1.50e1' reads as 15, '-0' and '-0.000' as
    // zero, '007.10' without leading zeros, ' 7.25 ' without blanks and '+3.5' without its sign.
    cmd.SetSQL("INSERT INTO decs VALUES (1, '12.5'), (2, '1.50e1'), (3, '007.10'), (4, '-0'), (5, '-0.000'), "
               "(6, '0.0001'), (7, '12345678901234.5678'), (8, '-42'), (9, NULL), (10, '1e-3'), "
               "(11, ' 7.25 '), (12, '-9.9999'), (13, '0'), (14, '+3.5')");
    cmd.Execute();
    // Adds ids 100 to 400, 301 rows where i % 3 = 0 gives i.25, 1 gives a leading-zero text such
    // as 0100.5, and 2 gives null; with the 14 rows above that makes 315, more than one fetch
    // block.
    cmd.SetSQL("WITH RECURSIVE k(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM k WHERE i < 400) INSERT INTO decs "
               "SELECT i, CASE WHEN i % 3 = 0 THEN i || '.25' WHEN i % 3 = 1 THEN '0' || i || '.5' ELSE NULL END "
               "FROM k");
    cmd.Execute();
    const std::string sql = "SELECT id, d FROM decs ORDER BY id";
    auto rs = Open(*c, sql);
    const std::vector<std::string> ours = Rows(*rs);
    EXPECT_EQ(ours, PythonRows(sql));
    ASSERT_EQ(ours.size(), 315u);
    // Index 1 is id 2, stored as '1.50e1', which reads as 15 with no fraction.
    EXPECT_EQ(ours[1], "2\t15");
    rs->Close();
  }
}

TEST_F(RecordSetLive, LongTextIsCutAtACharacterBoundary) {
  auto c = Basic();
  c->Connect("");
  TBigCommerceCommand cmd;
  cmd.SetConnection(c.get());
  cmd.SetSQL("CREATE TABLE cuts (id INT, v VARCHAR(5), w NVARCHAR(3))");
  cmd.Execute();
  cmd.SetSQL("INSERT INTO cuts VALUES (1, 'ééé', 'xx𝄞'), (2, 'abcdefg', 'abcd'), (3, 'aé', 'x𝄞')");
  cmd.Execute();
  auto rs = Open(*c, "SELECT v, w FROM cuts ORDER BY id");
  // VARCHAR(5) keeps 'ééé' whole, so its limit counts characters rather than the six UTF-8 bytes;
  // NVARCHAR(3) counts UTF-16 units, 'xx𝄞' needs four, so the cut drops the whole surrogate pair
  // instead of half of it, while 'x𝄞' fits exactly in three.
  EXPECT_EQ(Rows(*rs),
            (std::vector<std::string>{Hex("ééé") + "\t" + Hex("xx"), Hex("abcde") + "\t" + Hex("abc"),
                                      Hex("aé") + "\t" + Hex("x𝄞")}));
}

TEST_F(RecordSetLive, NullsOfColumnsDeclaredNotNullAfterAnOuterJoin) {
  // The not-null columns of the joined table are read without a null query; their nulls still come
  // through as nulls.
  auto c = Basic();
  c->Connect("");
  const std::string sql = "SELECT p.id, b.id, b.name, p.total_sold FROM products p LEFT JOIN brands b ON "
                          "b.id = p.brand_id ORDER BY p.id";
  auto rs = Open(*c, sql);
  // b.id is declared NOT NULL, so its field is Required, yet the outer join yields nulls for
  // products without a brand.
  EXPECT_TRUE(rs->GetFields()[1]->Required);
  const std::vector<std::string> ours = Rows(*rs);
  EXPECT_EQ(ours, PythonRows(sql));
  ASSERT_GE(ours.size(), 2u);
  // Product 2 has no brand, so both brand columns read as null while its own total_sold stays 0.
  EXPECT_EQ(ours[1], "2\tNULL\tNULL\t0");
}

TEST_F(RecordSetLive, NullableNumbersAfterTheirFirstNullKeepBothNullsAndValues) {
  // Nullable number columns are read getter first until their first null, then null query first;
  // nulls and values on either side of that switch, and across fetch blocks, come through.
  auto c = Basic();
  c->Connect("");
  TBigCommerceCommand cmd;
  cmd.SetConnection(c.get());
  cmd.SetSQL("CREATE TABLE gaps (id INT NOT NULL, n INT, b BOOLEAN, d DOUBLE, t DATETIME)");
  cmd.Execute();
  // n is null where i % 7 = 3 and at 40, so its first null is row 3; b is null for odd i above 30;
  // d is null only at 80; t is null at multiples of 11; the other values alternate around those
  // switches and run past one 25-row block.
  cmd.SetSQL(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 80) INSERT INTO gaps "
      "SELECT i, CASE WHEN i % 7 = 3 OR i = 40 THEN NULL ELSE i * 3 END, CASE WHEN i > 30 AND i % 2 = 1 "
      "THEN NULL ELSE i % 2 END, CASE WHEN i = 80 THEN NULL ELSE i / 4.0 END, CASE WHEN i % 11 = 0 THEN "
      "NULL ELSE '2024-01-02 09:30:00' END FROM k");
  cmd.Execute();
  const std::string sql = "SELECT * FROM gaps ORDER BY id";
  auto rs = Open(*c, sql);
  const std::vector<std::string> ours = Rows(*rs);
  EXPECT_EQ(ours, PythonRows(sql));
  ASSERT_EQ(ours.size(), 80u);
  // Row 3: n is null since 3 % 7 = 3, b is 3 % 2 = 1, d is 3 / 4.0 = 0.75.
  EXPECT_EQ(ours[2], "3\tNULL\t1\t0.75\t2024-01-02 09:30:00.000");
}

TEST_F(RecordSetLive, HeapStringsAndBCDKeepEveryValue) {
  // Values kept in the string heap, and decimals as BCD where they fit and as doubles otherwise.
  auto c = Basic();
  c->SetProp(propDecimalAsFmtBCD, Variant(true));
  c->Connect("");
  for (const char *table : {"products", "customers"}) {
    SCOPED_TRACE(table);
    const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY id";
    auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
    rs->SetConnection(c.get());
    // With strings kept out of the record, text fields become heap strings, which are read through
    // GetFieldAsVariant rather than from the record bytes.
    rs->SetProp(propStringsInRecord, Variant(false));
    rs->SetSQL(sql);
    rs->Open();
    // Field 1 of both tables is a text column, so this shows the property took effect.
    EXPECT_EQ(rs->GetFields()[1]->DataType, dtHeapString);
    std::vector<std::string> ours;
    std::vector<uint8_t> record(size_t(rs->RecordSize) + 8);
    uint8_t *buf = record.data();
    for (rs->GetNextRecord(buf); !rs->IsEOF(); rs->GetNextRecord(buf)) {
      std::string line;
      for (int i = 0; i < rs->GetFields().Count(); ++i) {
        TFieldDesc *f = rs->GetFields()[i];
        std::string v;
        if (f->DataType == dtHeapString || f->DataType == dtHeapWideString) {
          Variant value;
          rs->GetFieldAsVariant(f, buf, value);
          // Null is tested on the record, not on the variant, and prints NULL as the script does
          // for None.
          v = rs->GetNull(f, buf) ? "NULL" : Hex(VarToStr(value));
        } else {
          v = Canonical(*rs, f, buf);
        }
        line += (i ? "\t" : "") + v;
      }
      ours.push_back(line);
    }
    EXPECT_EQ(ours, PythonRows(sql));
  }
}

TEST_F(RecordSetLive, FieldDescriptorsFromTheSchemaTable) {
  auto c = Basic();
  c->Connect("");
  auto rs = Open(*c, "SELECT p.id, p.sku, p.name, p.description, p.price, p.sale_price, p.product_uuid, "
                     "p.thumbnail, p.rating, p.condition_code, p.date_modified, p.total_sold, 1 + 1 AS two "
                     "FROM products p ORDER BY p.id");
  const struct {
    const char *Name;
    uint16_t DataType, DBType;
    uint16_t Length, Scale;
    bool Required, IsKey;
  } cases[] = {
      {"id", dtInt32, adtInt32, 10, 0, true, true},
      {"sku", dtString, adtAnsiString, 64, 0, true, false},
      {"name", dtWideString, adtString, 255, 0, true, false},
      {"description", dtWideMemo, adtString, 0, 0, false, false},
      // Without a BCD setting a decimal is a double with the column's precision and scale.
      {"price", dtDouble, adtDecimal, 12, 2, true, false},
      {"sale_price", dtCurrency, adtCurrency, 19, 4, false, false},
      {"product_uuid", dtGuid, adtGuid, 38, 0, true, false},
      {"thumbnail", dtBlob, adtBinary, 0, 0, false, false},
      {"rating", dtDouble, adtDouble, 15, 0, false, false},
      {"condition_code", dtUInt8, adtByte, 3, 0, true, false},
      {"date_modified", dtSQLTimeStampOffset, adtDateTimeOffset, 0, 0, false, false},
      {"total_sold", dtInt64, adtInt64, 19, 0, true, false},
      {"two", dtInt64, adtInt64, 19, 0, false, false},
  };
  // The expression column counts too, so the query gives exactly as many fields as cases.
  ASSERT_EQ(rs->GetFields().Count(), int(std::size(cases)));
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const auto &k = cases[i];
    SCOPED_TRACE(k.Name);
    auto *f = static_cast<TCRFieldDesc *>(rs->GetFields()[i]);
    EXPECT_EQ(f->Name, k.Name);
    // FieldNo and ActualFieldNo are both the 1-based position in the select list.
    EXPECT_EQ(f->FieldNo, i + 1);
    EXPECT_EQ(f->ActualFieldNo, i + 1);
    EXPECT_EQ(f->DataType, k.DataType);
    EXPECT_EQ(f->DBType, k.DBType);
    EXPECT_EQ(f->Length, k.Length);
    EXPECT_EQ(f->Scale, k.Scale);
    EXPECT_EQ(f->Required, k.Required);
    EXPECT_EQ(f->IsKey, k.IsKey);
    // Every column named from products carries its base table; only the computed column has none.
    if (std::string(k.Name) != "two") {
      ASSERT_NE(f->TableInfo, nullptr);
      EXPECT_EQ(f->TableInfo->GetTableName(), "products");
    } else {
      EXPECT_EQ(f->TableInfo, nullptr); // an expression has no base table
    }
  }
  // DBLength keeps the declared size: 64 for sku, and the largest 32-bit value for the description
  // memo whose Length is 0.
  EXPECT_EQ(static_cast<TCRFieldDesc *>(rs->GetFields()[1])->DBLength, 64);
  EXPECT_EQ(static_cast<TCRFieldDesc *>(rs->GetFields()[3])->DBLength, 2147483647);
}

TEST_F(RecordSetLive, FetchesInBlocksAndReleasesTheEngineCommandAfterTheLastRow) {
  auto c = Basic();
  c->Connect("");
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared);
    auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
    rs->SetConnection(c.get());
    rs->SetSQL("SELECT id, status FROM orders ORDER BY id LIMIT 60");
    if (prepared) {
      rs->Prepare();
      // A prepared record set already knows its fields before Open.
      EXPECT_EQ(rs->GetFields().Count(), 2); // described before the first execution
    }
    rs->Open();
    auto *cmd = static_cast<TAdoNetCommand *>(rs->GetCommand());
    // Open reads one block of 25 rows and leaves the reader open with the cursor still fetching.
    EXPECT_EQ(rs->GetRecordCount(), 25);
    EXPECT_EQ(cmd->GetCursorState(), csFetching);
    EXPECT_NE(cmd->GetOpenReader(), nullptr);
    // Each further block adds up to 25 rows, so 60 rows take three blocks: 25, 50, then 60.
    EXPECT_TRUE(rs->FetchNextBlock(false));
    EXPECT_EQ(rs->GetRecordCount(), 50);
    EXPECT_TRUE(rs->FetchNextBlock(false));
    EXPECT_EQ(rs->GetRecordCount(), 60);
    // The last block ends the cursor; an unprepared record set lets its engine command go.
    EXPECT_EQ(cmd->GetCursorState(), prepared ? csFetched : csInactive);
    EXPECT_EQ(cmd->GetEngineCommand() != nullptr, prepared);
    // No rows are left, so another fetch returns false.
    EXPECT_FALSE(rs->FetchNextBlock(false));
    rs->Close();
    EXPECT_EQ(cmd->GetOpenReader(), nullptr);
    // Close keeps a prepared command prepared so it can be opened again without a new Prepare.
    EXPECT_EQ(cmd->GetCursorState(), prepared ? csPrepared : csInactive);
    if (prepared) {
      rs->Open(); // the prepared command runs again
      EXPECT_EQ(rs->GetRecordCount(), 25);
      rs->Close();
      rs->Unprepare();
    }
    // Either way the engine command is gone: at the last block when unprepared, at Unprepare when
    // prepared.
    EXPECT_EQ(cmd->GetEngineCommand(), nullptr);
  }
}

TEST_F(RecordSetLive, KeyFieldsOfTheUpdatingTableAndClosingInTheMiddleOfTheRows) {
  auto c = Basic();
  c->Connect("");
  auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
  rs->SetConnection(c.get());
  rs->SetSQL(
      "SELECT o.status, o.id, c.email FROM orders o JOIN customers c ON c.id = o.customer_id ORDER BY o.id");
  // Names the table whose keys count, so only orders.id is reported as a key and the customers
  // columns are not.
  rs->SetProp(propUpdatingTable, Variant("orders"));
  rs->Open();
  // Field info is requested after Open, before the key fields are asked for.
  rs->RequestFieldsInfo();
  TFieldDescArray keys;
  rs->GetKeyFieldDescs(keys, false);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]->Name, "id");
  // Only the first block has been read, leaving the cursor in the middle of the rows.
  EXPECT_EQ(rs->GetRecordCount(), 25);
  // Closing with rows still unread closes the reader and lets the engine command go.
  auto *cmd = static_cast<TAdoNetCommand *>(rs->GetCommand());
  EXPECT_EQ(cmd->GetCursorState(), csFetching);
  rs->Close();
  EXPECT_EQ(cmd->GetOpenReader(), nullptr);
  EXPECT_EQ(cmd->GetEngineCommand(), nullptr);
  EXPECT_EQ(cmd->GetCursorState(), csInactive);
  // SetToEnd reads the rest of the rows first.
  rs->Open();
  rs->SetToEnd();
  // All 200 joined orders are read, not only the first block.
  EXPECT_EQ(rs->GetRecordCount(), 200);
}

TEST_F(RecordSetLive, FailedStatementsLeaveNoEngineHandle) {
  auto c = Basic();
  c->Connect("");
  auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
  rs->SetConnection(c.get());
  // The engine's count of live handles before any statement; each failure must come back to it.
  const int32_t before = LiveHandles();
  for (const char *sql : {"SELECT * FROM no_such_table", "SELEC 1", "SELECT id FROM brands WHERE nope = 1"}) {
    SCOPED_TRACE(sql);
    rs->SetSQL(sql);
    // rfind at position 0 checks that the message starts with the error class name.
    EXPECT_EQ(MessageOf([&] { rs->Open(); }).rfind("EAdoNetError: ", 0), 0u);
    EXPECT_EQ(LiveHandles(), before);
    // Preparing the same failing text must fail too, and release whatever it took.
    EXPECT_EQ(MessageOf([&] { rs->Prepare(); }).rfind("EAdoNetError: ", 0), 0u);
    EXPECT_EQ(LiveHandles(), before);
  }
  // A statement without rows cannot be opened as a cursor, and leaves nothing behind either; run as a
  // command it counts its rows.
  rs->SetSQL("UPDATE brands SET name = name WHERE id <= 3");
  EXPECT_EQ(MessageOf([&] { rs->Open(); }), "EAdoNetError: SQL statement doesn't return rows");
  EXPECT_EQ(LiveHandles(), before);
  auto *cmd = static_cast<TAdoNetCommand *>(rs->GetCommand());
  // Run as a command, the same statement succeeds and reports three rows, ids 1 to 3.
  cmd->Execute();
  Variant affected;
  cmd->GetProp(propRowsAffected, affected);
  EXPECT_EQ(affected.AsInteger(), 3);
  EXPECT_EQ(cmd->GetCursorState(), csInactive);
  EXPECT_EQ(cmd->CommandType, ctStatement);
  EXPECT_EQ(LiveHandles(), before);
  EXPECT_EQ(MessageOf([&] { cmd->ExecuteBatch(2, 0); }), "Exception: Execute Batch is not supported");
  EXPECT_EQ(MessageOf([&] { cmd->CreateProcCall("p", false, false); }),
            "Exception: Stored procedures is not supported");
  TAdoNetCommand lone;
  lone.SetSQL("SELECT 1");
  // A command with no connection fails before reaching the engine, and SQL of only blanks counts
  // as no statement.
  EXPECT_EQ(MessageOf([&] { lone.Execute(); }), "Exception: Connection is not defined");
  lone.SetConnection(c.get());
  lone.SetSQL("  ");
  EXPECT_EQ(MessageOf([&] { lone.Execute(); }), "Exception: No SQL statement provided");
  EXPECT_EQ(lone.GetCursorState(), csInactive);
  EXPECT_EQ(LiveHandles(), before);
}

TEST_F(RecordSetLive, ParametersOfEveryTypeWithNamedAndPositionalMarkers) {
  auto c = Basic();
  c->SetProp(propDecimalAsFmtBCD, Variant(true));
  c->Connect("");
  auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
  rs->SetConnection(c.get());
  auto *cmd = static_cast<TAdoNetCommand *>(rs->GetCommand());
  rs->SetSQL(
      "CREATE TABLE ptypes (id INT, big BIGINT, small SMALLINT, tiny TINYINT, price DECIMAL TEXT(30,10), "
      "money MONEY TEXT, dbl DOUBLE, flt FLOAT, flag BOOLEAN, uid GUID, day DATE, stamp DATETIME, "
      "stampoff DATETIMEOFFSET, code VARCHAR(20), name NVARCHAR(20), note TEXT, bin BLOB)");
  cmd->Execute();

  // Named and positional markers mixed: each marker is bound to its own descriptor.
  rs->SetSQL("INSERT INTO ptypes VALUES (:id, ?, :small, ?, ?, ?, :dbl, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const struct {
    const char *Name;
    uint16_t DataType;
    Variant Value;
  } params[] = {
      {"id", dtInt32, Variant(int32_t(7))},
      {"p2", dtInt64, Variant(-(int64_t(1) << 40))},
      {"small", dtInt16, Variant(int16_t(-300))},
      {"p4", dtUInt8, Variant(uint8_t(200))},
      {"p5", dtFmtBCD, Variant("12345678901234567890.0123456789")},
      {"p6", dtCurrency, Variant(StrToCurr("-12.3456"))},
      {"dbl", dtDouble, Variant(0.1)},
      {"p8", dtSingle, Variant(1.5f)},
      {"p9", dtBoolean, Variant(true)},
      {"p10", dtGuid, Variant("0f8fad5b-d9cb-469f-a165-70867728950e")},
      {"p11", dtDate, Variant::FromDate(EncodeDate(2024, 2, 29))},
      {"p12", dtDateTime, Variant::FromDate(EncodeDateTime(2024, 2, 29, 13, 14, 15, 250))},
      {"p13", dtSQLTimeStampOffset, Variant("2024-02-29 13:14:15.000 -00:30")},
      {"p14", dtString, Variant("héllo")},
      {"p15", dtWideString, Variant(u"☕ 𝄞")},
      {"p16", dtWideString, Variant(std::u16string(300, u'é'))},
      {"p17", dtVarBytes, BytesToVariant(reinterpret_cast<const uint8_t *>("\x01\x00\xff"), 3)},
  };
  TParamDescs &descs = cmd->GetParams();
  ASSERT_EQ(descs.Count(), int(std::size(params)));
  EXPECT_EQ(
      cmd->GetFinalSQL(),
      "INSERT INTO ptypes VALUES (:id, :p2, :small, :p4, :p5, :p6, :dbl, :p8, :p9, :p10, :p11, :p12, :p13, "
      ":p14, :p15, :p16, :p17)");
  for (int i = 0; i < descs.Count(); ++i) {
    EXPECT_EQ(descs.GetItem(i)->GetName(), params[i].Name);
    // Each descriptor gets its type before its value.
    descs.GetItem(i)->SetDataType(params[i].DataType);
    descs.GetItem(i)->SetValue(params[i].Value);
  }
  cmd->Execute();
  // The same row again with every value null.
  for (int i = 0; i < descs.Count(); ++i)
    descs.GetItem(i)->SetValue(i == 0 ? Variant(int32_t(8)) : Variant::Null());
  cmd->Execute();

  const std::string sql = "SELECT * FROM ptypes ORDER BY id";
  auto read = Open(*c, sql);
  const std::vector<std::string> ours = Rows(*read);
  EXPECT_EQ(ours, PythonRows(sql));
  ASSERT_EQ(ours.size(), 2u);
  // -(1 << 40) is -1099511627776; the DATE value binds as midnight; 0.1 shows its 17-digit form;
  // the -00:30 offset reads back as -30 minutes; the 300 é characters exceed the declared
  // NVARCHAR(20) yet are read back whole.
  EXPECT_EQ(ours[0],
            "7\t-1099511627776\t-300\t200\t12345678901234567890.0123456789\t-12.3456\t0.10000000000000001\t"
            "1.5\t1\t" +
                Hex("0f8fad5b-d9cb-469f-a165-70867728950e") +
                "\t2024-02-29 00:00:00.000\t2024-02-29 13:14:15.250\t2024-02-29 13:14:15.000 -30\t" +
                Hex("héllo") + "\t" + Hex("☕ 𝄞") + "\t" + Hex(Utf16ToUtf8(std::u16string(300, u'é'))) +
                "\t0100ff");
  EXPECT_EQ(
      ours[1], "8" + std::string() + [] {
        std::string nulls;
        for (int i = 1; i < 17; ++i)
          nulls += "\tNULL";
        return nulls;
      }());
}

TEST_F(RecordSetLive, OutputParametersAreReadOnceTheReaderIsClosed) {
  auto c = Basic();
  c->Connect("");
  TBigCommerceCommand cmd;
  cmd.SetConnection(c.get());
  cmd.SetSQL("UPDATE brands SET page_title = page_title WHERE id = :id");
  cmd.GetParams().GetItem(0)->SetDataType(dtInt32);
  cmd.GetParams().GetItem(0)->SetValue(Variant(int32_t(1)));
  // The id parameter is input-output; the engine hands it back unchanged as 1.
  cmd.GetParams().GetItem(0)->SetParamType(pdInputOutput);
  TParamDesc *out = cmd.AddParam();
  out->SetName("result");
  out->SetDataType(dtInt32);
  out->SetParamType(pdOutput);
  TParamDesc *ret = cmd.AddParam();
  ret->SetName("ret");
  ret->SetDataType(dtInt32);
  ret->SetParamType(pdResult);
  cmd.Execute();
  Variant v;
  cmd.GetParams().GetItem(0)->GetValue(v);
  EXPECT_EQ(v.AsInteger(), 1);
  // Outputs the engine leaves null read back as null.
  EXPECT_TRUE(out->GetNull());
  EXPECT_TRUE(ret->GetNull());
  Variant affected;
  cmd.GetProp(propRowsAffected, affected);
  EXPECT_EQ(affected.AsInteger(), 1);
  // Execute of a statement without rows leaves no reader open.
  EXPECT_EQ(cmd.GetOpenReader(), nullptr);
}

TEST_F(RecordSetLive, PreparedStatementsRunAgainWithNewValues) {
  // The way a cursor drives the record set: prepare once, then execute for each row of values.
  auto c = Basic();
  c->Connect("");
  auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
  rs->SetConnection(c.get());
  rs->SetSQL("CREATE TABLE again (id INT, name NVARCHAR(20))");
  rs->Prepare();
  rs->ExecCommand(1, 0);
  rs->Unprepare();
  rs->SetSQL("INSERT INTO again VALUES (?, ?)");
  rs->Prepare();
  auto *cmd = static_cast<TAdoNetCommand *>(rs->GetCommand());
  EXPECT_EQ(cmd->GetCursorState(), csPrepared);
  // Types and values are set again each time, and the command stays prepared between runs.
  for (int i = 1; i <= 3; ++i) {
    cmd->GetParams().GetItem(0)->SetDataType(dtInt32);
    cmd->GetParams().GetItem(0)->SetValue(Variant(int32_t(i)));
    cmd->GetParams().GetItem(1)->SetDataType(dtWideString);
    cmd->GetParams().GetItem(1)->SetValue(Variant("name " + std::to_string(i)));
    rs->ExecCommand(1, 0);
    Variant affected;
    cmd->GetProp(propRowsAffected, affected);
    EXPECT_EQ(affected.AsInteger(), 1);
    EXPECT_EQ(cmd->GetCursorState(), csPrepared);
  }
  rs->Unprepare();
  EXPECT_EQ(cmd->GetEngineCommand(), nullptr);

  rs->SetSQL("SELECT name FROM again WHERE id >= :min ORDER BY id");
  rs->Prepare();
  EXPECT_EQ(rs->GetFields().Count(), 1);
  for (int min : {2, 1, 4}) {
    cmd->GetParams().GetItem(0)->SetDataType(dtInt32);
    cmd->GetParams().GetItem(0)->SetValue(Variant(int32_t(min)));
    rs->Open();
    // Rows have ids 1 to 3, so min 2 gives 2 rows, 1 gives 3 and 4 gives none: 4 - min.
    EXPECT_EQ(rs->GetRecordCount(), 4 - min) << min;
    rs->Close();
    EXPECT_EQ(cmd->GetCursorState(), csPrepared);
  }
  rs->Unprepare();
  EXPECT_EQ(cmd->GetEngineCommand(), nullptr);

  // Preparing the same text again takes up the engine command and parameters of before, on the same
  // engine connection only: after the connection was closed and opened again the text runs on a new one.
  for (bool reconnect : {false, true, false}) {
    if (reconnect) {
      // The connection is closed and opened again before the same text is prepared.
      c->Disconnect();
      c->Connect("");
    }
    rs->Prepare();
    cmd->GetParams().GetItem(0)->SetDataType(dtInt32);
    cmd->GetParams().GetItem(0)->SetValue(Variant(int32_t(3)));
    rs->Open();
    // Only id 3 meets id >= 3, whether the command was taken up again or made on the new
    // connection.
    EXPECT_EQ(rs->GetRecordCount(), 1) << reconnect;
    rs->Close();
    rs->Unprepare();
  }
}

TEST_F(RecordSetLive, TheRestOfTheEnginesColumnTypes) {
  auto c = Basic();
  c->Connect("");
  TBigCommerceCommand cmd;
  cmd.SetConnection(c.get());
  cmd.SetSQL("CREATE TABLE more (s SBYTE, u16 UINT16, u32 UINT32, u64 UINT64, t TIME, d2 DATETIME2, x XML, "
             "ch CHAR(3), bin BINARY(4), big VARBINARY(5000))");
  cmd.Execute();
  cmd.SetSQL("INSERT INTO more VALUES (-128, 65535, 4294967295, 9223372036854775807, '13:14:15', "
             "'1999-12-31 23:59:59.5', '<a>1</a>', 'abc', x'01020304', x'ff'), "
             "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  cmd.Execute();
  auto rs = Open(*c, "SELECT * FROM more");
  // The types each declared column maps to, in select order: XML comes as memo, BINARY(4) as var
  // bytes and VARBINARY(5000) as blob.
  const uint16_t types[] = {dtInt8,         dtUInt16, dtUInt32, dtUInt64,   dtTime,
                            dtSQLTimeStamp, dtMemo,   dtString, dtVarBytes, dtBlob};
  ASSERT_EQ(rs->GetFields().Count(), 10);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(rs->GetFields()[i]->DataType, types[i]) << rs->GetFields()[i]->Name;
  const auto rows = Rows(*rs);
  ASSERT_EQ(rows.size(), 2u);
  // TIME reads on the zero date 1899-12-30, the largest values of the unsigned and 64-bit types
  // come through whole, and half a second of DATETIME2 shows as 500 ms.
  EXPECT_EQ(rows[0], "-128\t65535\t4294967295\t9223372036854775807\t1899-12-30 13:14:15.000\t"
                     "1999-12-31 23:59:59.500\t" +
                         Hex("<a>1</a>") + "\t" + Hex("abc") + "\t01020304\tff");
  // The second row is null in all ten columns.
  std::string nulls = "NULL";
  for (int i = 1; i < 10; ++i)
    nulls += "\tNULL";
  EXPECT_EQ(rows[1], nulls);
}
