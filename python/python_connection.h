// Type objects of connections, cursors, result descriptions and connection pools. They are assembled
// and readied at import; the objects behind them are built by their own units.
#pragma once
#include "python/python_classes.h"

namespace bigcommerce {

class TPythonConnectionType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  // `extra` is the exception holder: every exception class is reachable from a connection.
  bool Initialize(void *extra) override;
};

class TPythonCursorType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  bool Initialize(void *extra) override;
};

class TPythonDescriptionType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  bool Initialize(void *extra) override;
};

class TPythonConnectionPoolType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  bool Initialize(void *extra) override;
};

// The native side of the module's `connection_pool` object.
class TPythonConnectionPooling : public TPythonInformativeObject {};

class TPythonConnectionPoolingType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  bool Initialize(void *extra) override;
  TPythonObjectClass GetObjectClass() const override;
  TPythonObject *CreateInstance() override;
};

} // namespace bigcommerce
