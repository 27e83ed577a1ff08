// Vector values over their element stores: dimension, typed and sparse access, text form, copying and
// comparison (see vector.h).
#include "datamodel/vector.h"

#include <algorithm>

#include "datamodel/data_types.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Dense and sparse types of one element kind share a store class; sparseness lives only in
// SparseIndexes. Variant types have no store here, so constructing a dtVariantVector throws.
std::unique_ptr<TCRVectorValue> NewStore(uint16_t dataType) {
  switch (dataType) {
  case dtFloat16Vector:
  case dtSparseFloat16Vector:
    return std::make_unique<TCRHalfVectorValue>();
  case dtFloat32Vector:
  case dtSparseFloat32Vector:
    return std::make_unique<TCRSingleVectorValue>();
  case dtFloat64Vector:
  case dtSparseFloat64Vector:
    return std::make_unique<TCRDoubleVectorValue>();
  case dtInt8Vector:
  case dtSparseInt8Vector:
    return std::make_unique<TCRShortIntVectorValue>();
  case dtUInt8Vector:
  case dtSparseUInt8Vector:
    return std::make_unique<TCRByteVectorValue>();
  case dtBitVector:
    return std::make_unique<TCRBitVectorValue>();
  default:
    throw Exception("Unsupported vector type");
  }
}

// Raised by CheckDense when a whole-array setter is used on a sparse vector.
const char *const SSparseAsDense =
    "Cannot access a sparse vector as a consistent array. Use AsSparseArray instead.";
} // namespace

// Gives the element name used in CheckType's message, for example "Cannot access a Float32 vector
// as desired type". Unknown types give an empty name.
std::string TCRVector::GetElementTypeName(uint16_t dataType) {
  switch (dataType) {
  case dtVariantVector:
  case dtSparseVariantVector:
    return "Variant";
  case dtFloat16Vector:
  case dtSparseFloat16Vector:
    return "Float16";
  case dtFloat32Vector:
  case dtSparseFloat32Vector:
    return "Float32";
  case dtFloat64Vector:
  case dtSparseFloat64Vector:
    return "Float64";
  case dtInt8Vector:
  case dtSparseInt8Vector:
    return "Int8";
  case dtUInt8Vector:
  case dtSparseUInt8Vector:
    return "UInt8";
  case dtBitVector:
    return "Bit";
  default:
    return std::string();
  }
}

// The store must exist and know its owner before SetDimension, which sizes it. The decimal
// separator is forced to '.', so the text form does not follow the default settings.
TCRVector::TCRVector(uint16_t dataType, int32_t dimension)
    : DataType(dataType), IsSparse(IsSparseDataType(dataType)), FormatSettings(DefaultFormatSettings()) {
  FormatSettings.DecimalSeparator = '.';
  Values = NewStore(dataType);
  Values->Owner = this;
  SetDimension(dimension);
}

TCRVector::~TCRVector() = default;

// For a sparse vector, Dimension only records the logical length and the store is emptied.
// SparseIndexes is resized to match the store count, so index list and store stay the same length.
void TCRVector::SetDimension(int32_t value) {
  if (value < 0 || value > GetMaxDimension())
    throw Exception(
        Format("Invalid vector dimensions. The value must be in range 0 - %d.", {GetMaxDimension()}));
  Dimension = value;
  Values->SetCount(IsSparse ? 0 : value);
  SparseIndexes.resize(size_t(Values->GetCount()));
}

// Keeps Dimension; only stored elements and their indexes go.
void TCRVector::Clear() {
  Values->SetCount(0);
  SparseIndexes.clear();
}

// While Updating is set, AfterWrite skips sorting, so a batch of writes is sorted once here.
void TCRVector::EndUpdate() {
  if (IsSparse && !SparseIndexes.empty())
    SortSparse(0, int32_t(SparseIndexes.size()) - 1);
  Updating = false;
}

// --- index arithmetic -------------------------------------------------------------------------------------

void TCRVector::CheckType(std::initializer_list<uint16_t> allowed) const {
  if (std::find(allowed.begin(), allowed.end(), DataType) == allowed.end())
    throw Exception(Format("Cannot access a %s vector as desired type", {GetElementTypeName(DataType)}));
}

