// Class membership tests.
#include "foundation/class_utils.h"

namespace bigcommerce {

// The name-based test is the default. The pointer can be reassigned to IsClassByReference.
TIsClassFunction IsClass = &IsClassByName;

bool IsClassByReference(const TObject *obj, const TClass *aClass) {
  // A null obj or a null class gives false.
  return obj && aClass && obj->InheritsFrom(aClass);
}

bool IsClassByName(const TObject *obj, const TClass *aClass) {
  return aClass && InheritsFromClassName(obj, aClass->ClassName());
}

bool InheritsFromClassName(const TObject *obj, const std::string &className) {
  if (!obj)
    return false;
  // Walks from obj's own class up through its parents until the chain ends; the first name match
  // answers true.
  for (const TClass *c = obj->ClassType(); c; c = c->ClassParent())
    if (className == c->ClassName())
      return true;
  return false;
}

} // namespace bigcommerce
