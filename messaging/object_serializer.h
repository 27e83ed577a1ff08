// Writes objects as JSON objects whose members are their published properties, through any JSON
// writer: nested serialisable objects, string lists, serialised lists, dynamic arrays and the
// nullable wrappers become nested JSON.
#pragma once
#include <memory>
#include <string>

#include "messaging/json_serializable.h"
#include "messaging/json_writer.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TObjectSerializer {
public:
  TObjectSerializer();
  ~TObjectSerializer() = default;
  TObjectSerializer(const TObjectSerializer &) = delete;
  TObjectSerializer &operator=(const TObjectSerializer &) = delete;

  std::string ObjectToText(TObject *obj);
  std::string ListToText(const TSerializedList *list);
  // Into a writer the caller is filling (and keeps).
  void SerializeObject(TCustomJSONWriter *writer, TObject *obj);
  void SerializeVariant(TCustomJSONWriter *writer, const Variant &v);

  void WriteObject(TObject *obj);
  void WriteProperty(TObject *obj, const TPropInfo &prop);
  void WriteArrayProperty(TObject *obj, const TPropInfo &prop);
  void WriteVariant(const Variant &v);

private:
  TJSONTextWriter *OwnTextWriter();
  void UseWriter(TCustomJSONWriter *writer);
  [[noreturn]] void CannotSerialize(TObject *obj, const std::string &name) const;

  TCustomJSONWriter *Writer = nullptr;
  std::unique_ptr<TJSONTextWriter> OwnWriter;
};

} // namespace bigcommerce
