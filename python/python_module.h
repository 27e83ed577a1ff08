// The module-type registry that assembles every Python type of the module, the module object with its
// attributes and functions, and the import entry that turns any failure into ImportError.
#pragma once
#include <memory>
#include <string>

#include "python/python_classes.h"
#include "python/python_dbtypes.h"
#include "python/python_error.h"
#include "python/python_module_info.h"

namespace bigcommerce {

class TPythonModule;
class TConverterManager;
using TPythonObjectTypeClass = std::unique_ptr<TPythonObjectType> (*)(void *owner);
using TPythonModuleClass = std::unique_ptr<TPythonModule> (*)();

template <class T> std::unique_ptr<TPythonObjectType> MakeObjectType(void *owner) {
  return std::make_unique<T>(owner);
}

class TPythonModuleType : public TPythonCustomType {
public:
  TPythonModuleType();
  ~TPythonModuleType() override;

  // Second construction step (class operations are virtual, so they run after the constructor).
  virtual void Create();
  virtual void InitMethods();
  virtual void InitTypes();

  virtual TPythonModuleClass GetModuleClass() const;
  virtual const TPythonModuleInfo &GetModuleInfoClass() const;
  virtual TPythonObjectTypeClass GetErrorTypeClass() const;
  virtual TPythonObjectTypeClass GetConnectionTypeClass() const;
  virtual TPythonObjectTypeClass GetCursorTypeClass() const;
  virtual TPythonObjectTypeClass GetDescriptionTypeClass() const;
  virtual TPythonObjectTypeClass GetBinaryTypeClass() const;
  virtual TPythonObjectTypeClass GetDbTypesTypeClass() const;
  virtual TPythonObjectTypeClass GetConnectionPoolTypeClass() const;
  virtual TPythonObjectTypeClass GetConnectionPoolingTypeClass() const;
  // The converter registry of the connection's provider, into which the Python layer's converters go.
  virtual TConverterManager *GetProviderConverterManager() const;

  PyModuleDef *ModuleDef() const { return FModuleDef; }
  TPythonErrorType *ErrorType() const { return static_cast<TPythonErrorType *>(FErrorType.get()); }
  TPythonObjectType *ConnectionType() const { return FConnectionType.get(); }
  TPythonObjectType *CursorType() const { return FCursorType.get(); }
  TPythonObjectType *DescriptionType() const { return FDescriptionType.get(); }
  TPythonObjectType *BinaryType() const { return FBinaryType.get(); }
  TPythonObjectType *DbTypesType() const { return FDbTypesType.get(); }
  TPythonCustomSpecificType *SpecificType() const {
    return static_cast<TPythonCustomSpecificType *>(FSpecificType.get());
  }
  TPythonObjectType *NaNType() const { return FNaNType.get(); }
  TPythonObjectType *InfinityType() const { return FInfinityType.get(); }
  TPythonObjectType *NegInfinityType() const { return FNegInfinityType.get(); }
  TPythonObjectType *ConnectionPoolType() const { return FConnectionPoolType.get(); }
  TPythonObjectType *ConnectionPoolingType() const { return FConnectionPoolingType.get(); }

private:
  PyModuleDef *FModuleDef = nullptr;
  std::unique_ptr<TPythonObjectType> FErrorType, FConnectionType, FCursorType, FDescriptionType, FBinaryType,
      FDbTypesType, FSpecificType, FNaNType, FInfinityType, FNegInfinityType, FConnectionPoolType,
      FConnectionPoolingType;
};

class TPythonModule : public TPythonInformativeObject {
public:
  TPythonModule();
  ~TPythonModule() override;

  // Second construction step: pool list, the module object, the datetime and array holders.
  virtual void Create();
  virtual void CreateModule();
  virtual void GetDbTypeIds(TPythonDbType group, TPythonDbTypeArray &ids) const;
  virtual void AddDbTypes();
  virtual void AddExceptions();
  virtual void AddConnectionPool();
  static TPythonParamStyle GetParamStyle() { return psNamed; }

  // Type mapping between value kinds and data type codes.
  static uint16_t GetTimeDataType();
  static uint16_t PythonTypeToDataType(TPythonType kind, int64_t length, uint16_t &subType);
  static uint16_t SpecificTypeToDataType(PyTypeObject *type, uint16_t &subType);
  static TPythonType DataTypeToPythonType(uint16_t dataType, uint16_t subType);

  PyObject *NaN() const { return FNaN; }
  PyObject *Infinity() const { return FInfinity; }
  PyObject *NegInfinity() const { return FNegInfinity; }
  PyObject *ConnectionPool() const { return FConnectionPool; }
  const TPythonDateTime_CAPI &DateTimeCAPI() const { return *FDateTime; }
  const TPythonArray_CAPI &ArrayCAPI() const { return *FArray; }
  bool HasHolders() const { return FDateTime && FArray; }

protected:
  void AddDbTypeObject(const char *name, TPythonDbType group);
  // Drops the module object after a failure while it was being filled.
  void DiscardModule();

private:
  PyObject *FNaN = nullptr;         // borrowed from the module dictionary
  PyObject *FInfinity = nullptr;    // borrowed
  PyObject *FNegInfinity = nullptr; // owned
  PyObject *FConnectionPool = nullptr;
  std::unique_ptr<TPythonDateTime_CAPI> FDateTime;
  std::unique_ptr<TPythonArray_CAPI> FArray;
  std::string FSpecificName;
};

extern TPythonModuleType *PythonTypeRegistry;
extern TPythonModule *PythonModuleSingleton;

// A new reference to the module, or null with ImportError (or the interpreter's own error) set.
PyObject *CreatePythonModule(std::unique_ptr<TPythonModuleType> (*moduleTypeClass)());

// Joins keyword arguments into connection-string text; a value that holds a double quote, a semicolon
// or an equals sign is quoted, and a name that holds one (or blanks at its ends) is refused, so neither
// can add or replace a key.
void JoinKeywordArguments(std::string &text, PyObject *kwargs);

} // namespace bigcommerce
