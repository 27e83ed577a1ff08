// The provider record set: an in-memory record list tied to a command. It executes the command,
// builds the field descriptors of the result, fetches rows in blocks straight into block items (on
// demand or all at once), lays out the record with its extra areas, finds key fields, applies the
// data-type mapping rules through the converter registry and answers its property ids. A provider
// derives from it and supplies CreateCommand, CreateFieldDescs and FetchBlock.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/convert_info.h"
#include "dataaccess/command.h"
#include "dataaccess/prop_table.h"
#include "dataaccess/provider_errors.h"
#include "dataaccess/sql_info.h"
#include "dataaccess/table_info.h"
#include "datamodel/mem_data.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRConnection;
class TCRTransaction;
class TOnDemandConverter;
class TFetchConverter;
class TCRMapRule;
class TCRMapRules;
class TSQLGenerator;
class TSmartFetchInfo;
class TCREncryptor;

enum TSmartFetchState : uint8_t { sfNone, sfMetaInfo, sfKeyOnly, sfDataByKey };
enum TFetchedStatus : uint8_t { fsNotFetched, fsFetched, fsFree };
enum TFieldOrigins : uint8_t { foNone, foField, foTableAndField, foTableFieldAndAlias };

using TFieldDescArray = std::vector<TFieldDesc *>;

// Key fields and writable data fields in one answer, for the statement generator.
struct TKeyAndDataFields {
  TFieldDescArray KeyFieldDescs;
  TFieldDescArray DataFieldDescs;
};

BC_DECLARE_EXCEPTION(ESmartFetchError, Exception)

// "Query opening was canceled during data fetching".
extern const char *const SOpeningWasCanceled;
extern const char *const SIndexFieldNamesWithUniDirectional;

class TCRRecordSet : public TMemData, public TObject {
  BC_CLASS(TCRRecordSet, TObject)
public:
  // Owner hooks; none is set by the system itself.
  using TAfterExecuteProc = std::function<void(bool success)>;
  using TBeforeFetchProc = std::function<void(bool &cancel)>;
  using TGetSQLProc = std::function<void(std::string &sql)>;
  using TGetKeyFieldNamesProc =
      std::function<void(std::vector<std::string> &names, const std::string &table)>;
  using TFillFieldOriginsProc = std::function<void(TSQLObjectsInfo &objects, TCRColumnsInfo &columns)>;

  // Creates a record set of the class `cls` and completes it (see AfterConstruction).
  static std::unique_ptr<TCRRecordSet> CreateFromClass(const TClass *cls);
  template <class T> static std::unique_ptr<T> Create() {
    auto recordSet = std::make_unique<T>();
    recordSet->AfterConstruction();
    return recordSet;
  }

  TCRRecordSet();
  // A provider closes in its own destructor (its overrides no longer answer here); the base then
  // only finds a closed record set.
  ~TCRRecordSet() override;
  TCRRecordSet(const TCRRecordSet &) = delete;
  TCRRecordSet &operator=(const TCRRecordSet &) = delete;

  // The second half of construction, which needs the provider's operations: the command
  // (CreateCommand), the tables information of the command's table-info class and the map rules of
  // the command's map-rule class. Create and CreateFromClass run it.
  virtual void AfterConstruction();

