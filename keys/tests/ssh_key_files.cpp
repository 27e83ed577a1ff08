// Helpers of the SSH key format tests; see ssh_key_files.h.
#include "ssh_key_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include "foundation/base64.h"

namespace bigcommerce::testing {

ScratchDir::ScratchDir() {
  // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array. It creates the
  // folder readable by the owner only.
  char name[] = "/tmp/bc_sshkeys_XXXXXX";
  if (!mkdtemp(name))
    throw std::runtime_error("mkdtemp failed");
  dir_ = name;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing. A folder that cannot be removed is
  // left behind silently.
  std::filesystem::remove_all(dir_, ec);
}

std::string ReadText(const std::string &Path) {
  std::ifstream f(Path, std::ios::binary);
  if (!f)
    throw std::runtime_error("cannot read " + Path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteText(const std::string &Path, const std::string &Text) {
  {
    // The inner scope closes the stream, flushing the text, before the mode is changed.
    std::ofstream f(Path, std::ios::binary | std::ios::trunc);
    f << Text;
  }
  chmod(Path.c_str(), 0600);
}

std::string BytesText(const TBytes &Bytes) {
  // BytesText and TextBytes copy byte for byte, with no character encoding applied.
  return std::string(reinterpret_cast<const char *>(Bytes.data()), Bytes.Length());
}

TBytes TextBytes(const std::string &Text) {
  return TBytes(reinterpret_cast<const uint8_t *>(Text.data()), Text.size());
}

std::string Armour(const std::string &Label, const TBytes &Data) {
  const std::string b64 = BytesText(TBase64::Encode(Data));
  std::string out = "-----BEGIN " + Label + "-----\n";
  // Base64 is cut into lines of 70 characters, with the last line shorter.
  for (size_t i = 0; i < b64.size(); i += 70)
    out += b64.substr(i, 70) + "\n";
  return out + "-----END " + Label + "-----\n";
}

TBytes Dearmour(const std::string &Text) {
  std::istringstream in(Text);
  std::string line, body;
  bool inside = false, continued = false;
  while (std::getline(in, line)) {
    // A trailing CR is dropped so CRLF files parse the same.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Both RFC 4716 markers, four dashes and a space, and PEM markers, five dashes, open and close
    // the body.
    if (line.rfind("---- BEGIN", 0) == 0 || line.rfind("-----BEGIN", 0) == 0) {
      inside = true;
      continue;
    }
    if (line.rfind("---- END", 0) == 0 || line.rfind("-----END", 0) == 0)
      break;
    if (!inside)
      continue;
    // Base64 has no colon, so any line with one is a header. A header ending in a backslash also
    // makes the next line part of it.
    if (continued || line.find(':') != std::string::npos) {
      continued = !line.empty() && line.back() == '\\';
      continue;
    }
    body += line;
  }
  // The body lines are joined without line breaks before decoding.
  return TBase64::Decode(TextBytes(body));
}

} // namespace bigcommerce::testing
