// The provider's answers to metadata requests: the kinds it serves, the restriction names of each,
// and the rows of tables, columns, indexes, index columns, constraints and constraint columns copied
// from the engine's schema collections into the layouts the data-access core fixes for each kind.
// The rows go to a writer, so the core's metadata result (or a test) receives them.
#pragma once
#include <string>

#include "engine/adonet_connection.h"
#include "rtl/lists.h"
#include "rtl/variant.h"

namespace bigcommerce {

// Receives the rows of one metadata result: a row is begun, its fields set by name, then appended.
class TMetaDataRowWriter {
public:
  virtual ~TMetaDataRowWriter() = default;
  virtual void BeginRow() = 0;
  virtual void SetField(const std::string &name, const Variant &value) = 0;
  virtual void EndRow() = 0;
};

// "Unsupported metadata kind".
extern const char *const SUnsupportedMetaDataKind;

class TAdoNetMetaDataRows {
public:
  // MetaDataKinds, Restrictions, Tables, Columns, Constraints, ConstraintColumns, sorted without
  // regard to case.
  static void GetMetaDataKindsList(TStringList &list);
  // The restriction names of a kind given in lower case; none for a kind without any.
  static void GetRestrictionsList(TStringList &list, const std::string &kind);
  // The rows of each kind for the restrictions (Name=Value lines).
  static void GetTables(TAdoNetConnection &connection, const TStrings &restrictions,
                        TMetaDataRowWriter &rows);
  static void GetColumns(TAdoNetConnection &connection, const TStrings &restrictions,
                         TMetaDataRowWriter &rows);
  static void GetIndexes(TAdoNetConnection &connection, const TStrings &restrictions,
                         TMetaDataRowWriter &rows);
  static void GetIndexColumns(TAdoNetConnection &connection, const TStrings &restrictions,
                              TMetaDataRowWriter &rows);
  static void GetConstraints(TAdoNetConnection &connection, const TStrings &restrictions,
                             TMetaDataRowWriter &rows);
  static void GetConstraintColumns(TAdoNetConnection &connection, const TStrings &restrictions,
                                   TMetaDataRowWriter &rows);
};

} // namespace bigcommerce
