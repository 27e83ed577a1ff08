// Record-set fetch through the provider (command, record set, block fetch into the record store) of a
// table of 100,000 rows x 6 columns, next to Python's sqlite3 reading the same table in the same run.
//   recordset_bench [rows] [runs]
// The table lives in a copy of the demo store made beside it (stores/bench_rs.db), rebuilt each run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "dataaccess/property_ids.h"
#include "engine/adonet_wrappers.h"
#include "engine/bigcommerce_connection.h"
#include "engine/bigcommerce_record_set.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Copies the demo store to the destination and adds bench_rows with ids 1..rows. For i = 3 the row
// is total 23757, price 0.375, flag 1, sku "SKU-0000003", plus a name with a non-ASCII letter.
const char *const MakeTable = R"PY(
import sqlite3, sys, shutil
src, dst, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
shutil.copyfile(src, dst)
c = sqlite3.connect(dst)
c.execute("CREATE TABLE bench_rows (id INT NOT NULL PRIMARY KEY, total BIGINT NOT NULL, price DOUBLE NOT NULL, "
          "flag BOOLEAN, sku VARCHAR(20) NOT NULL, name NVARCHAR(40))")
c.executemany("INSERT INTO bench_rows VALUES (?, ?, ?, ?, ?, ?)",
              ((i, i * 7919, i / 8.0, i % 2, "SKU-%07d" % i, "Product \u00e9 %d" % i) for i in range(1, rows + 1)))
c.commit()
)PY";

// One untimed fetch warms the cache, then the best of the runs is kept. The script prints the row
// count and the best seconds, separated by a space, for SplitFields.
const char *const PythonFetch = R"PY(
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1])
best = None
c.execute("SELECT * FROM bench_rows").fetchall()
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    n = len(c.execute("SELECT * FROM bench_rows").fetchall())
    s = time.perf_counter() - t
    best = s if best is None else min(best, s)
print(n, best)
)PY";

// Supplies the loader to the connection base. It holds only a reference, so the loader must
// outlive the connection; main closes the connection's scope before Unload.
class TBenchConnection : public TBigCommerceConnection {
public:
  explicit TBenchConnection(TAdoNetFactoryLoader &loader) : Loader(loader) {}
  TAdoNetFactoryLoader &GetFactoryLoader() override { return Loader; }
  TAdoNetFactoryLoader &Loader;
};

} // namespace

int main(int argc, char **argv) {
  const long rows = argc > 1 ? std::stol(argv[1]) : 100000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  const std::string folder = std::string(BC_BINARY_DIR) + "/BigCommerce/x86_64/";
  const std::string store = folder + "stores/bench_rs.db";
  try {
    // A store left by an earlier run is removed, so each run builds a fresh copy.
    fs::remove(store);
    bigcommerce::testing::RunPython(MakeTable,
                                    "'" + folder + "stores/demo.db' '" + store + "' " + std::to_string(rows));
    TAdoNetFactoryLoader loader("Velmar.Python.BigCommerceEngine.dll", "", BC_BINARY_DIR);
    loader.Load();
    // Large starting values, so the first timed run always replaces them.
    double best = 1e9, rawBest = 1e9;
    long fetched = 0;
    {
      TBenchConnection c(loader);
      // The server name is the base name of the store file built above.
      c.SetServer("bench_rs");
      c.SetUsername("demo");
      c.SetProp(propAuthenticationToken, Variant("demo-token"));
      c.Connect("");
      // The same engine calls without the provider: the floor the engine sets.
      for (int run = -1; run < runs; ++run) { // run -1 warms the engine up, untimed
        auto t0 = Clock::now();
        IAdoNetCommandPtr cmd = c.GetEngineConnection()->CreateConnectionCommand();
        cmd->SetCommandText(u"SELECT * FROM bench_rows");
        IAdoNetDataReaderPtr r = cmd->ExecuteCommandReader2(4);
        IAdoNetDataRecordPtr rec = r->GetDataRecord();
        std::u16string text;
        int64_t sum = 0;
        while (r->ReadDataReader()) {
          sum += rec->GetFieldAsInt32(0) + rec->GetFieldAsInt64(1) + int64_t(rec->GetFieldAsDouble(2));
          if (!rec->GetFieldIsDBNull(3))
            sum += rec->GetFieldAsBoolean(3);
          sum += r->TryGetFieldAsString(4, text) + r->TryGetFieldAsString(5, text);
        }
        // The reader is released before the clock is read, so its teardown counts in the timed
        // span.
        r.reset();
        if (run >= 0)
          rawBest = std::min(rawBest, std::chrono::duration<double>(Clock::now() - t0).count());
        // Makes the checksum observable, so the reads cannot be dropped.
        if (sum == 42)
          std::printf(" ");
      }
      for (int run = -1; run < runs; ++run) { // run -1 warms the engine up, untimed
        auto t0 = Clock::now();
        // Each run creates, opens, fetches and closes a new record set, and all of that is timed.
        auto rs = TCRRecordSet::Create<TBigCommerceRecordSet>();
        rs->SetConnection(&c);
        rs->SetSQL("SELECT * FROM bench_rows");
        rs->Open();
        rs->FetchToEnd();
        // The count from the last run is used as the row count for both the provider rate and the
        // raw engine rate.
        fetched = rs->GetRecordCount();
        rs->Close();
        if (run >= 0)
          best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
      }
      // Disconnected inside the scope, before the loader's Unload below.
      c.Disconnect();
    }
    loader.Unload();
    // Field 0 is Python's row count and field 1 its best seconds.
    const auto fields = bigcommerce::testing::SplitFields(
        bigcommerce::testing::RunPython(PythonFetch, "'" + store + "' " + std::to_string(runs)));
    // The store is removed only after Python has read it.
    fs::remove(store);
    const double reference = std::stod(fields.at(1));
    std::printf("provider record set: %ld rows x 6 columns in %.3f s = %.0f rows/s (best of %d)\n", fetched,
                best, fetched / best, runs);
    std::printf("Python sqlite3 fetchall: %s rows in %.3f s = %.0f rows/s (best of %d)\n",
                fields.at(0).c_str(), reference, std::stod(fields.at(0)) / reference, runs);
    // The ratio is the reference time over the raw time, so above 1 means the engine was faster;
    // for example, 0.05 s against 0.04 s gives 1.25x.
    std::printf("the same engine calls without the provider: %.3f s = %.0f rows/s (ratio %.2fx)\n", rawBest,
                fetched / rawBest, reference / rawBest);
    std::printf("ratio (ours / reference, rows per second): %.2fx\n", reference / best);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "recordset_bench: %s\n", e.what());
    // The store is removed on failure too, so no copy is left behind.
    fs::remove(store);
    return 1;
  }
  return 0;
}
