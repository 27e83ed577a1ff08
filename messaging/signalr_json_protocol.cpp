// The JSON hub protocol: writing hub messages as records and parsing records into messages.
#include "messaging/signalr_json_protocol.h"

#include "foundation/framework_exceptions.h"
#include "net/exception_clone.h"
#include "rtl/format.h"
#include "rtl/scope_guard.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Every failure while converting an invocation's arguments in BindArguments is reported with this
// one text, so the original exception's detail does not reach the peer.
const char *const kBindingError = "Error binding arguments. Make sure that the types of the provided values "
                                  "match the types of the hub method being invoked";

// Callers raise this only after the whole object has been read, because members may arrive in any
// order and a required one may come last.
[[noreturn]] void Missing(const char *Property) {
  throw InvalidDataException(Format("Missing required property '%s'. ", {Property}));
}

// Kind is the reader's tag name as text, for example "jtArray".
[[noreturn]] void WrongKind(const char *Property, const char *Kind) {
  throw InvalidDataException(Format("Expected '%s' to be of type %s", {Property, Kind}));
}

// Frees the objects an array of converted values refers to unless it is handed over.
struct TOwnedValues {
  // A reference, so values converted into the array after the guard is made are still covered.
  TVariantArray &Values;
  bool Released = false;
  // On unwinding, for example when the third of three arguments fails to convert, the objects made
  // for the first two are freed; callers set Released once the values belong to Arguments or a
  // message.
  ~TOwnedValues() {
    if (!Released)
      for (const Variant &v : Values)
        FreeVariantObject(v);
  }
};

// A value in its own kind: numbers as 32-bit, then 64-bit integers, then doubles; containers as their
// JSON text.
Variant NaturalVariant(const TCRJSONValue *Value) {
  // Typed number nodes are tried first. A node tagged jtNumber that is none of them is read from
  // its text: "42" gives 32-bit, "3000000000" exceeds 2147483647 and gives 64-bit, "1.5" fails the
  // integer parse and gives a double, and text that parses as neither stays a string.
  if (dynamic_cast<const TCRJSONNull *>(Value))
    return Variant::Null();
  if (auto *b = dynamic_cast<const TCRJSONBoolean *>(Value))
    return Variant(b->Value);
  if (auto *i = dynamic_cast<const TCRJSONInt32 *>(Value))
    return Variant(i->Value);
  if (auto *i = dynamic_cast<const TCRJSONInt64 *>(Value))
    return Variant(i->Value);
  if (auto *d = dynamic_cast<const TCRJSONDouble *>(Value))
    return Variant(d->Value);
  if (Value->Tag == jtNumber) {
    // The qualified call skips virtual dispatch and uses TCRJSONString's own text, so a jtNumber
    // node is treated as a TCRJSONString here.
    std::string text = static_cast<const TCRJSONString *>(Value)->TCRJSONString::GetAsString();
    int64_t i64;
    if (TryDecimalStrToInt64(text, i64)) {
      if (i64 >= INT32_MIN && i64 <= INT32_MAX)
        return Variant(static_cast<int32_t>(i64));
      return Variant(i64);
    }
    double d;
    if (TryStrToFloat(text, d))
      return Variant(d);
    return Variant(text);
  }
  if (auto *s = dynamic_cast<const TCRJSONString *>(Value))
    return Variant(s->TCRJSONString::GetAsString());
  // Arrays and objects end here, as their text.
  return Variant(Value->GetAsString());
}

} // namespace

// IsVersionSupported accepts only the Version set here.
TScJsonHubProtocol::TScJsonHubProtocol()
    : Serializer(std::make_unique<TObjectSerializer>()),
      Deserializer(std::make_unique<TJSONToObjectDeserializer>()) {
  Name = "json";
  Version = 1;
  TransferFormat = tfText;
}

// --- writing ------------------------------------------------------------------------------------------

void TScJsonHubProtocol::WriteValue(TCustomJSONWriter &Writer, const Variant &V) {
  // Every other kind is written by the object serializer.
  switch (V.VType()) {
  case 19: // 32-bit unsigned
  case 20: // 64-bit signed
  case 21: // 64-bit unsigned
    // Peers read 64-bit values as plain numbers.
    Writer.WriteNumber(VarToStr(V), jtNumber);
    return;
  default:
    Serializer->SerializeVariant(&Writer, V);
  }
}

