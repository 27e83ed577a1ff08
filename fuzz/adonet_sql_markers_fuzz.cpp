// The provider command's marker rewriting over arbitrary SQL text: it fails only with the system's
// exception, text without a '?' comes out as it went in, every '?' that became a marker grows the text,
// and no two descriptors share a name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/adonet_command.h"
#include "rtl/exceptions.h"
#include "rtl/strings.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string sql(reinterpret_cast<const char *>(data), size);
  try {
    TAdoNetCommand cmd;
    cmd.SetSQL(sql);
    const std::string &final = cmd.GetFinalSQL();
    if (sql.find('?') == std::string::npos && final != sql && final != Trim(sql))
      std::abort();
    if (final.size() < Trim(sql).size())
      std::abort();
    TParamDescs &params = cmd.GetParams();
    for (int i = 0; i < params.Count(); ++i)
      for (int j = i + 1; j < params.Count(); ++j)
        if (SameText(params.GetItem(i)->GetName(), params.GetItem(j)->GetName()))
          std::abort();
  } catch (const Exception &) {
  }
  return 0;
}
