// Name/value list operations that are not templates.
#include "foundation/value_lists.h"

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace detail {

void RaiseDuplicateKey(const std::string &key) {
  throw Exception("String \"" + key + "\" is already in the list");
}

int CompareKeys(const std::string &a, const std::string &b) {
  return CompareText(a, b);
}

} // namespace detail

void TIntValueStringList::Assign(const TIntValueStringList &source) {
  // Without this guard, Clear would empty the source before it is copied.
  if (&source == this)
    return;
  // Each Add notifies through ListChanged. If this list is sorted, a duplicate key in the source
  // raises partway through.
  Clear();
  for (const auto &item : source.items_)
    Add(item->Key, item->Value);
}

std::string TStrValueStringList::GetValueByKey(const std::string &key) const {
  std::string value;
  TryGetValue(key, value);
  return value;
}

void TStrValueStringList::SetValueByKey(const std::string &key, const std::string &value) {
  int32_t index;
  // When sorted, a miss leaves index at the insertion point, keeping the order. When unsorted, the
  // new pair is appended.
  if (Find(key, index)) {
    items_[size_t(index)]->Value = value;
    // The item is changed in place, not inserted, so no ListChanged runs and Changed is called
    // directly.
    Changed();
  } else {
    InsertItem(sorted_ ? index : GetCount(), key, value);
  }
}

void TStrValueStringList::Remove(const std::string &key) {
  int32_t index;
  if (Find(key, index))
    Delete(index);
}

void TStrValueStringList::AddList(const TStrValueStringList &source) {
  // The update count stops DoChange during the Adds. EndUpdate returns it to zero and fires one
  // notification, and the catch keeps the count balanced if an Add raises.
  BeginUpdate();
  try {
    for (const auto &item : source.items_)
      Add(item->Key, item->Value);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrValueStringList::AddStrings(const TStrings &lines) {
  BeginUpdate();
  try {
    for (int i = 0; i < lines.Count(); ++i) {
      std::string line = lines.Get(i);
      size_t eq = line.find('=');
      // For "a=b=c" the value is "b=c"; a line without "=" gets an empty value.
      Add(lines.Names(i), eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrValueStringList::AssignTo(TPersistent *dest) const {
  auto *list = dynamic_cast<TStrValueStringList *>(dest);
  if (!list) {
    // A destination that is not a TStrValueStringList is passed to the base class.
    TPersistent::AssignTo(dest);
    return;
  }
  if (list == this)
    return;
  list->BeginUpdate();
  try {
    list->Clear();
    for (const auto &item : items_)
      list->Add(item->Key, item->Value);
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

} // namespace bigcommerce
