// Helpers of the TLS tests: hexadecimal text, the error code a call raises, the library's start-up
// pieces the tests need, and the openssl command line as an oracle.
#pragma once
#include <functional>
#include <string>

#include "crypto/sc_errors.h"
#include "rtl/dynarray.h"

namespace bigcommerce::testing {

TBytes Hex(const std::string &Text); // blanks ignored
std::string ToHex(const TBytes &Bytes);
// The code of the EScError the call raises; seSuccess when it raises nothing.
TScErrorCode ErrorCodeOf(const std::function<void()> &Body);
// The random generator and the curve classes, as loading the library provides them.
void EnsureTlsStartup();
// openssl's "AA:BB:..." output as bytes.
TBytes OpensslHex(const std::string &Output);
std::string RandomHex(int Count);

} // namespace bigcommerce::testing
