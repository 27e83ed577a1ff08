// Walks a value tree and drives a writer, so one walk gives JSON text or BSON.
#pragma once
#include <memory>
#include <string>

#include "messaging/json_writer.h"

namespace bigcommerce {

class TJSONSerializer {
public:
  TJSONSerializer() = default;
  virtual ~TJSONSerializer() = default;

  // Compact JSON text of `value` (empty for nil and for kinds that have no text of their own).
  std::string ToText(const TCRJSONValue *value);
  // JSON text of `value` into the caller's stream, at its position.
  void ToTextStream(const TCRJSONValue *value, TStream *stream);
  // BSON of `value` (a document for an object) into the caller's stream, whose earlier content goes.
  void ToBinaryStream(TCRJSONValue *value, TStream *stream);
  void WriteValue(const TCRJSONValue *value);

protected:
  virtual std::unique_ptr<TJSONTextWriter> CreateTextWriter() const {
    return std::make_unique<TJSONTextWriter>();
  }

private:
  void WriteStringPart(const TCRJSONString *s, bool withLength, bool escape);
  void WriteMembers(const TCRJSONObject *object);

  std::unique_ptr<TCustomJSONWriter> Writer;
  bool TextWriter = false;
};

} // namespace bigcommerce
