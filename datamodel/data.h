// The record store's data: owner of the field descriptors, of the record layout (data area,
// null indicators, calculated area) and of the string heap that keeps out-of-record values; it opens
// and closes, reads and writes field values in record buffers (raw, as Variants, compared), keeps the
// values that live outside a record counted, and can share another data's rows as a dependent view.
// The row operations themselves belong to the in-memory record list (mem_data.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/block_manager.h"
#include "datamodel/data_types.h"
#include "datamodel/field_desc.h"
#include "rtl/datetime.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TStringHeap;
class TObjectType;
class TBlob;
class TSharedObject;
class TSortColumn;
class TCriticalSection;
class TExpressionNode;
class TFilter;
class TConstraint;
class TFieldConstraint;
struct TValueBuffer;

// Forms of a date-time value exchanged with a record slot.
enum TDateFormat { dfMSecs, dfDateTime, dfTime, dfDate };

// Options of field value comparison (bit values as stored).
using TCompareOptions = uint8_t;
constexpr TCompareOptions coCaseInsensitive = 1;
constexpr TCompareOptions coPartialKey = 2;
constexpr TCompareOptions coPartialCompare = 4;
constexpr TCompareOptions coOrdinalCompare = 8;
constexpr TCompareOptions coInvertNullOrder = 16;

enum TUpdateRecKind { ukUpdate, ukInsert, ukDelete };

// A set of item states: bit (1 << status).
using TItemTypes = uint8_t;
constexpr TItemTypes ItemTypeBit(TItemStatus s) {
  return TItemTypes(1u << s);
}

struct TRecBookmark {
  uint32_t Generation = 0;
  PItemHeader Item = nullptr;
  int32_t RecNo = -1;
};

// Connect hooks: process-wide callbacks that a connection pool runs around each connect of a pooled
// connection, and one that supplies a text. None is set by the system; each call does nothing (or
// gives the empty text) while its callback is unset.
using TRunBeginHookProc = std::function<void(void *pool, void *connection)>;
using TRunEndHookProc = std::function<void()>;
using TRunTextHookProc = std::function<void(std::string &text)>;
void SetConnectHooks(TRunBeginHookProc begin, TRunEndHookProc end, TRunTextHookProc text);
void RunBeginHook(void *pool, void *connection);
void RunEndHook();
void RunTextHook(std::string &text);

class TData {
public:
  using TRecordEvent = std::function<void(void *recBuf)>;
  using TNotifyEvent = std::function<void()>;
  using TApplyRecordEvent = std::function<void(TUpdateRecKind kind, TUpdateRecAction &action, bool lastItem)>;
  // A record filter: answers False to hide the row in recBuf.
  using TFilterFunc = std::function<bool(void *recBuf)>;
  using TCalcFieldsEvent = std::function<void(void *recBuf, bool initCalc)>;

  TData();
  virtual ~TData();
  TData(const TData &) = delete;
  TData &operator=(const TData &) = delete;

  // --- lifecycle ---------------------------------------------------------------------------------
  void Open();
  void Close();
  virtual void Reopen();
  virtual void Prepare();
  virtual void Unprepare();
  virtual bool NeedFullReopen() { return true; }
  virtual void InitFields();
  virtual void ExplicitInitFields() { InitFields(); }
  virtual void ClearFields();
  virtual void SetTrimFixedChar(bool value) { TrimFixedChar = value; }
  virtual void SetTrimVarChar(bool value) { TrimVarChar = value; }

  // --- layout and type groups --------------------------------------------------------------------
  // Slot bytes of a value of the given code and length.
  virtual int32_t GetFieldDataSize(uint16_t dataType, uint16_t length) const;
  // Type groups; the shared-object and pointer answers are built on the others, so a descendant
  // that widens the complex group widens both with it.
  virtual bool IsBlobDataType(uint16_t dataType) const;
  virtual bool IsComplexDataType(uint16_t dataType) const;
  virtual bool IsSharedObjectDataType(uint16_t dataType) const;
  virtual bool IsPointerDataType(uint16_t dataType) const;
  virtual bool IsLengthPrefixedDataType(uint16_t dataType) const;

  // Lays out the data area and the indicators: DataSize and RecordSize.
  virtual void InitRecordSize();
  // Lays out the calculated fields behind RecordSize: CalcDataSize and CalcRecordSize.
  void InitCalcFieldsLayout();
  virtual int32_t GetIndicatorItemSize() const { return 1; }
  virtual int32_t GetIndicatorSize() const { return FieldDescs->Count() * GetIndicatorItemSize(); }

