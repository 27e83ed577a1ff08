// Class references, persistent assignment, components and collections.
#include "rtl/classes.h"

#include <algorithm>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

bool TClass::InheritsFrom(const TClass *other) const {
  // Walks from this class up through its parents, so a class inherits from itself. This overload
  // compares by identity; the next one compares names without regard to case.
  for (const TClass *c = this; c; c = c->parent_)
    if (c == other) return true;
  return false;
}
bool TClass::InheritsFrom(const std::string &name) const {
  for (const TClass *c = this; c; c = c->parent_)
    if (SameText(c->name_, name)) return true;
  return false;
}
TObject *TClass::Create() const {
  // Classes registered without a factory are abstract. Otherwise the factory's object is returned
  // as is.
  if (!factory_) throw EAbstractError(std::string("Cannot create an instance of ") + name_);
  return factory_();
}

const TClass *TObject::ClassInfo() {
  // The function-local static is built once, on first call.
  static const TClass info("TObject", nullptr, [] { return new TObject(); });
  return &info;
}

void TPropertyMapFiler::DefineProperty(const std::string &name, const std::function<void(const std::string &)> &reader,
                                       const std::function<std::string()> &writer, bool hasData) {
  // When writing, a value is stored only if hasData is set and a writer exists. When reading, a
  // name missing from Values leaves the property untouched.
  if (mode_ == Writing) {
    if (hasData && writer) Values[name] = writer();
    return;
  }
  auto it = Values.find(name);
  if (it != Values.end() && reader) reader(it->second);
}

void TPersistent::Assign(const TPersistent *source) {
  // Double dispatch: the source decides through AssignTo. If neither side overrides, the base
  // AssignTo ends in AssignError with both class names ("nil" for a null source).
  if (source) source->AssignTo(this);
  else AssignError(nullptr);
}
void TPersistent::AssignTo(TPersistent *dest) const { dest->AssignError(this); }
void TPersistent::AssignError(const TPersistent *source) const {
  throw EConvertError(Format("Cannot assign a %s to a %s", {source ? source->ClassName() : "nil", ClassName()}));
}

// --- TComponent -----------------------------------------------------------------------------------
TComponent::TComponent(TComponent *owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // The destroying flag is set before any watcher is told.
  state_ |= csDestroying;
  // Tell the watchers first, then free what this component owns.
  auto watchers = notifications_;
  for (TComponent *w : watchers) {
    w->Notification(this, opRemove);
    auto &back = w->notifications_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
  }
  notifications_.clear();
  while (!components_.empty()) {
    TComponent *c = components_.back();
    components_.pop_back();
    // Clearing owner_ before delete stops the child's destructor from calling RemoveComponent on
    // this owner.
    c->owner_ = nullptr;
    delete c;
  }
  // Leaving the owner last sends it an opRemove notification for this component.
  if (owner_) owner_->RemoveComponent(this);
}

TComponent *TComponent::FindComponent(const std::string &name) const {
  for (TComponent *c : components_)
    if (!name.empty() && SameText(c->name_, name)) return c;
  return nullptr;
}
void TComponent::InsertComponent(TComponent *c) {
  // Moving a component takes it from its previous owner first, which notifies that owner.
  if (c->owner_) c->owner_->RemoveComponent(c);
  components_.push_back(c);
  c->owner_ = this;
  // The insert notice goes to this owner and, through Notification, down to its children.
  Notification(c, opInsert);
}
void TComponent::RemoveComponent(TComponent *c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  // Removing a component this object does not own does nothing.
  if (it == components_.end()) return;
  components_.erase(it);
  c->owner_ = nullptr;
  Notification(c, opRemove);
}
void TComponent::FreeNotification(TComponent *c) {
  // The link is symmetric: each side lists the other once. Null and self are ignored.
  if (!c || c == this) return;
  if (std::find(notifications_.begin(), notifications_.end(), c) == notifications_.end()) notifications_.push_back(c);
  if (std::find(c->notifications_.begin(), c->notifications_.end(), this) == c->notifications_.end())
    c->notifications_.push_back(this);
}
void TComponent::RemoveFreeNotification(TComponent *c) {
  if (!c) return;
  notifications_.erase(std::remove(notifications_.begin(), notifications_.end(), c), notifications_.end());
  c->notifications_.erase(std::remove(c->notifications_.begin(), c->notifications_.end(), this),
                          c->notifications_.end());
}
void TComponent::Notification(TComponent *component, TOperation operation) {
  if (operation == opRemove) {
    notifications_.erase(std::remove(notifications_.begin(), notifications_.end(), component), notifications_.end());
  }
  // Forwards to a copy of the child list, because handlers may add or remove children while it
  // runs.
  for (TComponent *c : std::vector<TComponent *>(components_)) c->Notification(component, operation);
}
void TComponent::SetLoading(bool on) {
  if (on) {
    state_ |= csLoading;
  } else if (state_ & csLoading) {
    Loaded();
  }
}

