// Value kinds, data type mapping, type-cast arguments and exception values, on a registry built in
// the embedded interpreter.
#include <gtest/gtest.h>

#include <vector>

#include "conversion/adonet_type_map.h"
#include "datamodel/data_types.h"
#include "foundation/cr_error.h"
#include "python/python_module_info.h"
#include "python/python_service_module.h"
#include "python/python_type_map.h"

using namespace bigcommerce;

namespace {

class Registry : public ::testing::Test {
protected:
  // Builds the registry only when PythonTypeRegistry is still unset, so it is built at most once
  // however many suites start. The data type map and doc strings are set up before Create and
  // InitTypes run. The unique_ptr owns the object until both calls return: if either throws, the
  // object is destroyed and the global stays null. release() then hands it to the global, and
  // nothing here frees it.
  static void SetUpTestSuite() {
    if (PythonTypeRegistry)
      return;
    AdoNetDataTypeMapInit();
    SetServiceDocStrings();
    auto registry = std::make_unique<TPythonBigCommerceModuleType>();
    registry->Create();
    registry->InitTypes();
    PythonTypeRegistry = registry.release();
  }

  // Evaluates one expression in a fresh dictionary that holds only the builtins, so no names leak
  // between cases. Returns a new reference, or null after PyErr_Print has reported and cleared the
  // failure.
  static PyObject *Eval(const char *expression) {
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyRun_SimpleString("");
    PyObject *r = PyRun_String(expression, Py_eval_input, globals, globals);
    Py_DECREF(globals);
    if (!r)
      PyErr_Print();
    return r;
  }

  // The pending exception's class name and text, cleared.
  static std::string TakeError() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // An empty string means no exception was pending, so a test expecting an error fails on the
    // text compare rather than crashing.
    if (!type)
      return "";
    // Normalizing turns the value into an exception instance, so PyObject_Str yields its message
    // even when the error was raised with a bare string.
    PyErr_NormalizeException(&type, &value, &tb);
    PyObject *text = PyObject_Str(value);
    std::string r =
        std::string(reinterpret_cast<PyTypeObject *>(type)->tp_name) + ": " + PyUnicode_AsUTF8(text);
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return r;
  }
};

// Records the cast rules it is given.
class CastRecorder : public TPythonDbObject {
public:
  // Rules keyed by a numeric database type land here as "dbType:dataType:length", so tests can
  // compare plain strings.
  void AddTypeCast(uint16_t dbType, uint16_t dataType, int32_t length) override {
    Calls.push_back(std::to_string(dbType) + ":" + std::to_string(dataType) + ":" + std::to_string(length));
  }
  void AddTypeCastEx(const char *column, uint16_t dataType, int32_t length) override {
    // The column name "FAIL" makes the store throw an ECRError, which lets the tests see how a
    // store failure is turned into a Python exception.
    if (std::string(column) == "FAIL")
      throw ECRError(-7, "rule store refused");
    Calls.push_back(std::string(column) + ":" + std::to_string(dataType) + ":" + std::to_string(length));
  }
  void ClearTypeCast() override { Calls.clear(); }
  std::vector<std::string> Calls;
};

} // namespace

// Edge cases worth keeping: bytearray and a plain object() are ptUnknown, a generator is
// ptIterator, a builtin function is ptCallable, and a class such as str is ptType. The registry's
// own binary and NaN types are classified through their type records.
TEST_F(Registry, ClassifiesValues) {
  struct Case {
    const char *value;
    TPythonType kind;
  } cases[] = {
      {"True", ptBool},
      {"5", ptLong},
      {"2.5", ptFloat},
      {"'s'", ptUnicode},
      {"b'b'", ptBytes},
      {"(1,)", ptTuple},
      {"[1]", ptList},
      {"{}", ptDict},
      {"str", ptType},
      {"len", ptCallable},
      {"(x for x in [])", ptIterator},
      {"object()", ptUnknown},
      {"None", ptNone},
      {"bytearray(b'')", ptUnknown},
  };
  for (const auto &c : cases) {
    PyObject *v = Eval(c.value);
    ASSERT_NE(v, nullptr) << c.value;
    EXPECT_EQ(GetPythonType(v), c.kind) << c.value;
    Py_DECREF(v);
  }
  EXPECT_EQ(GetPythonType(nullptr), ptUnknown);
  EXPECT_EQ(GetPythonTypeOfType(PythonTypeRegistry->BinaryType()->TypeRecord()), ptBinary);
  EXPECT_EQ(GetPythonTypeOfType(PythonTypeRegistry->NaNType()->TypeRecord()), ptNaN);
  EXPECT_STREQ(PythonTypeNames[ptNegInfinity], "-Infinity");
}

