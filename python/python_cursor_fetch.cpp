// Fetching: walking the record set's rows, building tuple, list or dictionary rows from the visible
// fields, and scrolling.
#include <algorithm>
#include <cstring>
#include <vector>

#include "conversion/converter_dictionary.h"
#include "dataaccess/table_info.h"
#include "datamodel/data_types.h"
#include "python/python_cursor.h"
#include "python/python_error.h"
#include "python/python_module.h"

namespace bigcommerce {

namespace {

// Types whose record slot holds the value in the form the Python conversion reads, so a row is built
// from the slot without copying it out first.
bool SlotHoldsValue(uint16_t dataType) {
  switch (dataType) {
  case dtInt8:
  case dtInt16:
  case dtInt32:
  case dtInt64:
  case dtUInt8:
  case dtUInt16:
  case dtUInt64:
  case dtDouble:
  case dtBoolean:
    return true;
  default:
    return false;
  }
}

// Where a field without a cast rule or parent keeps its value in a record: its slot, and for
// length-prefixed text the prefix the record layout puts at the field's offset.
struct TSlotView {
  void *Value = nullptr;
  uint16_t Length = 0;
  bool Blank = false;
};

TSlotView SlotView(bool blank, void *record, TFieldDesc *field) {
  TSlotView view;
  view.Blank = blank;
  auto *bytes = static_cast<uint8_t *>(record);
  view.Value = bytes + field->DataOffset;
  if (field->IsLengthPrefixed)
    std::memcpy(&view.Length, bytes + field->Offset, sizeof(view.Length));
  return view;
}

} // namespace

void TPythonCursor::FillDescriptions() {
  FVisible.clear();
  ClearFieldNames();
  TFieldDescs &fields = FRecordSet->GetFields();
  for (int i = 0; i < fields.Count(); ++i) {
    auto *field = dynamic_cast<TCRFieldDesc *>(fields[i]);
    if (!field || field->Hidden)
      continue;
    TFieldRead read{};
    read.Field = field;
    read.DataType = field->Converter ? field->Converter->DestType : field->DataType;
    read.Kind = ptUnknown;
    read.Kind = TPythonModule::DataTypeToPythonType(read.DataType, field->SubDataType);
    read.Object = !field->Converter &&
                  (read.DataType == dtBlob || read.DataType == dtMemo || read.DataType == dtWideMemo);
    read.Stored =
        !field->Converter && !field->HasParent && (read.DataType == dtDate || read.DataType == dtDateTime);
    read.Slot = !field->Converter && !field->HasParent && SlotHoldsValue(read.DataType);
    read.PlainText = false;
    read.SlotText = !field->Converter && !field->HasParent && field->IsLengthPrefixed &&
                    (read.DataType == dtString || read.DataType == dtHeapString ||
                     read.DataType == dtWideString || read.DataType == dtHeapWideString);
    read.NullAt = FRecordSet->PlainNullOffset(field);
    read.Text = read.DataType == dtString || read.DataType == dtFixedString || read.DataType == dtGuid ||
                read.DataType == dtHeapString || read.DataType == dtWideString ||
                read.DataType == dtFixedWideString || read.DataType == dtHeapWideString;
    // The field's record size, or the mapped type's size for the mapped length, with room for a
    // length prefix and a terminating zero of wide text.
    const uint16_t length = field->GetLength();
    read.Need = std::max<size_t>(
        {static_cast<size_t>(std::max(field->Size, 0)),
         static_cast<size_t>(std::max(FRecordSet->GetFieldDataSize(read.DataType, length), 0)),
         (static_cast<size_t>(length) + 2) * 4, size_t(64)});
    // A string-heap slot holds up to 65535 characters whatever the declared length.
    if (read.DataType == dtHeapString || read.DataType == dtHeapWideString || read.DataType == dtHeapVarBytes)
      read.Need = std::max<size_t>(read.Need, (65535 + 2) * 4);
    FVisible.push_back(read);
  }
  PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(FVisible.size())));
  if (!tuple)
    throw EPythonError();
  for (size_t i = 0; i < FVisible.size(); ++i) {
    PyObject *description = NewDescription(FVisible[i].Field);
    if (!description)
      throw EPythonError();
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), description);
    const std::string &fieldName = FVisible[i].Field->Name;
    PyObject *name =
        PyUnicode_DecodeUTF8(fieldName.data(), static_cast<Py_ssize_t>(fieldName.size()), "replace");
    if (!name)
      throw EPythonError();
    FFieldNames.push_back(name);
  }
  FDescriptions = std::move(tuple);
}

// The record set's null flag of a field: its indicator byte read in place where that alone answers
// (no value still to be loaded by its key), else the record set's own query.
bool TPythonCursor::IsNull(const TFieldRead &read, void *record) {
  if (read.NullAt >= 0 && FRecordSet->GetSmartFetchState() != sfDataByKey)
    return static_cast<const uint8_t *>(record)[read.NullAt] == 1;
  return FRecordSet->GetNull(read.Field, record);
}