void TCRVector::CheckIndex(int32_t index) const {
  // Indexes are logical, starting at LowIndex. For example, with LowIndex 1 and Dimension 3, both
  // 0 and 4 fail with "1 - 3". With Dimension 0 no upper bound is checked.
  if (index < LowIndex || (Dimension > 0 && index > LowIndex + Dimension - 1))
    throw Exception(Format("Index out of range. The value must be in range %d - %d.",
                           {LowIndex, LowIndex + Dimension - 1}));
}

// Whole-array setters call this before CheckType, so a sparse vector reports the sparse message
// rather than a type mismatch.
void TCRVector::CheckDense() const {
  if (IsSparse)
    throw Exception(SSparseAsDense);
}

// Binary search over SparseIndexes, which must be sorted. A hit returns its position; a miss
// returns -(insertion point + 1), which is always negative. For example, with {3,7} and index 5:
// mid 0 sees 3 and sets lo to 1; mid 1 sees 7 and sets hi to 0; the result is -2.
int32_t TCRVector::FindSparse(int32_t index) const {
  int32_t lo = 0, hi = int32_t(SparseIndexes.size()) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const uint32_t at = uint32_t(SparseIndexes[size_t(mid)]);
    if (at == uint32_t(index))
      return mid;
    if (at < uint32_t(index))
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -(lo + 1);
}

// Quicksort of SparseIndexes that swaps store elements in step, so each index keeps its value.
void TCRVector::SortSparse(int32_t lo, int32_t hi) {
  while (lo < hi) {
    int32_t i = lo, j = hi;
    const uint32_t pivot = uint32_t(SparseIndexes[size_t((lo + hi) / 2)]);
    while (i <= j) {
      while (uint32_t(SparseIndexes[size_t(i)]) < pivot)
        ++i;
      while (uint32_t(SparseIndexes[size_t(j)]) > pivot)
        --j;
      if (i <= j) {
        if (i != j) {
          std::swap(SparseIndexes[size_t(i)], SparseIndexes[size_t(j)]);
          Values->Swap(i, j);
        }
        ++i;
        --j;
      }
    }
    // Recursing on the smaller part and looping on the larger keeps recursion depth logarithmic.
    if (j - lo < hi - i) {
      SortSparse(lo, j);
      lo = i;
    } else {
      SortSparse(i, hi);
      hi = j;
    }
  }
}

// A negative result means a sparse index holds no element, and callers read that as zero.
int32_t TCRVector::ReadPosition(int32_t index) const {
  if (!IsSparse)
    return index - LowIndex;
  const int32_t at = FindSparse(index);
  return at >= 0 ? at : -1;
}

// An absent sparse index is appended at the end of both store and index list, unsorted. For
// example, with {3,7}, writing 5 returns position 2 and the list becomes {3,7,5}. AfterWrite later
// sorts it to {3,5,7}.
int32_t TCRVector::WritePosition(int32_t index, bool &appended) {
  appended = false;
  if (!IsSparse)
    return index - LowIndex;
  const int32_t at = FindSparse(index);
  if (at >= 0)
    return at;
  appended = true;
  const int32_t position = Values->GetCount();
  Values->SetCount(position + 1);
  SparseIndexes.push_back(index);
  return position;
}

// Sorting happens after the value is written, so the new value moves together with its index.
void TCRVector::AfterWrite(bool appended) {
  if (appended && !Updating)
    SortSparse(0, int32_t(SparseIndexes.size()) - 1);
}

// --- typed access -----------------------------------------------------------------------------------------

template <class F> auto TCRVector::ReadAt(std::initializer_list<uint16_t> allowed, int32_t index, F read) {
  // The type is checked before the index, so a wrong-type call reports the type even for a bad
  // index.
  CheckType(allowed);
  CheckIndex(index);
  const int32_t pos = ReadPosition(index);
  using R = decltype(read(0));
  // An absent sparse element reads as zero of the getter's own return type.
  return pos < 0 ? R(0) : read(pos);
}

template <class F> void TCRVector::WriteAt(std::initializer_list<uint16_t> allowed, int32_t index, F write) {
  CheckType(allowed);
  CheckIndex(index);
  bool appended;
  // The lambda must write at the returned position before AfterWrite reorders positions.
  write(WritePosition(index, appended));
  AfterWrite(appended);
}

