// DB API type objects (dbtype), the binary type, the provider-specific marker type, the NaN and
// infinity objects, and the holders of the datetime and array types.
#pragma once
#include "python/python_classes.h"

namespace bigcommerce {

// A dbtype object: a name that lives as long as the object and a dictionary {type id: type name}.
struct TPyDbTypes {
  PyObject_HEAD const char *Name;
  PyObject *Values;
};

class TPythonDbTypesType : public TPythonSequenceType {
public:
  using TPythonSequenceType::TPythonSequenceType;
  bool Initialize(void *extra) override;
};

// The native side of a binary object.
class TPythonBinary : public TPythonInformativeObject {};

struct TPyBinary {
  PyObject_HEAD Py_buffer *Buffer; // null: no value
  TPythonBinary *Native;
};

class TPythonBinaryType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  bool Initialize(void *extra) override;
  TPythonObjectClass GetObjectClass() const override;
  TPythonObject *CreateInstance() override;

private:
  PyBufferProcs FBufferProcs{};
};

class TPythonCustomSpecificType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  bool Initialize(void *extra) override;
  virtual Py_ssize_t GetBasicSize() const { return 408; }
  virtual void FillType();
  static std::string GetTypeName() { return "specific"; }
};

class TPythonSpecificType : public TPythonCustomSpecificType {
public:
  using TPythonCustomSpecificType::TPythonCustomSpecificType;
  void FillType() override;
};

class TPythonSpecialNumberType : public TPythonObjectType {
public:
  using TPythonObjectType::TPythonObjectType;
  bool Initialize(void *extra) override;
  virtual TPythonType GetKind() const = 0;
  virtual void FillType();
};

class TPythonNaNType : public TPythonSpecialNumberType {
public:
  using TPythonSpecialNumberType::TPythonSpecialNumberType;
  TPythonType GetKind() const override { return ptNaN; }
  void FillType() override;
};

class TPythonInfinityType : public TPythonSpecialNumberType {
public:
  using TPythonSpecialNumberType::TPythonSpecialNumberType;
  TPythonType GetKind() const override { return ptInfinity; }
  void FillType() override;

private:
  PyNumberMethods FNumber{};
};

class TPythonNegInfinityType : public TPythonSpecialNumberType {
public:
  using TPythonSpecialNumberType::TPythonSpecialNumberType;
  TPythonType GetKind() const override { return ptNegInfinity; }
  void FillType() override;
};

// The type objects of the standard datetime module (one reference each).
struct TPythonDateTime_CAPI {
  TPythonDateTime_CAPI();
  ~TPythonDateTime_CAPI();
  TPythonDateTime_CAPI(const TPythonDateTime_CAPI &) = delete;
  TPythonDateTime_CAPI &operator=(const TPythonDateTime_CAPI &) = delete;
  void Release();
  PyTypeObject *DateType = nullptr, *DateTimeType = nullptr, *TimeType = nullptr, *DeltaType = nullptr,
               *TZInfoType = nullptr, *TimeZoneType = nullptr;
};

struct TPythonArray_CAPI {
  TPythonArray_CAPI();
  ~TPythonArray_CAPI();
  PyTypeObject *ArrayType = nullptr;
};

// A new dbtype object named `name` holding the registered names of `ids`; an unknown id raises.
PyObject *CreateDbTypeObject(const char *name, const std::vector<int32_t> &ids);

} // namespace bigcommerce