  void AllocRecBuf(void *&recBuf) const;
  void FreeRecBuf(void *recBuf) const;

  // A new descriptor of the data's descriptor class.
  virtual std::unique_ptr<TFieldDesc> CreateFieldDesc();
  // Child descriptors for the attributes of an object type (for descendants that have object types).
  void CreateObjectFields(TObjectType *objectType, TFieldDesc *parent);
  virtual std::string GetArrayItemName(int index) const { return "[" + std::to_string(index) + "]"; }
  // Gives every top-level descriptor a unique name: equal names become name_1, name_2, ...
  void MakeUniqueFieldNames();

  TFieldDesc *FindField(const std::string &name) const { return FieldDescs->FindField(name); }
  TFieldDesc *FieldByName(const std::string &name) const { return FieldDescs->FieldByName(name); }
  TFieldDescs &GetFields() { return *FieldDescs; }
  const TFieldDescs &GetFields() const { return *FieldDescs; }
  TStringHeap &GetStringHeap() { return *StringHeap; }

  // --- raw field access --------------------------------------------------------------------------
  // Reads a field into dest in its exchange form; without dest only isBlank is answered.
  void GetField(TFieldDesc *field, void *recBuf, void *dest, uint16_t &dataLen, bool needConvert,
                bool &isBlank);
  virtual void GetFieldData(TFieldDesc *field, void *src, uint16_t &dataLen, void *dest, bool needConvert);
  // Writes an exchange-form value; no value marks the field null.
  virtual void PutField(TFieldDesc *field, void *recBuf, const void *value, uint16_t valueLen,
                        bool needConvert, bool keepPrecision = false);
  virtual void PutFieldData(TFieldDesc *field, uint8_t *dest, void *destLen, const void *src, uint16_t len,
                            bool needConvert, bool keepPrecision);
  virtual bool GetNull(TFieldDesc *field, void *recBuf);
  virtual void SetNull(TFieldDesc *field, void *recBuf, bool value);
  // The offset in a record of the indicator byte that alone answers TData::GetNull for the field (1:
  // null): a top-level data field that is no blob; -1 for any other field.
  int32_t PlainNullOffset(TFieldDesc *field) const;
  virtual bool GetChanged(TFieldDesc *, void *) { return false; }
  virtual void SetChanged(TFieldDesc *, void *, bool) {}
  // The address of a field's value for the readers, through the descendant's mapping.
  void GetFieldValuePtr(void *recBuf, TFieldDesc *field, void *&value, uint16_t &len, uint16_t &dataType,
                        bool &hasParent, bool &fixed, bool &isBlank, bool &nativeBuffer);
  virtual void GetMappedFieldBuf(TFieldDesc *field, void *&buf, uint16_t &len, uint16_t &dataType,
                                 bool &hasParent, bool &fixed, bool &nativeBuffer);
  virtual bool NeedConvertEOL() const { return false; }
  virtual bool GetSecondReservedFlag() const { return false; }

  static void GetDateFromBuf(const void *src, void *dest, bool hasParent, TDateFormat format);
  static void PutDateToBuf(void *dest, const void *src, bool hasParent, TDateFormat format);
  // Half away from zero at `scale` decimals; values that cannot hold such a fraction stay as they are.
  static double RoundToScale(double value, int scale);

  // --- values as Variants ------------------------------------------------------------------------
  virtual void GetDataAsVariant(const void *data, uint16_t len, uint16_t dataType, uint16_t subDataType,
                                bool hasParent, bool fixed, Variant &value, bool useRollback);
  virtual void PutDataAsVariant(uint8_t *dest, void *destLen, uint16_t dataType, uint16_t maxLen,
                                uint16_t scale, bool hasParent, const Variant &value, bool keepPrecision);
  virtual void GetFieldAsVariant(TFieldDesc *field, void *recBuf, Variant &value, bool useRollback = false);
  virtual void GetFieldAsVariantEx(TFieldDesc *field, void *recBuf, Variant &value, bool useRollback = false,
                                   bool inlineHeap = false);
  virtual void GetMappedFieldAsVariant(TFieldDesc *field, void *data, uint16_t len, Variant &value,
                                       bool useRollback = false, bool inlineHeap = false);
  virtual void PutFieldAsVariant(TFieldDesc *field, void *recBuf, const Variant &value,
                                 bool keepPrecision = false);