// Half elements are stored as 16-bit patterns, so float access goes through the half store's
// single conversions.
bool TCRVector::IsHalf() const {
  return DataType == dtFloat16Vector || DataType == dtSparseFloat16Vector;
}

uint16_t TCRVector::GetItemAsHalf(int32_t index) {
  return ReadAt({dtFloat16Vector, dtSparseFloat16Vector}, index,
                [this](int32_t pos) { return As<TCRHalfVectorValue>().GetItem(pos); });
}

void TCRVector::SetItemAsHalf(int32_t index, uint16_t value) {
  WriteAt({dtFloat16Vector, dtSparseFloat16Vector}, index,
          [&](int32_t pos) { As<TCRHalfVectorValue>().SetItem(pos, value); });
}

float TCRVector::GetItemAsSingle(int32_t index) {
  return ReadAt({dtFloat16Vector, dtFloat32Vector, dtSparseFloat16Vector, dtSparseFloat32Vector}, index,
                [this](int32_t pos) {
                  return IsHalf() ? As<TCRHalfVectorValue>().GetItemAsSingle(pos)
                                  : As<TCRSingleVectorValue>().GetItem(pos);
                });
}

void TCRVector::SetItemAsSingle(int32_t index, float value) {
  WriteAt({dtFloat16Vector, dtFloat32Vector, dtSparseFloat16Vector, dtSparseFloat32Vector}, index,
          [&](int32_t pos) {
            if (IsHalf())
              As<TCRHalfVectorValue>().SetItemAsSingle(pos, value);
            else
              As<TCRSingleVectorValue>().SetItem(pos, value);
          });
}

// All float types pass this first check. Half and single vectors delegate to GetItemAsSingle,
// which checks again; only Float64 reads doubles directly.
double TCRVector::GetItemAsDouble(int32_t index) {
  CheckType({dtFloat16Vector, dtFloat32Vector, dtFloat64Vector, dtSparseFloat16Vector, dtSparseFloat32Vector,
             dtSparseFloat64Vector});
  if (DataType != dtFloat64Vector && DataType != dtSparseFloat64Vector)
    return GetItemAsSingle(index);
  return ReadAt({dtFloat64Vector, dtSparseFloat64Vector}, index,
                [this](int32_t pos) { return As<TCRDoubleVectorValue>().GetItem(pos); });
}

// For half and single vectors, the value is narrowed to float first, and half vectors then round
// again. For example, 65519.0 becomes 0x7BFF.
void TCRVector::SetItemAsDouble(int32_t index, double value) {
  CheckType({dtFloat16Vector, dtFloat32Vector, dtFloat64Vector, dtSparseFloat16Vector, dtSparseFloat32Vector,
             dtSparseFloat64Vector});
  if (DataType != dtFloat64Vector && DataType != dtSparseFloat64Vector) {
    SetItemAsSingle(index, float(value));
    return;
  }
  WriteAt({dtFloat64Vector, dtSparseFloat64Vector}, index,
          [&](int32_t pos) { As<TCRDoubleVectorValue>().SetItem(pos, value); });
}

int8_t TCRVector::GetItemAsShortInt(int32_t index) {
  return ReadAt({dtInt8Vector, dtSparseInt8Vector}, index,
                [this](int32_t pos) { return As<TCRShortIntVectorValue>().GetItem(pos); });
}

void TCRVector::SetItemAsShortInt(int32_t index, int8_t value) {
  WriteAt({dtInt8Vector, dtSparseInt8Vector}, index,
          [&](int32_t pos) { As<TCRShortIntVectorValue>().SetItem(pos, value); });
}

uint8_t TCRVector::GetItemAsByte(int32_t index) {
  return ReadAt({dtUInt8Vector, dtSparseUInt8Vector}, index,
                [this](int32_t pos) { return As<TCRByteVectorValue>().GetItem(pos); });
}

void TCRVector::SetItemAsByte(int32_t index, uint8_t value) {
  WriteAt({dtUInt8Vector, dtSparseUInt8Vector}, index,
          [&](int32_t pos) { As<TCRByteVectorValue>().SetItem(pos, value); });
}

