// The SQL lexer over arbitrary text, in text mode and in stream mode (which must give the same
// lexems), the WHERE / ORDER BY editing of a statement, and the columns of a statement's parameter
// markers (one entry per marker, never an exception): failures are the system's exceptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dataaccess/lexer.h"
#include "dataaccess/sql_info.h"
#include "dataaccess/sql_text.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

using namespace bigcommerce;

namespace {

struct TLexem {
  int Code;
  std::string Text;
  int64_t Pos;
  bool operator==(const TLexem &o) const { return Code == o.Code && Text == o.Text && Pos == o.Pos; }
};

std::vector<TLexem> ReadAll(TParser &parser) {
  std::vector<TLexem> out;
  std::string lexem;
  for (int code = parser.GetNext(lexem); code != lxEnd && out.size() < 100000; code = parser.GetNext(lexem))
    out.push_back({code, lexem, parser.CurrPos()});
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first byte picks the part of the input that is a condition or an ORDER BY list.
  if (size == 0)
    return 0;
  const size_t split = size > 1 ? 1 + data[0] % size : 1;
  const std::string sql(reinterpret_cast<const char *>(data) + 1, split - 1);
  const std::string extra(reinterpret_cast<const char *>(data) + split, size - split);
  const std::string whole = sql + extra;

  try {
    TSQLParser parser(whole);
    ReadAll(parser);
  } catch (const Exception &) {
  }
  // Stream mode reads 64 KB blocks: with the top three bits of the first byte set (one input in
  // eight, as the long texts are slow), a run of letters puts the input's first lexems across the
  // first block boundary.
  std::string streamText = whole;
  if ((data[0] & 0xE0) == 0xE0)
    streamText = std::string(65536 - (data[0] & 0x3F), 'a') + whole;
  std::vector<TLexem> expected, streamed;
  bool plainFailed = false, streamFailed = false;
  try {
    TParser plain(streamText);
    plain.QuoteLineCounting = true; // stream mode counts line ends inside quotes
    expected = ReadAll(plain);
  } catch (const Exception &) {
    plainFailed = true;
  }
  try {
    TMemoryStream stream;
    stream.WriteBuffer(streamText.data(), static_cast<int64_t>(streamText.size()));
    stream.SetPosition(0);
    TParser parser(&stream, -1, nullptr);
    streamed = ReadAll(parser);
  } catch (const Exception &) {
    streamFailed = true;
  }
  if (plainFailed != streamFailed || (!plainFailed && !(streamed == expected)))
    std::abort();

  try {
    AddWhere(sql, extra, TSQLParser::Create, false, "&");
  } catch (const Exception &) {
  }
  try {
    SetWhere(sql, extra, TSQLParser::Create, true);
  } catch (const Exception &) {
  }
  try {
    SetOrderBy(sql, extra, TSQLParser::Create);
  } catch (const Exception &) {
  }
  try {
    GetWhereClause(sql, TSQLParser::Create, false, "&");
    GetOrderByText(sql, TSQLParser::Create);
  } catch (const Exception &) {
  }
  // Marker targets catch the lexer's failures themselves; a target names a table and a column or a
  // place, and only markers get entries.
  const TSQLInfo info(TSQLParser::Create);
  for (const char prefix : {':', '@'}) {
    const std::vector<TMarkerTarget> targets = FindMarkerTargets(whole, info, prefix);
    if (targets.size() > whole.size())
      std::abort();
    for (const TMarkerTarget &t : targets)
      if (!t.Table.empty() && t.Column.empty() == (t.Position < 0))
        std::abort();
  }
  return 0;
}
