// Name/value lists keyed by text compared without regard to ASCII letter case: one mapping names to
// integers (keyword tables), one mapping names to strings (connection-string pairs, header
// collections). Unsorted lists keep insertion order and allow duplicates; sorted lists are searched by
// halving and refuse duplicates with "String \"key\" is already in the list".
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/method_ref.h"
#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/lists.h"

namespace bigcommerce {

namespace detail {
[[noreturn]] void RaiseDuplicateKey(const std::string &key);
int CompareKeys(const std::string &a, const std::string &b);
} // namespace detail

// The item storage and search shared by both lists.
template <class V, class Base> class TValueStringListBase : public Base {
public:
  struct Item {
    std::string Key;
    V Value;
  };

  ~TValueStringListBase() override = default;

  std::string GetKey(int32_t index) const { return At(index).Key; }
  V GetValue(int32_t index) const { return At(index).Value; }
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  bool GetSorted() const { return sorted_; }

  // Unsorted: the first equal key. Sorted: binary search; index is the key's position, or where it
  // would have to be inserted when absent.
  bool Find(const std::string &key, int32_t &index) const {
    index = -1;
    if (!sorted_) {
      for (size_t i = 0; i < items_.size(); ++i)
        if (detail::CompareKeys(items_[i]->Key, key) == 0) {
          index = static_cast<int32_t>(i);
          return true;
        }
      return false;
    }
    bool found = false;
    int32_t l = 0, h = GetCount() - 1;
    while (l <= h) {
      int32_t i = (l + h) / 2;
      int c = detail::CompareKeys(items_[size_t(i)]->Key, key);
      if (c < 0) {
        l = i + 1;
      } else {
        h = i - 1;
        if (c == 0) {
          found = true;
          l = i;
        }
      }
    }
    index = l;
    return found;
  }
  int32_t IndexOf(const std::string &key) const {
    int32_t i;
    return Find(key, i) ? i : -1;
  }
  bool TryGetValue(const std::string &key, V &value) const {
    int32_t i;
    if (Find(key, i)) {
      value = items_[size_t(i)]->Value;
      return true;
    }
    value = V();
    return false;
  }
  int32_t Add(const std::string &key, const V &value) {
    int32_t index = GetCount();
    if (sorted_) {
      if (Find(key, index))
        detail::RaiseDuplicateKey(key);
    }
    InsertItem(index, key, value);
    return index;
  }
  virtual void InsertItem(int32_t index, const std::string &key, const V &value) {
    if (index < 0 || index > GetCount())
      ListIndexError(index);
    items_.insert(items_.begin() + index, std::make_unique<Item>(Item{key, value}));
    ListChanged();
  }
  void Delete(int32_t index) {
    At(index);
    items_.erase(items_.begin() + index);
    ListChanged();
  }
  void Clear() {
    items_.clear();
    ListChanged();
  }

protected:
  // Called after every insertion, deletion and clearing.
  virtual void ListChanged() = 0;
  Item &At(int32_t index) const {
    if (index < 0 || index >= GetCount())
      ListIndexError(index);
    return *items_[size_t(index)];
  }
  void SortItems() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto &a, const auto &b) { return detail::CompareKeys(a->Key, b->Key) < 0; });
    sorted_ = true;
  }

  std::vector<std::unique_ptr<Item>> items_;
  bool sorted_ = false;
};

class TIntValueStringList : public TValueStringListBase<int32_t, TObject> {
  BC_CLASS(TIntValueStringList, TObject)
public:
  TIntValueStringList() = default;
  TIntValueStringList(const TIntValueStringList &) = delete;
  TIntValueStringList &operator=(const TIntValueStringList &) = delete;

  // Sets a value without a change notification.
  void SetValue(int32_t index, int32_t value) { At(index).Value = value; }
  void Sort() {
    SortItems();
    Changed();
  }
  void Assign(const TIntValueStringList &source);
  // Empty here; a subclass rebuilds derived data after every change.
  virtual void Changed() {}

protected:
  void ListChanged() override { Changed(); }
};

class TStrValueStringList : public TValueStringListBase<std::string, TPersistent> {
  BC_CLASS(TStrValueStringList, TPersistent)
public:
  TStrValueStringList() = default;
  ~TStrValueStringList() override { updateCount_ = 1; }
  TStrValueStringList(const TStrValueStringList &) = delete;
  TStrValueStringList &operator=(const TStrValueStringList &) = delete;

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() {
    --updateCount_;
    Changed();
  }
  void Changed() {
    if (updateCount_ == 0)
      DoChange();
  }
  void SetValue(int32_t index, const std::string &value) {
    At(index).Value = value;
    Changed();
  }
  virtual std::string GetValueByKey(const std::string &key) const;
  virtual void SetValueByKey(const std::string &key, const std::string &value);
  void Remove(const std::string &key);
  // Sorts by key; sends no change notification.
  void Sort() { SortItems(); }
  void AddList(const TStrValueStringList &source);
  // Lines in name=value form: the list's name part and the text after the first "=".
  void AddStrings(const TStrings &lines);
  // Another TStrValueStringList's pairs replace dest's, in order; other classes cannot be assigned to.
  void AssignTo(TPersistent *dest) const override;

  void InsertItem(int32_t index, const std::string &key, const std::string &value) override {
    CheckItem(key, value);
    TValueStringListBase<std::string, TPersistent>::InsertItem(index, key, value);
  }

  TNotifyEvent OnChange;

protected:
  // Empty here; a subclass raises to refuse an item.
  virtual void CheckItem(const std::string &key, const std::string &value) {
    (void)key;
    (void)value;
  }
  virtual void DoChange() {
    if (OnChange)
      OnChange(this);
  }
  void ListChanged() override { Changed(); }

private:
  int32_t updateCount_ = 0;
};

} // namespace bigcommerce