bool TCRVector::GetItemAsBit(int32_t index) {
  return ReadAt({dtBitVector}, index, [this](int32_t pos) { return As<TCRBitVectorValue>().GetItem(pos); });
}

void TCRVector::SetItemAsBit(int32_t index, bool value) {
  WriteAt({dtBitVector}, index, [&](int32_t pos) { As<TCRBitVectorValue>().SetItem(pos, value); });
}

// There is no type check here; the store converts the value. An absent sparse element gives an
// int32 zero Variant.
Variant TCRVector::GetItemAsVariant(int32_t index) {
  Variant result(int32_t(0));
  CheckIndex(index);
  const int32_t pos = ReadPosition(index);
  if (pos >= 0)
    result = Values->GetItemAsVariant(pos);
  return result;
}

// Sparse vectors skip CheckIndex, so indexes above Dimension are accepted; SetAsSparseArray relies
// on this. The store converts the value; for example, -1 written into a UInt8 vector reads back as
// 255.
void TCRVector::SetItemAsVariant(int32_t index, const Variant &value) {
  if (!IsSparse)
    CheckIndex(index);
  bool appended;
  const int32_t pos = WritePosition(index, appended);
  Values->SetItemAsVariant(pos, value);
  AfterWrite(appended);
}

// --- arrays -----------------------------------------------------------------------------------------------

namespace {
// Builds a dense array through a logical-index getter, so sparse gaps come out as zeros. For
// example, a dimension-10 vector with 3→1 and 7→2 yields arr[2] = 1 and arr[6] = 2.
template <class T, class Getter> std::vector<T> ReadAll(int32_t low, int32_t dimension, Getter get) {
  std::vector<T> arr(static_cast<size_t>(dimension));
  for (int32_t i = 0; i < dimension; ++i)
    arr[size_t(i)] = get(low + i);
  return arr;
}
} // namespace

THalfVectorArray TCRVector::GetAsHalfArray() {
  CheckType({dtFloat16Vector, dtSparseFloat16Vector});
  THalfVectorArray arr;
  if (!IsSparse)
    As<TCRHalfVectorValue>().GetAsArray(arr);
  else
    arr = ReadAll<uint16_t>(LowIndex, Dimension, [this](int32_t i) { return GetItemAsHalf(i); });
  return arr;
}

TSingleVectorArray TCRVector::GetAsSingleArray() {
  CheckType({dtFloat16Vector, dtFloat32Vector, dtSparseFloat16Vector, dtSparseFloat32Vector});
  TSingleVectorArray arr;
  // Only dense Float32 copies the store directly. Half and sparse vectors convert or fill gaps one
  // element at a time.
  if (DataType == dtFloat32Vector)
    As<TCRSingleVectorValue>().GetAsArray(arr);
  else
    arr = ReadAll<float>(LowIndex, Dimension, [this](int32_t i) { return GetItemAsSingle(i); });
  return arr;
}

TDoubleVectorArray TCRVector::GetAsDoubleArray() {
  CheckType({dtFloat16Vector, dtFloat32Vector, dtFloat64Vector, dtSparseFloat16Vector, dtSparseFloat32Vector,
             dtSparseFloat64Vector});
  TDoubleVectorArray arr;
  if (DataType == dtFloat64Vector)
    As<TCRDoubleVectorValue>().GetAsArray(arr);
  else
    arr = ReadAll<double>(LowIndex, Dimension, [this](int32_t i) { return GetItemAsDouble(i); });
  return arr;
}

TShortIntVectorArray TCRVector::GetAsShortIntArray() {
  CheckType({dtInt8Vector, dtSparseInt8Vector});
  TShortIntVectorArray arr;
  if (!IsSparse)
    As<TCRShortIntVectorValue>().GetAsArray(arr);
  else
    arr = ReadAll<int8_t>(LowIndex, Dimension, [this](int32_t i) { return GetItemAsShortInt(i); });
  return arr;
}

TByteVectorArray TCRVector::GetAsByteArray() {
  CheckType({dtUInt8Vector, dtSparseUInt8Vector});
  TByteVectorArray arr;
  if (!IsSparse)
    As<TCRByteVectorValue>().GetAsArray(arr);
  else
    arr = ReadAll<uint8_t>(LowIndex, Dimension, [this](int32_t i) { return GetItemAsByte(i); });
  return arr;
}

