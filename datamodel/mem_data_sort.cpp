// Local sorting of the in-memory record list: the index field names, the key comparison of two
// records, sorting by relinking items and keeping a stored row at its sorted place.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "datamodel/filter_expression.h"
#include "datamodel/mem_data.h"
#include "foundation/byte_conversion.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Case-sensitive, and any other sort type, uses the default options, 0.
TCompareOptions TData::GetSortOptions(const TSortColumn &column) const {
  switch (column.SortType) {
  case stCaseInsensitive:
    return coCaseInsensitive;
  case stBinary:
    return coOrdinalCompare;
  default:
    return 0;
  }
}

// An unchanged value does nothing. An active set parses and re-sorts at once, while a prepared one
// only parses.
void TMemData::SetIndexFieldNames(const std::string &value) {
  if (value == IndexFieldNames)
    return;
  IndexFieldNames = value;
  if (Active) {
    ParseIndexFieldNames();
    SortItems();
  } else if (Prepared) {
    ParseIndexFieldNames();
  }
}

void TMemData::InitSortColumn(TSortColumn &column) {
  column.DescendingOrder = false;
  column.SortType = stCaseSensitive;
}

namespace {

[[noreturn]] void InvalidFormat() {
  throw Exception("Invalid IndexFieldNames format!");
}

bool IsSeparator(int code, const std::string &lexem) {
  return code == boolcode::Symbol && (lexem == ";" || lexem == ",");
}

bool Enclosed(const std::string &s, char quote, size_t minLength) {
  return s.size() >= minLength && s.front() == quote && s.back() == quote;
}

} // namespace

// Names are separated by ";" or ",". Each may be followed by at most one of ASC or DESC and at
// most one of CIS, CS or BIN, in either order, as in "Name DESC CIS; [Order Date]". A name that is
// not found and is quoted is looked up again without its quotes.
void TMemData::ParseIndexFieldNames() {
  FreeSortBuffers();
  if (Trim(IndexFieldNames).empty())
    return;
  CheckIndexFieldNames();
  TBoolParser parser(IndexFieldNames);
  std::string lexem;
  int code = parser.GetNext(lexem);
  while (code != boolcode::End) {
    if (IsSeparator(code, lexem)) {
      code = parser.GetNext(lexem);
      continue;
    }
    std::string name;
    if (code == boolcode::Ident || code == boolcode::Number || code == boolcode::String) {
      name = lexem;
    } else if (code == boolcode::LeftSquare) {
      parser.InBrackets = true;
      parser.OmitBlank = false;
      // Inside brackets the tokens are joined with their blanks kept, up to "]".
      for (code = parser.GetNext(lexem); code != boolcode::End && code != boolcode::RightSquare;
           code = parser.GetNext(lexem))
        name += lexem;
      parser.InBrackets = false;
      parser.OmitBlank = true;
    } else {
      InvalidFormat();
    }
    TFieldDesc *field = FieldDescs->FindField(name);
    if (!field && (Enclosed(name, '\'', 3) || Enclosed(name, '"', 2)))
      field = FieldDescs->FindField(name.substr(1, name.size() - 2));
    if (!field)
      throw Exception(Format("Field %s not found", {name}));
    auto column = std::make_unique<TSortColumn>();
    column->Field = field;
    InitSortColumn(*column);
    TSortColumn &added = *column;
    SortColumns.push_back(std::move(column));

    bool directionSeen = false, kindSeen = false;
    for (code = parser.GetNext(lexem); code == boolcode::Ident; code = parser.GetNext(lexem)) {
      const std::string word = UpperCase(lexem);
      const bool direction = word == "DESC" || word == "ASC";
      const bool kind = word == "CIS" || word == "CS" || word == "BIN";
      if ((direction && directionSeen) || (kind && kindSeen) || (!direction && !kind))
        InvalidFormat();
      if (direction) {
        directionSeen = true;
        added.DescendingOrder = word == "DESC";
      } else {
        kindSeen = true;
        added.SortType = word == "CIS" ? stCaseInsensitive : word == "BIN" ? stBinary : stCaseSensitive;
      }
    }
    // After its modifiers a column must end the text or be followed by a separator; anything else
    // is rejected.
    if (code != boolcode::End && !IsSeparator(code, lexem))
      InvalidFormat();
  }
}

// The buffer is allocated once, zeroed, and sized for the record plus its calculated part, then
// reused by later comparisons.
void *TMemData::SortBuffer(void *&buffer) {
  if (!buffer) {
    const size_t size = size_t(RecordSize + CalcRecordSize);
    buffer = Marshal::AllocMemory(size);
    std::memset(buffer, 0, size);
  }
  return buffer;
}