  // --- values kept outside the record --------------------------------------------------------------
  virtual void CreateComplexField(void *recBuf, TFieldDesc *field);
  virtual void AddRefComplexFields(void *recBuf, bool createMissing = false);
  virtual void FreeComplexField(void *recBuf, TFieldDesc *field);
  virtual void CopyComplexField(void *source, void *dest, TFieldDesc *field);
  virtual void AddRefRecord(void *) {}
  virtual void ReleaseRecord(void *) {}
  void CreateComplexFields(void *recBuf, bool withBlob);
  // The fields CreateComplexFields sets up, in their order, for a loop over many records; none when
  // it sets up none.
  std::vector<TFieldDesc *> ComplexFields(bool withBlob) const;
  void FreeComplexFields(void *recBuf, bool withBlob);
  void CopyComplexFields(void *source, void *dest, bool withBlob);
  // The blob a blob field's slot refers to (nullptr when none). SetBlob hands the slot the reference
  // blob holds and releases the one the slot held before.
  TBlob *GetBlob(TFieldDesc *field, void *recBuf) const;
  void SetBlob(TFieldDesc *field, void *recBuf, TSharedRef<TBlob> blob);
  // The shared object a field's slot refers to (nullptr when none), and the slot forms.
  TSharedObject *GetFieldObject(TFieldDesc *field, void *recBuf) const;
  static TSharedObject *GetSharedObjectFromBuf(const void *buf);
  static void PutSharedObjectToBuf(void *buf, TSharedObject *obj);

  // --- blob contents in either text width (asUnicode: the caller counts UTF-16 bytes) ----------------
  // Positions, counts and sizes are translated when asUnicode differs from the blob's own width;
  // fromRollback works on the blob's rollback copy. The field forms find the blob (a field without
  // one is an internal error) and keep the field's null indicator.
  static uint32_t ReadBlob(TBlob *blob, uint32_t position, uint32_t count, void *dest, bool fromRollback,
                           bool asUnicode);
  uint32_t ReadBlob(TFieldDesc *field, void *recBuf, uint32_t position, uint32_t count, void *dest,
                    bool fromRollback, bool asUnicode);
  static void WriteBlob(TBlob *blob, uint32_t position, uint32_t count, const void *source, bool asUnicode);
  void WriteBlob(TFieldDesc *field, void *recBuf, uint32_t position, uint32_t count, const void *source,
                 bool asUnicode);
  // The size applied, in the blob's own units.
  static uint32_t TruncateBlob(TBlob *blob, uint32_t size, bool asUnicode);
  uint32_t TruncateBlob(TFieldDesc *field, void *recBuf, uint32_t size, bool asUnicode);
  static uint32_t GetBlobSize(TBlob *blob, bool fromRollback, bool asUnicode);
  uint32_t GetBlobSize(TFieldDesc *field, void *recBuf, bool fromRollback, bool asUnicode);
  static void SetBlobSize(TBlob *blob, uint32_t newSize, bool fromRollback, bool asUnicode);
  void SetBlobSize(TFieldDesc *field, void *recBuf, uint32_t newSize, bool fromRollback, bool asUnicode);

  // Object attributes: the top-level field holding the object and the attribute path below it.
  static void GetRootField(TFieldDesc *field, TFieldDesc *&root, std::string &path);
  virtual void GetChildFieldData(TFieldDesc *field, void *recBuf, void *&data, uint16_t &len, bool &isBlank,
                                 bool &nativeBuffer);
  virtual bool GetChildFieldIsNull(TFieldDesc *field, void *recBuf);
  void PutChildFieldValue(TFieldDesc *field, void *recBuf, const void *data, uint16_t len);

  // --- comparison ----------------------------------------------------------------------------------
  virtual int CompareFieldValue(const void *value1, int32_t len1, uint16_t dataType1, const void *value2,
                                int32_t len2, uint16_t dataType2, bool hasParent, bool isFixed,
                                TCompareOptions options);
  int CompareFields(const void *value1, int32_t len1, uint16_t dataType1, TFieldDesc *field, void *recBuf2,
                    TCompareOptions options, bool useMapped = false);
  int CompareFieldsEx(void *recBuf1, void *recBuf2, TFieldDesc *field, TCompareOptions options,
                      bool useMapped = false);
  // The compare options of a sort column's comparison kind.
  virtual TCompareOptions GetSortOptions(const TSortColumn &column) const;
  // The null rule with the first value's nullness given.
  int CompareFieldsWithNull(const void *value1, int32_t len1, uint16_t dataType1, bool isNull1,
                            TFieldDesc *field, void *recBuf2, TCompareOptions options,
                            bool useMapped = false);

