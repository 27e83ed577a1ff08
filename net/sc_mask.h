// Wildcard masks without regard to letter case ("*", "?", "[a-z]", "[!...]"), used for the wildcard
// host names of certificates.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace bigcommerce {

class TScMask {
public:
  // Raises "'%s' is an invalid mask at (%d)" with the pattern and the 1-based position of the fault.
  explicit TScMask(const std::string &mask);
  bool Matches(const std::string &text) const;

private:
  enum Kind : uint8_t { Literal, Any, Set };
  struct State {
    bool Skip = false;
    Kind K = Literal;
    uint8_t Ch = 0;
    bool Negate = false;
    std::bitset<256> Chars;
  };
  bool Accepts(const State &s, uint8_t c) const;
  std::vector<State> states_;
};

bool MatchesMask(const std::string &text, const std::string &mask);

} // namespace bigcommerce
