// Invocation records of the JSON hub protocol written and parsed per second, next to npm's
// @microsoft/signalr JSON hub protocol in Node on the same records in the same run; prints both
// rates and our ratio to Node's.
//   signalr_bench [records, default 2000] [path of messaging/tests/signalr_node/hub_protocol.js]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "messaging/signalr_json_protocol.h"

using namespace bigcommerce;

namespace {

// Gives the parser five parameter types, string, string, integer, double and boolean, in the order
// of the five arguments each benchmark record carries. The same list comes back for any target
// name, and the arguments are not read as one array.
class TBenchBinder : public IScInvocationBinder {
public:
  bool GetParameterTypes(const std::string &, TExtTypeInfoArray &Types, bool &ArgumentsAsArray) override {
    TExtTypeInfo s, i, d, b;
    s.VarType = varString;
    i.VarType = varInteger;
    d.VarType = varDouble;
    b.VarType = varBoolean;
    Types = TExtTypeInfoArray{s, s, i, d, b};
    ArgumentsAsArray = false;
    return true;
  }
  TExtTypeInfo GetReturnType(const std::string &) override { return TExtTypeInfo(); }
  TExtTypeInfo GetStreamItemType(const std::string &) override { return TExtTypeInfo(); }
};

// Records laid into 4096-byte segments, as a pipe hands them to its reader.
struct TChain {
  std::vector<std::unique_ptr<TScBufferSegment>> Segments;
  // Splits the bytes into 4096-byte segments, each rented from the pool and linked to the one
  // before, so records that straddle segments are parsed as a pipe would deliver them. For 10000
  // bytes the segments hold 4096, 4096 and 1808 bytes.
  explicit TChain(const std::string &bytes) {
    for (size_t at = 0; at < bytes.size(); at += 4096) {
      size_t n = std::min<size_t>(4096, bytes.size() - at);
      auto s = std::make_unique<TScBufferSegment>();
      s->SetOwnedMemory(TScMemoryPool::Instance()->Rent(4096));
      std::copy(bytes.data() + at, bytes.data() + at + n, s->AvailableMemory.Memory);
      s->SetEnd(static_cast<int32_t>(n));
      if (!Segments.empty())
        Segments.back()->SetNext(s.get());
      Segments.push_back(std::move(s));
    }
  }
};

// Runs f five times and returns the fastest run in seconds, so one slow run does not set the
// figure.
double Best(const std::function<void()> &f) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

} // namespace

int main(int argc, char **argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::string script = argc > 2 ? argv[2] : "messaging/tests/signalr_node/hub_protocol.js";
  const int repeat = 20;

  std::vector<std::unique_ptr<TScInvocationMessage>> messages;
  for (int i = 0; i < count; ++i)
    messages.push_back(std::make_unique<TScInvocationMessage>(
        std::to_string(i), "SendMessage",
        TVariantArray{Variant("user " + std::to_string(i % 97)),
                      Variant("message " + std::to_string(i) + " caf\xC3\xA9 \"quoted\" text\n"),
                      Variant(int32_t(i * 7919)), Variant(i * 0.25), Variant(i % 2 == 0)},
        false, false, TStringArray{}));

  TScJsonHubProtocol protocol;
  // Each record is encoded once up front; these bytes feed both the parse timing and the file Node
  // reads, so both sides parse identical input.
  std::string records;
  for (auto &m : messages) {
    TBytes b = protocol.GetMessageBytes(*m);
    records.append(reinterpret_cast<const char *>(b.data()), b.size());
  }

  TMemoryStream out;
  double writeSeconds = Best([&] {
    for (int r = 0; r < repeat; ++r) {
      // Emptying the stream on each repeat keeps it to one repeat's records instead of growing
      // over the whole run.
      out.SetSize(0);
      for (auto &m : messages)
        protocol.WriteMessage(*m, &out);
    }
  });

  TChain chain(records);
  TBenchBinder binder;
  int parsed = 0;
  double parseSeconds = Best([&] {
    for (int r = 0; r < repeat; ++r) {
      // A fresh sequence over the whole chain on each repeat, because the parse loop consumes the
      // buffer up to its end; without it, later repeats would find nothing to parse.
      auto buffer = std::make_unique<TScReadOnlySequence>(
          chain.Segments.front().get(), 0, chain.Segments.back().get(), chain.Segments.back()->GetEnd());
      std::unique_ptr<TScHubMessage> m;
      parsed = 0;
      while (protocol.TryParseMessage(buffer, &binder, m))
        ++parsed;
    }
  });
  // Only the last repeat's count is checked, since it is reset at the start of each repeat; a
  // short count means the parser stopped early and the rates would mean nothing.
  if (parsed != count) {
    std::fprintf(stderr, "parsed %d of %d records\n", parsed, count);
    return 1;
  }

  // Node reads the same records from a file and reports its own rates.
  std::string file = "/tmp/signalr_bench_records_" + std::to_string(::getpid()) + ".txt";
  if (FILE *f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(records.data(), 1, records.size(), f);
    std::fclose(f);
  }
  std::string cmd = "node '" + script + "' bench " + std::to_string(repeat) + " < '" + file + "'";
  double nodeWrite = 0, nodeParse = 0;
  if (FILE *p = ::popen(cmd.c_str(), "r")) {
    // Node must print its write and parse rates as two numbers; anything else, including a missing
    // node or script, leaves both at zero.
    if (std::fscanf(p, "%lf %lf", &nodeWrite, &nodeParse) != 2)
      nodeWrite = nodeParse = 0;
    ::pclose(p);
  }
  std::remove(file.c_str());

  // Each timed run covers count × repeat records: with the defaults that is 2000 × 20 = 40000, so
  // a best run of 0.02 s gives 2,000,000 per second.
  double total = static_cast<double>(count) * repeat;
  double ourWrite = total / writeSeconds, ourParse = total / parseSeconds;
  std::printf("records: %d invocations, %zu bytes (%.0f bytes each)\n", count, records.size(),
              static_cast<double>(records.size()) / count);
  std::printf("%-8s %16s %16s\n", "", "ours/s", "node/s");
  std::printf("%-8s %16.0f %16.0f   ratio %.2f\n", "write", ourWrite, nodeWrite,
              nodeWrite > 0 ? ourWrite / nodeWrite : 0.0);
  std::printf("%-8s %16.0f %16.0f   ratio %.2f\n", "parse", ourParse, nodeParse,
              nodeParse > 0 ? ourParse / nodeParse : 0.0);
  // The table is printed first, with ratios of 0, and only then does the run fail, so a missing
  // Node setup is not taken for a result.
  if (nodeWrite <= 0 || nodeParse <= 0) {
    std::fprintf(stderr, "node did not report its rates: run scripts/setup.sh first\n");
    return 1;
  }
  return 0;
}
