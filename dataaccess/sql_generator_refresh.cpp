// The statements that re-read records: refresh by key, quick refresh inside the record set's own
// statement, the check for deleted records, and the no-rows, key-only and data-by-key statements of
// smart fetch.
#include <algorithm>

#include "dataaccess/sql_generator.h"
#include "dataaccess/sql_text.h"
#include "datamodel/data_types.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Builds the statements that re-read rows: by key from the updating table, or by adding key
// conditions to the record set's own statement. It also builds the smart-fetch statements, which
// first fetch only keys and then fetch data for a batch of keys. These use the same six builders
// and parameter records as the DML statements. PrepareSmartFetchDataByKeySQL must run on a
// generator before GenerateSmartFetchDataByKeySQL uses the same TSmartFetchInfo on that generator,
// because the tail's parameter records point at that generator's B5.
const char *const SMacroText = "&";

// The character range first..last (1-based, inclusive) of text.
std::string Slice(const std::string &text, int64_t first, int64_t last) {
  // Example: Slice("abcdef", 2, 4) is "bcd". Bounds are clamped, so Slice("abc", 0, 10) is "abc",
  // and an inverted range gives an empty string.
  first = std::max<int64_t>(first, 1);
  last = std::min<int64_t>(last, int64_t(text.size()));
  return last < first ? std::string() : text.substr(size_t(first - 1), size_t(last - first + 1));
}

// The statement smart fetch works on: the one it saved, or the command's own before it has saved one.
std::string SmartFetchSourceSQL(const TCRRecordSet *rs) {
  if (!rs)
    return std::string();
  // When there is no command, the saved statement is returned even if it is empty.
  if (!rs->GetSavedSQL().empty() || !rs->GetCommand())
    return rs->GetSavedSQL();
  return rs->GetCommand()->GetSQL();
}

// A field's own name differs from its column name (ASCII case aside), so it needs an alias.
bool NeedsAlias(const TFieldDesc *field) {
  // Example: Name "id" over ActualName "ID" needs no alias, while Name "CustomerId" over column
  // "CUST_ID" does.
  return !SameText(field->Name, field->ActualName);
}
} // namespace

// --- refresh ------------------------------------------------------------------------------------------

void TDASQLGenerator::AddFieldToRefreshSQL(TFieldDesc *field) {
  if (B1().GetLength() > 0)
    B1().Append(", ");
  const int position = RecordSet ? RecordSet->GetFields().IndexOf(field) : -1;
  // The alias is "_" plus the field's index in the record set, and DecodeFieldAlias turns it back
  // into that index. A field that is not found gives "_-1", which decodes to -1.
  B1().Append(ColumnName(field) + " AS " + ParamNamePrefixed(std::to_string(position)));
}

void TDASQLGenerator::GenerateSelectFields(const TFieldDescArray &keyFields,
                                           const TFieldDescArray &dataFields) {
  B0().Append("SELECT ");
  // Data fields are selected when there are any; otherwise only the key fields are selected.
  for (TFieldDesc *f : dataFields.empty() ? keyFields : dataFields)
    AddFieldToRefreshSQL(f);
}

void TDASQLGenerator::AddTableName() {
  B2().Append(TableName(TableInfo->GetTableName()));
  if (!TableInfo->GetTableAlias().empty())
    B2().Append(" " + TableName(TableInfo->GetTableAlias()));
}

void TDASQLGenerator::GenerateRefreshSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                         const TFieldDescArray &dataFields) {
  // Conditions are written first because the original-statement path splices them into that
  // statement's WHERE. QualifyRefreshKeys is reset right after, so later statements write bare
  // columns.
  const bool original = UseOriginalSQLForRefresh();
  QualifyRefreshKeys = original;
  AddKeyConditions(paramsInfo, B4(), _stRefresh, keyFields, dataFields, -1);
  QualifyRefreshKeys = false;
  // The table path gives "SELECT A AS _0, B AS _1 FROM T t\nWHERE\n  " followed by the conditions
  // in B4.
  if (!original) {
    GenerateSelectFields(keyFields, dataFields);
    B2().Append(" FROM ");
    AddTableName();
    B2().Append("\nWHERE\n  ");
    return;
  }
  std::string sql;
  // When no condition was written, the final statement is used whole.
  if (B4().GetLength() == 0) {
    Service->GetFinalSQL(sql);
    B0().Append(sql);
    return;
  }
  Service->GetOldSQL(sql);
  // Otherwise the conditions are added to the record set's statement, and B4 is emptied so
  // GetSQLText does not emit them a second time.
  B0().Append(AddWhere(sql, "\n  " + B4().GetString()));
  B4().SetLength(0);
}