PyObject *TPythonCursor::ReadValue(const TFieldRead &read, void *record) {
  TCRFieldDesc *field = read.Field;
  if (read.Object) {
    if (FRecordSet->GetNull(field, record))
      Py_RETURN_NONE;
    TSharedObject *object = FRecordSet->GetFieldObject(field, record);
    return DbValueToPython(&object, read.Kind, read.DataType, 0);
  }
  if (read.Slot) {
    if (IsNull(read, record))
      Py_RETURN_NONE;
    const uint8_t *slot = static_cast<uint8_t *>(record) + field->DataOffset;
    // The commonest slots are converted here; the rest as every other value is.
    switch (read.DataType) {
    case dtInt64: {
      int64_t value;
      std::memcpy(&value, slot, sizeof value);
      return PyLong_FromLongLong(value);
    }
    case dtDouble: {
      double value;
      std::memcpy(&value, slot, sizeof value);
      return PyFloat_FromDouble(value);
    }
    default:
      return DbValueToPython(slot, read.Kind, read.DataType, 0);
    }
  }
  // Text the record set would hand out unchanged (no line-end expansion, no trimming) is converted
  // straight from its slot, or from the string heap the slot points to.
  if (read.PlainText) {
    const TSlotView view = SlotView(IsNull(read, record), record, field);
    if (view.Blank)
      Py_RETURN_NONE;
    const void *text = view.Value;
    if (text && (read.DataType == dtHeapString || read.DataType == dtHeapWideString))
      std::memcpy(&text, view.Value, sizeof(text));
    // An empty prefix takes the general path, which measures the text. 8-bit text is UTF-8.
    if (text && view.Length)
      return read.DataType == dtString || read.DataType == dtHeapString
                 ? PyUnicode_DecodeUTF8(static_cast<const char *>(text), view.Length, nullptr)
                 : DbValueToPython(text, read.Kind, read.DataType, view.Length);
  }
  if (read.Stored) {
    const TSlotView view = SlotView(IsNull(read, record), record, field);
    if (view.Blank)
      Py_RETURN_NONE;
    if (view.Value) {
      double value;
      std::memcpy(&value, view.Value, sizeof(value));
      if (PyObject *result = StoredDateTimeToPython(value, read.DataType))
        return result;
    }
  }
  uint8_t *buffer = Buffer(read.Need);
  if (read.Text)
    std::memset(buffer, 0, std::min<size_t>(read.Need, 64));
  uint16_t dataLength = 0;
  bool blank = false;
  // One typed read answers both the value and whether it is null.
  FRecordSet->GetField(field, record, buffer, dataLength, true, blank);
  if (blank)
    Py_RETURN_NONE;
  if (read.Text && dataLength == 0) {
    const size_t limit = std::min<size_t>(read.Need, 65535 * 2);
    if (read.DataType == dtWideString || read.DataType == dtFixedWideString ||
        read.DataType == dtHeapWideString) {
      const char16_t *units = reinterpret_cast<const char16_t *>(buffer);
      size_t n = 0;
      while (n < limit / 2 && units[n] != 0)
        ++n;
      dataLength = static_cast<uint16_t>(n);
    } else {
      dataLength = static_cast<uint16_t>(
          strnlen(reinterpret_cast<const char *>(buffer), std::min<size_t>(limit, 65535)));
    }
  }
  return DbValueToPython(buffer, read.Kind, read.DataType, dataLength);
}

PyObject *TPythonCursor::ReadRow(void *record) {
  const Py_ssize_t width = static_cast<Py_ssize_t>(FVisible.size());
  PyRef row(RowType == rtDict ? PyDict_New() : RowType == rtList ? PyList_New(width) : PyTuple_New(width));
  if (!row)
    throw EPythonError();
  for (Py_ssize_t i = 0; i < width; ++i) {
    PyObject *value = ReadValue(FVisible[static_cast<size_t>(i)], record);
    if (!value)
      throw EPythonError();
    switch (RowType) {
    case rtDict: {
      int rc = PyDict_SetItem(row.get(), FFieldNames[static_cast<size_t>(i)], value);
      Py_DECREF(value);
      if (rc < 0)
        throw EPythonError();
      break;
    }
    case rtList:
      PyList_SET_ITEM(row.get(), i, value);
      break;
    default:
      PyTuple_SET_ITEM(row.get(), i, value);
    }
  }
  return row.release();
}

bool TPythonCursor::AllRowsFetched() {
  TCRCommand *command = FRecordSet->GetCommand();
  return !command || FRecordSet->IsCommandIdle();
}