TByteVectorArray TCRVector::GetAsBitArray() {
  CheckType({dtBitVector});
  TByteVectorArray arr;
  As<TCRBitVectorValue>().GetAsArray(arr);
  return arr;
}

// A Float32 vector is also accepted here; each pattern is widened to single.
void TCRVector::SetAsHalfArray(const THalfVectorArray &arr) {
  CheckDense();
  CheckType({dtFloat16Vector, dtFloat32Vector});
  SetDimension(int32_t(arr.size()));
  if (DataType == dtFloat16Vector)
    As<TCRHalfVectorValue>().SetAsArray(arr);
  else
    for (size_t i = 0; i < arr.size(); ++i)
      As<TCRSingleVectorValue>().SetItem(int32_t(i), HalfToSingle(arr[i]));
}

void TCRVector::SetAsSingleArray(const TSingleVectorArray &arr) {
  CheckDense();
  CheckType({dtFloat16Vector, dtFloat32Vector});
  SetDimension(int32_t(arr.size()));
  if (DataType == dtFloat32Vector)
    As<TCRSingleVectorValue>().SetAsArray(arr);
  else
    for (size_t i = 0; i < arr.size(); ++i)
      As<TCRHalfVectorValue>().SetItemAsSingle(int32_t(i), arr[i]);
}

// The per-element path uses logical indexes, hence the LowIndex offset, and SetItemAsDouble
// narrows to the vector's own element type.
void TCRVector::SetAsDoubleArray(const TDoubleVectorArray &arr) {
  CheckDense();
  CheckType({dtFloat16Vector, dtFloat32Vector, dtFloat64Vector});
  SetDimension(int32_t(arr.size()));
  if (DataType == dtFloat64Vector)
    As<TCRDoubleVectorValue>().SetAsArray(arr);
  else
    for (size_t i = 0; i < arr.size(); ++i)
      SetItemAsDouble(LowIndex + int32_t(i), arr[i]);
}

void TCRVector::SetAsShortIntArray(const TShortIntVectorArray &arr) {
  CheckDense();
  CheckType({dtInt8Vector});
  SetDimension(int32_t(arr.size()));
  As<TCRShortIntVectorValue>().SetAsArray(arr);
}

void TCRVector::SetAsByteArray(const TByteVectorArray &arr) {
  CheckDense();
  CheckType({dtUInt8Vector});
  SetDimension(int32_t(arr.size()));
  As<TCRByteVectorValue>().SetAsArray(arr);
}

// Bit vectors have no sparse form, so no dense check is needed.
void TCRVector::SetAsBitArray(const TByteVectorArray &arr) {
  CheckType({dtBitVector});
  SetDimension(int32_t(arr.size()));
  As<TCRBitVectorValue>().SetAsArray(arr);
}

// A dense vector yields every element with its logical index. A sparse vector yields only stored
// pairs, in index order.
TSparseVectorArray TCRVector::GetAsSparseArray() {
  TSparseVectorArray arr;
  if (!IsSparse) {
    for (int32_t i = 0; i < Dimension; ++i)
      arr.push_back({LowIndex + i, Values->GetItemAsVariant(i)});
  } else {
    for (size_t i = 0; i < SparseIndexes.size(); ++i)
      arr.push_back({SparseIndexes[i], Values->GetItemAsVariant(int32_t(i))});
  }
  return arr;
}

