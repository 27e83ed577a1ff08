// The module's `connection_pool` object: whether connections use pools, and the size, lifetime and
// validation of each numbered pool; plus the pool manager that the Python layer's connections use.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/pool_manager.h"
#include "python/python_classes.h"

namespace bigcommerce {

// The settings of one pool.
class TPythonConnectionPool {
public:
  explicit TPythonConnectionPool(int32_t id) : FId(id) {}
  int32_t GetId() const { return FId; }
  int32_t GetMinSize() const { return FMinSize; }
  int32_t GetMaxSize() const { return FMaxSize; }
  int32_t GetLifetime() const { return FLifetime; }
  bool GetValidate() const { return FValidate; }
  void SetMinSize(int32_t value);
  void SetMaxSize(int32_t value);
  void SetLifetime(int32_t value); // milliseconds, 0 = no limit
  void SetValidate(bool value) { FValidate = value; }

private:
  int32_t FId;
  int32_t FMinSize = 0;
  int32_t FMaxSize = 100;
  int32_t FLifetime = 0;
  bool FValidate = false;
};

class TPythonConnectionPools {
public:
  TPythonConnectionPool *FindPool(int32_t id) const;
  TPythonConnectionPool *GetPool(int32_t id);
  TPythonConnectionPool *AddPool(int32_t id, int32_t minSize, int32_t maxSize, int32_t lifetime,
                                 bool validate);

private:
  std::vector<std::unique_ptr<TPythonConnectionPool>> FItems;
};

// The native side of the pooling object; it starts with the default pool, id 0.
class TPythonConnectionPooling : public TPythonInformativeObject {
public:
  TPythonConnectionPooling() { FPools.AddPool(0, 0, 100, 0, false); }
  bool Enabled = false;
  TPythonConnectionPool *GetPool(int32_t id) { return FPools.GetPool(id); }

private:
  TPythonConnectionPools FPools;
};

// The pooling object and the per-pool views share this layout; a view keeps its pooling object alive.
struct TPyConnectionPool {
  PyObject_HEAD Py_ssize_t Id;
  TPythonConnectionPooling *Native; // owned by the pooling object, borrowed by views
  PyObject *Owner;                  // views: the pooling object (a counted reference); else null
};

// The pooling object of the module, or null before the module has made it.
TPythonConnectionPooling *ModuleConnectionPooling();

class TPythonConnectionPoolManager : public TCROverflowConnectionPoolManager {
public:
  using TCROverflowConnectionPoolManager::TCROverflowConnectionPoolManager;
  static const TCRConnectionPoolManagerClass &Class();
};

} // namespace bigcommerce
