// Helpers of the key object tests.
#include "key_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "crypto/random_generator.h"

namespace bigcommerce::testing {

void EnsureRandom() {
  // The generators are started only when no global generator is installed, so repeated calls do
  // nothing more.
  if (!ScRandomGenerator)
    StartRandomGenerators();
}

TScErrorCode ScErrorCodeOf(const std::function<void()> &Body) {
  try {
    Body();
  } catch (const EScError &e) {
    return e.ErrorCode;
  }
  return seSuccess;
}

std::string ErrorMessageOf(const std::function<void()> &Body) {
  try {
    Body();
  } catch (const Exception &e) {
    return e.Message;
  }
  return std::string();
}

std::string StreamText(TMemoryStream &Stream) {
  // The string is sized from the stream and read from position 0, so any earlier position is lost;
  // an empty stream is not read at all.
  std::string text(static_cast<size_t>(Stream.Size()), '\0');
  Stream.SetPosition(0);
  if (!text.empty())
    Stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

std::string Shell(const std::string &Command) {
  std::string output;
  // The 2>&1 merges stderr into the captured text, and pclose closes the pipe if the early return
  // is taken.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen((Command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << Command;
    return output;
  }
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
    output.append(buf.data(), n);
  // Calling release passes the pipe to pclose exactly once, so the deleter does not close it
  // again, and pclose returns the exit status.
  const int rc = pclose(pipe.release());
  if (rc != 0)
    ADD_FAILURE() << Command << " failed (" << rc << "):\n" << output;
  return output;
}

std::string Quote(const std::string &Path) {
  return "'" + Path + "'";
}

} // namespace bigcommerce::testing