  // --- the provider's part --------------------------------------------------------------------------
  // Makes the provider's command and hands it to AdoptCommand, which gives it to SetCommand.
  virtual void CreateCommand() = 0;
  virtual void SetCommand(TCRCommand *value) { Command = value; }
  virtual bool SkipSQLFieldOrigins() { return true; }
  virtual bool UseAltKeyFieldCache() { return false; }
  virtual bool CanWriteIdentityField() { return false; }
  virtual void GetKeyFieldDescs(TFieldDescArray &fields, bool alt);
  virtual void CollectFieldDescs(TFieldDescArray &fields, bool allTables, bool includeReadOnly);
  virtual int FindTableIndex(const std::string &) { return -1; }
  virtual void FillFieldOrigins(TCRColumnsInfo &columns, bool ambiguous, int defaultTable, int starCount);
  virtual void GetSQLObjectsInfo(TSQLObjectsInfo &objects) { objects.clear(); }
  virtual bool IsCursorCommand();
  virtual void AllocFetchBuffer() {}
  virtual void FreeFetchBuffer();
  // Reads up to the block's capacity rows into its items; sets the command's state to csFetched
  // when the cursor is exhausted.
  virtual void FetchBlock(PBlockHeader, bool /*fetchBack*/, int32_t &rowsFetched) { rowsFetched = 0; }
  virtual void ProcessFetchedBlock(PBlockHeader, bool /*fetchBack*/) {}
  virtual void EndOfFetch(bool /*fetchBack*/) {}
  virtual bool IsFetchErrorHandled(const Exception &) { return false; }
  virtual bool NeedFetch(bool /*fetchBack*/) { return true; }
  virtual bool Fetch(bool fetchBack);
  virtual void InitFetchedBlock(PBlockHeader block);
  virtual bool UsesFetchWindow() { return false; }
  virtual void AppendFetchedBlock(PBlockHeader block, int32_t count, bool fetchBack);
  virtual void DoBeforeFetch(bool &cancel);
  virtual void DoAfterFetch();
  virtual bool NeedCreateFieldDescs() { return FieldDescsInvalid || FieldDescs->Count() == 0; }
  virtual bool NeedUnprepareAfterFetch() { return false; }
  virtual bool MustCheckFieldDescs() { return false; }
  virtual void SmartFetchMapFields(TFieldDescs &received, TFieldDescs &source);
  virtual void SmartFetchMapKeyFields(TFieldDescs &received, TFieldDescs &source);

  // --- execution and fetching ----------------------------------------------------------------------
  virtual void UnprepareAndReset();
  virtual void ExecCommand(int32_t iters = 1, int32_t offset = 0);
  virtual void DetectKeyFields();
  virtual void FindFirstKeyField();
  virtual void InternalExecute(bool disableInitFields);
  virtual void FetchToEnd();
  virtual void CancelFetch() { Cancelled = true; }
  virtual void EmptyHook() {}
  virtual bool IsCommandIdle();
  virtual bool GetIsQuery() { return IsCursorCommand(); }
  virtual void SetConnection(TCRConnection *value);
  virtual void SetTransaction(TCRTransaction *value);
  virtual void SetSQL(const std::string &value);
  virtual bool SetProp(int32_t prop, const Variant &value);
  virtual bool GetProp(int32_t prop, Variant &value);
  virtual bool FieldNamesCaseSensitive() { return true; }

  // --- data-type mapping ---------------------------------------------------------------------------
  virtual TOnDemandConverter *GetFieldMapRule(TCRFieldDesc *field, TCRMapRule *&rule);
  virtual TOnDemandConverter *FindMapRule(const std::string &name, uint16_t dataType, uint16_t dbType,
                                          int32_t dbLength, int32_t dbScale, TCRMapRule *&rule);
  virtual bool IsEncryptableDataType(uint16_t dataType);
  virtual uint16_t GetEncryptionDataType(uint16_t dataType) { return dataType; }
  // The first matching rule: name rules of the record set, then of the connection, then type rules
  // of the record set, then of the connection.
  TCRMapRule *FindRule(const std::string &name, uint16_t dbType, int32_t dbLength, int32_t dbScale);
  TFetchConverter *GetFetchConverter(const std::string &name, uint16_t dbType, int32_t dbLength,
                                     int32_t dbScale);
  TFetchConverter *GetFetchConverterByType(uint16_t dbType, int32_t dbLength, int32_t dbScale) {
    return GetFetchConverter(std::string(), dbType, dbLength, dbScale);
  }
  TOnDemandConverter *FindMapRuleByType(uint16_t dataType, uint16_t dbType, int32_t dbLength, int32_t dbScale,
                                        TCRMapRule *&rule) {
    return FindMapRule(std::string(), dataType, dbType, dbLength, dbScale, rule);
  }
  TCRMapRule *FindRuleForField(TCRFieldDesc *field);
  static bool IsCompatibleFieldType(uint16_t sourceType, uint16_t destType);
  // A separate date, time or date-time value filled from (or written back to) a record slot.
  void *AllocDateTimeBuffer(void *buf, uint16_t dataType, bool hasParent, bool fill);
  void ReadDateTimeBuffer(void *value, void *buf, uint16_t dataType, bool hasParent);
  bool IsEncryptedField(const std::string &name);
  // Decrypts the encrypted fields of one item's record in place.
  void DecryptRecord(PItemHeader item);
  // Keeps the record's encryption bit of an encrypted field: set while the field holds a value.
  void SetNull(TFieldDesc *field, void *recBuf, bool value) override;

