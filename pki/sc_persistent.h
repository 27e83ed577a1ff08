// The copyable-object base of the certificate and CMS classes, and the owning list of such objects.
#pragma once
#include <memory>
#include <vector>

#include "crypto/sc_errors.h"
#include "rtl/classes.h"
#include "rtl/format.h"

namespace bigcommerce {

class TScPersistent : public TObject {
  BC_CLASS(TScPersistent, TObject)

public:
  // A new object of the class, assigned from this one.
  virtual std::unique_ptr<TScPersistent> Clone() const = 0;
  // Copies from a source of the class; any other source, null included, raises seAssignError.
  virtual void Assign(const TScPersistent *Source) = 0;
};

// Casts a source for Assign, refusing null and other classes as the library does.
template <class T> const T &AssignSource(const TObject *Source, const char *DestClassName) {
  const T *s = dynamic_cast<const T *>(Source);
  if (!s)
    RaiseAssignError(DestClassName, Source ? Source->ClassName() : nullptr);
  return *s;
}

// The usual Clone: a new object of the class, assigned from the source.
template <class T> std::unique_ptr<TScPersistent> CloneOf(const T &Source) {
  auto c = std::make_unique<T>();
  c->Assign(&Source);
  return c;
}

// An owning list of persistent objects of one item class.
template <class T> class TScPersistentObjectList : public TObject {
public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  T *GetItem(int Index) const { return items_[CheckIndex(Index)].get(); }
  T *Add(std::unique_ptr<T> Item) {
    items_.push_back(std::move(Item));
    return items_.back().get();
  }
  void SetItem(int Index, std::unique_ptr<T> Item) {
    if (!Item)
      throw EScError(seInvalidInputArgs);
    items_[CheckIndex(Index)] = std::move(Item);
  }
  void Delete(int Index) { items_.erase(items_.begin() + CheckIndex(Index)); }
  void Clear() { items_.clear(); }
  // Clones of the source's items, in order.
  void AssignItems(const TScPersistentObjectList &Source) {
    if (&Source == this)
      return;
    std::vector<std::unique_ptr<T>> copy;
    for (auto &i : Source.items_)
      copy.push_back(CloneItem(*i));
    items_ = std::move(copy);
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  std::vector<std::unique_ptr<T>> items_;
  size_t CheckIndex(int Index) const {
    if (Index < 0 || static_cast<size_t>(Index) >= items_.size())
      throw EListError(Format("List index out of bounds (%d)", {Index}));
    return static_cast<size_t>(Index);
  }
  static std::unique_ptr<T> CloneItem(const T &i) {
    std::unique_ptr<TScPersistent> c = i.Clone();
    return std::unique_ptr<T>(static_cast<T *>(c.release()));
  }
};

} // namespace bigcommerce