void TDASQLGenerator::GenerateRefreshQuickSQL(TDAParamsInfo &paramsInfo, const TFieldDescArray &keyFields,
                                              const TFieldDescArray &dataFields) {
  // Quick refresh always extends the final statement. Because the type is not _stRefresh, keys are
  // unqualified and old values are bound.
  AddKeyConditions(paramsInfo, B4(), _stRefreshQuick, keyFields, dataFields, -1);
  std::string sql;
  Service->GetFinalSQL(sql);
  B0().Append(AddWhere(sql, B4().GetString()));
  B4().SetLength(0);
}

void TDASQLGenerator::GenerateRefreshCheckDeletedSQL(const TFieldDescArray &keyFields) {
  B0().Append("SELECT ");
  // B1 gets the select list and B5 the ORDER BY list, both from the same qualified columns.
  // Aliases go only into the select list, giving for example "SELECT o.ID AS Id FROM ... ORDER BY
  // o.ID".
  for (size_t i = 0; i < keyFields.size(); ++i) {
    TFieldDesc *f = keyFields[i];
    if (i > 0) {
      B1().Append(", ");
      B5().Append(", ");
    }
    const std::string column = QualifiedColumnName(f);
    B1().Append(column);
    B5().Append(column);
    if (NeedsAlias(f))
      B1().Append(" AS " + QuoteName(f->Name));
  }
  std::string sql;
  Service->GetFinalSQL(sql);
  // FROM and WHERE are copied from the final statement; its select list and ORDER BY are replaced
  // by the keys.
  B2().Append(" FROM " + GetFromClause(sql));
  const std::string where = GetWhereClause(sql);
  if (!where.empty())
    B2().Append(" WHERE " + where);
  B2().Append(" ORDER BY ");
}

// --- smart fetch ----------------------------------------------------------------------------------------

void TDASQLGenerator::GenerateNoRowsSQL(std::string &sql) {
  // The condition 1=0 is never true, so the statement returns the source's columns with no rows.
  sql = AddWhere(SmartFetchSourceSQL(RecordSet), "1=0");
}

void TDASQLGenerator::GenerateSmartFetchKeyOnlySQL(std::string &sql, const TFieldDescArray &extraFields) {
  sql.clear();
  Clear();
  TFieldDescArray keys;
  if (RecordSet)
    RecordSet->GetCachedKeyFieldDescs(keys, false);
  if (keys.empty())
    throw ESmartFetchError("Key fields not found");
  auto add = [this](TFieldDesc *f) {
    if (B1().GetLength() > 0)
      B1().Append(", ");
    B1().Append(QualifiedColumnName(f));
    if (NeedsAlias(f))
      B1().Append(" AS " + QuoteName(f->Name));
  };
  for (TFieldDesc *f : keys)
    add(f);
  // Extra fields that are already keys are skipped, so no column is selected twice.
  for (TFieldDesc *f : extraFields)
    if (std::find(keys.begin(), keys.end(), f) == keys.end())
      add(f);

  const std::string saved = SmartFetchSourceSQL(RecordSet);
  std::unique_ptr<TSQLParser> p = GetParserClass()(saved);
  p->IgnoreBlanks = false;
  p->IgnoreComments = true;
  // A leading WITH clause is skipped up to the main SELECT. Comments are ignored, so keywords
  // inside them do not match.
  int code = p->ToLexemAny({lxWITH, lxSELECT});
  if (code == lxWITH)
    code = p->ToLexem(lxSELECT, true);
  // If no SELECT or no FROM is found, sql stays empty even though B1 already holds the select
  // list.
  if (code != lxSELECT)
    return;
  const int64_t selectEnd = p->CurrPos();
  if (p->ToLexem(lxFROM, true) != lxFROM)
    return;
  const int64_t fromStart = p->PrevPos() + 1;
  // The source's text up to its SELECT keyword and from its FROM keyword onward is kept. Only the
  // select list between them is replaced by B1.
  B0().Append(Slice(saved, 1, selectEnd) + " ");
  B2().Append(" " + Slice(saved, fromStart, int64_t(saved.size())));
  sql = GetSQLText();
}

void TDASQLGenerator::PrepareSmartFetchDataByKeySQL(const std::string &sql, TSmartFetchInfo &info) {
  std::string connector;
  int startPos = -1, endPos = -1;
  FindWhereInsertPoint(sql, connector, GetParserClass(), false, SMacroText, startPos, endPos);
  // When there is no place to insert a WHERE condition, the statement cannot be extended, and this
  // error is raised.
  if (startPos < 0)
    throw ESmartFetchError("Only SELECT statement is allowed");
  for (int i = 0; i < info.ParamsInfo.Count(); ++i) {
    TDAParamInfo *p = info.ParamsInfo.GetItem(i);
    // Parameters after endPos lie in the suffix, which becomes B5, so their spans are rebased to
    // it. With endPos 30, a span starting at 35 starts at 5, because the suffix begins at
    // character 31.
    if (p->StartPosition > endPos) {
      p->SB = &B5();
      p->StartPosition -= endPos;
      p->EndPosition -= endPos;
    } else if (startPos != endPos && p->StartPosition >= startPos) {
      ++p->StartPosition;
      ++p->EndPosition;
    }
  }
  std::string prefix = Slice(sql, 1, endPos);
  if (startPos <= endPos)
    prefix.insert(size_t(startPos - 1), "(");
  info.SQLPrefix = prefix + connector;
  info.SQLSuffix = Slice(sql, int64_t(endPos) + 1, int64_t(sql.size()));
}

