// Parsing a generated JSON document into a value tree and writing it back, with one of our library,
// nlohmann-json and RapidJSON per process: the first (cold) run, the best of five, in CPU time, and the
// process's peak resident memory, whole and, for the parses, above what it held once the document was
// made. Before each
// run the previous run's tree is freed outside the timing, so a run times one parse (not the freeing of
// the last tree) and the peak holds one tree, for each library alike. run_bench.sh runs all three and
// sets them side by side.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"

#include "bench/bench_clock.h"

using namespace bigcommerce;

namespace {

// Records shaped like a store's catalogue export: names, numbers, flags, nested arrays and objects.
std::string MakeDocument(size_t bytes) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> n(0, 1000000);
  std::string s = "[";
  const char *words[] = {
      "alpha", "beta", "gamma", "caf\\u00e9", "line\\nbreak", "quote\\\"d", "\xE4\xB8\xAD\xE6\x96\x87"};
  for (int i = 0; s.size() < bytes; ++i) {
    if (i)
      s += ",";
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + words[i % 7] + " " + std::to_string(n(rng)) +
         "\",\"price\":" + std::to_string(n(rng) / 100.0) + ",\"active\":" + (i % 2 ? "true" : "false") +
         ",\"tags\":[\"" + words[(i + 1) % 7] + "\",\"" + words[(i + 2) % 7] +
         "\"],\"stock\":{\"count\":" + std::to_string(n(rng)) +
         ",\"warehouse\":null,\"ratio\":" + std::to_string(n(rng) * 1e-7) + "}}";
  }
  return s + "]";
}

// The first (cold) run and the best of the runs, in CPU seconds of the process.
struct TTimes {
  double Cold = 0, Best = 1e30;
};

// `release` runs untimed before each run.
TTimes Time(const std::function<void()> &f, const std::function<void()> &release, int runs = 5) {
  TTimes t;
  for (int i = 0; i < runs; ++i) {
    release();
    const double t0 = bench::CpuSeconds();
    f();
    const double took = bench::CpuSeconds() - t0;
    if (i == 0)
      t.Cold = took;
    t.Best = std::min(t.Best, took);
  }
  return t;
}

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The resident memory now, from /proc/self/statm.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

// One library per process, so the peak resident memory is that library's:
//   messaging_bench <MB> ours|nlohmann|rapidjson
// prints "<library> <cold parse s> <best parse s> <cold write s> <best write s> <peak KiB> <MB>
// <peak KiB of the parses above the document>".
int main(int argc, char **argv) {
  size_t mb = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 20;
  const std::string library = argc > 2 ? argv[2] : "ours";
  std::string doc = MakeDocument(mb * 1000 * 1000);
  const double size = static_cast<double>(doc.size()) / 1e6;
  const long baseKb = ResidentKb();
  // From here freed memory stays with the heap instead of going back to the system, so the best run of
  // each library is a warm one (our value pool keeps its memory anyway; this gives the references the
  // same).
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  long parsePeakKb = 0;
  TTimes parse, write;
  // "ours-parse" only parses, warm, many times over (for a profiler); prints nothing.
  if (library == "ours-parse") {
    TCRJSONValuePtr ours;
    Time(
        [&] {
          TJSONDeserializer d;
          ours = d.FromText(doc);
        },
        [&] { ours.reset(); }, argc > 3 ? std::atoi(argv[3]) : 20);
    return ours ? 0 : 1;
  }
  size_t written = 0;
  if (library == "ours") {
    TCRJSONValuePtr ours;
    parse = Time(
        [&] {
          TJSONDeserializer d;
          ours = d.FromText(doc);
        },
        [&] { ours.reset(); });
    parsePeakKb = PeakKb();
    std::string text;
    write = Time(
        [&] {
          TJSONSerializer s;
          text = s.ToText(ours.get());
        },
        [&] { text = std::string(); });
    written = text.size();
  } else if (library == "nlohmann") {
    nlohmann::json nj;
    parse = Time([&] { nj = nlohmann::json::parse(doc); }, [&] { nj = nlohmann::json(); });
    parsePeakKb = PeakKb();
    std::string text;
    write = Time([&] { text = nj.dump(); }, [&] { text = std::string(); });
    written = text.size();
  } else if (library == "rapidjson") {
    // A document keeps its allocator's memory until it is destroyed, so each run parses into a new one.
    std::unique_ptr<rapidjson::Document> rj;
    parse = Time([&] { rj->Parse(doc.c_str(), doc.size()); },
                 [&] {
                   rj.reset();
                   rj = std::make_unique<rapidjson::Document>();
                 });
    parsePeakKb = PeakKb();
    if (rj->HasParseError()) {
      std::printf("a parser failed\n");
      return 1;
    }
    std::string text;
    write = Time(
        [&] {
          rapidjson::StringBuffer buf;
          rapidjson::Writer<rapidjson::StringBuffer> w(buf);
          rj->Accept(w);
          text.assign(buf.GetString(), buf.GetSize());
        },
        [&] { text = std::string(); });
    written = text.size();
  } else {
    std::printf("unknown library %s\n", library.c_str());
    return 2;
  }
  if (written < doc.size() / 2) {
    std::printf("a parser failed\n");
    return 1;
  }
  std::printf("%s %.6f %.6f %.6f %.6f %ld %.1f %ld\n", library.c_str(), parse.Cold, parse.Best, write.Cold,
              write.Best, PeakKb(), size, parsePeakKb - baseKb);
  return 0;
}
