// Pointer list, object list and string lists.
#include "rtl/lists.h"

#include <algorithm>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Throws EListError carrying the offending index in its message. Every bounds check in these lists
// goes through here, so Get(-1) on any list reports "(-1)".
void ListIndexError(int index) { throw EListError(Format("List index out of bounds (%d)", {index})); }

// --- TList ----------------------------------------------------------------------------------------
TList::~TList() = default;  // derived lists clear themselves, with their own notifications

// Valid indices run from 0 to Count()-1. Any other index throws before the vector is touched.
void *TList::Get(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[static_cast<size_t>(index)];
}
// The old item is notified as deleted before the new one is notified as added, so an owning list
// frees the replaced object. Writing the same pointer back returns early with no notification, so
// an owning list never frees an object it still stores. nullptr slots are never notified.
void TList::Put(int index, void *item) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  void *old = items_[static_cast<size_t>(index)];
  if (old == item) return;
  items_[static_cast<size_t>(index)] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}
// Appends and returns the new last index. A nullptr item is stored but not announced.
int TList::Add(void *item) {
  items_.push_back(item);
  if (item) Notify(item, lnAdded);
  return Count() - 1;
}
// The index may equal Count(), which appends. The insert happens before the notification, so a
// Notify override already sees the item in the list.
void TList::Insert(int index, void *item) {
  if (index < 0 || index > Count()) ListIndexError(index);
  items_.insert(items_.begin() + index, item);
  if (item) Notify(item, lnAdded);
}
// The item is erased before lnDeleted fires, so an owning list frees an object that the list no
// longer holds.
void TList::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  void *item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  if (item) Notify(item, lnDeleted);
}
// Only the first occurrence is removed; later duplicates stay in the list.
int TList::Remove(void *item) {
  int i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}
// Sends lnExtracted rather than lnDeleted, which an owning list does not free, so the caller
// receives the object alive. Extract(nullptr) erases the first nullptr slot and returns nullptr,
// the same result as when nothing is found.
void *TList::Extract(void *item) {
  int i = IndexOf(item);
  if (i < 0) return nullptr;
  items_.erase(items_.begin() + i);
  Notify(item, lnExtracted);
  return item;
}
// Linear search comparing pointers from the front.
int TList::IndexOf(void *item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}
// Swaps two entries without notifications, since the set of items is unchanged.
void TList::Exchange(int a, int b) {
  if (a < 0 || a >= Count()) ListIndexError(a);
  if (b < 0 || b >= Count()) ListIndexError(b);
  std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}
// The item is taken out, then inserted at `to` in the shortened vector, so it ends at index `to`.
// For example, [A,B,C] with Move(0,2) gives [B,C,A]. When from == to the call returns before any
// bounds check. No notifications are sent.
void TList::Move(int from, int to) {
  if (from == to) return;
  if (from < 0 || from >= Count()) ListIndexError(from);
  if (to < 0 || to >= Count()) ListIndexError(to);
  void *item = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}
// Deletes from the end one item at a time, so each item gets its own lnDeleted and nothing has to
// shift.
void TList::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}
// Removes nullptr slots and keeps the rest in order. No notifications are needed because nullptr
// items are never announced.
void TList::Pack() { items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end()); }
// compare returns a negative value when a goes first. Because the sort is stable, items that
// compare equal keep their current order. No notifications are sent.
void TList::Sort(const std::function<int(void *, void *)> &compare) {
  std::stable_sort(items_.begin(), items_.end(), [&](void *a, void *b) { return compare(a, b) < 0; });
}
// Shrinking deletes the surplus tail items one by one, each with lnDeleted. Growing pads with
// nullptr, which sends nothing. A negative count throws.
void TList::SetCount(int count) {
  if (count < 0) ListIndexError(count);
  while (Count() > count) Delete(Count() - 1);
  items_.resize(static_cast<size_t>(count), nullptr);
}

// Only lnDeleted frees, and only when OwnsObjects is set. lnAdded and lnExtracted leave the object
// alone. TObjectList's destructor calls Clear, so an owning list frees what it still holds when it
// is destroyed.
void TObjectList::Notify(void *item, TListNotification action) {
  if (OwnsObjects && action == lnDeleted) delete static_cast<TObject *>(item);
}

