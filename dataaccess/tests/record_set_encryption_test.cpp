// Field encryption in the record set: values written through a parameter with the field's encryption
// hook are stored encrypted (sqlite3 holds no plain text), and the record set decrypts them in place
// when it fetches; nulls and plain values pass, and fields of other types are refused.
#include <gtest/gtest.h>

#include "conversion/adonet_type_map.h"
#include "dataaccess/field_encryptor.h"
#include "dataaccess/tests/mem_table_provider.h"
#include "dataaccess/tests/message_of.h"
#include "datamodel/data_types.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::memtable;
using bigcommerce::testing::MessageOf;

namespace {

Variant Bytes(const std::string &text) {
  return BytesToVariant(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

class EncryptionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { AdoNetDataTypeMapInit(); }

  void SetUp() override {
    enc.SetPassword("field key");
    table.Columns = {{"id", dtInt32, 0, adtInt32, true},
                     {"name", dtString, 200, adtAnsiString},
                     {"note", dtHeapString, 200, adtString},
                     {"wide", dtWideString, 200, adtString},
                     {"raw", dtVarBytes, 100, adtBinary}};
  }

  // The stored form of a value as a parameter of the field's type writes it.
  Variant Stored(uint16_t type, const Variant &plain) {
    TParamDesc p;
    p.SetDataType(type);
    p.SetEncryptHook(TCREncryptorUtils::GetEncryptValueFunc(&enc));
    p.SetValue(plain);
    Variant v;
    p.GetValue(v);
    return v;
  }

  std::unique_ptr<TMemRecordSet> Open(const std::string &encrypted) {
    auto rs = TCRRecordSet::Create<TMemRecordSet>();
    rs->Cmd().Table = &table;
    rs->Encryptor = &enc;
    rs->SetProp(propEncryptedFields, Variant(encrypted));
    rs->SetSQL("SELECT * FROM t");
    rs->Open();
    return rs;
  }

  std::vector<Variant> Row(TMemRecordSet &rs, int n) {
    void *buf = nullptr;
    rs.AllocRecBuf(buf);
    rs.SetToBegin();
    for (int i = 0; i < n; ++i)
      rs.GetNextRecord(buf);
    std::vector<Variant> row;
    for (int f = 0; f < rs.GetFields().Count(); ++f) {
      Variant v;
      rs.GetFieldAsVariant(rs.GetFields()[f], buf, v);
      row.push_back(v);
    }
    rs.FreeRecBuf(buf);
    return row;
  }

  TCREncryptor enc;
  TTable table;
};

TEST_F(EncryptionTest, StoredEncryptedInSqliteAndReadBackPlain) {
  const std::string secret = "card 4111-1111";
  const Variant name = Stored(dtString, Variant(secret));
  // sqlite3 keeps what the parameter carries: not the plain text.
  const std::string script = "import sqlite3, sys\ncon = sqlite3.connect(':memory:')\n"
                             "con.execute('CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)')\n"
                             "con.execute('INSERT INTO t VALUES (1, ?)', (sys.argv[1],))\n"
                             "print(con.execute('SELECT name FROM t').fetchone()[0])\n";
  const std::vector<std::string> stored =
      bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script, "'" + name.AsString() + "'"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], name.AsString());
  EXPECT_EQ(stored[0].find("4111"), std::string::npos);
  EXPECT_GT(stored[0].size(), secret.size());

  const std::u16string wide = u"\u00e9t\u00e9 \u20ac";
  table.Rows = {
      {Variant(int32_t(1)), Variant(stored[0]), Stored(dtHeapString, Variant("heap text")),
       Stored(dtWideString, Variant(wide)), Stored(dtVarBytes, Bytes("bytes"))},
      // A null and a value that was never encrypted pass unchanged.
      {Variant(int32_t(2)), Variant::Null(), Variant("plain"), Variant::Null(), Variant::Null()},
  };
  auto rs = Open("name;note;wide;raw;nosuchfield");
  std::vector<Variant> row = Row(*rs, 1);
  EXPECT_EQ(row[1].AsString(), secret);
  EXPECT_EQ(row[2].AsString(), "heap text");
  EXPECT_EQ(row[3].AsUString(), wide);
  EXPECT_EQ(VariantToBytes(row[4]), VariantToBytes(Bytes("bytes")));
  row = Row(*rs, 2);
  EXPECT_TRUE(row[1].IsNull());
  EXPECT_EQ(row[2].AsString(), "plain");

  // Without the encryptor the same rows read as stored.
  rs.reset();
  auto plain = TCRRecordSet::Create<TMemRecordSet>();
  plain->Cmd().Table = &table;
  plain->SetSQL("SELECT * FROM t");
  plain->Open();
  void *buf = nullptr;
  plain->AllocRecBuf(buf);
  plain->GetNextRecord(buf);
  Variant raw;
  plain->GetFieldAsVariant(plain->FieldByName("name"), buf, raw);
  EXPECT_EQ(raw.AsString(), stored[0]);
  plain->FreeRecBuf(buf);
}

TEST_F(EncryptionTest, FieldsThatCannotBeEncrypted) {
  table.Rows = {{Variant(int32_t(1)), Variant("a"), Variant("b"), Variant(u"c"), Bytes("d")}};
  const std::string message = MessageOf([&] { Open("id"); });
  EXPECT_EQ(message.rfind("Data type can't be encrypted: ", 0), 0u) << message;
  // The encryption bits follow the values put into a record.
  auto rs = Open("name;note");
  auto *name = static_cast<TCRFieldDesc *>(rs->FieldByName("name"));
  auto *note = static_cast<TCRFieldDesc *>(rs->FieldByName("note"));
  EXPECT_EQ(name->EncryptionBit, 1);
  EXPECT_EQ(note->EncryptionBit, 2);
  void *buf = nullptr;
  rs->AllocRecBuf(buf);
  rs->InitRecord(buf);
  rs->PutFieldAsVariant(note, buf, Variant("x"));
  EXPECT_EQ(static_cast<uint8_t *>(buf)[rs->GetEncryptionFlagsOffset()], 2);
  rs->SetNull(note, buf, true);
  EXPECT_EQ(static_cast<uint8_t *>(buf)[rs->GetEncryptionFlagsOffset()], 0);
  rs->FreeRecBuf(buf);
}

} // namespace