void TDASQLGenerator::GenerateSmartFetchDataByKeySQL(std::string &sql, TSmartFetchInfo &info,
                                                     TDAParamsInfo &paramsInfo, PItemHeader firstItem,
                                                     int32_t count) {
  Clear();
  // Positional markers are forced on and stay set on this generator, because Clear does not reset
  // them.
  PositionalMarkers = true;
  paramsInfo.Assign(&info.ParamsInfo);
  const TFieldDescArray &keys = info.KeyFieldDescs;
  const bool several = keys.size() > 1;
  B4().Append("(");
  PItemHeader item = firstItem;
  // At most count items are used, stopping early at the end of the list, and each record's key
  // match is joined with OR. Example: keys A and B over two records, the second with B null, give
  // "(((A=?) AND (B=?)) OR ((A=?) AND (B IS NULL))) ".
  for (int32_t i = 0; i < count && item; ++i, item = item->Next) {
    if (i > 0)
      B4().Append(" OR ");
    if (several)
      B4().Append("(");
    void *rec = TBlockManager::GetItemData(item);
    for (size_t k = 0; k < keys.size(); ++k) {
      TFieldDesc *f = keys[k];
      if (k > 0)
        B4().Append(" AND ");
      B4().Append("(" + QualifiedColumnName(f));
      // Each non-null key adds a parameter named with the record's index i and a command
      // descriptor carrying its value, so one statement binds the keys of the whole batch.
      if (RecordSet->GetNull(f, rec)) {
        B4().Append(" IS NULL");
      } else {
        B4().Append("=");
        TDAParamInfo *p = AddParam(paramsInfo, B4(), f, _stCustom, pdInput, i, false, true);
        TParamDesc *param = Command->AddParam();
        param->SetName(p->ParamName);
        param->SetParamType(pdInput);
        uint16_t type = f->GetDataType();
        // Heap string and byte types are given to the descriptor as their plain counterparts; all
        // other types pass unchanged.
        type = type == dtHeapString       ? dtString
               : type == dtHeapWideString ? dtWideString
               : type == dtHeapVarBytes   ? dtVarBytes
                                          : type;
        param->SetDataType(type);
        param->SetSubDataType(f->SubDataType);
        param->SetSize(f->GetLength());
        param->SetAttribute2(f->Fixed);
        param->SetConvertEOL(RecordSet->NeedConvertEOL());
        if (auto *fd = dynamic_cast<TCRFieldDesc *>(f))
          param->SetEncryptHook(fd->EncryptValue);
        // Shared-object fields pass the object itself and are marked non-null; other fields pass
        // their value as a Variant.
        if (f->IsSharedObject) {
          param->SetObject(RecordSet->GetFieldObject(f, rec));
          param->SetNull(false);
        } else {
          Variant v;
          RecordSet->GetFieldAsVariant(f, rec, v);
          param->SetValue(v);
        }
        p->ParamRef = param;
      }
      B4().Append(")");
    }
    if (several)
      B4().Append(")");
  }
  B4().Append(") ");
  B0().Append(info.SQLPrefix);
  B5().Append(info.SQLSuffix);
  sql = GetSQLText();

  // Spans so far are relative to their builders, and adding GetParamOffset turns them into
  // positions in sql. Records without a builder keep their spans.
  for (int i = 0; i < paramsInfo.Count(); ++i) {
    TDAParamInfo *p = paramsInfo.GetItem(i);
    if (p->SB) {
      const int32_t offset = GetParamOffset(*p);
      p->StartPosition += offset;
      p->EndPosition += offset;
    }
  }
  // Text order: the parameters of the tail go behind the key parameters, with their descriptors.
  TParamDescs &params = Command->GetParams();
  std::vector<TDAParamInfo *> order;
  for (int i = 0; i < paramsInfo.Count(); ++i)
    order.push_back(paramsInfo.GetItem(i));
  int at = 0;
  // Tail records get the last index, and their descriptor moves to the end, which keeps the
  // descriptors in text order. Example with descriptors W, T, K0, K1, where only T is in the tail:
  // W raises at to 1, then T moves params[1] to the end, giving W, K0, K1, T.
  for (TDAParamInfo *p : order) {
    if (p->SB == &B5()) {
      p->SetIndex(paramsInfo.Count() - 1);
      if (at < params.Count())
        params.Move(at, params.Count() - 1);
    } else {
      ++at;
    }
  }
}

} // namespace bigcommerce