// --- TStrings -------------------------------------------------------------------------------------
void TStrings::Put(int index, const std::string &s) {
  // Reads the attached object first, then deletes and reinserts the line at the same index, so the
  // object stays with the line across the replacement.
  TObject *o = GetObject(index);
  Delete(index);
  InsertObject(index, s, o);
}
// Built from the abstract Insert plus PutObject. A descendant whose PutObject does nothing still
// stores the string.
void TStrings::InsertObject(int index, const std::string &s, TObject *o) {
  Insert(index, s);
  PutObject(index, o);
}
// Inserts at Count() and returns that slot.
int TStrings::Add(const std::string &s) {
  int i = Count();
  Insert(i, s);
  return i;
}
// Attaches the object at whatever index Add reported, so the object follows the string even in a
// descendant whose Add places it elsewhere.
int TStrings::AddObject(const std::string &s, TObject *o) {
  int i = Add(s);
  PutObject(i, o);
  return i;
}
// The base rule ignores case; TStringList chooses its own rule through CaseSensitive.
int TStrings::CompareStrings(const std::string &a, const std::string &b) const { return AnsiCompareText(a, b); }
// Linear search through CompareStrings, so under the base rule "ABC" matches "abc". The first
// match wins.
int TStrings::IndexOf(const std::string &s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}
// Only lines containing NameValueSeparator can match. The name is everything before the first
// separator, compared through CompareStrings, so "a=b=c" has the name "a".
int TStrings::IndexOfName(const std::string &name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string line = Get(i);
    size_t p = line.find(NameValueSeparator);
    if (p != std::string::npos && CompareStrings(line.substr(0, p), name) == 0) return i;
  }
  return -1;
}
// Compares pointers, so IndexOfObject(nullptr) finds the first line that has no object.
int TStrings::IndexOfObject(TObject *o) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == o) return i;
  return -1;
}
// Runs inside one update, so a TStringList fires a single change notice. Object pointers are added
// as they are, so both lists then refer to the same objects.
void TStrings::AddStrings(const TStrings &other) {
  BeginUpdate();
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.GetObject(i));
  EndUpdate();
}
// The string and object are read before Delete removes them. `to` counts positions after the
// removal, so [A,B,C] with Move(0,2) gives [B,C,A].
void TStrings::Move(int from, int to) {
  if (from == to) return;
  std::string s = Get(from);
  TObject *o = GetObject(from);
  BeginUpdate();
  Delete(from);
  InsertObject(to, s, o);
  EndUpdate();
}
// Both pairs are captured before anything is written, because Put(a, ...) changes what Get(a)
// returns. Each object is set after its Put.
void TStrings::Exchange(int a, int b) {
  std::string sa = Get(a), sb = Get(b);
  TObject *oa = GetObject(a), *ob = GetObject(b);
  BeginUpdate();
  Put(a, sb);
  PutObject(a, ob);
  Put(b, sa);
  PutObject(b, oa);
  EndUpdate();
}

// Returns an empty string when the line has no separator, so a plain line has no name.
std::string TStrings::Names(int index) const {
  std::string line = Get(index);
  size_t p = line.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : line.substr(0, p);
}
// A negative index gives an empty string, which lets Values pass IndexOfName's -1 straight
// through. The value is everything after the first separator.
std::string TStrings::ValueFromIndex(int index) const {
  if (index < 0) return std::string();
  std::string line = Get(index);
  size_t p = line.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : line.substr(p + 1);
}
// An absent name and a line written as "name=" both yield an empty value.
std::string TStrings::Values(const std::string &name) const { return ValueFromIndex(IndexOfName(name)); }
// An empty value deletes the named line if it exists. Otherwise the line is replaced in place or
// appended. For example, SetValue("k","v") on ["k=1"] gives ["k=v"], and a following
// SetValue("k","") leaves [].
void TStrings::SetValue(const std::string &name, const std::string &value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = name + NameValueSeparator + value;
  if (i < 0) Add(line);
  else Put(i, line);
}

// Each line is followed by LineBreak, so ["a","b"] gives "a\nb\n" and an empty list gives "".
std::string TStrings::Text() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) r += Get(i) + LineBreak;
  return r;
}
// Runs as one update after clearing. A trailing break adds no empty line, so "a\r\nb\n" gives
// ["a","b"], while "a\n\nb" keeps the empty middle line. An empty text leaves the list empty.
void TStrings::SetText(const std::string &text) {
  BeginUpdate();
  Clear();
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t start = i;
    while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
    Add(text.substr(start, i - start));
    // CR and LF are consumed one after the other, so CR LF ends one line. LF followed by CR counts
    // as two breaks and produces an empty line.
    if (i < n && text[i] == '\r') ++i;
    if (i < n && text[i] == '\n') ++i;
  }
  EndUpdate();
}

std::string TStrings::DelimitedText() const {
  // A single empty string is written as two quote characters, so it cannot be confused with an
  // empty list, which gives "".
  if (Count() == 1 && Get(0).empty()) return std::string(2, QuoteChar);
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    bool quote = false;
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      // A string is quoted when it contains the quote character or the delimiter. Without
      // StrictDelimiter, any code from 1 to 32 (control characters and space) also forces quoting,
      // so ["a b","c"] is written with its first item quoted.
      if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && u >= 1 && u <= 32)) {
        quote = true;
        break;
      }
    }
    if (quote) s = QuotedStr(s, QuoteChar);
    // The delimiter goes between items only, never after the last one.
    if (i) r += Delimiter;
    r += s;
  }
  return r;
}