  // --- rows (given their bodies by the record list) -----------------------------------------------
  virtual void InitRecord(void *recBuf);
  virtual void GetRecord(void *recBuf);
  virtual void GetNextRecord(void *recBuf);
  virtual void GetPriorRecord(void *recBuf);
  virtual void PutRecord(void *recBuf);
  virtual void AppendRecord(void *recBuf);
  virtual void InsertRecord(void *recBuf);
  virtual void UpdateRecord(void *recBuf);
  virtual void DeleteRecord();
  virtual void PostRecord(void *recBuf);
  virtual void CancelRecord(void *recBuf);
  virtual void CopyComplexFieldsToRecord(void *recBuf);
  virtual void FetchDataByKey(void *, bool) {}
  // A blank record appended through a temporary buffer.
  void AppendBlankRecord();

  virtual void DoInsertRecord(void *recBuf);
  virtual void DoDeleteRecord();
  virtual void DoUpdateRecord(void *recBuf);
  virtual void DoApplyRecord(TUpdateRecKind kind, TUpdateRecAction &action, bool lastItem);
  virtual void DoAfterRevertItem();
  virtual void DoAfterApplyUpdates();
  virtual void DoBeforeCancelUpdates();
  void DoAfterApplyRecords();

  // --- cursor --------------------------------------------------------------------------------------
  virtual bool IsEOF() { return Eof; }
  virtual bool IsBOF() { return Bof; }
  virtual int32_t GetRecordCount() { return RecordCount; }
  virtual int32_t GetRecordNo() { return -1; }
  virtual void SetRecordNo(int32_t) {}
  virtual void SetToBegin();
  virtual void SetToEnd();
  virtual void GetBookmark(TRecBookmark *bookmark);
  virtual void SetToBookmark(TRecBookmark *bookmark);
  virtual bool BookmarkValid(TRecBookmark *bookmark);
  virtual int CompareBookmarks(TRecBookmark *b1, TRecBookmark *b2);
  virtual bool GetReservedFlag() { return false; }
  virtual void SetCurrentRecBuf(void *buf) { FilterRecBuf = buf; }
  virtual void RefreshFilter() {}
  // Hooks of cached updates and of the filter expression; their owners give them bodies.
  virtual bool GetHasUnappliedItems() { return false; }
  virtual void SetUpdateRecordTypes(TItemTypes value) { UpdateRecordTypes = value; }
  // Cached updates; the record list gives these their bodies. Switching cached updates off cancels
  // every pending change first; either switch shows all rows but deleted ones.
  void SetCachedUpdates(bool value);
  virtual TItemStatus GetUpdateStatus() const { return isUnmodified; }
  virtual TUpdateRecAction GetUpdateResult() const { return urNone; }
  // Changed or deleted rows not applied yet (inserted rows do not count).
  virtual bool GetUpdatesPending() const { return false; }
  // The record buffers the apply fills for the handler: the row's new and earlier values.
  void SetApplyRecordBuffers(void *newBuf, void *oldBuf) {
    ApplyNewBuf = newBuf;
    ApplyOldBuf = oldBuf;
  }
  // Hands the cached rows of the given kinds (bit 1 << TUpdateRecKind) to the apply-record handler.
  virtual void ApplyUpdates(uint8_t) {}
  // Applies what is unapplied, then commits the applied rows: their saved values are dropped.
  virtual void ApplyRange() {}
  virtual void CancelUpdates() {}
  // Undoes what applies did to the saved values (after the surrounding transaction failed).
  virtual void RestoreUpdates() {}
  virtual void RevertRecord() {}
  // Copies the current row's earlier values (or the row itself when unchanged) into recBuf.
  virtual void GetSavedRecord(void *) {}
  // Sets the filter expression; an active data parses it at once, a closed one when it opens.
  // A data that shares a source's rows keeps the source's filter.
  virtual void SetFilterText(const std::string &value);
  std::string GetFilterText() const;
  // Whether the filter expression lets the row in FilterRecBuf through; no expression: True.
  virtual bool FilterExpressionAccepts();
  virtual bool FilterNeedsCalcFields();
  // The value of an expression tree over the row in FilterRecBuf.
  Variant Evaluate(TExpressionNode *node);
  // Raise the constraint's violation when it does not hold for the row in recBuf.
  void CheckFieldConstraint(TFieldDesc *field, void *recBuf, const void *value, uint16_t valueLen,
                            TFieldConstraint *constraint);
  void CheckConstraints(void *recBuf, const std::vector<TConstraint *> &constraints);

