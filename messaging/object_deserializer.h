// Fills the published properties of objects from JSON: the property setters shared by both sources,
// the reader-driven form over JSON text, and the form over a value tree with its value-to-variant
// conversion.
#pragma once
#include <memory>
#include <string>

#include "messaging/json_serializable.h"
#include "messaging/json_text_reader.h"
#include "rtl/format_settings.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCustomObjectDeserializer {
public:
  // Nesting deeper than this is refused, as in the value-tree deserializer.
  static constexpr int MaxDepth = MaxJSONDepth;

  TCustomObjectDeserializer();
  virtual ~TCustomObjectDeserializer() = default;

  // A new object of `cls`: components, collection items, serialised objects and nullable wrappers.
  static std::unique_ptr<TObject> CreateInstance(const TClass *cls);
  // The object a member whose value is an object goes into; nullptr when there is no such property.
  TObject *CreateObjectProperty(TObject *obj, const std::string &name);
  // A new item of the collection or serialised list held by the property.
  TObject *AddListItem(TObject *obj, const std::string &name);

  void SetStringProperty(TObject *obj, const std::string &name, const std::string &text);
  void SetStringElement(TObject *obj, const std::string &name, int index, const std::string &text);
  void SetNumberProperty(TObject *obj, const std::string &name, const std::string &text);
  void SetNumberElement(TObject *obj, const std::string &name, int index, const std::string &text);
  void SetBooleanProperty(TObject *obj, const std::string &name, bool value);
  void SetBooleanElement(TObject *obj, const std::string &name, int index, bool value);
  void SetNullProperty(TObject *obj, const std::string &name);
  void SetNullElement(TObject *obj, const std::string &name, int index);

  TFormatSettings FormatSettings;

protected:
  struct TElement {
    void *Address = nullptr;
    TTypeKind Kind = tkUnknown;
    std::string TypeName;
  };
  // Element `index` of an array-like property, the array grown to hold it; Address nullptr when the
  // property does not exist.
  TElement GetArrayElement(TObject *obj, const std::string &name, int index);
  [[noreturn]] void Mismatch(TObject *obj, const std::string &name) const;
  // The wrapper a nullable property holds, created when it holds none.
  template <class W> W *Wrapper(TObject *obj, const TPropInfo &prop);

  int Depth = 0;
};

// JSON text to an object or a list of objects.
class TTextToObjectDeserializer : public TCustomObjectDeserializer {
public:
  std::unique_ptr<TObject> ToObject(const std::string &text, const TClass *cls);
  std::unique_ptr<TSerializedList> ToList(const std::string &text, const TClass *itemClass);

private:
  void ReadMembers(TObject *target);
  bool ReadMember(TObject *target);
  void ReadValue(TObject *target, TCRJSONTag tag, const std::string &name, int index);

  std::unique_ptr<TJSONTextReader> Reader;
};

// A value tree to objects, and single values to variants of a requested type.
class TJSONToObjectDeserializer : public TCustomObjectDeserializer {
public:
  std::unique_ptr<TObject> ToObject(const TCRJSONValue *value, const TClass *cls);
  void FillObject(TObject *obj, const TCRJSONObject *value);
  void SetValue(TObject *obj, const std::string &name, const TCRJSONValue *value, int index);
  // The variant of type `varType` for `value`; for an object by reference (varByRef) the new object
  // is handed over in `created` and the variant refers to it.
  Variant JSONToVariant(const TCRJSONValue *value, TVarType varType, const TClass *objClass,
                        std::unique_ptr<TObject> &created);
};

} // namespace bigcommerce
