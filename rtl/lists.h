// Lists: a pointer list with add/extract/delete notifications, an owning object list, and string
// lists (TStrings/TStringList) with sorting, duplicates, case rules, Name=Value lines, attached
// objects, Text, DelimitedText and CommaText.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/exceptions.h"

namespace bigcommerce {

[[noreturn]] void ListIndexError(int index);  // EListError "List index out of bounds (%d)"

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

class TList : public TObject {
  BC_CLASS(TList, TObject)
public:
  TList() = default;
  ~TList() override;
  TList(const TList &) = delete;
  TList &operator=(const TList &) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  void *Get(int index) const;
  void Put(int index, void *item);
  void *operator[](int index) const { return Get(index); }
  int Add(void *item);
  void Insert(int index, void *item);
  void Delete(int index);                    // notifies lnDeleted
  int Remove(void *item);                    // first occurrence; its old index or -1
  void *Extract(void *item);                 // notifies lnExtracted; nullptr when absent
  int IndexOf(void *item) const;
  void Exchange(int a, int b);
  void Move(int from, int to);
  virtual void Clear();                      // deletes every item from the end, with notifications
  void *First() const { return Get(0); }
  void *Last() const { return Get(Count() - 1); }
  void Pack();                               // drops nullptr entries
  void Sort(const std::function<int(void *, void *)> &compare);
  void SetCount(int count);
  const std::vector<void *> &List() const { return items_; }

protected:
  virtual void Notify(void * /*item*/, TListNotification /*action*/) {}

private:
  std::vector<void *> items_;
};

// Frees its objects when they are deleted (not when extracted) if OwnsObjects is set.
class TObjectList : public TList {
  BC_CLASS(TObjectList, TList)
public:
  explicit TObjectList(bool ownsObjects = true) : OwnsObjects(ownsObjects) {}
  ~TObjectList() override { Clear(); }
  TObject *Items(int index) const { return static_cast<TObject *>(Get(index)); }
  int Add(TObject *o) { return TList::Add(o); }
  bool OwnsObjects;

protected:
  void Notify(void *item, TListNotification action) override;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
  BC_CLASS(TStrings, TPersistent)
public:
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, const std::string &s);
  virtual TObject *GetObject(int index) const { (void)index; return nullptr; }
  virtual void PutObject(int, TObject *) {}
  virtual void Insert(int index, const std::string &s) = 0;
  virtual void InsertObject(int index, const std::string &s, TObject *o);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual int Add(const std::string &s);
  virtual int AddObject(const std::string &s, TObject *o);
  virtual int IndexOf(const std::string &s) const;
  int IndexOfName(const std::string &name) const;
  int IndexOfObject(TObject *o) const;
  void AddStrings(const TStrings &other);
  void Move(int from, int to);
  virtual void Exchange(int a, int b);
  std::string operator[](int index) const { return Get(index); }

  // Name=Value lines split at the first NameValueSeparator.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(const std::string &name) const;
  // An empty value deletes the line; a new name adds one.
  void SetValue(const std::string &name, const std::string &value);

  // Lines joined with LineBreak (each line followed by it); setting splits at CR, LF or CR LF.
  std::string Text() const;
  void SetText(const std::string &text);
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string &text);
  std::string CommaText() const;
  void SetCommaText(const std::string &text);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  void Assign(const TPersistent *source) override;
  bool Equals(const TStrings &other) const;
  std::vector<std::string> ToVector() const;

  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';
  bool StrictDelimiter = false;
  std::string LineBreak = "\n";

protected:
  // Compares two strings by the list's case rule (case-insensitive here).
  virtual int CompareStrings(const std::string &a, const std::string &b) const;
  virtual void SetUpdateState(bool /*updating*/) {}

private:
  int updateCount_ = 0;
};

class TStringList : public TStrings {
  BC_CLASS(TStringList, TStrings)
public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : OwnsObjects(ownsObjects) {}
  ~TStringList() override;

  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string &s) override;
  TObject *GetObject(int index) const override;
  void PutObject(int index, TObject *o) override;
  void Insert(int index, const std::string &s) override;
  void InsertObject(int index, const std::string &s, TObject *o) override;
  void Delete(int index) override;
  void Clear() override;
  int Add(const std::string &s) override;
  int AddObject(const std::string &s, TObject *o) override;
  int IndexOf(const std::string &s) const override;
  void Exchange(int a, int b) override;
  // Binary search of a sorted list: true when found; index is the match or the insertion point.
  bool Find(const std::string &s, int &index) const;
  virtual void Sort();
  void CustomSort(const std::function<int(const TStringList &, int, int)> &compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool cs);
  TDuplicates Duplicates = dupIgnore;
  bool OwnsObjects = false;
  std::function<void(TStringList &)> OnChange;

protected:
  int CompareStrings(const std::string &a, const std::string &b) const override;
  void SetUpdateState(bool updating) override;
  void Changed();

private:
  struct Item {
    std::string s;
    TObject *o = nullptr;
  };
  void InsertItem(int index, const std::string &s, TObject *o);
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};

} // namespace bigcommerce
