// Property tables: the ids a class answers through GetProp/SetProp by a plain member or a fixed value,
// one row each, read by one routine; the ids that need work of their own stay in the class's switch.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "rtl/variant.h"

namespace bigcommerce {

enum TPropAccess : uint8_t { paGet = 1, paSet = 2, paBoth = 3 };

// One row: a boolean, 32-bit integer or text member, or none. Without a member, GetProp answers
// Constant and SetProp accepts any value and ignores it.
template <class C> struct TPropRow {
  int32_t Id;
  TPropAccess Access;
  bool C::*Flag = nullptr;
  int32_t C::*Number = nullptr;
  Variant Constant = Variant();
  std::string C::*Text = nullptr;
};

template <class C>
const TPropRow<C> *FindPropRow(std::span<const TPropRow<C>> table, int32_t prop, TPropAccess access) {
  for (const TPropRow<C> &row : table)
    if (row.Id == prop && (row.Access & access))
      return &row;
  return nullptr;
}

// True when the table answers prop; value is then set.
template <class C>
bool GetTableProp(std::span<const TPropRow<C>> table, const C &obj, int32_t prop, Variant &value) {
  const TPropRow<C> *row = FindPropRow(table, prop, paGet);
  if (!row)
    return false;
  if (row->Flag)
    value = Variant(obj.*(row->Flag));
  else if (row->Number)
    value = Variant(obj.*(row->Number));
  else if (row->Text)
    value = Variant(obj.*(row->Text));
  else
    value = row->Constant;
  return true;
}

// True when the table takes prop.
template <class C>
bool SetTableProp(std::span<const TPropRow<C>> table, C &obj, int32_t prop, const Variant &value) {
  const TPropRow<C> *row = FindPropRow(table, prop, paSet);
  if (!row)
    return false;
  if (row->Flag)
    obj.*(row->Flag) = value.AsBoolean();
  else if (row->Number)
    obj.*(row->Number) = value.AsInteger();
  else if (row->Text)
    obj.*(row->Text) = VarToStr(value);
  return true;
}

} // namespace bigcommerce