  // --- smart fetch ---------------------------------------------------------------------------------
  // Puts the statement of the current smart-fetch state into the command (items and count: the
  // rows to fetch by key).
  void SetSmartFetchSQL(PItemHeader items, int32_t count);
  // Loads the record's values by key before the field is read (any field when field is null).
  void FetchDataByKey(void *recBuf, TFieldDesc *field);
  void FetchDataByKey(void *recBuf, bool) override;
  void EnsureDataFetched(void *recBuf, TFieldDesc *field);
  bool GetNull(TFieldDesc *field, void *recBuf) override;
  void AddRefRecord(void *recBuf) override;
  void ReleaseRecord(void *recBuf) override;
  void InitItem(PItemHeader item) override;
  void DeleteItem(PItemHeader item) override;
  TFetchedStatus GetSmartStatus(const void *recBuf) const;
  // The holders of a record's loaded values (0 without an entry).
  int GetHolderCount(const void *recBuf) const;

  // --- overrides of the record list ----------------------------------------------------------------
  std::unique_ptr<TFieldDesc> CreateFieldDesc() override; // a TCRFieldDesc
  void SetTrimFixedChar(bool value) override;
  void Prepare() override;
  void Unprepare() override;
  bool NeedFullReopen() override { return SmartFetchState != sfNone; }
  void Reopen() override;
  bool NeedConvertEOL() const override;
  void AttachToSource(TData *source) override;
  void ClearFields() override;
  void InitRecordSize() override;
  void GetFieldData(TFieldDesc *field, void *src, uint16_t &dataLen, void *dest, bool needConvert) override;
  void PutFieldData(TFieldDesc *field, uint8_t *dest, void *destLen, const void *src, uint16_t len,
                    bool needConvert, bool keepPrecision) override;
  void GetMappedFieldBuf(TFieldDesc *field, void *&buf, uint16_t &len, uint16_t &dataType, bool &hasParent,
                         bool &fixed, bool &nativeBuffer) override;
  bool GetChanged(TFieldDesc *field, void *recBuf) override;
  void SetChanged(TFieldDesc *field, void *recBuf, bool value) override;
  void InitRecord(void *recBuf) override;
  void GetNextRecord(void *recBuf) override;
  void GetPriorRecord(void *recBuf) override;
  void PutRecord(void *recBuf) override;
  void DeleteRecord() override;
  void RefreshFilter() override;
  void SortItems() override;
  void NotifySourceChanged() override;
  bool FetchMore(bool fetchBack) override { return FetchNextBlock(fetchBack); }
  // Fetches one more block of rows; False when nothing more came.
  virtual bool FetchNextBlock(bool fetchBack);
  // A unidirectional record set has no local sort order.
  void CheckIndexFieldNames() override;
  // The column's sort type is the connection's default sort type.
  void InitSortColumn(TSortColumn &column) override;

  // --- field descriptors, key fields, updating table -----------------------------------------------
  void CheckFieldDescs();
  TCRTableInfo *GetUpdatingTableInfo() const;
  void GetCachedKeyFieldDescs(TFieldDescArray &fields, bool alt);
  void GetCachedFieldDescs(TFieldDescArray &fields, bool allTables, bool includeReadOnly);
  void GetKeyAndDataFields(TKeyAndDataFields &pair, bool alt, bool includeReadOnly);
  void RequestFieldsInfo();
  void SetFieldsUpdatable();
  void SetIdentityField(TCRFieldDesc *field) { IdentityField = field; }
  TCRFieldDesc *GetIdentityField() const { return IdentityField; }
  TCRFieldDesc *GetFirstKeyField() const { return FirstKeyField; }
  TObject *GetCommandOwner() const { return CommandOwner; }
  void SetCommandOwner(TObject *value) { CommandOwner = value; }

