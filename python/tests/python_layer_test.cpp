// Python layer pieces that need the interpreter but not the module: connection-string text from
// keyword arguments, the sequence wrapper and the function table.
#include <gtest/gtest.h>

#include "python/python_classes.h"
#include "python/python_error.h"
#include "python/python_module.h"

using namespace bigcommerce;

namespace {

// One interpreter is started before the first test and finalized after the last, and it is shared
// by every test in the process.
class Interpreter : public ::testing::Environment {
public:
  void SetUp() override { Py_Initialize(); }
  void TearDown() override { Py_FinalizeEx(); }
};
// Registered during static initialization so it exists before tests run; gtest takes ownership of
// the environment.
const auto *const interpreterEnv = ::testing::AddGlobalTestEnvironment(new Interpreter);

// A new reference to the value of a Python expression.
PyObject *Eval(const char *expression) {
  // A fresh globals dict with the builtins, so expressions such as `range` and `iter` resolve and
  // no state leaks between calls.
  PyObject *globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject *r = PyRun_String(expression, Py_eval_input, globals, globals);
  Py_DECREF(globals);
  if (!r)
    PyErr_Print();
  return r;
}

std::string ReprText(PyObject *o) {
  PyObject *r = PyObject_Repr(o);
  std::string s = PyUnicode_AsUTF8(r);
  Py_DECREF(r);
  return s;
}

} // namespace

// Values containing `;` or `=` are wrapped in double quotes, and embedded quotes are doubled, so a
// value cannot inject a key such as Server. None is written as `None`, and non-ASCII text is
// written as UTF-8.
TEST(JoinKeywordArguments, ValuesThatCouldAddAKeyAreQuoted) {
  struct Case {
    const char *kwargs;
    const char *text;
  } cases[] = {
      {"{}", ""},
      {"{'x': 2}", "x=2"},
      {"{'x': 2, 'y': 'a;b'}", "x=2;y=\"a;b\""},
      {"{'x': 'a;Server=other'}", "x=\"a;Server=other\""},
      {"{'Server': 'k=v'}", "Server=\"k=v\""},
      {"{'q': 'say \"hi\"', 'n': None}", "q=\"say \"\"hi\"\"\";n=None"},
      {"{'u': '\\u00e9t\\u00e9'}", "u=\xc3\xa9t\xc3\xa9"},
  };
  for (const auto &c : cases) {
    PyObject *kwargs = Eval(c.kwargs);
    ASSERT_NE(kwargs, nullptr) << c.kwargs;
    // Starting from "stale" checks that the text is replaced, not appended to; the empty dict must
    // give "".
    std::string text = "stale";
    JoinKeywordArguments(text, kwargs);
    EXPECT_EQ(text, c.text) << c.kwargs;
    Py_DECREF(kwargs);
  }
}

// A scalar or None reads as a one-item sequence, and an iterator is counted by consuming it, so an
// empty iterator gives 0.
TEST(PythonSequence, ReadsEveryKindOfValue) {
  struct Case {
    const char *value;
    TPythonType kind;
    Py_ssize_t count;
    const char *items; // repr of the items read by index
  } cases[] = {
      {"None", ptNone, 1, "[None]"},
      {"7", ptLong, 1, "[7]"},
      {"(1, 'a')", ptTuple, 2, "[1, 'a']"},
      {"[3, 4, 5]", ptList, 3, "[3, 4, 5]"},
      {"(i * i for i in range(4))", ptIterator, 4, "[0, 1, 4, 9]"},
      {"iter([])", ptIterator, 0, "[]"},
  };
  for (const auto &c : cases) {
    PyObject *value = Eval(c.value);
    ASSERT_NE(value, nullptr);
    TPythonSequence s(value);
    // The sequence is used after this release, so the test depends on it holding its own
    // reference.
    Py_DECREF(value);
    EXPECT_EQ(s.Kind(), c.kind) << c.value;
    EXPECT_EQ(s.Count(), c.count) << c.value;
    PyObject *items = PyList_New(0);
    for (Py_ssize_t i = 0; i < c.count; ++i) {
      PyObject *item = s.GetItem(i);
      PyList_Append(items, item);
      if (c.kind == ptNone)
        Py_DECREF(item); // a new reference for None
    }
    EXPECT_EQ(ReprText(items), c.items) << c.value;
    Py_DECREF(items);
  }
}

