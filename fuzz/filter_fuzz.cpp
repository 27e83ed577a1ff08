// Filter expressions of arbitrary text over a small record list: parsing and evaluating them over
// every row fails only with the system's exceptions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "datamodel/filter_expression.h"
#include "datamodel/tests/record_list_fixture.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;
using bigcommerce::testing::TTestList;

namespace {

// Each input runs against the same list, built on the first call and kept for the rest of the run.
TTestList &List() {
  static TTestList *list = [] {
    auto *l = new TTestList({{"Id", dtInt32},
                             {"Name", dtString, 20},
                             {"Amount", dtDouble},
                             {"Created", dtDateTime},
                             {"Flag", dtBoolean},
                             {"Note", dtWideString, 10}});
    l->AppendRow({1, "John", 1.5, Variant::FromDate(EncodeDate(2024, 3, 5)), true, "x"});
    // This row holds nulls in the name, date and note columns, so filters also meet null values.
    l->AppendRow({2, Variant::Null(), -7.25, Variant::Null(), false, Variant::Null()});
    // The name holds the characters `_` and `%`, the date is negative and the flag is null.
    l->AppendRow({3, "A_1%", 0.0, Variant::FromDate(-1.5), Variant::Null(), "\xc3\xa9"});
    return l;
  }();
  return *list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TTestList &list = List();
  try {
    list.SetFilterText(std::string(reinterpret_cast<const char *>(data), size));
    list.RefreshFilter();
    list.Column0();
  } catch (const Exception &) {
  }
  // The filter is cleared after every input, so a filter from one input is not still set on the
  // shared list for the next.
  try {
    list.SetFilterText("");
    list.RefreshFilter();
  } catch (const Exception &) {
  }
  return 0;
}
