// The body of `addtypecast`, shared by connections and cursors: resolves the Python type or length
// argument and stores cast rules by database type id, column name or dbtype group.
#pragma once
#include "python/python_classes.h"

namespace bigcommerce {

// Returns a new reference to None, or null with the exception set through `self`'s error handler.
PyObject *AddTypeCastFromArgs(TPythonDbObject *self, PyObject *args);

} // namespace bigcommerce