// --- collections ----------------------------------------------------------------------------------
TCollectionItem::TCollectionItem(TCollection *collection) { SetCollection(collection); }
TCollectionItem::~TCollectionItem() {
  // Deleting an item takes it out of its collection. Clear and Delete rely on this to shrink
  // items_.
  if (collection_) collection_->RemoveItem(this);
}
void TCollectionItem::SetCollection(TCollection *collection) {
  // Re-setting the same collection is a no-op. Otherwise the item leaves the old one before
  // joining the new one, which gives it a fresh id.
  if (collection_ == collection) return;
  if (collection_) collection_->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}
int TCollectionItem::Index() const {
  // Linear search; -1 when the item belongs to no collection.
  if (!collection_) return -1;
  auto &v = collection_->items_;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}
void TCollectionItem::SetIndex(int index) {
  int cur = Index();
  if (cur < 0 || cur == index) return;
  auto &v = collection_->items_;
  // The target is clamped to the range 0 to size-1. Example: with 3 items, SetIndex(7) moves the
  // item to index 2.
  if (index < 0) index = 0;
  if (index >= static_cast<int>(v.size())) index = static_cast<int>(v.size()) - 1;
  v.erase(v.begin() + cur);
  v.insert(v.begin() + index, this);
  Changed(true);
}
void TCollectionItem::Changed(bool allItems) {
  // Nothing is reported while updateCount_ is non-zero. allItems passes null, which updates the
  // whole collection rather than one item.
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

TCollection::TCollection(const TClass *itemClass, TPersistent *owner) : itemClass_(itemClass), owner_(owner) {}
TCollection::~TCollection() {
  updateCount_ = 1;  // no change notifications while tearing down
  // EndUpdate only reports a change when the count reaches 0, so a count that starts at 1 keeps
  // Clear from reporting here.
  Clear();
}
TCollectionItem *TCollection::Items(int index) const {
  // Out-of-range indexes raise EListError naming the index.
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return items_[static_cast<size_t>(index)];
}
TCollectionItem *TCollection::Add() {
  TObject *o = itemClass_->Create();
  auto *item = dynamic_cast<TCollectionItem *>(o);
  // An object of the wrong class is deleted before EInvalidCast is raised, so it does not leak.
  if (!item) {
    delete o;
    throw EInvalidCast("Invalid class typecast");
  }
  item->SetCollection(this);
  return item;
}
TCollectionItem *TCollection::Insert(int index) {
  TCollectionItem *item = Add();
  // The item is appended first and then moved, so Insert clamps the index the same way SetIndex
  // does.
  item->SetIndex(index);
  return item;
}
// The item's destructor removes it from the list.
void TCollection::Delete(int index) { delete Items(index); }
void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) delete items_.back();
  EndUpdate();
}
TCollectionItem *TCollection::FindItemID(int id) const {
  // Ids come from nextId_, which only grows, so an id stays the same when items are reordered and
  // is not reused after a removal.
  for (auto *i : items_)
    if (i->id_ == id) return i;
  return nullptr;
}
void TCollection::EndUpdate() {
  // A surplus EndUpdate at count 0 is ignored.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}
void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}
void TCollection::InsertItem(TCollectionItem *item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextId_++;
  // The id is assigned before Notify, so handlers see it. The change is reported after.
  Notify(item, true);
  Changed();
}
void TCollection::RemoveItem(TCollectionItem *item) {
  // Notify runs while the item is still in the list and still linked to this collection.
  Notify(item, false);
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  Changed();
}
void TCollection::Assign(const TPersistent *source) {
  if (auto *src = dynamic_cast<const TCollection *>(source)) {
    BeginUpdate();
    // Another collection's items replace the current ones, each new item being assigned from its
    // source. EndUpdate also runs on an exception before rethrowing, so the update count does not
    // stay raised.
    try {
      Clear();
      for (auto *i : src->items_) Add()->Assign(i);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  // A source that is not a collection goes through TPersistent::Assign and its AssignTo dispatch.
  TPersistent::Assign(source);
}

} // namespace bigcommerce