TEST(PythonSequence, NamedItemsOfADictionaryFollowItsOrder) {
  // Items follow the dict's insertion order, so they come back as b, a, then the int key.
  PyObject *d = Eval("{'b': 1, 'a': 2, 3: 'x'}");
  TPythonSequence s(d);
  Py_DECREF(d);
  ASSERT_EQ(s.Count(), 3);
  std::string name;
  EXPECT_EQ(PyLong_AsLong(s.GetNamedItem(0, name)), 1);
  EXPECT_EQ(name, "b");
  EXPECT_EQ(PyLong_AsLong(s.GetNamedItem(1, name)), 2);
  EXPECT_EQ(name, "a");
  s.GetNamedItem(2, name);
  EXPECT_EQ(name, ""); // a key that is no text gives no name
}

TEST(PythonSequence, BuildsTuplesListsAndDictionaries) {
  // The size 5 does not pre-fill a dict; it starts empty.
  auto dict = TPythonSequence::CreateNew(ptDict, 5, 0);
  EXPECT_EQ(ReprText(dict->Object()), "{}");
  dict->SetNamedItem("k", PyLong_FromLong(1));
  EXPECT_EQ(ReprText(dict->Object()), "{'k': 1}");

  auto one = TPythonSequence::CreateNew(ptTuple, 0, 0);
  // A tuple created with size 0 still has one slot, filled with None.
  EXPECT_EQ(ReprText(one->Object()), "(None,)");
  auto tuple = TPythonSequence::CreateNew(ptTuple, 2, 0);
  tuple->Append(PyLong_FromLong(1));
  tuple->Append(PyUnicode_FromString("x"));
  EXPECT_EQ(ReprText(tuple->Object()), "(1, 'x')");
  try {
    // The tuple was made with two slots, both now used, so a third Append throws.
    tuple->Append(PyLong_FromLong(3));
    FAIL() << "a full tuple took an item";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "cannot add an item to the tuple");
  }
  // A list of 2 rows, each a tuple of 2 None values; SetItem takes the row first, then the column.
  auto rows = TPythonSequence::CreateNew(ptList, 2, 2);
  rows->SetItem(1, 0, PyLong_FromLong(5));
  EXPECT_EQ(ReprText(rows->Object()), "[(None, None), (5, None)]");
  try {
    TPythonSequence::CreateNew(ptLong, 1, 0);
    FAIL();
  } catch (const Exception &e) {
    // The expected text must match the thrown message exactly, spelling included.
    EXPECT_EQ(e.Message, "unsupported seqence type");
  }
}

// The table handed to Python stays terminated by a zero record, both when empty and after each
// added method.
TEST(PythonCustomType, FunctionTableAlwaysEndsInAZeroRecord) {
  TPythonCustomType t;
  EXPECT_EQ(t.MethodCount(), 0u);
  EXPECT_EQ(t.Methods()[0].ml_name, nullptr);
  t.AddMethod("f", nullptr, METH_VARARGS, "");
  EXPECT_STREQ(t.Methods()[0].ml_name, "f");
  EXPECT_EQ(t.Methods()[0].ml_doc, nullptr); // an empty text is stored as null
  EXPECT_EQ(t.Methods()[1].ml_name, nullptr);
}

TEST(PythonTypes, TextOfValuesKeepsEveryByte) {
  std::string text;
  PyObject *v = Eval("'a\\x00b'");
  PyObjectToString(text, v);
  // A zero character inside the text is kept along with the bytes that follow it.
  EXPECT_EQ(text, std::string("a\0b", 3));
  Py_DECREF(v);
  v = Eval("12");
  PyObjectToString(text, v);
  EXPECT_EQ(text, "");
  Py_DECREF(v);
}