void TScJsonHubProtocol::WriteHeaders(TCustomJSONWriter &Writer, const TScHubInvocationMessage &Message) {
  // The member is left out entirely when there are no headers.
  if (!Message.Headers || Message.Headers->GetCount() == 0)
    return;
  TJsonUtils::WriteMemberName(Writer, "headers");
  Writer.WriteObjectBegin(0);
  // A comma goes before every entry but the first.
  for (int32_t i = 0; i < Message.Headers->GetCount(); ++i) {
    if (i)
      Writer.WriteComma();
    Writer.WriteString(Message.Headers->GetKey(i), false, true);
    Writer.WriteColon();
    Writer.WriteString(Message.Headers->GetValue(i), false, true);
  }
  Writer.WriteObjectEnd();
}

void TScJsonHubProtocol::WriteInvocationId(TCustomJSONWriter &Writer,
                                           const TScHubInvocationMessage &Message) {
  // An empty id is left out; the parser in turn treats an empty id as missing where one is
  // required.
  if (Message.InvocationId.empty())
    return;
  TJsonUtils::WriteStringMember(Writer, "invocationId", Message.InvocationId);
}

void TScJsonHubProtocol::WriteArguments(TCustomJSONWriter &Writer,
                                        const TScHubMethodInvocationMessage &Message) {
  TJsonUtils::WriteStringMember(Writer, "target", Message.Target);
  // With ArgumentsAsArray the values get one extra array level: arguments 1 and 2 are written as
  // "arguments":[[1,2]], which BindArguments expects as exactly one outer element.
  TJsonUtils::WriteMemberName(Writer, "arguments");
  Writer.WriteArrayBegin(0);
  if (Message.ArgumentsAsArray)
    Writer.WriteArrayBegin(0);
  for (size_t i = 0; i < Message.Arguments.size(); ++i) {
    if (i)
      Writer.WriteComma();
    WriteValue(Writer, Message.Arguments[i]);
  }
  if (Message.ArgumentsAsArray)
    Writer.WriteArrayEnd();
  Writer.WriteArrayEnd();
}

void TScJsonHubProtocol::WriteStreamIds(TCustomJSONWriter &Writer,
                                        const TScHubMethodInvocationMessage &Message) {
  // No streamIds member when there are none.
  if (Message.StreamIds.empty())
    return;
  TJsonUtils::WriteMemberName(Writer, "streamIds");
  Writer.WriteArrayBegin(0);
  for (size_t i = 0; i < Message.StreamIds.size(); ++i) {
    if (i)
      Writer.WriteComma();
    Writer.WriteString(Message.StreamIds[i], false, true);
  }
  Writer.WriteArrayEnd();
}