// Columns are compared in order and the first non-zero result decides. Example: for A ASC, B DESC
// with equal A and B values 3 against 5, the field comparison gives -1, which is negated to 1.
// Calculated values are computed at most once per call.
int TMemData::CompareRecords(void *recBuf1, void *recBuf2) {
  bool calculated = false;
  for (const auto &column : SortColumns) {
    const TCompareOptions options = GetSortOptions(*column);
    void *buf1 = recBuf1, *buf2 = recBuf2;
    if (column->Field->FieldDescKind == fdkCalculated) {
      if (!calculated) {
        // Calculated values live behind the record: compute them into the two work buffers.
        calculated = true;
        std::memcpy(SortBuffer(SortBuffer1), recBuf1, size_t(RecordSize));
        std::memcpy(SortBuffer(SortBuffer2), recBuf2, size_t(RecordSize));
        if (OnCalcFields) {
          OnCalcFields(SortBuffer1, false);
          OnCalcFields(SortBuffer2, false);
        }
      }
      buf1 = SortBuffer1;
      buf2 = SortBuffer2;
    }
    int result = CompareFieldsEx(buf1, buf2, column->Field, options);
    if (column->DescendingOrder)
      result = -result;
    if (result != 0)
      return result;
  }
  return 0;
}

// Rows are gathered into a vector, stably sorted and relinked. With no sort columns but
// OriginalOrderSaved set, the saved fetch order is rebuilt instead.
void TMemData::SortItems() {
  if ((SortColumns.empty() && !OriginalOrderSaved) || !FirstItem)
    return;
  std::vector<PItemHeader> items;
  for (PItemHeader it = FirstItem; it; it = it->Next)
    items.push_back(it);
  // Rows of equal keys keep their relative order.
  if (!SortColumns.empty()) {
    std::stable_sort(items.begin(), items.end(), [this](PItemHeader a, PItemHeader b) {
      return CompareRecords(TBlockManager::GetItemData(a), TBlockManager::GetItemData(b)) < 0;
    });
  } else {
    // Rows added after the fetch order was saved go after all others.
    auto key = [](PItemHeader it) { return it->OriginalOrder > 0 ? it->OriginalOrder : INT_MAX; };
    std::stable_sort(items.begin(), items.end(),
                     [&key](PItemHeader a, PItemHeader b) { return key(a) < key(b); });
  }
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]->Prev = i ? items[i - 1] : nullptr;
    items[i]->Next = i + 1 < items.size() ? items[i + 1] : nullptr;
  }
  FirstItem = items.front();
  LastItem = items.back();
  if (!SortColumns.empty()) {
    ReorderItems(nullptr, roFull);
    return;
  }
  OriginalOrderSaved = true;
  ReorderItems(nullptr, roFull);
  OriginalOrderSaved = false;
}

// The item must have a successor. It swaps places with that successor and updates FirstItem or
// LastItem at the ends.
void TMemData::SwapWithNext(PItemHeader a) {
  PItemHeader b = a->Next;
  PItemHeader before = a->Prev, after = b->Next;
  if (before)
    before->Next = b;
  else
    FirstItem = b;
  if (after)
    after->Prev = a;
  else
    LastItem = a;
  b->Prev = before;
  b->Next = a;
  a->Prev = b;
  a->Next = after;
}

// The row moves toward the front while its predecessor is greater, or toward the back while its
// successor is smaller. Equal keys stop the move.
void TMemData::MoveToSortedPosition(int direction) {
  PItemHeader item = CurrentItem;
  if (!item || direction == 0)
    return;
  void *data = TBlockManager::GetItemData(item);
  if (direction < 0) {
    while (item->Prev && CompareRecords(TBlockManager::GetItemData(item->Prev), data) > 0)
      SwapWithNext(item->Prev);
  } else {
    while (item->Next && CompareRecords(TBlockManager::GetItemData(item->Next), data) < 0)
      SwapWithNext(item);
  }
}

void TMemData::MoveSortedItem(PItemHeader item, PItemHeader) {
  if (!item)
    return;
  void *data = TBlockManager::GetItemData(item);
  int direction = 0;
  // The row moves only when a neighbour is out of order with it.
  if (item->Prev && CompareRecords(TBlockManager::GetItemData(item->Prev), data) > 0)
    direction = -1;
  else if (item->Next && CompareRecords(TBlockManager::GetItemData(item->Next), data) < 0)
    direction = 1;
  PItemHeader saved = CurrentItem;
  CurrentItem = item;
  MoveToSortedPosition(direction);
  CurrentItem = saved;
}

} // namespace bigcommerce