TEST_F(Registry, DataTypeMapping) {
  // Starts at 9, not 0, so the check below proves that every call writes 0 into the sub-type.
  uint16_t sub = 9;
  struct ToData {
    TPythonType kind;
    int64_t length;
    uint16_t dataType;
  } toData[] = {{ptLong, 0, dtInt64},         {ptFloat, 0, dtDouble},
                {ptUnicode, 65535, dtString}, {ptUnicode, 65536, dtMemo},
                {ptUnicode, -1, dtString},    {ptBytes, 0, dtBytes},
                {ptBinary, 0, dtBlob},        {ptDate, 0, dtDate},
                {ptTime, 0, dtTime},          {ptDateTime, 0, dtSQLTimeStamp},
                {ptBool, 0, dtBoolean},       {ptDict, 0, 0}};
  // For Unicode, 65535 is the largest length that stays dtString and 65536 becomes dtMemo. A
  // length of -1 also gives dtString, and ptDict has no data type, so it yields 0.
  for (const auto &c : toData) {
    EXPECT_EQ(TPythonModule::PythonTypeToDataType(c.kind, c.length, sub), c.dataType) << int(c.kind);
    EXPECT_EQ(sub, 0);
  }
  struct ToKind {
    uint16_t dataType;
    TPythonType kind;
  } toKind[] = {{dtUnknown, ptUnknown},
                {dtFixedWideString, ptUnicode},
                {dtUInt64, ptLong},
                {dtFmtBCD, ptFloat},
                {dtDate, ptDate},
                {dtPythonTimeStamp, ptTime},
                {dtSQLTimeStampOffset, ptDateTime},
                {dtBoolean, ptBool},
                {dtHeapVarBytes, ptBytes},
                {dtBlob, ptBinary},
                {dtWideMemo, ptUnicode},
                {dtVariant, ptUnknown},
                {dtGuid, ptUnicode},
                {dtXML, ptSpecific},
                {dtObjectTyped36, ptSpecific},
                {dtVariantVector, ptUnknown}};
  // dtVariant and dtVariantVector have no Python kind (ptUnknown), while dtXML and dtObjectTyped36
  // map to ptSpecific.
  for (const auto &c : toKind)
    EXPECT_EQ(TPythonModule::DataTypeToPythonType(c.dataType, 0), c.kind) << c.dataType;
}

