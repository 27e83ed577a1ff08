// Class membership tests (also by class name, which holds across separately loaded copies of a class),
// method comparison and the persistent assignment shortcut.
#pragma once
#include <string>

#include "foundation/method_ref.h"
#include "rtl/classes.h"

namespace bigcommerce {

// obj is an instance of aClass or of a class derived from it.
bool IsClassByReference(const TObject *obj, const TClass *aClass);
// InheritsFromClassName with aClass's name.
bool IsClassByName(const TObject *obj, const TClass *aClass);
// obj's class or one of its ancestors has exactly (case-sensitive) this name; false for a null obj.
bool InheritsFromClassName(const TObject *obj, const std::string &className);

using TIsClassFunction = bool (*)(const TObject *, const TClass *);
// The class test the data layers use. The module is a shared library, whose classes may also exist in
// another loaded copy, so the test compares class names.
extern TIsClassFunction IsClass;

// dest->Assign(source).
inline void AssignPersistent(const TPersistent *source, TPersistent *dest) {
  dest->Assign(source);
}

} // namespace bigcommerce