void TPythonCursor::FetchAhead(int32_t wanted) {
  TCRRecordSet *recordSet = FRecordSet.get();
  if (recordSet->IsEOF() || AllRowsFetched())
    return;
  PItemHeader current = recordSet->GetCurrentItem();
  if (current ? current->Next != nullptr : recordSet->GetFirstItem() != nullptr)
    return;
  const int32_t rows = std::min(MaxBlockRows, std::max(FBlockRows * 2, wanted > 0 ? wanted : 0));
  if (rows != recordSet->GetFetchRows())
    recordSet->SetProp(propFetchRows, Variant(rows));
  FBlockRows = rows;
  WithoutGil([&] { recordSet->FetchNextBlock(false); });
}

namespace {
// The rows of one fetch call, gathered in fixed chunks and made a list of the exact length at the end:
// growing the list row by row would copy it again and again (a large result many times over).
class TRowGatherer {
public:
  TRowGatherer() = default;
  TRowGatherer(const TRowGatherer &) = delete;
  TRowGatherer &operator=(const TRowGatherer &) = delete;
  ~TRowGatherer() {
    for (auto &chunk : FChunks)
      for (PyObject *row : chunk)
        Py_DECREF(row);
  }
  // Takes over the reference to `row`.
  void Add(PyObject *row) {
    if (FChunks.empty() || FChunks.back().size() == ChunkRows) {
      FChunks.emplace_back();
      FChunks.back().reserve(ChunkRows);
    }
    FChunks.back().push_back(row);
    ++FCount;
  }
  PyObject *ToList() {
    PyObject *list = PyList_New(Py_ssize_t(FCount));
    if (!list)
      throw EPythonError();
    Py_ssize_t at = 0;
    for (auto &chunk : FChunks) {
      for (PyObject *row : chunk)
        PyList_SET_ITEM(list, at++, row);
      chunk.clear();
    }
    FChunks.clear();
    FCount = 0;
    return list;
  }

private:
  static constexpr size_t ChunkRows = 4096;
  std::vector<std::vector<PyObject *>> FChunks;
  size_t FCount = 0;
};
} // namespace

PyObject *TPythonCursor::Fetch(TPythonCursorFetchMode mode, int32_t count) {
  TRowGatherer rows;
  PyRef single;
  int32_t fetched = 0;
  // Whether the record set changes text on its way out, asked once for the call.
  const bool convertEOL = FRecordSet->NeedConvertEOL();
  for (TFieldRead &read : FVisible)
    read.PlainText = read.SlotText && !convertEOL &&
                     !(read.Field->Fixed ? FRecordSet->TrimFixedChar : FRecordSet->TrimVarChar);
  while (!FRecordSet->IsEOF() && (mode == fmAll || fetched < count)) {
    FetchAhead(mode == fmAll ? 0 : count - fetched);
    FRecordSet->GetNextRecord(nullptr);
    if (FRecordSet->IsEOF())
      break;
    PyRef row(ReadRow(FRecordSet->GetRecordFromItem(FRecordSet->GetCurrentItem())));
    if (mode == fmOne)
      single = std::move(row);
    else
      rows.Add(row.release());
    ++fetched;
    ++RowNumber;
  }
  State = FRecordSet->IsEOF() ? psFetched : psFetching;
  if (mode == fmOne)
    return single ? single.release() : PyRef::Borrow(Py_None).release();
  return rows.ToList();
}

bool TPythonCursor::ScrollTo(int32_t value, TPythonCursorScrollMode mode) {
  const int64_t target = mode == smRelative ? int64_t(RowNumber) + value : int64_t(value);
  int64_t delta = mode == smRelative ? int64_t(value) : int64_t(value) - RowNumber;
  if (target < 0)
    return false;
  if (target == 0) {
    FRecordSet->SetToBegin();
    RowNumber = 0;
    return true;
  }
  const int32_t rowCount = GetRowCount();
  if (rowCount >= 0 && target >= rowCount)
    return false;
  // Walk record by record; an unreachable target restores the position.
  PItemHeader current = FRecordSet->GetCurrentItem();
  const int32_t startRow = RowNumber;
  const bool wasEof = FRecordSet->IsEOF();
  // Past the end, the first step back lands on the last row, which the row number already counts.
  if (delta < 0 && wasEof)
    FRecordSet->GetPriorRecord(nullptr);
  for (; delta < 0 && !FRecordSet->IsBOF(); ++delta) {
    FRecordSet->GetPriorRecord(nullptr);
    if (FRecordSet->IsBOF())
      break;
    --RowNumber;
  }
  for (; delta > 0 && !FRecordSet->IsEOF(); --delta) {
    FRecordSet->GetNextRecord(nullptr);
    if (FRecordSet->IsEOF())
      break;
    ++RowNumber;
  }
  if (RowNumber == target)
    return true;
  RowNumber = startRow;
  if (current)
    FRecordSet->SetCurrentItem(current);
  else if (wasEof)
    FRecordSet->SetToEnd();
  else
    FRecordSet->SetToBegin();
  return false;
}

} // namespace bigcommerce