  // --- accessors -----------------------------------------------------------------------------------
  TCRCommand *GetCommand() const { return Command; }
  TCRConnection *GetConnection() const;
  TCRTablesInfo *GetTablesInfo() const { return TablesInfo; }
  TCRMapRules *GetMapRules() const { return MapRules.get(); }
  TSmartFetchState GetSmartFetchState() const { return SmartFetchState; }
  // The owner's statement while smart fetch has replaced the command's.
  const std::string &GetSavedSQL() const { return SavedSQL; }
  void SetSmartFetchState(TSmartFetchState value) { SmartFetchState = value; }
  int32_t GetFetchRows() const { return FetchRows; }
  bool GetFetchAll() const { return FetchAll; }
  bool GetUniDirectional() const { return UniDirectional; }
  bool GetEndOfData() const { return EndOfData; }
  bool GetCancelled() const { return Cancelled; }
  int32_t GetRowsFetched() const { return RowsFetched; }
  bool GetInFetchBlock() const { return InFetchBlock; }
  bool GetLongStringFields() const { return LongStringFields; }
  bool GetStringsInRecord() const { return StringsInRecord; }
  int32_t GetUpdatingTableIndex() const { return UpdatingTableIndex; }
  int32_t GetChangedFlagsOffset() const { return ChangedFlagsOffset; }
  int32_t GetEncryptionFlagsOffset() const { return EncryptionFlagsOffset; }
  int32_t GetSmartStatusOffset() const { return SmartStatusOffset; }

  // Owner hooks, called as documented when set.
  TAfterExecuteProc AfterExecute;
  TBeforeFetchProc BeforeFetch;
  TNotifyEvent AfterFetch;
  TNotifyEvent BeforeReopen;
  TNotifyEvent SourceChanged;
  TGetSQLProc GetSmartFetchKeySQL;
  TNotifyEvent BeforeFetchByKey;
  TNotifyEvent AfterFetchByKey;
  TGetKeyFieldNamesProc GetKeyFieldNames;
  TFillFieldOriginsProc FillFieldOriginsHook;

  // Not owned; used only by smart fetch.
  TSQLGenerator *SQLGenerator = nullptr;
  // Not owned; with property 42 it keeps the named fields encrypted in the database.
  TCREncryptor *Encryptor = nullptr;
  bool FieldDescsInvalid = false;
  bool TrustKeyOnlyValues = false;

protected:
  void InternalPrepare() override;
  void InternalUnprepare() override;
  void InternalOpen(bool disableInitFields) override;
  void InternalClose() override;
  void FreeData() override;
  void CreateInternalObjects() override;
  void FreeInternalObjects() override;
  void InternalInitFieldDescs() override;
  // The data-type mapping of the fields, then their encryption hooks.
  void InitFieldMapping();
  void InitEncryptedFields();
  void SetSmartStatus(void *recBuf, TFetchedStatus value);
  int32_t GetSmartRefIndex(const void *recBuf) const;
  void SetSmartRefIndex(void *recBuf, int32_t value);
  PItemHeader GetSmartItem(const void *recBuf) const;
  void SetSmartItem(void *recBuf, PItemHeader value);
  void FreeRef(int32_t index);
  // Releases the values that the data-by-key fetch brought (pointer-typed fields).
  void ReleaseLoadedValues(void *recBuf);
  // Removes the key parameters a data-by-key statement added to the command.
  void RemoveKeyParams();
  void SmartOpen();
  void SmartClose();
  void FreeSmartData();
  void CheckSmartFieldDescs();
  void ReleaseWindow();
  void SelectAndFetch(PItemHeader &item, bool &changed);
  void FetchByKey(PItemHeader first, int32_t count);
  // Whether a field's value comes with the data-by-key fetch rather than with the key-only result.
  bool FieldNeedsLoading(const TCRFieldDesc *field) const {
    return field->FieldDescKind == fdkData && !field->IsSmartKey &&
           !(field->InKeyOnlyResult && TrustKeyOnlyValues);
  }
  // Takes ownership of the provider's command and passes it to SetCommand.
  void AdoptCommand(std::unique_ptr<TCRCommand> command);

