// The JSON hub protocol of SignalR: hub messages written as JSON text records and records parsed back
// into messages, with argument, item and result values converted to the types the application's hub
// methods declare (told by its invocation binder).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/json_deserializer.h"
#include "messaging/object_deserializer.h"
#include "messaging/object_serializer.h"
#include "messaging/signalr_framing.h"
#include "messaging/signalr_messages.h"

namespace bigcommerce {

// The expected type of a value: a variant type code (varByRef for an object) and, for objects, the
// class to instantiate.
struct TExtTypeInfo {
  TVarType VarType = varVariant;
  const TClass *TypeRef = nullptr;
};
using TExtTypeInfoArray = DynArray<TExtTypeInfo>;

// Implemented by the side that owns the client methods and the pending invocations.
class IScInvocationBinder {
public:
  virtual ~IScInvocationBinder() = default;
  // The parameter types of client method Target; false when nothing is known about it (its arguments
  // are then not converted).
  virtual bool GetParameterTypes(const std::string &Target, TExtTypeInfoArray &Types,
                                 bool &ArgumentsAsArray) = 0;
  virtual TExtTypeInfo GetReturnType(const std::string &InvocationId) = 0;
  virtual TExtTypeInfo GetStreamItemType(const std::string &InvocationId) = 0;
};

class TScHubProtocol {
public:
  virtual ~TScHubProtocol() = default;
  TScHubProtocol(const TScHubProtocol &) = delete;
  TScHubProtocol &operator=(const TScHubProtocol &) = delete;

  // When Input holds a whole record it is consumed and parsed: true when a message came out (the
  // caller owns it); false with no message while no whole record is buffered, and also for a record
  // of an unknown type.
  virtual bool TryParseMessage(std::unique_ptr<TScReadOnlySequence> &Input, IScInvocationBinder *Binder,
                               std::unique_ptr<TScHubMessage> &Message) = 0;
  // As above, and RecordConsumed tells the two falses apart: true when a record was taken from Input
  // (a message came out, or the record was of an unknown type and another record may follow at once),
  // false while no whole record is buffered.
  bool TryParseMessage(std::unique_ptr<TScReadOnlySequence> &Input, IScInvocationBinder *Binder,
                       std::unique_ptr<TScHubMessage> &Message, bool &RecordConsumed);
  // The message's record (text and separator) into Stream.
  virtual void WriteMessage(const TScHubMessage &Message, TStream *Stream) = 0;
  virtual TBytes GetMessageBytes(const TScHubMessage &Message) = 0;
  virtual bool IsVersionSupported(int32_t Version) = 0;

  std::string Name;
  int32_t Version = 0;
  TScTransferFormat TransferFormat = tfText;
  // The longest record accepted from the peer, separator not counted (0 or less: no limit).
  int64_t MaximumRecordSize = ScDefaultMaximumRecordSize;

protected:
  TScHubProtocol() = default;
};

class TScJsonHubProtocol : public TScHubProtocol {
public:
  TScJsonHubProtocol();

  using TScHubProtocol::TryParseMessage;
  bool TryParseMessage(std::unique_ptr<TScReadOnlySequence> &Input, IScInvocationBinder *Binder,
                       std::unique_ptr<TScHubMessage> &Message) override;
  void WriteMessage(const TScHubMessage &Message, TStream *Stream) override;
  TBytes GetMessageBytes(const TScHubMessage &Message) override;
  bool IsVersionSupported(int32_t V) override { return V == Version; }
  // The record into a pipe writer, unflushed.
  void WriteMessage(const TScHubMessage &Message, TScPipeWriter *Writer);

private:
  std::unique_ptr<TScHubMessage> ParseMessage(const TScReadOnlySequence *Payload,
                                              IScInvocationBinder *Binder);
  void WriteMessageCore(const TScHubMessage &Message, TStream *Stream);
  void WriteValue(TCustomJSONWriter &Writer, const Variant &V);
  void WriteHeaders(TCustomJSONWriter &Writer, const TScHubInvocationMessage &Message);
  void WriteInvocationId(TCustomJSONWriter &Writer, const TScHubInvocationMessage &Message);
  void WriteArguments(TCustomJSONWriter &Writer, const TScHubMethodInvocationMessage &Message);
  void WriteStreamIds(TCustomJSONWriter &Writer, const TScHubMethodInvocationMessage &Message);
  std::unique_ptr<TStrValueStringList> ReadHeaders(TJSONTextReader *Reader);
  void BindArguments(TVariantArray &Arguments, const TCRJSONArray *Values, const TExtTypeInfoArray &Types,
                     bool ArgumentsAsArray);

  std::unique_ptr<TObjectSerializer> Serializer;
  std::unique_ptr<TJSONToObjectDeserializer> Deserializer;
};

} // namespace bigcommerce
