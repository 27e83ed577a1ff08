// Object model: TObject with metaclass objects (name, parent, factory) for class references and
// virtual constructors, TPersistent Assign/AssignTo, TComponent ownership and free notification, and
// TCollection with its items.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "rtl/exceptions.h"

namespace bigcommerce {

class TObject;

// A class reference: its name, its parent's reference and, for concrete default-constructible
// classes, a factory (the virtual constructor).
class TClass {
public:
  using Factory = TObject *(*)();
  TClass(const char *name, const TClass *parent, Factory factory) : name_(name), parent_(parent), factory_(factory) {}
  const char *ClassName() const { return name_; }
  const TClass *ClassParent() const { return parent_; }
  bool InheritsFrom(const TClass *other) const;
  bool InheritsFrom(const std::string &name) const;
  bool CanCreate() const { return factory_ != nullptr; }
  // A new instance owned by the caller; raises EAbstractError when the class cannot be created.
  TObject *Create() const;
  template <class T> static Factory FactoryFor() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      return [] { return static_cast<TObject *>(new T()); };
    else
      return nullptr;
  }

private:
  const char *name_;
  const TClass *parent_;
  Factory factory_;
};

BC_DECLARE_EXCEPTION(EAbstractError, Exception)

// Declares the class reference of `Name` (derived from `Parent`); put it in the public part.
#define BC_CLASS(Name, Parent)                                                                          \
public:                                                                                                 \
  static const ::bigcommerce::TClass *ClassInfo() {                                                     \
    static const ::bigcommerce::TClass info(#Name, Parent::ClassInfo(),                                \
                                            ::bigcommerce::TClass::FactoryFor<Name>());                 \
    return &info;                                                                                       \
  }                                                                                                     \
  const ::bigcommerce::TClass *ClassType() const override { return ClassInfo(); }

class TObject {
public:
  virtual ~TObject() = default;
  static const TClass *ClassInfo();
  virtual const TClass *ClassType() const { return ClassInfo(); }
  const char *ClassName() const { return ClassType()->ClassName(); }
  bool InheritsFrom(const TClass *c) const { return ClassType()->InheritsFrom(c); }
  bool InheritsFromClassName(const std::string &name) const { return ClassType()->InheritsFrom(name); }
};

// Checked cast: nullptr stays nullptr; a wrong class raises EInvalidCast "Invalid class typecast".
template <class T> T *ObjectAs(TObject *o) {
  if (!o) return nullptr;
  if (auto *t = dynamic_cast<T *>(o)) return t;
  throw EInvalidCast("Invalid class typecast");
}

// Property streaming hooks: a class names extra stored values with a reader and a writer; a filer
// either collects them (writing) or feeds them back (reading). Values travel as text.
class TFiler {
public:
  virtual ~TFiler() = default;
  // hasData: whether the value differs from its default and should be written.
  virtual void DefineProperty(const std::string &name, const std::function<void(const std::string &)> &reader,
                              const std::function<std::string()> &writer, bool hasData) = 0;
};

// A filer over a name -> text map: Read applies the map's values, Write fills it.
class TPropertyMapFiler : public TFiler {
public:
  enum Mode { Reading, Writing };
  explicit TPropertyMapFiler(Mode mode) : mode_(mode) {}
  void DefineProperty(const std::string &name, const std::function<void(const std::string &)> &reader,
                      const std::function<std::string()> &writer, bool hasData) override;
  std::map<std::string, std::string> Values;

private:
  Mode mode_;
};

class TPersistent : public TObject {
  BC_CLASS(TPersistent, TObject)
public:
  virtual void DefineProperties(TFiler &) {}
  // Copies from source through source->AssignTo(this); raises EConvertError
  // "Cannot assign a <source class> to a <this class>" when neither side knows the other.
  virtual void Assign(const TPersistent *source);
  virtual std::string GetNamePath() const { return ClassName(); }

protected:
  virtual void AssignTo(TPersistent *dest) const;
  [[noreturn]] void AssignError(const TPersistent *source) const;
};

// --- components -------------------------------------------------------------------------------------
enum TOperation { opInsert, opRemove };
enum TComponentStateFlag : unsigned { csLoading = 1, csReading = 2, csWriting = 4, csDestroying = 8, csDesigning = 16 };

// A component owns the components it creates with itself as owner and frees them with itself; other
// components can ask to be told when it goes (free notification).
class TComponent : public TPersistent {
  BC_CLASS(TComponent, TPersistent)
public:
  explicit TComponent(TComponent *owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent &) = delete;
  TComponent &operator=(const TComponent &) = delete;

  TComponent *Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent *Components(int i) const { return components_.at(static_cast<size_t>(i)); }
  TComponent *FindComponent(const std::string &name) const;
  void InsertComponent(TComponent *c);
  void RemoveComponent(TComponent *c);
  void FreeNotification(TComponent *c);
  void RemoveFreeNotification(TComponent *c);
  const std::string &Name() const { return name_; }
  void SetName(const std::string &name) { name_ = name; }
  intptr_t Tag = 0;
  unsigned ComponentState() const { return state_; }
  void SetLoading(bool on);  // sets csLoading; switching it off calls Loaded
  // Called for inserted/removed components and for those this one watches.
  virtual void Notification(TComponent *component, TOperation operation);
  virtual void Loaded() { state_ &= ~unsigned(csLoading); }

private:
  TComponent *owner_ = nullptr;
  std::string name_;
  unsigned state_ = 0;
  std::vector<TComponent *> components_;     // owned
  std::vector<TComponent *> notifications_;  // both directions, not owned
};

// --- collections ------------------------------------------------------------------------------------
class TCollection;

class TCollectionItem : public TPersistent {
  BC_CLASS(TCollectionItem, TPersistent)
public:
  TCollectionItem() = default;
  explicit TCollectionItem(TCollection *collection);
  ~TCollectionItem() override;
  TCollection *Collection() const { return collection_; }
  void SetCollection(TCollection *collection);
  int Index() const;
  void SetIndex(int index);
  int ID() const { return id_; }
  virtual std::string DisplayName() const { return ClassName(); }

protected:
  void Changed(bool allItems);

private:
  friend class TCollection;
  TCollection *collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
  BC_CLASS(TCollection, TPersistent)
public:
  TCollection() : TCollection(TCollectionItem::ClassInfo()) {}
  explicit TCollection(const TClass *itemClass, TPersistent *owner = nullptr);
  ~TCollection() override;
  TCollection(const TCollection &) = delete;
  TCollection &operator=(const TCollection &) = delete;

  const TClass *ItemClass() const { return itemClass_; }
  TPersistent *Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem *Items(int index) const;
  // Creates an item of the item class through its class reference.
  TCollectionItem *Add();
  TCollectionItem *Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem *FindItemID(int id) const;
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Copies the items of another collection (clear, then add and assign each).
  void Assign(const TPersistent *source) override;

protected:
  // Called after a change (item == nullptr: the whole collection) when no update is pending.
  virtual void Update(TCollectionItem *) {}
  virtual void Notify(TCollectionItem *, bool /*added*/) {}
  void Changed();

private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem *item);
  void RemoveItem(TCollectionItem *item);
  const TClass *itemClass_;
  TPersistent *owner_;
  std::vector<TCollectionItem *> items_;  // owned
  int nextId_ = 0;
  int updateCount_ = 0;
};

} // namespace bigcommerce