  // Links the first `count` items of a fetched block into the record list.
  void PlaceFetchedRows(PBlockHeader block, int32_t count, bool fetchBack, bool byKey);
  // Releases the out-of-record values of every item of a block.
  void FreeBlockComplexFields(PBlockHeader block);
  [[noreturn]] void RaiseMappingError(TCRFieldDesc *field, TConvertStatus status, const void *value,
                                      uint16_t len, uint16_t dataType);
  void InvalidateKeyCaches();
  void ResolveUpdatingTable();
  void DeriveFieldOrigins(const TFillFieldOriginsProc &callback);
  void ResolveFieldNames(const std::string &names, TFieldDescArray &fields, bool raiseMissing);

  TCRCommand *Command = nullptr; // the command that OwnCommand holds
  std::unique_ptr<TCRCommand> OwnCommand;
  std::unique_ptr<TCRMapRules> MapRules;
  TConvertInfo ConvertInfo;
  TCRTablesInfo *TablesInfo = nullptr;
  std::unique_ptr<TCRTablesInfo> OwnTablesInfo;
  TObject *CommandOwner = nullptr;

  bool UniDirectional = false;
  int32_t FetchRows = 0;
  bool FetchAll = false;
  bool FixFetchAll = false;
  void *FetchBuffer = nullptr;
  int32_t FetchBufferSize = 0;
  bool EndOfData = false;
  bool Cancelled = false;
  int32_t RowsFetched = 0;
  bool InFetchBlock = false;

  // The ids GetProp and SetProp answer from a member or a fixed value (see prop_table.h).
  static std::span<const TPropRow<TCRRecordSet>> PropTable();
  bool LongStringFields = true;
  bool StringsInRecord = true;
  bool QualifyKeyFields = false;
  bool QualifyKeyFieldsAlt = false;
  bool ResolveAmbiguousOrigins = false;
  bool AlwaysRequestOrigins = false;
  TFieldOrigins FieldOrigins = foNone;
  bool RestrictToUpdatingTable = false;
  bool TrackChangedFields = false;
  std::string EncryptedFields;
  std::string KeyFields;
  std::string UpdatingTable;
  std::string SmartFetchKeyFields;
  bool SmartFetchCompact = true;

  int32_t UpdatingTableIndex = -1;
  bool UpdatingTableAdded = false;
  bool UpdatingTableResolved = false;
  TCRFieldDesc *IdentityField = nullptr;
  TCRFieldDesc *FirstKeyField = nullptr;
  TFieldDescArray KeyFieldDescsCache[2];
  bool KeyFieldDescsCacheValid[2] = {false, false};
  TFieldDescArray CollectedFieldsCache[2]; // by AllTables
  bool CollectedFieldsCacheValid[2] = {false, false};

  int32_t ChangedFlagsOffset = 0;
  int32_t EncryptionFlagsOffset = 0;
  int32_t SmartStatusOffset = 0;
  int32_t SmartRefIndexOffset = 0;
  int32_t SmartItemOffset = 0;

  // Smart fetch.
  TSmartFetchState SmartFetchState = sfNone;
  std::unique_ptr<TFieldDescs> SmartFields;
  std::string SavedSQL;
  int32_t SavedParamCount = 0;
  bool KeyOnlyMapped = false;
  bool FetchingByKey = false;
  PBlockHeader ByKeyBlock = nullptr;
  std::unique_ptr<TSmartFetchInfo> SmartFetchInfo;
  // Holder counts of loaded values: in use, then 100 + holders.
  std::vector<std::array<uint8_t, 2>> RefCounts;
  int32_t NextFreeRef = 0;
  PItemHeader SmartCursor = nullptr;
};

} // namespace bigcommerce
