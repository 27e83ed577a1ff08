// The provider's metadata class over the data-access core's metadata readers, against the stand-in
// engine's store: the result data sets list the tables and the columns that sqlite3 reads from the
// same store file.
#include "engine/tests/provider_fixture.h"

#include <algorithm>

#include "dataaccess/metadata.h"
#include "engine/adonet_metadata.h"
#include "engine/adonet_record_set.h"
#include "testing/oracle.h"

namespace {

class MetaDataReaderLive : public ProviderFixture {};

// One field of every row of a result, in row order.
std::vector<std::string> Column(TMemData &data, const char *name) {
  std::vector<std::string> values;
  TDataHelper reader(&data);
  reader.AllocBuffer();
  data.SetToBegin();
  while (reader.NextRecord()) {
    Variant v;
    reader.GetFieldValue(data.FieldByName(name)->FieldNo, v);
    values.push_back(VarToStr(v));
  }
  return values;
}

} // namespace

TEST_F(MetaDataReaderLive, TablesAndColumnsAsSqliteReadsTheStore) {
  auto c = Basic();
  c->Connect("");
  auto md = TCRMetaData::Create<TAdoNetMetaData>();
  const std::string store = "'" + Loader->RuntimeFolder() + "stores/" + StoreName + ".db'";

  TStringList none;
  TMemData *tables = md->GetMetaData(c.get(), nullptr, " Tables ", none);
  std::vector<std::string> names = Column(*tables, "TABLE_NAME");
  const std::vector<std::string> types = Column(*tables, "TABLE_TYPE");
  std::vector<std::string> baseTables;
  ASSERT_EQ(types.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i)
    if (types[i] == "1")
      baseTables.push_back(names[i]);
  std::sort(baseTables.begin(), baseTables.end());
  EXPECT_EQ(baseTables,
            bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
                "import sqlite3,sys\nfor (n,) in sqlite3.connect(sys.argv[1]).execute(\"SELECT name FROM "
                "sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' ORDER BY name\"): print(n)",
                store)));

  TStringList products;
  products.Add("TABLE_NAME=products");
  TMemData *columns = md->GetMetaData(c.get(), nullptr, "columns", products);
  EXPECT_EQ(
      Column(*columns, "COLUMN_NAME"),
      bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
          "import sqlite3,sys\nfor r in sqlite3.connect(sys.argv[1]).execute('PRAGMA table_info(products)'): "
          "print(r[1])",
          store)));
  EXPECT_EQ(Column(*columns, "TABLE_NAME").front(), "products");
}
