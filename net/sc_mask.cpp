// Mask compilation and matching. Matching backtracks only to the most recent "*", which gives the same
// answers as trying every split and stays linear in the text for each state.
#include "net/sc_mask.h"

#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {
uint8_t Up(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}
constexpr int MaxSkipStates = 30;
} // namespace

TScMask::TScMask(const std::string &mask) {
  auto invalid = [&](size_t pos) -> Exception {
    return Exception(Format("'%s' is an invalid mask at (%d)", {mask, static_cast<int>(pos + 1)}));
  };
  bool skip = false;
  int skips = 0;
  size_t i = 0;
  while (i < mask.size()) {
    uint8_t c = static_cast<uint8_t>(mask[i]);
    State s;
    if (c == '*') {
      if (!skip && ++skips > MaxSkipStates)
        throw invalid(i);
      skip = true;
      ++i;
      continue;
    }
    if (c == '?') {
      ++i;
      if (skip)
        continue; // "*?" is the same as "*"
      s.K = Any;
    } else if (c == '[') {
      s.K = Set;
      ++i;
      if (i < mask.size() && mask[i] == '!') {
        s.Negate = true;
        ++i;
      }
      int previous = -1;
      bool closed = false;
      while (i < mask.size()) {
        uint8_t d = static_cast<uint8_t>(mask[i]);
        if (d == ']') {
          closed = true;
          ++i;
          break;
        }
        if (d == '-') {
          if (previous < 0 || i + 1 >= mask.size() || mask[i + 1] == ']')
            throw invalid(i);
          uint8_t last = Up(static_cast<uint8_t>(mask[i + 1]));
          for (int ch = previous; ch <= last; ++ch)
            s.Chars.set(static_cast<size_t>(ch));
          previous = -1;
          i += 2;
          continue;
        }
        previous = Up(d);
        s.Chars.set(previous);
        ++i;
      }
      if (!closed)
        throw invalid(i);
      if (s.Chars.none())
        throw invalid(i - 1);
    } else {
      s.K = Literal;
      s.Ch = Up(c);
      ++i;
    }
    s.Skip = skip;
    skip = false;
    states_.push_back(s);
  }
  State end;
  end.Skip = skip;
  states_.push_back(end); // the literal 0 matches only the end of the text
}

bool TScMask::Accepts(const State &s, uint8_t c) const {
  switch (s.K) {
  case Literal:
    return c == s.Ch;
  case Any:
    return true;
  case Set:
    return s.Chars.test(c) != s.Negate;
  }
  return false;
}

bool TScMask::Matches(const std::string &text) const {
  size_t n = text.size();
  auto at = [&](size_t p) -> uint8_t { return p < n ? Up(static_cast<uint8_t>(text[p])) : 0; };
  size_t pos = 0, si = 0;
  // The most recent state with a skip flag and the text position its next attempt starts from.
  size_t starState = SIZE_MAX, starPos = 0;
  while (si < states_.size()) {
    const State &s = states_[si];
    bool isEnd = si + 1 == states_.size();
    if (s.Skip && starState != si)
      starState = si;
    if (s.Skip) {
      while (pos < n && (isEnd || !Accepts(s, at(pos))))
        ++pos;
      starPos = pos + 1;
    }
    bool ok = isEnd ? pos == n : (pos < n && Accepts(s, at(pos)));
    if (ok) {
      if (isEnd)
        return true;
      ++pos;
      ++si;
      continue;
    }
    if (starState == SIZE_MAX || starPos > n)
      return false;
    si = starState;
    pos = starPos;
  }
  return false;
}

bool MatchesMask(const std::string &text, const std::string &mask) {
  return TScMask(mask).Matches(text);
}

} // namespace bigcommerce