// Integer keys reach AddTypeCast and string keys reach AddTypeCastEx. A Python type as the target
// records length -1, and an integer target records data type 1 with that integer as the length. A
// list applies one target to each key, and a dict gives each key its own target. In the list case
// with 3016, the 3001 rule is already stored when 3016 is refused, so rules added before a failure
// are not rolled back. The store's ECRError surfaces as OperationalError carrying its message.
TEST_F(Registry, TypeCastArguments) {
  struct Case {
    const char *args;
    std::vector<std::string> calls;
    const char *error;
  } cases[] = {
      {"('PRICE', 100)", {"PRICE:1:100"}, ""},
      {"('PRICE', str)", {"PRICE:1:-1"}, ""},
      {"(3008, float)", {"3008:16:-1"}, ""},
      {"([3001, 'NAME'], int)", {"3001:10:-1", "NAME:10:-1"}, ""},
      {"({'A': bool, 3012: 20},)", {"A:26:-1", "3012:1:20"}, ""},
      {"('PRICE', list)", {}, "ProgrammingError: invalid python type"},
      {"('PRICE',)", {}, "ProgrammingError: invalid python type"},
      {"(1.5, str)", {}, "ProgrammingError: incorrect argument type"},
      {"('A', str, 3)", {}, "ProgrammingError: incorrect number of arguments"},
      {"(3016, str)", {}, "ProgrammingError: invalid database type"},
      {"([3001, 3016], str)", {"3001:1:-1"}, "ProgrammingError: invalid database type"},
      {"({'A': list},)", {}, "ProgrammingError: invalid python type"},
      {"('FAIL', str)", {}, "OperationalError: rule store refused"},
  };
  for (const auto &c : cases) {
    // A fresh recorder per case keeps Calls limited to that case's rules.
    CastRecorder self;
    PyObject *args = Eval(c.args);
    ASSERT_NE(args, nullptr) << c.args;
    PyObject *r = AddTypeCastFromArgs(&self, args);
    Py_DECREF(args);
    EXPECT_EQ(self.Calls, c.calls) << c.args;
    // On failure the call must return null with an exception pending. TakeError also clears it, so
    // the next case starts clean.
    if (*c.error) {
      EXPECT_EQ(r, nullptr) << c.args;
      EXPECT_EQ(TakeError(), c.error) << c.args;
    } else {
      // Success returns Py_None as the result, and that reference is released here.
      EXPECT_EQ(r, Py_None) << c.args;
      Py_XDECREF(r);
    }
  }
}

TEST_F(Registry, ExceptionValuesAndLookup) {
  TPythonErrorType *holder = PythonTypeRegistry->ErrorType();
  // Ten exception classes are held, so valid indexes run from 0 to 9 and index 10 gives null.
  EXPECT_EQ(holder->GetCount(), 10);
  // Lookup by name ignores case.
  EXPECT_EQ(holder->FindException("programmingerror"), holder->FindException("ProgrammingError"));
  EXPECT_EQ(holder->GetException(10), nullptr);
  EXPECT_EQ(holder->GetNamePrefix(), "BigCommerce");

  CastRecorder owner;
  // The ECRError code -5 is exposed on the exception value as the string attribute error_code.
  owner.ErrorHandler().RaiseFromException(TDbError::OperationalError, ECRError(-5, "engine failed"));
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  ASSERT_EQ(type, holder->FindException("OperationalError"));
  PyObject *code = PyObject_GetAttrString(value, "error_code");
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(PyUnicode_AsUTF8(code), "-5");
  Py_DECREF(code);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);

  // An EConvertError carries no code, so the raised value gets no error_code attribute.
  owner.ErrorHandler().RaiseFromException(TDbError::OperationalError, EConvertError("plain failure"));
  PyErr_Fetch(&type, &value, &tb);
  EXPECT_FALSE(PyObject_HasAttrString(value, "error_code"));
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);

  // A failure that names its class keeps it, whatever class the slot would otherwise raise.
  owner.ErrorHandler().RaiseFromException(TDbError::OperationalError,
                                          EDbApiError(TDbError::DataError, "value out of range"));
  PyErr_Fetch(&type, &value, &tb);
  // The class named inside the EDbApiError (DataError) wins over the OperationalError slot passed
  // to RaiseFromException.
  EXPECT_EQ(type, holder->Classes().DataError);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
}

TEST_F(Registry, ModuleTypeWithoutModuleInformationIsRefused) {
  TPythonModuleType generic; // the generic layer names no module
  try {
    // Create fails because the generic layer supplies no module name.
    generic.Create();
    FAIL() << "a module type without a name was built";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "the TPythonModuleInfo.GetModuleName method must be overriden");
  }
  // Even after the registry's module info is made current, the generic type still raises its "must
  // be overriden" error.
  TPythonModuleInfo::SetCurrent(&PythonTypeRegistry->GetModuleInfoClass());
  try {
    generic.GetProviderConverterManager();
    FAIL();
  } catch (const Exception &e) {
    EXPECT_NE(e.Message.find("must be overriden"), std::string::npos);
  }
}
