// A column of a record list's local order: the field, its direction and its comparison kind.
#pragma once
#include <cstdint>

#include "rtl/classes.h"

namespace bigcommerce {

class TFieldDesc;

enum TSortType : uint8_t { stCaseSensitive = 0, stCaseInsensitive = 1, stBinary = 2 };

class TSortColumn : public TObject {
public:
  TFieldDesc *Field = nullptr;  // not owned
  bool DescendingOrder = false;
  TSortType SortType = stCaseSensitive;
};

} // namespace bigcommerce
