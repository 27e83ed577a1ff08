// Collections with text forms, persistent object lists and stream regions.
#include "net/sc_collections.h"

#include "crypto/sc_errors.h"
#include "net/sc_utils.h"

namespace bigcommerce {

std::string TScCollection::GetAsString() const {
  std::string s;
  for (int i = 0; i < Count(); ++i) {
    if (i)
      s += ',';
    s += static_cast<TScCollectionItem *>(Items(i))->GetAsString();
  }
  return s;
}

void TScCollection::SetAsString(const std::string &text) {
  if (text == GetAsString())
    return;
  struct Bracket {
    TCollection &c;
    explicit Bracket(TCollection &col) : c(col) { c.BeginUpdate(); }
    ~Bracket() { c.EndUpdate(); }
  } bracket(*this);
  Clear();
  TStringList parts;
  ParseDelimitedText(&parts, text, ",", true);
  for (int i = 0; i < parts.Count(); ++i)
    static_cast<TScCollectionItem *>(Add())->SetAsString(parts.Get(i));
}

void TScCollection::Update(TCollectionItem *) {
  if (OnChanged)
    OnChanged(this);
}

void TScPersistentObjectList::CheckItemClass(const TScPersistent *item) const {
  if (!item || !item->InheritsFrom(GetItemClass()))
    throw EScError::CreateFmt(seInvalidObjectClass,
                              {GetItemClass()->ClassName(), item ? item->ClassName() : "nil"});
}

void TScPersistentObjectList::Assign(const TScPersistentObjectList *source) {
  if (!source)
    throw EScError(seInvalidInputArgs);
  if (source == this)
    return;
  Clear();
  for (const auto &item : source->items_)
    if (item)
      items_.push_back(item->Clone());
}

int TScPersistentObjectList::Add(std::unique_ptr<TScPersistent> item) {
  CheckItemClass(item.get());
  items_.push_back(std::move(item));
  return GetCount() - 1;
}

void TScPersistentObjectList::Insert(int index, std::unique_ptr<TScPersistent> item) {
  CheckItemClass(item.get());
  if (index < 0 || index > GetCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, std::move(item));
}

void TScPersistentObjectList::SetItem(int index, std::unique_ptr<TScPersistent> item) {
  CheckItemClass(item.get());
  items_.at(static_cast<size_t>(index)) = std::move(item);
}

void TScPersistentObjectList::Delete(int index) {
  if (index < 0 || index >= GetCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
}

int TScPersistentObjectList::IndexOf(const TScPersistent *item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item)
      return static_cast<int>(i);
  return -1;
}

void TScPersistentObjectList::Remove(TScPersistent *item) {
  int i = IndexOf(item);
  if (i >= 0)
    Delete(i);
}

void TScStreamInfo::Assign(const TScStreamInfo *source) {
  if (!source)
    throw EScError(seInvalidInputArgs);
  SetInfo(source->Stream, source->Position, source->Count);
}

} // namespace bigcommerce
