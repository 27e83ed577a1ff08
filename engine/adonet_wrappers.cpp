// Method bodies of the handle wrappers, expanded from the method rows: each is one entry-point call
// with its status check and the conversion of its result.
#include "engine/adonet_wrappers.h"

#include <climits>

#include <tuple>

namespace bigcommerce {

using namespace adonet;

// The factory is the process's own in every fork (it holds nothing of a connection); every other
// object checks that it was made in this process.
#define BC_ADONET_CHECK() CheckProcess()
// A method without arguments: the process check, then Call<O> with the entry point of the same
// name and the object's handle; O gives the result type as O::Type.
#define BC_ADONET_DEF_M0(N, O)                                                                               \
  O::Type BC_WRAPPER::N() {                                                                                  \
    BC_ADONET_CHECK();                                                                                       \
    return Call<O>(FApi, FApi->N, FHandle);                                                                  \
  }
// The argument goes through its kind's Holder, which lives until the call returns. Its Args() is a
// tuple that std::apply spreads after the handle, so one argument can pass as more than one raw
// value.
#define BC_ADONET_DEF_M1(N, O, A)                                                                            \
  O::Type BC_WRAPPER::N(A::Type a1) {                                                                        \
    BC_ADONET_CHECK();                                                                                       \
    A::Holder h1(a1);                                                                                        \
    return std::apply([&](auto... r) { return Call<O>(FApi, FApi->N, FHandle, r...); }, h1.Args());          \
  }
// Both holders' tuples are joined in order, so the first argument's raw values come before the
// second's.
#define BC_ADONET_DEF_M2(N, O, A, B)                                                                         \
  O::Type BC_WRAPPER::N(A::Type a1, B::Type a2) {                                                            \
    BC_ADONET_CHECK();                                                                                       \
    A::Holder h1(a1);                                                                                        \
    B::Holder h2(a2);                                                                                        \
    return std::apply([&](auto... r) { return Call<O>(FApi, FApi->N, FHandle, r...); },                      \
                      std::tuple_cat(h1.Args(), h2.Args()));                                                 \
  }
// The offset forms pass Offset by reference right after the handle and before any argument values;
// T is the result type itself rather than a kind.
#define BC_ADONET_DEF_MO0(N, T)                                                                              \
  T BC_WRAPPER::N(int32_t &Offset) {                                                                         \
    BC_ADONET_CHECK();                                                                                       \
    return CallWithOffset<T>(FApi, FApi->N, FHandle, Offset);                                                \
  }
// As the form above, with the single argument's raw values after Offset.
#define BC_ADONET_DEF_MO1(N, T, A)                                                                           \
  T BC_WRAPPER::N(A::Type a1, int32_t &Offset) {                                                             \
    BC_ADONET_CHECK();                                                                                       \
    A::Holder h1(a1);                                                                                        \
    return std::apply([&](auto... r) { return CallWithOffset<T>(FApi, FApi->N, FHandle, Offset, r...); },    \
                      h1.Args());                                                                            \
  }
// A method list is a macro that takes the five forms and calls back one per method, so each row
// picks its form by which of the names it uses.
#define BC_ADONET_DEFINE(LIST)                                                                               \
  LIST(BC_ADONET_DEF_M0, BC_ADONET_DEF_M1, BC_ADONET_DEF_M2, BC_ADONET_DEF_MO0, BC_ADONET_DEF_MO1)

// Releases never raise and their result is not looked at. Every object other than a factory or a
// connection goes back through ReleaseTransaction, which the engine takes for any of them.
#define BC_ADONET_RELEASE(Cls, Entry)                                                                        \
  Cls::~Cls() {                                                                                              \
    if (Owned())                                                                                             \
      FApi->Entry(FHandle);                                                                                  \
  }

// The destructor is the only place a wrapper releases its handle. One inherited through a fork
// fails Owned() and is left alone, so a forked child never frees its parent's objects.
BC_ADONET_RELEASE(TAdoNetFactoryApi, ReleaseFactory)
BC_ADONET_RELEASE(TAdoNetConnectionApi, ReleaseConnection)
BC_ADONET_RELEASE(TAdoNetTransactionApi, ReleaseTransaction)
BC_ADONET_RELEASE(TAdoNetCommandApi, ReleaseTransaction)
BC_ADONET_RELEASE(TAdoNetDataTableApi, ReleaseTransaction)
BC_ADONET_RELEASE(TAdoNetDataReaderApi, ReleaseTransaction)
BC_ADONET_RELEASE(TAdoNetColumnCollectionApi, ReleaseTransaction)
BC_ADONET_RELEASE(TAdoNetColumnApi, ReleaseTransaction)
BC_ADONET_RELEASE(TAdoNetParameterCollectionApi, ReleaseTransaction)
BC_ADONET_RELEASE(TAdoNetParameterApi, ReleaseTransaction)
BC_ADONET_RELEASE(TAdoNetValueApi, ReleaseTransaction)

#undef BC_ADONET_CHECK
#define BC_ADONET_CHECK() CheckEngineUsable()
#define BC_WRAPPER TAdoNetFactoryApi
BC_ADONET_DEFINE(BC_FACTORY_METHODS)
#undef BC_WRAPPER
#undef BC_ADONET_CHECK
#define BC_ADONET_CHECK() CheckProcess()
#define BC_WRAPPER TAdoNetConnectionApi
BC_ADONET_DEFINE(BC_CONNECTION_METHODS)
#undef BC_WRAPPER
#define BC_WRAPPER TAdoNetTransactionApi
BC_ADONET_DEFINE(BC_TRANSACTION_METHODS)
#undef BC_WRAPPER
#define BC_WRAPPER TAdoNetCommandApi
BC_ADONET_DEFINE(BC_COMMAND_METHODS)
#undef BC_WRAPPER
#define BC_WRAPPER TAdoNetDataTableApi
BC_ADONET_DEFINE(BC_DATATABLE_METHODS)
#undef BC_WRAPPER
#define BC_WRAPPER TAdoNetDataReaderApi
BC_ADONET_DEFINE(BC_DATARECORD_METHODS)
BC_ADONET_DEFINE(BC_DATAREADER_METHODS)
#undef BC_WRAPPER
#define BC_WRAPPER TAdoNetColumnCollectionApi
BC_ADONET_DEFINE(BC_COLUMNCOLLECTION_METHODS)
#undef BC_WRAPPER
#define BC_WRAPPER TAdoNetColumnApi
BC_ADONET_DEFINE(BC_COLUMN_METHODS)
#undef BC_WRAPPER
#define BC_WRAPPER TAdoNetParameterCollectionApi
BC_ADONET_DEFINE(BC_PARAMETERCOLLECTION_METHODS)
#undef BC_WRAPPER
#define BC_WRAPPER TAdoNetParameterApi
BC_ADONET_DEFINE(BC_PARAMETER_METHODS)
#undef BC_WRAPPER

void TParameterValues::Clear() {
  // All six members are cleared together so their lengths stay equal; SetParameterValues refuses
  // values whose per-parameter arrays differ in size.
  Handles.clear();
  Kinds.clear();
  Integers.clear();
  Doubles.clear();
  Texts.clear();
  TextLengths.clear();
}

// Each entry pushes one element onto every per-parameter array, keeping index i aligned across
// them. The text length is 0 and Texts is untouched, so a non-text entry adds nothing to the
// packed text.
void TParameterValues::Add(void *handle, TKind kind, int64_t integer, double real) {
  Handles.push_back(handle);
  Kinds.push_back(kind);
  Integers.push_back(integer);
  Doubles.push_back(real);
  TextLengths.push_back(0);
}

// The length is checked before anything is added, since it is stored as int32. Texts "ab" then
// "cde" give Texts "abcde" with TextLengths 2 and 3, each text starting where the sum of the
// lengths before it ends.
void TParameterValues::AddText(void *handle, const std::u16string &text) {
  if (text.size() > size_t(INT32_MAX))
    throw Exception("Text parameter value too long");
  Add(handle, kText);
  TextLengths.back() = int32_t(text.size());
  Texts += text;
}

// CheckProcess runs first, so an object inherited through a fork raises even when the entry is
// missing. False, without an engine call, when the entry is absent, the count exceeds INT32_MAX or
// any per-parameter array differs in size from Handles.
bool TAdoNetCommandApi::SetParameterValues(const TParameterValues &values) {
  CheckProcess();
  const size_t n = values.Handles.size();
  if (!FApi->SetParameterValues || n > size_t(INT32_MAX) || values.Kinds.size() != n || values.Integers.size() != n ||
      values.Doubles.size() != n || values.TextLengths.size() != n)
    return false;
  FApi->CheckStatus(FApi->SetParameterValues(FHandle, int32_t(n), values.Handles.data(), values.Kinds.data(),
                                             values.Integers.data(), values.Doubles.data(), values.Texts.data(),
                                             values.TextLengths.data()),
                    FHandle);
  return true;
}

// The names are packed end to end with a length each, so "a" and "bc" pass as "abc" with lengths 1
// and 2. On false, params keeps what it held; it is cleared only after the checks pass, so if
// CheckStatus raises it is left empty and no handle is wrapped.
bool TAdoNetParameterCollectionApi::AddParameters(const std::vector<std::u16string> &names,
                                                  const std::vector<int32_t> &directions,
                                                  std::vector<IAdoNetParameterPtr> &params) {
  CheckProcess();
  if (!FApi->AddParameters || names.size() != directions.size() || names.size() > size_t(INT32_MAX))
    return false;
  std::u16string packed;
  std::vector<int32_t> lengths;
  lengths.reserve(names.size());
  for (const std::u16string &name : names) {
    packed += name;
    lengths.push_back(int32_t(name.size()));
  }
  std::vector<void *> handles(names.size());
  params.clear();
  params.reserve(handles.size());
  FApi->CheckStatus(FApi->AddParameters(FHandle, int32_t(names.size()), packed.data(), lengths.data(),
                                        directions.data(), handles.data()),
                    FHandle);
  // Every handle is wrapped at once, so each is released exactly once.
  for (void *handle : handles)
    params.push_back(std::make_shared<TAdoNetParameterApi>(FApi, handle));
  return true;
}

// shared_from_this requires the reader itself to be held by a shared_ptr already.
IAdoNetDataRecordPtr TAdoNetDataReaderApi::GetDataRecord() {
  // Shares ownership with the reader, so either interface keeps the one object alive.
  return IAdoNetDataRecordPtr(shared_from_this(), static_cast<IAdoNetDataRecord *>(this));
}

// The status is checked against the reader's handle before the field handle is used; a nil handle
// is passed back unchecked for the caller to treat as null.
template <class Fn> void *TAdoNetDataReaderApi::FieldHandle(Fn getter, int32_t position) {
  CheckProcess();
  void *handle = nullptr;
  FApi->CheckStatus(getter(FHandle, position, &handle), FHandle);
  return handle;
}

// A nil handle answers false and leaves text as it was. Otherwise TRelease frees the string handle
// on every way out, including a throw from assign; a missing pointer or a length of 0 gives an
// empty text, still answering true.
bool TAdoNetDataReaderApi::TryGetText(void *handle, std::u16string &text) {
  if (!handle)
    return false;
  struct TRelease {
    TAdoNetApi *Api;
    void *H;
    ~TRelease() { Api->ReleaseString(H); }
  } release{FApi, handle};
  int32_t length = 0;
  const char16_t *p = FApi->GetStringPtr(handle, &length);
  if (p && length > 0)
    text.assign(p, size_t(length));
  else
    text.clear();
  return true;
}

// False means the field is null; the text is the engine's string form of the value.
bool TAdoNetDataReaderApi::TryGetFieldAsString(int32_t position, std::u16string &text) {
  return TryGetText(FieldHandle(FApi->GetFieldAsString, position), text);
}

bool TAdoNetDataReaderApi::TryGetFieldAsDecimal(int32_t position, std::u16string &text) {
  return TryGetText(FieldHandle(FApi->GetFieldAsDecimal, position), text);
}

// Null answers false and leaves bytes as they were.
bool TAdoNetDataReaderApi::TryGetFieldAsBytes(int32_t position, TBytes &bytes) {
  void *handle = FieldHandle(FApi->GetFieldAsBytes, position);
  if (!handle)
    return false;
  bytes = FApi->GetBytes(handle);
  return true;
}

// The getter is chosen and checked before CheckProcess, so a missing entry answers -2 without any
// process check. length starts at -2 so a getter that never writes it reads as unavailable; any
// answer below -2 is folded to -2, while -1 and counts of 0 or more pass through.
int32_t TAdoNetDataReaderApi::GetFieldUtf8(int32_t position, uint8_t *buffer, int32_t capacity, bool decimal) {
  const TAdoNetApi::GetFieldAsUtf8Fn getter = decimal ? FApi->GetFieldAsDecimalUtf8 : FApi->GetFieldAsUtf8;
  if (!getter)
    return -2;
  CheckProcess();
  int32_t length = -2;
  FApi->CheckStatus(getter(FHandle, position, buffer, capacity, &length), FHandle);
  return length < -2 ? -2 : length;
}

// Only the one-row entry is tested; ReadDataReaderRow still answers without it through the base
// interface's version.
bool TAdoNetDataReaderApi::ReadsRows() const {
  return FApi->ReadDataReaderRow != nullptr;
}

// The batch path runs only when more than one row is asked for, the batch entry exists, the caller
// gave a text buffer and every row read ahead is handed out. With MaxRows 3 and 2 fields, 6 cells
// are needed; the buffers only grow.
bool TAdoNetDataReaderApi::ReadDataReaderRow(TRowRead &read) {
  const size_t count = read.Kinds.size();
  if (read.MaxRows > 1 && FApi->ReadDataReaderRows && !read.Text.empty() && FAheadNext >= FAheadRows) {
    // Nothing read ahead is left: the next rows, up to the caller's bound.
    CheckProcess();
    if (FAheadAtEnd)
      return false;
    const size_t cells = size_t(read.MaxRows) * count;
    if (FAheadValues.size() < cells) {
      FAheadValues.resize(cells);
      FAheadLengths.resize(cells);
    }
    int32_t rows = 0;
    int16_t atEnd = 0;
    // The counters are reset before the call, so a call that raises leaves no stale rows to hand
    // out.
    FAheadRows = FAheadNext = 0;
    FAheadTextAt = 0;
    FApi->CheckStatus(FApi->ReadDataReaderRows(FHandle, read.MaxRows, &rows, &atEnd, int32_t(count),
                                               read.Positions.data(), read.Kinds.data(), FAheadValues.data(),
                                               FAheadLengths.data(), read.Text.data(), int32_t(read.Text.size())),
                      FHandle);
    // The row count bounds the slices taken below, so a count outside 0..MaxRows is refused rather
    // than read past the buffers.
    if (rows < 0 || rows > read.MaxRows)
      throw Exception("The engine read more rows than asked");
    FAheadRows = rows;
    FAheadAtEnd = atEnd != 0;
  }
  // Row j's answers are cells j*count to (j+1)*count. Fields of kind 5 or more with a positive
  // length have bytes in read.Text, so with such lengths 3 and 4 the first row's texts start at 0
  // and the next row's at 7.
  if (FAheadNext < FAheadRows) {
    // A row read ahead: its answers, and where its texts begin.
    const size_t at = size_t(FAheadNext++) * count;
    read.Values.assign(FAheadValues.begin() + std::ptrdiff_t(at), FAheadValues.begin() + std::ptrdiff_t(at + count));
    read.Lengths.assign(FAheadLengths.begin() + std::ptrdiff_t(at), FAheadLengths.begin() + std::ptrdiff_t(at + count));
    read.TextStart = FAheadTextAt;
    for (size_t k = 0; k < count; ++k)
      if (read.Kinds[k] >= 5 && read.Lengths[k] > 0)
        FAheadTextAt += size_t(read.Lengths[k]);
    return true;
  }
  // Reached when the batch is used up: once the engine has reported the end, no further call is
  // made.
  if (FAheadAtEnd)
    return false;
  // In the one-row path texts start at 0, and every length is preset to -2 so a field the engine
  // does not write keeps that value.
  read.TextStart = 0;
  if (!FApi->ReadDataReaderRow)
    return IAdoNetDataReader::ReadDataReaderRow(read);
  CheckProcess();
  read.Values.resize(count);
  read.Lengths.assign(count, -2);
  int16_t hasRow = 0;
  FApi->CheckStatus(FApi->ReadDataReaderRow(FHandle, &hasRow, int32_t(count), read.Positions.data(),
                                            read.Kinds.data(), read.Values.data(), read.Lengths.data(),
                                            read.Text.data(), int32_t(read.Text.size())),
                    FHandle);
  return hasRow != 0;
}

// The factory handle is made before the wrapper is built; if CreateFactory raises there is no
// wrapper and nothing to release.
TAdoNetFactoryApi::TAdoNetFactoryApi(TAdoNetApi *api) : TAdoNetHandleWrapper(api, CreateFactory(api)) {}

// On failure the engine's error text becomes the exception message, and an empty text gives the
// fixed message instead.
void *TAdoNetFactoryApi::CreateFactory(TAdoNetApi *api) {
  void *errorText = nullptr;
  void *factory = api->CreateFactory(&errorText);
  if (factory) {
    if (errorText)
      api->GetAnsiString(errorText); // released, text unused
    return factory;
  }
  std::string text = api->GetAnsiString(errorText);
  throw EInitializationError(text.empty() ? std::string("Initialization error") : text);
}

} // namespace bigcommerce
