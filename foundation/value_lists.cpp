// Name/value list operations that are not templates.
#include "foundation/value_lists.h"

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace detail {

void RaiseListIndexError(int32_t index) { throw EListError(Format("List index (%d) out of bounds", {index})); }

void RaiseDuplicateKey(const std::string &key) { throw Exception("String \"" + key + "\" is already in the list"); }

int CompareKeys(const std::string &a, const std::string &b) { return CompareText(a, b); }

} // namespace detail

void TIntValueStringList::Assign(const TIntValueStringList &source) {
  if (&source == this) return;
  Clear();
  for (const auto &item : source.items_) Add(item->Key, item->Value);
}

std::string TStrValueStringList::GetValueByKey(const std::string &key) const {
  std::string value;
  TryGetValue(key, value);
  return value;
}

void TStrValueStringList::SetValueByKey(const std::string &key, const std::string &value) {
  int32_t index;
  if (Find(key, index)) {
    items_[size_t(index)]->Value = value;
    Changed();
  } else {
    InsertItem(sorted_ ? index : GetCount(), key, value);
  }
}

void TStrValueStringList::Remove(const std::string &key) {
  int32_t index;
  if (Find(key, index)) Delete(index);
}

void TStrValueStringList::AddList(const TStrValueStringList &source) {
  BeginUpdate();
  try {
    for (const auto &item : source.items_) Add(item->Key, item->Value);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrValueStringList::AddStrings(const std::vector<std::string> &lines) {
  BeginUpdate();
  try {
    for (const std::string &line : lines) {
      size_t eq = line.find('=');
      if (eq == std::string::npos)
        Add(line, std::string());
      else
        Add(line.substr(0, eq), line.substr(eq + 1));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrValueStringList::AssignTo(TStrValueStringList &dest) const {
  if (&dest == this) return;
  dest.BeginUpdate();
  try {
    dest.Clear();
    for (const auto &item : items_) dest.Add(item->Key, item->Value);
  } catch (...) {
    dest.EndUpdate();
    throw;
  }
  dest.EndUpdate();
}

} // namespace bigcommerce
