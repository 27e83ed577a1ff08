// The lexer of the JSON text reader: cuts in-memory text into the same lexems, codes and offsets as the
// system's lexer configured for JSON (TJSONParser), but hands each lexem out as a view into the text,
// so reading allocates nothing per token.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataaccess/lexer.h"

namespace bigcommerce {

class TJSONScanner {
public:
  TJSONScanner() = default;
  // `text` must outlive the scanner (the reader keeps it).
  explicit TJSONScanner(std::string_view text) : Src(text) {}

  // Scans the next lexem and answers its code (lxEnd at the end of the text). Bytes the lexer does not
  // accept raise its "unknown symbol" error.
  int Next();
  // Moves back to where the last scan began, so its lexem is read again.
  void Undo() {
    Replay = Pos != ScanStart;
    ReplayEnd = Pos;
    ReplayBlanks = IgnoreBlanks;
    Pos = ScanStart;
  }
  // 0-based offset just after what has been scanned.
  int64_t Position() const { return static_cast<int64_t>(Pos); }
  int Code() const { return LexCode; }
  // The current lexem's text: strings keep their quotes, keywords are upper case, the end is empty.
  std::string_view Lexem() const { return Token; }
  // The whole text being scanned.
  std::string_view Text() const { return Src; }

  // While false, a run of blanks is a lexem of its own (lxBlank).
  bool IgnoreBlanks = true;

private:
  [[noreturn]] void UnknownSymbol(char ch) const;
  int ScanString(size_t start, char quote);

  std::string_view Src;
  size_t Pos = 0;
  size_t ScanStart = 0;
  int LexCode = lxBlank;
  std::string_view Token;
  // After Undo the next scan from the same place answers the same lexem without scanning it again.
  bool Replay = false;
  bool ReplayBlanks = true;
  size_t ReplayEnd = 0;
};

} // namespace bigcommerce
