// The text record framing of the SignalR hub protocol (UTF-8 JSON followed by the byte 0x1E), the
// handshake request and response that open a hub connection, and the JSON reading helpers that the
// hub-message parser shares.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/json_text_reader.h"
#include "messaging/json_writer.h"
#include "messaging/signalr_messages.h"
#include "net/pipe_io.h"
#include "net/read_only_sequence.h"
#include "rtl/streams.h"

namespace bigcommerce {

enum TScTransferFormat { tfBinary, tfText };

struct TScTransferFormatHelper {
  static std::string ToString(TScTransferFormat Format);
};

constexpr uint8_t ScRecordSeparator = 0x1E;

// Records longer than this (without their separator) are refused unless a caller sets another limit,
// so a peer that never sends the separator cannot make the buffered record grow without bound.
constexpr int64_t ScDefaultMaximumRecordSize = 1024 * 1024;
// Error texts quote at most this many bytes of a received record.
constexpr int32_t ScMaxQuotedContent = 256;

struct TScTextMessageParser {
  // True when Buffer holds a whole record: Payload is then the record without its separator and
  // Buffer is replaced by the bytes after it. False (Payload null, Buffer unchanged) when no separator
  // is buffered. A record, or a buffered run without a separator, longer than MaximumRecordSize raises
  // InvalidDataException (a whole record is consumed first). A limit of 0 or less means no limit.
  static bool TryParseMessage(std::unique_ptr<TScReadOnlySequence> &Buffer,
                              std::unique_ptr<TScReadOnlySequence> &Payload,
                              int64_t MaximumRecordSize = ScDefaultMaximumRecordSize);
};

struct TScTextMessageFormatter {
  static void WriteRecordSeparator(TStream *Stream);
  static void WriteRecordSeparator(TScPipeWriter *Writer);
};

struct TJsonUtils {
  // The next token; the end of the input raises InvalidDataException "Unexpected end when reading JSON".
  static bool CheckRead(TCustomJSONReader *Reader);
  static std::string GetTokenString(TCRJSONTag Tag);
  static void ReadAsString(std::string &Value, TCustomJSONReader *Reader, const std::string &PropertyName);
  static int32_t ReadAsInt32(TCustomJSONReader *Reader, const std::string &PropertyName);
  // The current string token's text with its escapes decoded.
  static std::string ReadString(TCustomJSONReader *Reader);
  // The first token, which must open an object.
  static void ReadObjectStart(TCustomJSONReader *Reader);
  // Reads on to the next member name and its colon; false at the end of the object. Commas are passed
  // over; any other token goes to OnOther (tag), which raises or passes over it. The end of the input
  // raises as CheckRead does, or JSONException EndText when one is given.
  template <class F>
  static bool NextMember(TCustomJSONReader *Reader, std::string &Name, F OnOther,
                         const char *EndText = nullptr) {
    for (;;) {
      TCRJSONTag tag = Reader->ReadTag();
      if (tag == jtNone)
        RaiseEnd(EndText);
      if (tag == jtObjectEnd)
        return false;
      if (tag == jtComma)
        continue;
      if (tag != jtString) {
        OnOther(tag);
        continue;
      }
      Name = ReadString(Reader);
      if (!Reader->ReadColon())
        RaiseNoColon();
      return true;
    }
  }
  // `"Name":`, after a comma unless it is the object's first member; with a value, the string member.
  static void WriteMemberName(TCustomJSONWriter &Writer, const char *Name, bool First = false);
  static void WriteStringMember(TCustomJSONWriter &Writer, const char *Name, const std::string &Value,
                                bool First = false);
  [[noreturn]] static void RaiseNoColon();
  [[noreturn]] static void RaiseEnd(const char *EndText);
  // The text of a sequence's bytes; with MaxBytes >= 0 at most that many bytes, then "..." when cut.
  static std::string GetString(const TScReadOnlySequence *Sequence, int32_t MaxBytes = -1);
  // A record's text as error messages quote it.
  static std::string QuoteContent(const TScReadOnlySequence *Sequence) {
    return GetString(Sequence, ScMaxQuotedContent);
  }
};

// A JSON text reader over a sequence of pipe segments, begun on construction and ended with it.
class TScSequenceJSONReader {
public:
  explicit TScSequenceJSONReader(const TScReadOnlySequence *Payload);
  ~TScSequenceJSONReader();
  TScSequenceJSONReader(const TScSequenceJSONReader &) = delete;
  TScSequenceJSONReader &operator=(const TScSequenceJSONReader &) = delete;
  TJSONTextReader *operator->() { return &Reader; }
  TJSONTextReader *Get() { return &Reader; }

private:
  TScReadOnlyStream Stream;
  TJSONTextReader Reader;
};

struct TScHandshakeProtocol {
  static void WriteRequest(const TScHandshakeRequestMessage &Request, TScPipeWriter *Writer);
  static void WriteResponse(const TScHandshakeResponseMessage &Response, TScPipeWriter *Writer);
  // The same records into a stream.
  static void WriteRequest(const TScHandshakeRequestMessage &Request, TStream *Stream);
  static void WriteResponse(const TScHandshakeResponseMessage &Response, TStream *Stream);
  // False (and null) while no whole record is buffered; otherwise one record is consumed and parsed.
  static bool TryParseRequest(std::unique_ptr<TScReadOnlySequence> &Buffer,
                              std::unique_ptr<TScHandshakeRequestMessage> &Request,
                              int64_t MaximumRecordSize = ScDefaultMaximumRecordSize);
  static bool TryParseResponse(std::unique_ptr<TScReadOnlySequence> &Buffer,
                               std::unique_ptr<TScHandshakeResponseMessage> &Response,
                               int64_t MaximumRecordSize = ScDefaultMaximumRecordSize);
};

} // namespace bigcommerce
