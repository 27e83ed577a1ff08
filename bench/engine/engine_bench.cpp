// Engine call rate and row rate through the handle wrappers, against the demo store, with Python's
// sqlite3 reading the same store file as the reference.
//   engine_bench [module folder] [calls] [store]   (store "bench" after `ninja engine_bench_store`)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/adonet_loader.h"
#include "engine/adonet_wrappers.h"

using namespace bigcommerce;
using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock seconds on the steady clock since the given point; unlike the CPU-time benchmarks,
// these figures include waiting time.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Keeps only the low byte of each UTF-16 unit, which is enough for printing ASCII table names and
// passing them to Python.
std::string Narrow(const std::u16string &s) {
  return std::string(s.begin(), s.end());
}

// Reads one field the way the record set does for its type code.
void ReadField(IAdoNetDataRecord &r, int i, uint16_t type) {
  // Null is checked first, so no typed getter is ever called on a null field; unlisted type codes
  // fall through to the string getter.
  if (r.GetFieldIsDBNull(i))
    return;
  switch (type) {
  case 2:
    r.GetFieldAsByte(i);
    break;
  case 3:
    r.GetFieldAsBoolean(i);
    break;
  case 14:
  case 10:
    r.GetFieldAsInt16(i);
    break;
  case 11:
  case 18:
    r.GetFieldAsInt32(i);
    break;
  case 12:
  case 19:
  case 20:
    r.GetFieldAsInt64(i);
    break;
  case 15:
    r.GetFieldAsFloat(i);
    break;
  case 4:
  case 8:
    r.GetFieldAsDouble(i);
    break;
  case 7:
  case 21:
    r.GetFieldAsDecimal(i);
    break;
  case 5:
  case 6:
  case 17:
  case 26:
    r.GetFieldAsCharpTicks(i);
    break;
  case 27: {
    int32_t o;
    r.GetFieldAsCharpTicksOffset(i, o);
    break;
  }
  case 1:
    r.GetFieldAsBytes(i);
    break;
  default:
    r.GetFieldAsString(i);
    break;
  }
}

// The Python side times only the execute and fetchall, not interpreter startup or connecting. A
// failed popen or output that is not a number gives 0, and the caller then prints no reference
// line.
double PythonRowsPerSecond(const std::string &db, const std::string &table) {
  std::string cmd = std::string(BC_PYTHON) +
                    " -c \"import sqlite3,time,sys\n"
                    "c=sqlite3.connect(sys.argv[1]); t=time.perf_counter(); n=len(c.execute('SELECT * FROM " +
                    table + "').fetchall()); print(n/(time.perf_counter()-t))\" '" + db + "'";
  FILE *p = ::popen(cmd.c_str(), "r");
  if (!p)
    return 0;
  double rate = 0;
  if (std::fscanf(p, "%lf", &rate) != 1)
    rate = 0;
  ::pclose(p);
  return rate;
}

} // namespace

int main(int argc, char **argv) {
  // Defaults are the binary folder, 2,000,000 calls and the "demo" store.
  std::string folder = argc > 1 ? argv[1] : BC_BINARY_DIR;
  long calls = argc > 2 ? std::stol(argv[2]) : 2000000;
  std::string store = argc > 3 ? argv[3] : "demo";
  try {
    TAdoNetFactoryLoader loader(BigCommerceEngineFile, "", folder);
    loader.Load();
    IAdoNetConnectionPtr c = loader.GetFactory()->CreateConnection();
    // The store name is widened byte by byte into the UTF-16 connection string.
    c->SetConnectionString(u"Server=" + std::u16string(store.begin(), store.end()) +
                           u";User Id=demo;Authentication Token=demo-token");
    c->OpenConnection();
    auto query = [&](const std::u16string &sql) {
      IAdoNetCommandPtr cmd = c->CreateConnectionCommand();
      cmd->SetCommandText(sql);
      return cmd->ExecuteCommandReader();
    };

    // The largest table of the store.
    std::vector<std::u16string> tables;
    {
      // Lists the user tables, skipping SQLite's own sqlite_* tables.
      IAdoNetDataReaderPtr r =
          query(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'");
      while (r->ReadDataReader())
        tables.push_back(r->GetDataRecord()->GetFieldAsString(0));
    }
    std::u16string largest;
    // Starting at -1 means the first table is taken even when it is empty; the strict > keeps the
    // earlier table on ties.
    int64_t largestRows = -1;
    for (const auto &t : tables) {
      IAdoNetDataReaderPtr r = query(u"SELECT COUNT(*) FROM \"" + t + u"\"");
      r->ReadDataReader();
      int64_t n = r->GetDataRecord()->GetFieldAsInt64(0);
      if (n > largestRows) {
        largestRows = n;
        largest = t;
      }
    }

    // A tight loop of one entry-point call with its status check.
    {
      // A one-row constant query. Its record is read over and over without advancing, so the loop
      // measures only the cost of each call. The checksum is printed, so the reads cannot be
      // dropped; 2,000,000 calls of 12345 sum to 24,690,000,000, which needs the int64.
      IAdoNetDataReaderPtr r = query(u"SELECT 12345");
      r->ReadDataReader();
      IAdoNetDataRecordPtr rec = r->GetDataRecord();
      int64_t sum = 0;
      auto t0 = Clock::now();
      for (long i = 0; i < calls; ++i)
        sum += rec->GetFieldAsInt32(0);
      double s = Seconds(t0);
      std::printf("GetFieldAsInt32: %ld calls in %.3f s = %.0f calls/s (checksum %lld)\n", calls, s,
                  calls / s, static_cast<long long>(sum));
    }

    // Every row and column of the largest table, read by type code.
    {
      // The timer starts before the query, so execution is counted, as it is in the Python
      // reference.
      auto t0 = Clock::now();
      IAdoNetDataReaderPtr r = query(u"SELECT * FROM \"" + largest + u"\"");
      // Column types are fetched once, before the first row, so the row loop does no type lookups.
      IAdoNetDataRecordPtr rec = r->GetDataRecord();
      int fields = r->GetDataReaderFieldCount();
      std::vector<uint16_t> types(fields);
      for (int i = 0; i < fields; ++i)
        types[i] = rec->GetFieldDBType(i);
      long rows = 0;
      while (r->ReadDataReader()) {
        for (int i = 0; i < fields; ++i)
          ReadField(*rec, i, types[i]);
        ++rows;
      }
      double s = Seconds(t0);
      double rate = rows / s;
      std::printf("read %s: %ld rows x %d columns in %.3f s = %.0f rows/s\n", Narrow(largest).c_str(), rows,
                  fields, s, rate);
      // The engine keeps store files under BigCommerce/x86_64/stores/<store>.db in the module
      // folder.
      double ref =
          PythonRowsPerSecond(folder + "/BigCommerce/x86_64/stores/" + store + ".db", Narrow(largest));
      if (ref > 0)
        std::printf("Python sqlite3 fetchall of the same table: %.0f rows/s; ratio %.2f\n", ref, rate / ref);
    }
    // The connection is released before the module that created it is unloaded.
    c.reset();
    loader.Unload();
  } catch (const Exception &e) {
    std::fprintf(stderr, "engine_bench: %s\n", e.Message.c_str());
    return 1;
  }
  return 0;
}