// Clears first, then writes in batch mode. EndUpdate runs on both the normal and the failing path,
// so Updating is always reset and the indexes are sorted. Dimension only grows: writing {12, 2}
// into dimension 10 leaves indexes {2,12} and dimension 12.
void TCRVector::SetAsSparseArray(const TSparseVectorArray &arr) {
  if (!IsSparse)
    throw Exception("Cannot access a consistent vector as a sparse array. Use appropriate AsArray instead.");
  Clear();
  int32_t largest = 0;
  BeginUpdate();
  try {
    for (const TSparseItem &item : arr) {
      SetItemAsVariant(item.Index, item.Value);
      largest = std::max(largest, item.Index);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  if (largest > Dimension)
    Dimension = largest;
}

// --- text form --------------------------------------------------------------------------------------------

std::string TCRVector::GetAsString() {
  std::string text;
  // Loops over the store count, so a sparse vector prints only stored values, such as "[1,2]" for
  // a dimension-10 vector. The reserve is an estimate of about ten characters per item.
  text.reserve(size_t(Values->GetCount()) * 10 + 2);
  text += OpenChar;
  for (int32_t i = 0; i < Values->GetCount(); ++i) {
    if (i > 0)
      text += SeparatorChar;
    text += Values->GetItemAsString(i);
  }
  text += CloseChar;
  return text;
}

// Text before OpenChar is ignored, as in "x[3]y". start is the one-based position after the
// opening character, and stop is the zero-based position of the closing one. A zero in either
// marks bad text. The count is separators plus one, unless the contents are only spaces. For
// example, "[1.4, 2.6]" gives start 2, stop 9 and count 2, while "[]" gives count 0.
void TCRVector::CountTextItems(const std::string &text, int32_t &start, int32_t &stop, int32_t &count,
                               int32_t &items) const {
  start = stop = count = items = 0;
  const size_t open = text.find(OpenChar);
  if (open == std::string::npos)
    return;
  start = int32_t(open) + 2;
  bool blank = true;
  size_t i = open + 1;
  for (; i < text.size() && text[i] != CloseChar; ++i) {
    if (text[i] == SeparatorChar)
      ++items;
    else if (text[i] != ' ')
      blank = false;
  }
  if (i >= text.size())
    return;
  stop = int32_t(i);
  if (!blank)
    ++items;
  count = items;
}

void TCRVector::SetAsString(const std::string &text) {
  int32_t start, stop, count, items;
  CountTextItems(text, start, stop, count, items);
  if (start == 0 || stop == 0)
    throw Exception("Invalid vector string");
  // Sizes a dense store before parsing; a sparse store is emptied.
  SetDimension(count);
  if (count == 0)
    return;
  BeginUpdate();
  try {
    // For "[1.4, 2.6]" this takes 8 characters from offset 1, giving "1.4, 2.6".
    const std::string list = text.substr(size_t(start - 1), size_t(std::max(0, stop - start + 1)));
    int32_t position = 0;
    size_t from = 0;
    for (;;) {
      const size_t sep = list.find(SeparatorChar, from);
      // Pieces are trimmed, so spaces around separators are allowed.
      const std::string piece =
          Trim(list.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
      SetItemAsString(position++, piece);
      if (sep == std::string::npos)
        break;
      from = sep + 1;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Dense vectors receive store positions directly. Sparse vectors treat the position as an index
// and keep the index list in step.
void TCRVector::SetItemAsString(int32_t position, const std::string &text) {
  if (!IsSparse) {
    Values->SetItemAsString(position, text);
    return;
  }
  bool appended;
  const int32_t pos = WritePosition(position, appended);
  Values->SetItemAsString(pos, text);
  AfterWrite(appended);
}

// --- whole values -----------------------------------------------------------------------------------------

void TCRVector::Assign(TCRVector &source) {
  // Requires this vector's class to derive from the source's class. It copies the store and, for
  // sparse sources, the index list.
  if (!InheritsFrom(source.ClassType()))
    throw Exception("Invalid assign type");
  source.Values->CopyTo(*Values);
  if (source.IsSparse)
    SparseIndexes = source.SparseIndexes;
}

int TCRVector::Compare(TCRVector &other) {
  // Stores of different element types cannot be read as one another.
  if (!other.InheritsFrom(ClassType()) || typeid(*other.Values) != typeid(*Values))
    throw Exception("Invalid compare type");
  // As the tests show, a longer vector compares greater whatever its values, and equal lengths
  // compare element by element.
  return TCRVectorValue::Compare(*Values, *other.Values);
}

void TCRVector::SetData(const void *buffer, int32_t size) {
  Values->SetData(buffer, size);
}

// Reports the raw store bytes. A bit vector of 8 bits gives size 1, with bits packed into one byte
// (for example 0x81).
void TCRVector::GetData(const void *&buffer, int32_t &size) {
  buffer = Values->GetItemPtr(0);
  size = Values->DataSize();
}

} // namespace bigcommerce
