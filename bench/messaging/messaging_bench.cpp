// Parsing a generated JSON document into a value tree and writing it back, next to nlohmann-json and
// RapidJSON in the same run; prints MB/s and our ratio to each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"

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

double Best(const std::function<void()> &f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

} // namespace

int main(int argc, char **argv) {
  size_t mb = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 20;
  std::string doc = MakeDocument(mb * 1000 * 1000);
  double size = static_cast<double>(doc.size()) / 1e6;
  std::printf("document: %.1f MB\n", size);

  TCRJSONValuePtr ours;
  double oursParse = Best([&] {
    TJSONDeserializer d;
    ours = d.FromText(doc);
  });
  std::string oursText;
  double oursWrite = Best([&] {
    TJSONSerializer s;
    oursText = s.ToText(ours.get());
  });

  nlohmann::json nj;
  double nParse = Best([&] { nj = nlohmann::json::parse(doc); });
  std::string nText;
  double nWrite = Best([&] { nText = nj.dump(); });

  rapidjson::Document rj;
  double rParse = Best([&] { rj.Parse(doc.c_str(), doc.size()); });
  std::string rText;
  double rWrite = Best([&] {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    rj.Accept(w);
    rText.assign(buf.GetString(), buf.GetSize());
  });
  if (rj.HasParseError() || oursText.size() < doc.size() / 2) {
    std::printf("a parser failed\n");
    return 1;
  }

  auto row = [&](const char *what, double t, double tn, double tr) {
    std::printf(
        "%-6s ours %8.1f MB/s | nlohmann %8.1f MB/s (ratio %.2f) | RapidJSON %8.1f MB/s (ratio %.2f)\n", what,
        size / t, size / tn, tn / t, size / tr, tr / t);
  };
  row("parse", oursParse, nParse, rParse);
  row("write", oursWrite, nWrite, rWrite);
  return 0;
}