void TScJsonHubProtocol::WriteMessageCore(const TScHubMessage &Message, TStream *Stream) {
  // The kind is settled before anything is written, so an unsupported message leaves no partial text.
  int32_t type = 0;
  if (dynamic_cast<const TScInvocationMessage *>(&Message))
    type = 1;
  else if (dynamic_cast<const TScStreamItemMessage *>(&Message))
    type = 2;
  else if (dynamic_cast<const TScCompletionMessage *>(&Message))
    type = 3;
  else if (dynamic_cast<const TScStreamInvocationMessage *>(&Message))
    type = 4;
  else if (dynamic_cast<const TScCancelInvocationMessage *>(&Message))
    type = 5;
  else if (dynamic_cast<const TScPingMessage *>(&Message))
    type = 6;
  else if (dynamic_cast<const TScCloseMessage *>(&Message))
    type = 7;
  else
    throw InvalidOperationException(Format("Unsupported message type: %s", {Message.ClassName()}));

  // The whole object is built in memory before any byte is written to Stream.
  TJSONTextWriter w;
  w.WriteObjectBegin(0);
  // "type" is written as the first member, so it takes no comma; every later member does.
  TJsonUtils::WriteMemberName(w, "type", true);
  w.WriteInt32(type);
  // Ping (6) writes only its type; close (7) adds only a non-empty error.
  switch (type) {
  case 1:
  case 4: {
    auto &m = static_cast<const TScHubMethodInvocationMessage &>(Message);
    WriteHeaders(w, m);
    WriteInvocationId(w, m);
    WriteArguments(w, m);
    WriteStreamIds(w, m);
    break;
  }
  case 2: {
    auto &m = static_cast<const TScStreamItemMessage &>(Message);
    WriteHeaders(w, m);
    WriteInvocationId(w, m);
    TJsonUtils::WriteMemberName(w, "item");
    WriteValue(w, m.Item);
    break;
  }
  case 3: {
    auto &m = static_cast<const TScCompletionMessage &>(Message);
    WriteHeaders(w, m);
    WriteInvocationId(w, m);
    // An error takes precedence: a completion with both an error and a result writes only the
    // error, since the parser refuses records that carry both.
    if (!m.Error.empty()) {
      TJsonUtils::WriteStringMember(w, "error", m.Error);
    } else if (m.HasResult) {
      TJsonUtils::WriteMemberName(w, "result");
      WriteValue(w, m.Result);
    }
    break;
  }
  case 5: {
    auto &m = static_cast<const TScCancelInvocationMessage &>(Message);
    WriteHeaders(w, m);
    WriteInvocationId(w, m);
    break;
  }
  case 7: {
    auto &m = static_cast<const TScCloseMessage &>(Message);
    if (!m.Error.empty()) {
      TJsonUtils::WriteStringMember(w, "error", m.Error);
    }
    break;
  }
  default:
    break;
  }
  w.WriteObjectEnd();
  // The record reaches the stream in one piece.
  std::string text = w.TakeText();
  // The separator ends the record, as TScTextMessageParser expects on reading.
  text.push_back(static_cast<char>(ScRecordSeparator));
  Stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TScJsonHubProtocol::WriteMessage(const TScHubMessage &Message, TStream *Stream) {
  WriteMessageCore(Message, Stream);
}

void TScJsonHubProtocol::WriteMessage(const TScHubMessage &Message, TScPipeWriter *Writer) {
  // The adapter stream passes the bytes to the pipe writer.
  TScPipeWriterStream stream(Writer);
  WriteMessageCore(Message, &stream);
}

TBytes TScJsonHubProtocol::GetMessageBytes(const TScHubMessage &Message) {
  // The record is written to memory and its bytes copied out.
  TMemoryStream stream;
  WriteMessage(Message, &stream);
  return TBytes(static_cast<const uint8_t *>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// --- parsing ------------------------------------------------------------------------------------------

bool TScHubProtocol::TryParseMessage(std::unique_ptr<TScReadOnlySequence> &Input, IScInvocationBinder *Binder,
                                     std::unique_ptr<TScHubMessage> &Message, bool &RecordConsumed) {
  // Stays false if parsing raises.
  RecordConsumed = false;
  // A null Input counts as length 0. Example: 30 buffered bytes hold a 20-byte record of unknown
  // type, its separator and 9 more bytes; the call returns false, Input drops to 9 bytes and
  // RecordConsumed becomes true.
  const int64_t before = Input ? Input->Length() : 0;
  const bool found = TryParseMessage(Input, Binder, Message);
  // A taken record leaves Input shorter by at least its separator.
  RecordConsumed = found || (Input ? Input->Length() : 0) != before;
  return found;
}

bool TScJsonHubProtocol::TryParseMessage(std::unique_ptr<TScReadOnlySequence> &Input,
                                         IScInvocationBinder *Binder,
                                         std::unique_ptr<TScHubMessage> &Message) {
  // Cleared first, so a false result never leaves an earlier message in place.
  Message.reset();
  std::unique_ptr<TScReadOnlySequence> payload;
  if (!TScTextMessageParser::TryParseMessage(Input, payload, MaximumRecordSize))
    return false;
  // ParseMessage gives null for an unknown type, which turns into false after the record was
  // consumed.
  Message = ParseMessage(payload.get(), Binder);
  return Message != nullptr;
}

std::unique_ptr<TStrValueStringList> TScJsonHubProtocol::ReadHeaders(TJSONTextReader *Reader) {
  // The caller must already have read the token that opens the headers object.
  if (Reader->CurrentTag != jtObject)
    WrongKind("headers", "jtObject");
  auto headers = std::make_unique<TStrValueStringList>();
  std::string name;
  // Stray values are passed over.
  auto skip = [Reader](TCRJSONTag) { Reader->SkipObject(); };
  while (TJsonUtils::NextMember(Reader, name, skip, "Unexpected end when reading message headers")) {
    if (Reader->ReadTag() != jtString)
      throw InvalidDataException(Format("Expected header '%s' to be of type %s", {name, "jtString"}));
    headers->SetValueByKey(name, TJsonUtils::ReadString(Reader));
  }
  return headers;
}

namespace {

Variant Convert(TJSONToObjectDeserializer &Deserializer, const TCRJSONValue *Value,
                const TExtTypeInfo &Type) {
  // The default type, used when no binder is given, keeps each value in its natural kind.
  if (Type.VarType == varVariant)
    return NaturalVariant(Value);
  std::unique_ptr<TObject> created;
  // For object types the deserializer creates the object the variant refers to.
  Variant v = Deserializer.JSONToVariant(Value, Type.VarType, Type.TypeRef, created);
  // The variant refers to the new object; whoever keeps the variant frees it.
  created.release();
  return v;
}

} // namespace

void TScJsonHubProtocol::BindArguments(TVariantArray &Arguments, const TCRJSONArray *Values,
                                       const TExtTypeInfoArray &Types, bool ArgumentsAsArray) {
  // Arguments is reset before any check, so a raise never leaves old values in it.
  Arguments = TVariantArray();
  int count = Values->Count();
  // The counts must match exactly, and the as-array form needs exactly one value and one type: two
  // values against two types pass without the flag, but with it they fail.
  if (static_cast<size_t>(count) != Types.size() || (ArgumentsAsArray && count != 1))
    throw InvalidDataException(Format("Invocation provides %d argument(s) but target expects %d",
                                      {count, static_cast<int>(Types.size())}));
  TVariantArray result;
  // Objects already converted into result are freed if a later conversion raises.
  TOwnedValues guard{result};
  try {
    if (!ArgumentsAsArray) {
      result.SetLength(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i)
        result[static_cast<size_t>(i)] =
            Convert(*Deserializer, Values->GetElement(i), Types[static_cast<size_t>(i)]);
    } else {
      TJSONDeserializer d;
      // The single element is read again from its text form and must parse to an array.
      TCRJSONValuePtr inner = d.FromText(Values->GetElement(0)->GetAsString());
      auto *array = dynamic_cast<const TCRJSONArray *>(inner.get());
      if (!array)
        throw InvalidDataException(kBindingError);
      result.SetLength(static_cast<size_t>(array->Count()));
      for (int i = 0; i < array->Count(); ++i)
        result[static_cast<size_t>(i)] = Convert(*Deserializer, array->GetElement(i), Types[0]);
    }
  } catch (const Exception &) {
    // Any conversion error, including the wrong-kind check above, is replaced by the generic
    // binding text.
    throw InvalidDataException(kBindingError);
  }
  guard.Released = true;
  // Ownership passes to Arguments only after every conversion succeeded.
  Arguments = result;
}

std::unique_ptr<TScHubMessage> TScJsonHubProtocol::ParseMessage(const TScReadOnlySequence *Payload,
                                                                IScInvocationBinder *Binder) {
  try {
    // The reader begins over the payload here and ends when this scope is left.
    TScSequenceJSONReader reader(Payload);
    TJSONTextReader *r = reader.Get();
    TJSONDeserializer values;

    bool hasType = false;
    int32_t type = 0;
    std::string invocationId, target, error;
    TStringArray streamIds;
    TCRJSONValuePtr result, item, arguments;
    std::unique_ptr<TStrValueStringList> headers;

    // A record must be a JSON object.
    TJsonUtils::ReadObjectStart(r);
    std::string name;
    // Tokens that are not member names are passed over.
    while (TJsonUtils::NextMember(r, name, [r](TCRJSONTag) { r->SkipObject(); })) {
      if (name == "type") {
        type = TJsonUtils::ReadAsInt32(r, name);
        hasType = true;
      } else if (name == "invocationId") {
        TJsonUtils::ReadAsString(invocationId, r, name);
      } else if (name == "target") {
        TJsonUtils::ReadAsString(target, r, name);
      } else if (name == "error") {
        TJsonUtils::ReadAsString(error, r, name);
      } else if (name == "streamIds") {
        TJsonUtils::CheckRead(r);
        if (r->CurrentTag != jtArray)
          WrongKind("streamIds", "jtArray");
        std::vector<std::string> ids;
        for (;;) {
          TCRJSONTag t = r->ReadTag();
          if (t == jtNone)
            throw JSONException("Unexpected end when reading JSON");
          if (t == jtArrayEnd)
            break;
          if (t == jtComma)
            continue;
          // Only strings: reading another token as one would take the token after it.
          if (t != jtString)
            WrongKind("streamIds", "jtString");
          ids.push_back(TJsonUtils::ReadString(r));
        }
        streamIds = TStringArray(std::move(ids));
      } else if (name == "result" || name == "item" || name == "arguments") {
        // Values stay as JSON trees until the message type is known, since converting them needs
        // the binder and the target or invocation id.
        TCRJSONValuePtr v = values.FromReader(r);
        if (!v)
          throw JSONException("Unexpected end when reading JSON");
        if (name == "arguments") {
          if (!dynamic_cast<TCRJSONArray *>(v.get()))
            WrongKind("arguments", "jtArray");
          arguments = std::move(v);
        } else if (name == "result") {
          result = std::move(v);
        } else {
          item = std::move(v);
        }
      } else if (name == "headers") {
        TJsonUtils::CheckRead(r);
        headers = ReadHeaders(r);
      } else {
        // Unknown members are passed over, so extra properties do not break parsing.
        r->SkipObject();
      }
    }
    if (!hasType)
      Missing("type");

    std::unique_ptr<TScHubMessage> message;
    switch (type) {
    case 1:
    case 4: {
      TVariantArray args;
      TOwnedValues guard{args};
      bool asArray = false;
      std::unique_ptr<Exception> bindingError;
      // Without arguments, a binder or a known target, args stays empty and nothing is converted.
      if (arguments) {
        try {
          TExtTypeInfoArray types;
          if (Binder && Binder->GetParameterTypes(target, types, asArray))
            BindArguments(args, static_cast<const TCRJSONArray *>(arguments.get()), types, asArray);
        } catch (const Exception &e) {
          // A binding failure is turned into a message instead of a raise, so reading of later
          // records can continue.
          bindingError = CloneException(&e);
        }
      }
      if (bindingError) {
        message = std::make_unique<TScInvocationBindingFailureMessage>(invocationId, target,
                                                                       std::move(bindingError));
        break;
      }
      if (type == 4 && invocationId.empty())
        Missing("invocationId");
      if (target.empty())
        Missing("target");
      if (!arguments)
        Missing("arguments");
      if (type == 1)
        message =
            std::make_unique<TScInvocationMessage>(invocationId, target, args, asArray, true, streamIds);
      else
        message = std::make_unique<TScStreamInvocationMessage>(invocationId, target, args, true, streamIds);
      // From here the message owns the converted values; a Missing raise before this frees them.
      guard.Released = true;
      break;
    }
    case 2: {
      Variant value;
      if (item) {
        try {
          TExtTypeInfo t = Binder ? Binder->GetStreamItemType(invocationId) : TExtTypeInfo();
          value = Convert(*Deserializer, item.get(), t);
        } catch (const Exception &e) {
          // A failed item conversion also becomes a message rather than a raise.
          return std::make_unique<TScStreamBindingFailureMessage>(invocationId, CloneException(&e));
        }
      }
      // Frees the converted item if a required-property check below raises.
      auto free = Finally([&] { FreeVariantObject(value); });
      if (invocationId.empty())
        Missing("invocationId");
      if (!item)
        Missing("item");
      message = std::make_unique<TScStreamItemMessage>(invocationId, value);
      free.Dismiss();
      break;
    }
    case 3: {
      Variant value;
      if (result) {
        TExtTypeInfo t = Binder ? Binder->GetReturnType(invocationId) : TExtTypeInfo();
        // A failed result conversion is not caught here and ends the parse with a raise.
        value = Convert(*Deserializer, result.get(), t);
      }
      auto free = Finally([&] { FreeVariantObject(value); });
      if (invocationId.empty())
        Missing("invocationId");
      if (!error.empty() && result)
        throw InvalidDataException("Expected either \"Error\" or \"Result\" to be provided, but not both");
      // HasResult follows the member's presence, so "result":null still gives HasResult true.
      message = std::make_unique<TScCompletionMessage>(invocationId, error, value, result != nullptr);
      free.Dismiss();
      break;
    }
    case 5:
      if (invocationId.empty())
        Missing("invocationId");
      message = std::make_unique<TScCancelInvocationMessage>(invocationId);
      break;
    case 6:
      message = std::make_unique<TScPingMessage>();
      break;
    case 7:
      message = std::make_unique<TScCloseMessage>(error);
      break;
    default:
      // An unknown type yields no message; the record itself has already been consumed.
      return nullptr;
    }
    // Headers are attached only to types 1 to 5, and only to messages derived from
    // TScHubInvocationMessage.
    if (type <= 5 && headers)
      if (auto *m = dynamic_cast<TScHubInvocationMessage *>(message.get()))
        m->SetHeaders(headers.get());
    return message;
  } catch (const JSONException &e) {
    throw InvalidDataException("Error reading JSON: \r\n" + e.Message);
  }
}

} // namespace bigcommerce
