// Helpers of the SSH key format tests: a scratch folder, file contents, and the Base64 armour of the
// OpenSSH private key and RFC 4716 public key files (the armour is the text formats' business; the
// tests need a minimal one to reach the tools).
#pragma once
#include <string>

#include "rtl/dynarray.h"

namespace bigcommerce::testing {

class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string Path(const std::string &Name) const { return dir_ + "/" + Name; }

private:
  std::string dir_;
};

std::string ReadText(const std::string &Path);
// Written readable by the owner only (ssh-keygen refuses private keys that others can read).
void WriteText(const std::string &Path, const std::string &Text);
std::string BytesText(const TBytes &Bytes);
TBytes TextBytes(const std::string &Text);

// "-----BEGIN <Label>-----", Base64 lines of 70 characters, "-----END <Label>-----".
std::string Armour(const std::string &Label, const TBytes &Data);
// The Base64 body between BEGIN and END lines, skipping "Name: value" header lines and their
// backslash continuations (RFC 4716).
TBytes Dearmour(const std::string &Text);

} // namespace bigcommerce::testing