void TStrings::SetDelimitedText(const std::string &text) {
  // Without StrictDelimiter, codes 1 to 32 are skipped around items and also end an unquoted item,
  // so "a b,c" gives ["a","b","c"]. With StrictDelimiter, only the delimiter splits items.
  auto blank = [](char c) { return c >= 1 && static_cast<unsigned char>(c) <= 32; };
  BeginUpdate();
  Clear();
  size_t i = 0, n = text.size();
  if (!StrictDelimiter)
    while (i < n && blank(text[i])) ++i;
  while (i < n) {
    std::string s;
    // Inside a quoted item, a doubled quote character yields one literal quote and a single one
    // closes the item. An unterminated quote takes the rest of the text.
    if (text[i] == QuoteChar) {
      ++i;
      while (i < n) {
        if (text[i] == QuoteChar) {
          if (i + 1 < n && text[i + 1] == QuoteChar) {
            s += QuoteChar;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        s += text[i++];
      }
    } else {
      size_t start = i;
      while (i < n && text[i] != Delimiter && (StrictDelimiter || static_cast<unsigned char>(text[i]) > 32)) ++i;
      s = text.substr(start, i - start);
    }
    Add(s);
    if (!StrictDelimiter)
      while (i < n && blank(text[i])) ++i;
    if (i < n && text[i] == Delimiter) {
      // A delimiter that ends the text adds a trailing empty item, so "a," gives ["a",""]. The
      // loop below steps past the delimiter and, when not strict, past the blanks after it.
      if (i + 1 == n) Add("");
      do {
        ++i;
      } while (i < n && !StrictDelimiter && blank(text[i]));
    }
  }
  EndUpdate();
}

namespace {
// Saves a list's Delimiter, QuoteChar and StrictDelimiter and switches them to comma, double quote
// and non-strict. The destructor restores them, even when parsing throws.
struct CommaScope {
  TStrings &s;
  char d, q;
  bool strict;
  explicit CommaScope(TStrings &list) : s(list), d(list.Delimiter), q(list.QuoteChar), strict(list.StrictDelimiter) {
    s.Delimiter = ',';
    s.QuoteChar = '"';
    s.StrictDelimiter = false;
  }
  ~CommaScope() {
    s.Delimiter = d;
    s.QuoteChar = q;
    s.StrictDelimiter = strict;
  }
};
} // namespace

std::string TStrings::CommaText() const {
  // Borrows the same scope as the setter, so CommaText ignores the list's own delimiter settings
  // during the call.
  CommaScope scope(const_cast<TStrings &>(*this));
  return DelimitedText();
}
void TStrings::SetCommaText(const std::string &text) {
  CommaScope scope(*this);
  SetDelimitedText(text);
}

// Nested calls are counted; only the first one reports SetUpdateState(true).
void TStrings::BeginUpdate() {
  if (updateCount_++ == 0) SetUpdateState(true);
}
// Surplus calls at zero are ignored. Only the call that returns the count to zero reports
// SetUpdateState(false), which makes TStringList send its single deferred change notice.
void TStrings::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}
void TStrings::Assign(const TPersistent *source) {
  // From another TStrings, the formatting settings are copied along with the lines and object
  // pointers, all in one update. Any other source falls through to TPersistent::Assign.
  if (auto *src = dynamic_cast<const TStrings *>(source)) {
    BeginUpdate();
    Clear();
    Delimiter = src->Delimiter;
    QuoteChar = src->QuoteChar;
    NameValueSeparator = src->NameValueSeparator;
    StrictDelimiter = src->StrictDelimiter;
    LineBreak = src->LineBreak;
    AddStrings(*src);
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}
// Compares the strings exactly, whatever CompareStrings does, and ignores objects and settings.
bool TStrings::Equals(const TStrings &other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}
std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> r;
  for (int i = 0; i < Count(); ++i) r.push_back(Get(i));
  return r;
}

// --- TStringList ----------------------------------------------------------------------------------
TStringList::~TStringList() {
  // OnChange is cleared first, so Clear calls no handler while the list is being destroyed. Clear
  // still frees owned objects.
  OnChange = nullptr;
  Clear();
}

std::string TStringList::Get(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[static_cast<size_t>(index)].s;
}
void TStringList::Put(int index, const std::string &s) {
  // Sorted lists refuse this, because a rewritten string could break the sort order.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index >= Count()) ListIndexError(index);
  items_[static_cast<size_t>(index)].s = s;
  Changed();
}
TObject *TStringList::GetObject(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[static_cast<size_t>(index)].o;
}
void TStringList::PutObject(int index, TObject *o) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  // The previous object is not freed, even when OwnsObjects is set.
  items_[static_cast<size_t>(index)].o = o;
  Changed();
}
void TStringList::Insert(int index, const std::string &s) { InsertObject(index, s, nullptr); }
void TStringList::InsertObject(int index, const std::string &s, TObject *o) {
  // Positional inserts are refused on a sorted list. Add and AddObject, which choose the position
  // themselves, remain allowed.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) ListIndexError(index);
  InsertItem(index, s, o);
}
void TStringList::InsertItem(int index, const std::string &s, TObject *o) {
  // Unchecked insert shared by InsertObject and AddObject, both of which have already settled the
  // index.
  items_.insert(items_.begin() + index, Item{s, o});
  Changed();
}
void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  TObject *o = items_[static_cast<size_t>(index)].o;
  items_.erase(items_.begin() + index);
  // The owned object is freed only after its item has been erased.
  if (OwnsObjects) delete o;
  Changed();
}
// An empty list returns without a change notice. Swapping into a local empties the list before any
// object is freed, so a destructor that inspects the list sees it empty.
void TStringList::Clear() {
  if (items_.empty()) return;
  std::vector<Item> old;
  old.swap(items_);
  if (OwnsObjects)
    for (auto &i : old) delete i.o;
  Changed();
}
int TStringList::Add(const std::string &s) { return AddObject(s, nullptr); }
// Unsorted lists append. A sorted list uses Find's slot: on a match, dupIgnore returns the
// existing index without inserting and dupError throws. Otherwise, including with dupAccept, the
// item goes into that slot. For example, sorted ["a","c"] with Add("b") inserts at 1.
int TStringList::AddObject(const std::string &s, TObject *o) {
  int index;
  if (!sorted_) {
    index = Count();
  } else if (Find(s, index)) {
    if (Duplicates == dupIgnore) return index;
    if (Duplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, s, o);
  return index;
}
int TStringList::IndexOf(const std::string &s) const {
  // Sorted lists use binary search, so the match follows the current case rule.
  if (!sorted_) return TStrings::IndexOf(s);
  int i;
  return Find(s, i) ? i : -1;
}
void TStringList::Exchange(int a, int b) {
  if (a < 0 || a >= Count()) ListIndexError(a);
  if (b < 0 || b >= Count()) ListIndexError(b);
  // Swaps strings together with their objects. Sorted is not checked.
  std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
  Changed();
}
// Binary search that moves hi left on a match. With dupAccept, lo therefore ends at the first
// equal item; otherwise lo is pinned at the match. In ["a","b","d"], Find("c") sets index 2 and
// returns false, and Find("b") sets index 1 and returns true. The list must be ordered by
// CompareStrings.
bool TStringList::Find(const std::string &s, int &index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(items_[static_cast<size_t>(mid)].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates != dupAccept) lo = mid;  // any match will do
      }
    }
  }
  index = lo;
  return found;
}
void TStringList::Sort() {
  // The sort is stable, so equal strings keep their relative order. It sorts even when Sorted is
  // off, then sends one change notice.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item &a, const Item &b) { return CompareStrings(a.s, b.s) < 0; });
  Changed();
}
void TStringList::CustomSort(const std::function<int(const TStringList &, int, int)> &compare) {
  // Sorts an index permutation so the comparison sees the list as it was.
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  // Items are rearranged only after the whole permutation is known. Ties keep their order because
  // the sort is stable.
  for (int i : order) sorted.push_back(items_[static_cast<size_t>(i)]);
  items_.swap(sorted);
  Changed();
}
// Turning Sorted on sorts the current lines. Setting it again while already on does not re-sort.
// Turning it off keeps the present order.
void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    sorted_ = true;
    Sort();
  }
  sorted_ = sorted;
}
void TStringList::SetCaseSensitive(bool cs) {
  if (cs == caseSensitive_) return;
  caseSensitive_ = cs;
  // A sorted list is re-sorted, because Find needs the order under the new rule.
  if (sorted_) Sort();
}
int TStringList::CompareStrings(const std::string &a, const std::string &b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}
void TStringList::SetUpdateState(bool updating) {
  // Only the end of an update sends a notice: one OnChange covering everything changed meanwhile.
  if (!updating) Changed();
}
void TStringList::Changed() {
  // Suppressed while any BeginUpdate is open; the handler receives the list itself.
  if (UpdateCount() == 0 && OnChange) OnChange(*this);
}

} // namespace bigcommerce
