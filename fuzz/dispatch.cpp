// The entry point of the program that holds every fuzz target. fuzz/<target> is a link to the program;
// the name it was started under, or BC_FUZZ_TARGET when that is set, picks the target whose input
// function every input goes to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define BC_FUZZ_TARGET(name) extern "C" int bc_fuzz_entry_##name(const uint8_t *data, size_t size);
#include "fuzz_targets.inc"
#undef BC_FUZZ_TARGET

namespace {

struct TFuzzTarget {
  const char *Name;
  int (*Run)(const uint8_t *data, size_t size);
};

const TFuzzTarget Targets[] = {
#define BC_FUZZ_TARGET(name) {#name, bc_fuzz_entry_##name},
#include "fuzz_targets.inc"
#undef BC_FUZZ_TARGET
};

int (*Selected)(const uint8_t *data, size_t size) = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  std::string name;
  if (const char *chosen = std::getenv("BC_FUZZ_TARGET"); chosen && *chosen)
    name = chosen;
  else if (argc && *argc > 0 && argv && *argv && (*argv)[0]) {
    name = (*argv)[0];
    if (size_t slash = name.rfind('/'); slash != std::string::npos)
      name.erase(0, slash + 1);
  }
  for (const TFuzzTarget &t : Targets)
    if (name == t.Name) {
      Selected = t.Run;
      return 0;
    }
  std::fprintf(stderr, "unknown fuzz target \"%s\": start this program as fuzz/<target> or set BC_FUZZ_TARGET; targets:\n",
               name.c_str());
  for (const TFuzzTarget &t : Targets)
    std::fprintf(stderr, "  %s\n", t.Name);
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return Selected(data, size);
}
