// Bases of the library's option and item lists: collections whose items have a text form, owning
// lists of the library's persistent objects, and the descriptor of a region of a stream.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/method_ref.h"
#include "rtl/classes.h"
#include "rtl/streams.h"

namespace bigcommerce {

// How a component of the library delivers its events.
enum TScEventCallMode : uint8_t { ecAsynchronous, ecSynchronous, ecDirectly };

class TScCollectionItem : public TCollectionItem {
  BC_CLASS(TScCollectionItem, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;
  virtual std::string GetAsString() const { return ""; }
  virtual void SetAsString(const std::string &) {}
};

class TScCollection : public TCollection {
  BC_CLASS(TScCollection, TCollection)
public:
  explicit TScCollection(const TClass *itemClass = TScCollectionItem::ClassInfo(),
                         TPersistent *owner = nullptr)
      : TCollection(itemClass, owner) {}
  // The items' texts joined with ",".
  std::string GetAsString() const;
  // Rebuilds the items from comma-separated texts (trimmed, empty pieces dropped) when the text differs.
  void SetAsString(const std::string &text);
  TNotifyEvent OnChanged;

protected:
  void Update(TCollectionItem *item) override;
};

class TScPersistent : public TObject {
  BC_CLASS(TScPersistent, TObject)
public:
  virtual std::unique_ptr<TScPersistent> Clone() const = 0;
  virtual void Assign(const TScPersistent *source) = 0;
};

// An owning list of persistent objects of one class (GetItemClass or a descendant).
class TScPersistentObjectList : public TObject {
  BC_CLASS(TScPersistentObjectList, TObject)
public:
  virtual const TClass *GetItemClass() const { return TScPersistent::ClassInfo(); }
  // Copies clones of the source's items; an absent source raises seInvalidInputArgs.
  virtual void Assign(const TScPersistentObjectList *source);

  int Add(std::unique_ptr<TScPersistent> item);
  void Insert(int index, std::unique_ptr<TScPersistent> item);
  void SetItem(int index, std::unique_ptr<TScPersistent> item);
  void Delete(int index);
  void Remove(TScPersistent *item);
  void Clear() { items_.clear(); }
  int IndexOf(const TScPersistent *item) const;
  int GetCount() const { return static_cast<int>(items_.size()); }
  TScPersistent *GetItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  // Raises seInvalidObjectClass unless the item belongs to GetItemClass.
  void CheckItemClass(const TScPersistent *item) const;

private:
  std::vector<std::unique_ptr<TScPersistent>> items_;
};

// A region of a stream (not owned).
class TScStreamInfo : public TObject {
  BC_CLASS(TScStreamInfo, TObject)
public:
  struct Fields {
    TStream *Stream;
    int64_t Position;
    int64_t Count;
  };
  TScStreamInfo() = default;
  TScStreamInfo(TStream *stream, int64_t position, int64_t count)
      : Stream(stream), Position(position), Count(count) {}
  void SetInfo(TStream *stream, int64_t position, int64_t count) {
    Stream = stream;
    Position = position;
    Count = count;
  }
  void Assign(const TScStreamInfo *source);
  void AssignFields(const Fields &f) { SetInfo(f.Stream, f.Position, f.Count); }

  TStream *Stream = nullptr;
  int64_t Position = 0;
  int64_t Count = 0;
};

} // namespace bigcommerce