  // --- sharing -------------------------------------------------------------------------------------
  virtual void AttachToSource(TData *source);
  virtual void DetachFromSource();
  virtual void SyncWithSource();
  virtual void NotifySourceChanged() { SyncWithSource(); }
  void AddDependent(TData *data);
  void RemoveDependent(TData *data);
  void NotifyDependentsSync();
  void NotifyDependentsChanged();
  void CloseDependents();
  // The dependents' lock, entered; nullptr when there are no dependents. The caller leaves it.
  TCriticalSection *LockDependents();
  bool HasSource() const { return Source != nullptr; }
  // A record filter, a filter expression or the row kinds of cached updates decide which rows show.
  bool HasFilter() const;
  TData *GetSource() const { return Source; }

  bool GetActive() const { return Active; }
  bool GetPrepared() const { return Prepared; }

  // Events.
  TNotifyEvent OnCloseDependent;
  TRecordEvent OnInsertRecord;
  TNotifyEvent OnDeleteRecord;
  TRecordEvent OnUpdateRecord;
  TApplyRecordEvent OnApplyRecord;
  TNotifyEvent OnAfterRevertItem, OnAfterApplyUpdates, OnBeforeCancelUpdates, OnAfterApplyRecords;
  TNotifyEvent OnFieldsChanged;
  TNotifyEvent OnAfterCreateFieldDescs;
  TFilterFunc OnFilterRecord, OnFilterRecord2;
  TCalcFieldsEvent OnCalcFields;

  bool CachedUpdates = false;
  bool LocalUpdate = false;
  bool InApplyUpdates = false;
  bool AutoInitFields = true;
  bool TrimFixedChar = false;
  bool TrimVarChar = false;
  TItemTypes UpdateRecordTypes = ItemTypeBit(isUnmodified) | ItemTypeBit(isUpdated) | ItemTypeBit(isAppended);
  bool InPostRecord = false;
  bool FilterStateCacheOff = false;
  void *ApplyNewBuf = nullptr;
  void *ApplyOldBuf = nullptr;
  std::string FilterText;
  std::shared_ptr<TFilter> Filter; // created by the first SetFilterText
  bool HasBlobFields = false;
  bool HasComplexFields = false;
  bool SingleArrayItem = false;

  int32_t DataSize = 0;
  int32_t RecordSize = 0;
  int32_t CalcDataSize = 0;
  int32_t CalcRecordSize = 0;
  void *FilterRecBuf = nullptr;
  bool EmptyStrAsNull[2] = {false, false};
  int32_t RecordNoOffset = 0;
  int32_t RecordCount = 0;
  bool Bof = true;
  bool Eof = true;

  // Items per array attribute when children are made for an array type.
  static constexpr int MaxArrayItem = 100;

protected:
  virtual void InternalPrepare() {}
  virtual void InternalUnprepare() {}
  virtual void InternalOpen(bool) {}
  virtual void InternalClose() {}
  virtual void InitData();
  virtual void FreeData() { InitData(); }
  virtual void CreateInternalObjects();
  virtual void FreeInternalObjects();
  virtual void CreateFieldDescs() {}
  virtual void InternalInitFieldDescs();
  // The slot address and, for a length-prefixed code, the address and value of the count in front
  // of it (a top-level field; the count may sit at an odd address).
  uint8_t *SlotOf(TFieldDesc *field, void *recBuf) const;
  uint8_t *PrefixOf(TFieldDesc *field, void *recBuf) const;
  uint16_t GetPrefix(TFieldDesc *field, void *recBuf) const;
  // The indicator byte of a data or calculated field.
  uint8_t *IndicatorOf(TFieldDesc *field, void *recBuf) const;

  bool Active = false;
  bool Prepared = false;
  TFieldDescs *FieldDescs = nullptr;
  TStringHeap *StringHeap = nullptr;
  TData *Source = nullptr;

private:
  int InternalCompareFieldValue(const void *value1, int32_t len1, uint16_t dataType1, const void *value2,
                                int32_t len2, uint16_t dataType2, bool hasParent, bool isFixed,
                                TCompareOptions options);
  // The second value of a comparison read from a record; a temporary copy is freed by the caller.
  void ReadCompareValue(TFieldDesc *field, void *recBuf, bool useMapped, TValueBuffer &value, uint16_t &len,
                        bool &isNull);

  std::unique_ptr<TFieldDescs> OwnFieldDescs;
  std::unique_ptr<TStringHeap> OwnStringHeap;
  std::unique_ptr<std::vector<TData *>> Dependents;
  std::unique_ptr<TCriticalSection> DependentsLock;
};

} // namespace bigcommerce
