// Type objects of connections, cursors, result descriptions and connection pools, and the native
// connection: the provider connection it owns, its connection-string builder, transactions, pooling
// and the list of its open cursors.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/connection.h"
#include "dataaccess/connection_parameters.h"
#include "python/python_classes.h"
#include "python/python_column_targets.h"
#include "python/python_connection_pool.h"
#include "python/python_connection_string.h"
#include "python/python_gil.h"

namespace bigcommerce {

class TPythonCursor;

class TPythonConnectionType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  // `extra` is the exception holder: every exception class is reachable from a connection.
  bool Initialize(void *extra) override;
  TPythonObjectClass GetObjectClass() const override;
  TPythonObject *CreateInstance() override;
};

class TPythonAdoNetConnectionType : public TPythonConnectionType {
public:
  using TPythonConnectionType::TPythonConnectionType;
  TPythonObjectClass GetObjectClass() const override;
};

class TPythonBigCommerceConnectionType : public TPythonAdoNetConnectionType {
public:
  using TPythonAdoNetConnectionType::TPythonAdoNetConnectionType;
  TPythonObjectClass GetObjectClass() const override;
};

class TPythonCursorType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  bool Initialize(void *extra) override;
  TPythonObjectClass GetObjectClass() const override;
  TPythonObject *CreateInstance() override;
};

class TPythonAdoNetCursorType : public TPythonCursorType {
public:
  using TPythonCursorType::TPythonCursorType;
  TPythonObjectClass GetObjectClass() const override;
};

class TPythonBigCommerceCursorType : public TPythonCursorType {
public:
  using TPythonCursorType::TPythonCursorType;
  TPythonObjectClass GetObjectClass() const override;
};

class TPythonDescriptionType : public TPythonSequenceType {
public:
  using TPythonSequenceType::TPythonSequenceType;
  bool Initialize(void *extra) override;
};

class TPythonConnectionPoolType : public TPythonSequenceType {
public:
  using TPythonSequenceType::TPythonSequenceType;
  bool Initialize(void *extra) override;
};

class TPythonConnectionPoolingType : public TPythonConnectionPoolType {
public:
  using TPythonConnectionPoolType::TPythonConnectionPoolType;
  bool Initialize(void *extra) override;
  TPythonObjectClass GetObjectClass() const override;
  TPythonObject *CreateInstance() override;
};

// The Python connection object.
struct TPyConnection {
  PyObject_HEAD void *TypeWord;
  TPythonObject *Native; // the TPythonConnection; null once closed
  char *ConnectString;   // the text the constructor received
};

class TPythonConnection : public TPythonDbObject {
public:
  TPythonConnection() = default;
  ~TPythonConnection() override;
  // Second construction step: the provider connection and the builder come from class operations.
  void Create();

  virtual const TClass *GetConnectionClass() const { return TCRConnection::ClassInfo(); }
  virtual std::unique_ptr<TPythonConnectionStringBuilder> CreateConnectionStringBuilder();
  virtual const TCRConnectionPoolManagerClass &GetPoolManagerClass() const;
  virtual void SetDefaultTypeRules();
  virtual bool UsesConnectionAutoCommit() const { return false; }
  virtual bool CommitsAfterExecute() const { return false; }
  virtual void AfterOpen() {}

  void AddTypeCast(uint16_t dbType, uint16_t dataType, int32_t length) override;
  void AddTypeCastEx(const char *columnName, uint16_t dataType, int32_t length) override;
  void ClearTypeCast() override;

  void GetProp(int32_t code, Variant &value);
  void SetProp(int32_t code, const Variant &value);
  std::string GetConnectString() { return FBuilder->GetConnectionString(); }
  // Applies the text, takes a pooled provider connection when pooling is on.
  void SetConnectionString(const std::string &text);
  void AfterConnect();
  // Closes the cursors, rolls back, and hands the provider connection back to its pool or drops it.
  void Close();
  bool Connected() const { return FConnection && FConnection->GetConnected(); }

  bool GetInTransaction();
  void StartTransaction();
  void Commit();
  void CommitAfterExecute();
  void Rollback();
  void SetAutocommit(bool value);
  // Statement hooks of the cursor.
  bool BeginImplicitTransaction();
  void CommitImplicit();
  void RollbackImplicit();

  enum TCursorListMode { clAdd = 0, clRemove = 1 };
  void UpdateCursorList(TPythonCursor *cursor, int mode);

  TCRConnection *GetConnection() const { return FConnection.get(); }
  // Serialises the engine calls of the connection and its cursors across threads.
  const TCallLock &CallLock() const { return FCallLock; }
  TPythonConnectionStringBuilder &Builder() const { return *FBuilder; }
  // The declared column types the connection's statements bind to, read as needed.
  TPythonColumnTypes &ColumnTypes() { return FColumnTypes; }
  // The connect string for display, with secret values masked.
  std::string MaskedConnectString(const char *text) const;

  bool Pooled = false;
  bool DisablePooling = false;
  int32_t PoolId = 0;
  bool Autocommit = true;

private:
  void ApplyDefaultTypeRules();

  std::unique_ptr<TPythonConnectionStringBuilder> FBuilder;
  TCRConnectionParameters FPoolParameters;
  int FDefaultTypeRulesCount = 0;
  TCriticalSection FCursorLock;
  std::vector<TPythonCursor *> FCursors; // not owned: each cursor removes itself when it closes
  std::unique_ptr<TCRConnection> FConnection;
  TPythonColumnTypes FColumnTypes;
  TCallLock FCallLock = std::make_shared<std::recursive_mutex>();
};

class TPythonAdoNetConnection : public TPythonConnection {
public:
  const TClass *GetConnectionClass() const override;
  std::unique_ptr<TPythonConnectionStringBuilder> CreateConnectionStringBuilder() override;
  void SetDefaultTypeRules() override;
};

class TPythonBigCommerceConnection : public TPythonAdoNetConnection {
public:
  const TClass *GetConnectionClass() const override;
  std::unique_ptr<TPythonConnectionStringBuilder> CreateConnectionStringBuilder() override;
  void SetDefaultTypeRules() override;
};

// The native connection of a Python connection object, or null when it is closed.
TPythonConnection *NativeConnection(PyObject *connection);

} // namespace bigcommerce
