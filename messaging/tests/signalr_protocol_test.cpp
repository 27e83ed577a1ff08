// The hub protocol's record framing over pipe segments, the handshake records, the message objects
// and the JSON hub protocol's writing and parsing, with their limits on hostile input.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/framework_exceptions.h"
#include "messaging/tests/signalr_test_util.h"
#include "net/pipe_io.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// The one-byte record separator 0x1E that ends every text record, as the separator-writer test
// confirms.
const std::string RS = "\x1e";

// Returns "ClassName: Message" for an Exception thrown by f, or "no exception". Tests also use it
// to bring back success values by throwing a plain Exception; any other thrown type escapes.
template <class F> std::string Failure(F f) {
  try {
    f();
  } catch (const Exception &e) {
    return std::string(e.ClassName()) + ": " + e.Message;
  }
  return "no exception";
}

// Every way of cutting `text` into two or three segments.
std::vector<std::vector<std::string>> Splits(const std::string &text) {
  // For a text of n bytes, each first cut i from 1 to n-1 gives a two-piece split. A second cut j
  // then starts at i+1 and moves in steps of three. For "abcde" with i=1 that yields {"a","bcde"}
  // and {"a","b","cde"}.
  std::vector<std::vector<std::string>> out;
  for (size_t i = 1; i < text.size(); ++i) {
    out.push_back({text.substr(0, i), text.substr(i)});
    for (size_t j = i + 1; j < text.size(); j += 3)
      out.push_back({text.substr(0, i), text.substr(i, j - i), text.substr(j)});
  }
  return out;
}

// The result of one TryParseMessage call: whether a message was found, and the message itself.
struct TParsed {
  std::unique_ptr<TScHubMessage> Message;
  bool Found = false;
};

// Puts `record` in a single-segment chain and makes one parse call on it. Callers must include the
// trailing separator themselves.
TParsed ParseOne(TScJsonHubProtocol &p, const std::string &record, IScInvocationBinder *binder = nullptr) {
  TSegmentChain chain({record});
  auto buffer = chain.Sequence();
  TParsed r;
  r.Found = p.TryParseMessage(buffer, binder, r.Message);
  return r;
}

} // namespace

// --- framing ------------------------------------------------------------------------------------------

TEST(SignalRFraming, RecordsAreFoundWhereverTheSegmentsAreCut) {
  // Two whole records and an unfinished third. Each split places segment edges inside members,
  // inside separators and at their borders.
  const std::string text = "{\"a\":1}" + RS + "{\"bb\":[2]}" + RS + "{\"c";
  for (const auto &pieces : Splits(text)) {
    TSegmentChain chain(pieces);
    auto buffer = chain.Sequence();
    std::unique_ptr<TScReadOnlySequence> payload;
    // The payload comes back without its separator, and the buffer moves past the record.
    ASSERT_TRUE(TScTextMessageParser::TryParseMessage(buffer, payload));
    EXPECT_EQ(SequenceText(payload.get()), "{\"a\":1}");
    ASSERT_TRUE(TScTextMessageParser::TryParseMessage(buffer, payload));
    EXPECT_EQ(SequenceText(payload.get()), "{\"bb\":[2]}");
    // The unfinished third record stays buffered as it was.
    EXPECT_FALSE(TScTextMessageParser::TryParseMessage(buffer, payload));
    // A failed call also resets the payload to null.
    EXPECT_EQ(payload, nullptr);
    EXPECT_EQ(SequenceText(buffer.get()), "{\"c");
  }
}

TEST(SignalRFraming, EmptyRecordsAndEmptyBuffers) {
  // Two separators in a row are two empty records. The first payload has length 0, and after the
  // second the buffer is empty.
  TSegmentChain chain({RS + RS});
  auto buffer = chain.Sequence();
  std::unique_ptr<TScReadOnlySequence> payload;
  ASSERT_TRUE(TScTextMessageParser::TryParseMessage(buffer, payload));
  EXPECT_EQ(payload->Length(), 0);
  ASSERT_TRUE(TScTextMessageParser::TryParseMessage(buffer, payload));
  EXPECT_TRUE(buffer->IsEmpty());
  EXPECT_FALSE(TScTextMessageParser::TryParseMessage(buffer, payload));
}

TEST(SignalRFraming, RecordSizeLimit) {
  // A peer that never sends the separator: refused once the buffered bytes pass the limit.
  TSegmentChain open({std::string(600, 'x'), std::string(600, 'y')});
  auto buffer = open.Sequence();
  std::unique_ptr<TScReadOnlySequence> payload;
  EXPECT_FALSE(TScTextMessageParser::TryParseMessage(buffer, payload, 1200));
  EXPECT_EQ(Failure([&] { TScTextMessageParser::TryParseMessage(buffer, payload, 1000); }),
            "InvalidDataException: The message exceeds the maximum message size of 1000 bytes");
  EXPECT_EQ(buffer->Length(), 1200);
  // A whole record past the limit is consumed and refused; the next one still parses.
  TSegmentChain whole({std::string(11, 'z') + RS + "{}" + RS});
  buffer = whole.Sequence();
  EXPECT_NE(Failure([&] { TScTextMessageParser::TryParseMessage(buffer, payload, 10); }), "no exception");
  ASSERT_TRUE(TScTextMessageParser::TryParseMessage(buffer, payload, 10));
  EXPECT_EQ(SequenceText(payload.get()), "{}");
  // No limit at all when asked for none.
  buffer = open.Sequence();
  // A limit of 0 turns the check off, so the 1200 bytes without a separator just mean waiting.
  EXPECT_FALSE(TScTextMessageParser::TryParseMessage(buffer, payload, 0));
  // The hub protocol applies its own setting, the default being one MiB.
  TScJsonHubProtocol p;
  // 1024 * 1024 = 1048576 bytes. Lowering it to 100 makes the record of more than 200 bytes below
  // fail through the hub protocol's own parse.
  EXPECT_EQ(p.MaximumRecordSize, 1024 * 1024);
  p.MaximumRecordSize = 100;
  TSegmentChain big({"{\"type\":6,\"x\":\"" + std::string(200, 'a') + "\"}" + RS});
  buffer = big.Sequence();
  std::unique_ptr<TScHubMessage> m;
  EXPECT_EQ(Failure([&] { p.TryParseMessage(buffer, nullptr, m); }),
            "InvalidDataException: The message exceeds the maximum message size of 100 bytes");
}

TEST(SignalRFraming, TransferFormatNamesAndSeparatorWriters) {
  EXPECT_EQ(TScTransferFormatHelper::ToString(tfBinary), "Binary");
  EXPECT_EQ(TScTransferFormatHelper::ToString(tfText), "Text");
  TMemoryStream s;
  // The writer emits exactly one byte, 0x1E.
  TScTextMessageFormatter::WriteRecordSeparator(&s);
  ASSERT_EQ(s.Size(), 1);
  EXPECT_EQ(static_cast<const uint8_t *>(s.Memory())[0], 0x1E);
}

// --- handshake ----------------------------------------------------------------------------------------

TEST(SignalRHandshake, RequestAndResponseThroughAPipe) {
  // A request and two responses go into the pipe, are flushed with a 1000 ms timeout, and come
  // back as one sequence holding all three records.
  TScPipe pipe;
  TScHandshakeProtocol::WriteRequest(TScHandshakeRequestMessage("json", 1), &pipe.Writer());
  // An empty error writes only minorVersion. A non-empty one is escaped and comes before
  // minorVersion, as the expected text shows.
  TScHandshakeProtocol::WriteResponse(TScHandshakeResponseMessage(0, ""), &pipe.Writer());
  TScHandshakeProtocol::WriteResponse(TScHandshakeResponseMessage(2, "No \"such\" protocol"), &pipe.Writer());
  pipe.Writer().Flush(1000);
  TScReadResult rr = pipe.Reader().Read(1000);
  std::unique_ptr<TScReadOnlySequence> buffer = std::move(rr.Sequence);
  EXPECT_EQ(SequenceText(buffer.get()),
            "{\"protocol\":\"json\",\"version\":1}" + RS + "{\"minorVersion\":0}" + RS +
                "{\"error\":\"No \\\"such\\\" protocol\",\"minorVersion\":2}" + RS);
  std::unique_ptr<TScHandshakeRequestMessage> request;
  ASSERT_TRUE(TScHandshakeProtocol::TryParseRequest(buffer, request));
  EXPECT_EQ(request->Protocol, "json");
  EXPECT_EQ(request->Version, 1);
  std::unique_ptr<TScHandshakeResponseMessage> response;
  ASSERT_TRUE(TScHandshakeProtocol::TryParseResponse(buffer, response));
  EXPECT_EQ(response->Error, "");
  EXPECT_EQ(response->MinorVersion, 0);
  ASSERT_TRUE(TScHandshakeProtocol::TryParseResponse(buffer, response));
  EXPECT_EQ(response->Error, "No \"such\" protocol");
  EXPECT_EQ(response->MinorVersion, 2);
  EXPECT_TRUE(buffer->IsEmpty());
  // Hands the pipe reader the position parsing reached, so the three consumed records are
  // released.
  pipe.Reader().AdvanceTo(buffer->GetStart());
}

// Each case is one record parsed as a request or a response. `expected` holds "protocol version",
// "error minorVersion", or the failure text. Request errors quote the record after "Message
// content:"; the response errors shown here do not (compare the two "{[" cases).
TEST(SignalRHandshake, ParsingCases) {
  struct {
    std::string record;
    bool request;
    std::string expected; // field values, or the failure
  } cases[] = {
      {"{\"protocol\":\"json\",\"version\":1}", true, "json 1"},
      {"{\"x\":[1,{\"y\":[]}],\"protocol\":\"json\",\"z\":{\"a\":{}},\"version\":1,\"w\":null}", true,
       "json 1"},
      {"{}", false, " 0"},
      {"{\"error\":\"bad\",\"minorVersion\":2}", false, "bad 2"},
      {"{\"type\":6}", false, "InvalidDataException: Expected a handshake response from the server"},
      {"{\"protocol\":\"json\"}", true,
       "InvalidDataException: Missing required property 'version'. Message content: {\"protocol\":\"json\"}"},
      {"{\"version\":1}", true,
       "InvalidDataException: Missing required property 'protocol'. Message content: {\"version\":1}"},
      {"[1]", false, "InvalidDataException: Unexpected JSON token type 'jtArray'. Expected a JSON Object"},
      {"{\"error\":5}", false, "InvalidDataException: Expected 'error' to be of type jtString"},
      {"{\"protocol\":\"json\",\"version\":\"1\"}", true,
       "InvalidDataException: Expected 'version' to be of type jtNumber"},
      {"{\"protocol\":\"json\"", true, "InvalidDataException: Unexpected end when reading JSON"},
      {"{\"protocol\" \"json\"}", true, "JSONException: Invalid value separator"},
      {"{[", false, "InvalidDataException: Unexpected token 'jtArray' when reading handshake response JSON"},
      {"{[", true,
       "InvalidDataException: Unexpected token 'jtArray' when reading handshake request JSON. Message "
       "content: {["},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.record);
    TSegmentChain chain({c.record + RS});
    auto buffer = chain.Sequence();
    // Success is reported by throwing a plain Exception with the parsed fields, so both outcomes
    // arrive as one string from Failure. An ASSERT inside the lambda only leaves the lambda, which
    // Failure then reports as "no exception".
    std::string got = Failure([&] {
      if (c.request) {
        std::unique_ptr<TScHandshakeRequestMessage> m;
        ASSERT_TRUE(TScHandshakeProtocol::TryParseRequest(buffer, m));
        throw Exception(m->Protocol + " " + std::to_string(m->Version));
      }
      std::unique_ptr<TScHandshakeResponseMessage> m;
      ASSERT_TRUE(TScHandshakeProtocol::TryParseResponse(buffer, m));
      throw Exception(m->Error + " " + std::to_string(m->MinorVersion));
    });
    // Drops the 11-character prefix "Exception: " that the plain Exception class name gives the
    // success path. Failures of other classes keep their class names.
    if (got.rfind("Exception: ", 0) == 0)
      got = got.substr(11);
    EXPECT_EQ(got, c.expected);
    // The record is consumed whether it parsed or not.
    EXPECT_TRUE(buffer->IsEmpty());
  }
}

TEST(SignalRHandshake, WithoutSeparatorNothingIsConsumed) {
  // Two segments with no separator: the parse waits, leaves the message null and consumes nothing.
  // 19 + 12 = 31 bytes stay buffered.
  TSegmentChain chain({"{\"protocol\":\"json\",", "\"version\":1}"});
  auto buffer = chain.Sequence();
  std::unique_ptr<TScHandshakeRequestMessage> m;
  EXPECT_FALSE(TScHandshakeProtocol::TryParseRequest(buffer, m));
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(buffer->Length(), 31);
}

TEST(SignalRHandshake, ErrorTextsQuoteABoundedPartOfTheRecord) {
  // A hostile record of 100 KB: the error quotes 256 bytes of it, not cut inside a character.
  std::string record = "{\"pad\":\"" + std::string(245, 'a') + "\xC3\xA9" + std::string(100000, 'b') + "\"}";
  TSegmentChain chain({record + RS});
  auto buffer = chain.Sequence();
  std::unique_ptr<TScHandshakeRequestMessage> m;
  std::string text = Failure([&] { TScHandshakeProtocol::TryParseRequest(buffer, m); });
  EXPECT_LT(text.size(), 400u);
  EXPECT_NE(text.find("Missing required property 'protocol'. Message content: {\"pad\":\"aaa"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "\xC3\xA9"
                                          "b...");
  // A fresh sequence over the same chain still yields all record.size() + 1 bytes, separator
  // included; only the error text was shortened.
  EXPECT_EQ(TJsonUtils::GetString(chain.Sequence().get()).size(), record.size() + 1);
}

// --- messages -----------------------------------------------------------------------------------------

TEST(SignalRMessages, DiagnosticTexts) {
  // Arguments and stream ids are listed separated by commas; an empty list shows as "[  ]".
  TScInvocationMessage inv("7", "Send", TVariantArray{Variant("a"), Variant(int32_t(5))}, false, false, {});
  EXPECT_EQ(inv.ToString(), "InvocationMessage { InvocationId: \"7\", Target: \"Send\", Arguments: [ a, 5 ], "
                            "StreamIds: [  ] }");
  TScStreamInvocationMessage sinv("8", "Count", TVariantArray{Variant::Null()}, false,
                                  TStringArray{"1", "2"});
  EXPECT_EQ(sinv.ToString(),
            "StreamInvocation { InvocationId: \"8\", Target: \"Count\", Arguments: [ <null> ], "
            "StreamIds: [ 1, 2 ] }");
  EXPECT_EQ(TScCompletionMessage::WithError("1", "boom")->ToString(),
            "Completion { InvocationId: \"1\", Error: \"boom\" }");
  // A null result still shows "Result: <null>". Empty omits Result entirely, and writing makes the
  // same distinction ("result":null versus no member).
  EXPECT_EQ(TScCompletionMessage::WithResult("2", Variant::Null())->ToString(),
            "Completion { InvocationId: \"2\", Error: <null>, Result: <null> }");
  EXPECT_EQ(TScCompletionMessage::WithResult("3", Variant(1.5))->ToString(),
            "Completion { InvocationId: \"3\", Error: <null>, Result: 1.5 }");
  EXPECT_EQ(TScCompletionMessage::Empty("4")->ToString(),
            "Completion { InvocationId: \"4\", Error: <null> }");
  EXPECT_EQ(TScStreamItemMessage("5", Variant()).ToString(),
            "StreamItem { InvocationId: \"5\", Item: <null> }");
  EXPECT_EQ(TScStreamItemMessage("5", Variant("x")).ToString(),
            "StreamItem { InvocationId: \"5\", Item: x }");
}

// An empty target and a completion with both an error and a result are both refused in the
// constructor.
TEST(SignalRMessages, ConstructionRulesAndOwnership) {
  RegisterHubCustomer();
  EXPECT_EQ(Failure([] { TScInvocationMessage("", TVariantArray{}, false, false); }),
            "ArgumentException: Target");
  EXPECT_EQ(Failure([] { TScCompletionMessage("1", "e", Variant(1), true); }),
            "ArgumentException: Expected either \"Error\" or \"Result\" to be provided, but not both");
  // Alive counts living customers. With its last flag true, m owns its by-reference argument and
  // frees it on destruction, while n leaves kept alone. Inside the block the count is before+2,
  // and afterwards before+1.
  int before = THubCustomer::Alive();
  auto kept = std::make_unique<THubCustomer>();
  {
    auto *owned = new THubCustomer;
    TScInvocationMessage m("M", TVariantArray{Variant::ByRef(varByRef, owned)}, false, true);
    TScInvocationMessage n("M", TVariantArray{Variant::ByRef(varByRef, kept.get())}, false, false);
    EXPECT_EQ(THubCustomer::Alive(), before + 2);
  }
  EXPECT_EQ(THubCustomer::Alive(), before + 1);
  { TScCompletionMessage c("1", "", Variant::ByRef(varByRef, new THubCustomer), true); }
  { TScStreamItemMessage s("1", Variant::ByRef(varByRef, new THubCustomer)); }
  EXPECT_EQ(THubCustomer::Alive(), before + 1);
  // Ping is one shared instance.
  EXPECT_EQ(TScPingMessage::Instance(), TScPingMessage::Instance());

  TStrValueStringList h;
  h.SetValueByKey("a", "1");
  // SetHeaders copies the list: a later change to h does not reach the message, and passing null
  // clears the headers.
  TScCancelInvocationMessage cancel("9");
  cancel.SetHeaders(&h);
  h.SetValueByKey("a", "2");
  EXPECT_EQ(cancel.Headers->GetValueByKey("a"), "1");
  cancel.SetHeaders(nullptr);
  EXPECT_EQ(cancel.Headers, nullptr);
}

// Only Handler2 is set, so DoFirstHandler calls nothing. The throw from the second call is
// swallowed, and Assign carries the handler over to copy. That gives two calls in total.
TEST(SignalRMessages, InvocationCallerSwallowsHandlerFailures) {
  struct TTarget {
    int Calls = 0;
    void Handle(TObject *, void *arg) {
      ++Calls;
      if (arg)
        throw Exception("handler failed");
    }
  } target;
  TScInvocationCaller caller;
  caller.Handler2 = TScInvocationCaller::THandler::Of<&TTarget::Handle>(&target);
  caller.DoFirstHandler(nullptr);
  caller.DoSecondHandler(&target);
  TScInvocationCaller copy;
  copy.Assign(&caller);
  copy.DoSecondHandler(nullptr);
  EXPECT_EQ(target.Calls, 2);
}

// --- writing ------------------------------------------------------------------------------------------

TEST(SignalRJsonProtocol, WritesEachMessageKind) {
  // The protocol is named "json" and accepts version 1 only.
  RegisterHubCustomer();
  TScJsonHubProtocol p;
  EXPECT_EQ(p.Name, "json");
  EXPECT_EQ(p.Version, 1);
  EXPECT_TRUE(p.IsVersionSupported(1));
  EXPECT_FALSE(p.IsVersionSupported(2));
  auto customer = std::make_unique<THubCustomer>();
  customer->name = "Ann";
  customer->age = 41;
  customer->points = INT64_MAX;
  customer->balance = 0.25;
  customer->active = true;

  TStrValueStringList headers;
  headers.SetValueByKey("k\"1", "v\n");
  // INT64_MIN and INT64_MAX, the latter inside the customer, are written as exact integer digits,
  // and headers come first in the object.
  TScInvocationMessage inv("1", "Send",
                           TVariantArray{Variant("x\x01y"), Variant(int32_t(-2147483647 - 1)),
                                         Variant(INT64_MIN), Variant(true), Variant::Null(), Variant(2.5),
                                         Variant::ByRef(varByRef, customer.get())},
                           false, false, TStringArray{"s1"});
  inv.SetHeaders(&headers);
  TScStreamInvocationMessage sinv("2", "Count", TVariantArray{Variant(int32_t(3))}, false, {});
  TScInvocationMessage asArray("Sum", TVariantArray{Variant(int32_t(1)), Variant(int32_t(2))}, true, false);
  TScCloseMessage closeWithError("bye");

  struct {
    const TScHubMessage *message;
    std::string text;
  } cases[] = {
      {&inv, "{\"type\":1,\"headers\":{\"k\\\"1\":\"v\\n\"},\"invocationId\":\"1\",\"target\":\"Send\","
             "\"arguments\":"
             "[\"x\\u0001y\",-2147483648,-9223372036854775808,true,null,2.5,{\"name\":\"Ann\",\"age\":41,"
             "\"points\":9223372036854775807,\"balance\":0.25,\"active\":true}],\"streamIds\":[\"s1\"]}"},
      {&sinv, "{\"type\":4,\"invocationId\":\"2\",\"target\":\"Count\",\"arguments\":[3]}"},
      {&asArray, "{\"type\":1,\"target\":\"Sum\",\"arguments\":[[1,2]]}"},
      {TScPingMessage::Instance(), "{\"type\":6}"},
      {&closeWithError, "{\"type\":7,\"error\":\"bye\"}"},
  };
  // Every written record ends with the separator.
  for (const auto &c : cases)
    EXPECT_EQ(Text(p.GetMessageBytes(*c.message)), c.text + RS);

  EXPECT_EQ(Text(p.GetMessageBytes(*TScCompletionMessage::Empty("3"))),
            "{\"type\":3,\"invocationId\":\"3\"}" + RS);
  EXPECT_EQ(Text(p.GetMessageBytes(*TScCompletionMessage::WithError("3", "no"))),
            "{\"type\":3,\"invocationId\":\"3\",\"error\":\"no\"}" + RS);
  EXPECT_EQ(Text(p.GetMessageBytes(*TScCompletionMessage::WithResult("3", Variant::Null()))),
            "{\"type\":3,\"invocationId\":\"3\",\"result\":null}" + RS);
  // The unsigned maximum is written as its unsigned digits, not as -1.
  EXPECT_EQ(Text(p.GetMessageBytes(TScStreamItemMessage("4", Variant(uint64_t(18446744073709551615ull))))),
            "{\"type\":2,\"invocationId\":\"4\",\"item\":18446744073709551615}" + RS);
  EXPECT_EQ(Text(p.GetMessageBytes(TScCancelInvocationMessage("5"))),
            "{\"type\":5,\"invocationId\":\"5\"}" + RS);
  EXPECT_EQ(Text(p.GetMessageBytes(TScCloseMessage())), "{\"type\":7}" + RS);

  // Messages the protocol does not carry leave nothing behind in the stream.
  TMemoryStream s;
  // A handshake message is not a hub message. The throw comes before any byte reaches s.
  EXPECT_EQ(Failure([&] { p.WriteMessage(TScHandshakeRequestMessage("json", 1), &s); }),
            "InvalidOperationException: Unsupported message type: TScHandshakeRequestMessage");
  EXPECT_EQ(s.Size(), 0);
}

// --- parsing ------------------------------------------------------------------------------------------

TEST(SignalRJsonProtocol, ParsingCases) {
  // The binder knows One(int) and Two(int, int). A target it does not know, such as "Other",
  // parses with its arguments dropped, as a case below shows.
  TScJsonHubProtocol p;
  TTableBinder binder;
  binder.Methods["One"] = {TExtTypeInfoArray{TypeOf(varInteger)}, false};
  binder.Methods["Two"] = {TExtTypeInfoArray{TypeOf(varInteger), TypeOf(varInteger)}, false};
  struct {
    std::string record;
    std::string expected;
  } cases[] = {
      {"{\"type\":6}", "TScPingMessage"},
      {"{\"type\":7,\"error\":\"gone\"}", "TScCloseMessage gone"},
      {"{\"type\":1,\"target\":\"One\",\"arguments\":[42]}",
       "InvocationMessage { InvocationId: \"\", "
       "Target: \"One\", Arguments: [ 42 ], StreamIds: [  ] }"},
      {"{\"type\":1,\"target\":\"Two\",\"arguments\":[42]}",
       "binding failure One/Two: Invocation provides 1 argument(s) but target expects 2"},
      {"{\"type\":1,\"target\":\"One\",\"arguments\":[\"x\"]}",
       "binding failure: Error binding arguments. Make sure that the types of the provided values match the "
       "types of the hub method being invoked"},
      {"{\"type\":1,\"target\":\"Other\",\"arguments\":[1,2]}",
       "InvocationMessage { InvocationId: \"\", Target: \"Other\", Arguments: [  ], StreamIds: [  ] }"},
      {"{\"type\":3,\"invocationId\":\"1\",\"error\":\"e\",\"result\":1}",
       "InvalidDataException: Expected either \"Error\" or \"Result\" to be provided, but not both"},
      {"{\"type\":2,\"invocationId\":\"1\"}", "InvalidDataException: Missing required property 'item'. "},
      {"{\"type\":5}", "InvalidDataException: Missing required property 'invocationId'. "},
      {"{\"target\":\"x\"}", "InvalidDataException: Missing required property 'type'. "},
      {"{\"type\":1,\"arguments\":[]}", "InvalidDataException: Missing required property 'target'. "},
      {"{\"type\":4,\"invocationId\":\"1\",\"target\":\"T\"}",
       "InvalidDataException: Missing required property 'arguments'. "},
      {"{\"type\":99,\"x\":1}", "nothing"},
      {"[1]", "InvalidDataException: Unexpected JSON token type 'jtArray'. Expected a JSON Object"},
      {"{\"type\":1,\"target\":\"T\",\"arguments\":[1,", "InvalidDataException: Error reading JSON: \r\n"},
      {"{\"type\":1,\"arguments\":{}}", "InvalidDataException: Expected 'arguments' to be of type jtArray"},
      {"{\"type\":1,\"streamIds\":\"a\"}",
       "InvalidDataException: Expected 'streamIds' to be of type jtArray"},
      {"{\"type\":1,\"streamIds\":[\"a\",null],\"target\":\"T\",\"arguments\":[]}",
       "InvalidDataException: Expected 'streamIds' to be of type jtString"},
      {"{\"type\":5,\"invocationId\":\"1\",\"headers\":{\"a\":1}}",
       "InvalidDataException: Expected header 'a' to be of type jtString"},
      {"{\"type\":5,\"invocationId\":\"1\",\"headers\":[]}",
       "InvalidDataException: Expected 'headers' to be of type jtObject"},
      {"{\"type\":5,\"invocationId\":\"1\",\"headers\":{\"a\":\"b\"",
       "InvalidDataException: Error reading JSON: \r\nUnexpected end when reading message headers"},
      {"{\"type\":5,\"invocationId\":\"1\",\"headers\":{\"a\" \"b\"}}",
       "InvalidDataException: Error reading JSON: \r\nInvalid value separator"},
      {"{\"type\":\"6\"}", "InvalidDataException: Expected 'type' to be of type jtNumber"},
      {"{\"type\":6", "InvalidDataException: Unexpected end when reading JSON"},
      {"{\"u\":{\"v\":[1,{\"w\":2}]},\"type\":5,\"q\":[[],{}],\"invocationId\":\"i\",\"z\":null}",
       "TScCancelInvocationMessage i"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.record);
    // A ping record after each case checks that exactly one record was consumed, whatever the
    // outcome.
    TSegmentChain chain({c.record + RS + "{\"type\":6}" + RS});
    auto buffer = chain.Sequence();
    std::unique_ptr<TScHubMessage> m;
    std::string got = Failure([&] {
      // Unknown message types such as 99 return false with the record still consumed; that case is
      // reported as "nothing".
      if (!p.TryParseMessage(buffer, &binder, m))
        throw Exception("nothing");
      if (auto *i = dynamic_cast<TScInvocationMessage *>(m.get()))
        throw Exception(i->ToString());
      // Binding problems arrive as failure messages, not exceptions. " One/Two" marks the count
      // mismatch on Two, so it is told apart from the type mismatch on One.
      if (auto *f = dynamic_cast<TScInvocationBindingFailureMessage *>(m.get()))
        throw Exception(std::string("binding failure") + (f->Target == "Two" ? " One/Two" : "") + ": " +
                        f->BindingError->Message);
      if (auto *cl = dynamic_cast<TScCloseMessage *>(m.get()))
        throw Exception("TScCloseMessage " + cl->Error);
      if (auto *ca = dynamic_cast<TScCancelInvocationMessage *>(m.get()))
        throw Exception("TScCancelInvocationMessage " + ca->InvocationId);
      throw Exception(m->ClassName());
    });
    if (got.rfind("Exception: ", 0) == 0)
      got = got.substr(11);
    // Only the truncated-arguments case, whose expected text is 44 bytes, falls under this test,
    // and only its prefix is pinned. The other "Error reading JSON" cases are longer and compared
    // whole.
    if (c.expected.find("Error reading JSON") != std::string::npos && c.expected.size() < 60)
      EXPECT_EQ(got.substr(0, c.expected.size()), c.expected);
    else
      EXPECT_EQ(got, c.expected);
    // One record consumed, the ping behind it still there.
    EXPECT_EQ(SequenceText(buffer.get()), "{\"type\":6}" + RS);
  }
}

// The four-argument parse also reports whether a record was consumed. Found means a message; not
// found but consumed means an unknown type was skipped; neither means more bytes are needed.
TEST(SignalRJsonProtocol, ATakenRecordIsToldFromNoWholeRecord) {
  // A read loop goes on while a record was taken, and waits for bytes only when none was.
  const struct {
    std::string buffer;
    std::vector<std::string> steps; // per call: "message", "skipped" or "wait"
  } cases[] = {
      {"", {"wait"}},
      {"{\"type\":6}", {"wait"}},
      {"{\"type\":6}" + RS, {"message", "wait"}},
      {"{\"type\":99}" + RS + "{\"type\":6}" + RS, {"skipped", "message", "wait"}},
      {"{\"type\":99}" + RS + "{\"type\":98}" + RS + "{\"type\"", {"skipped", "skipped", "wait"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.buffer);
    TScJsonHubProtocol p;
    // The empty case passes a null buffer, and the chain's placeholder space is never read.
    TSegmentChain chain({c.buffer.empty() ? std::string(" ") : c.buffer});
    auto buffer = c.buffer.empty() ? nullptr : chain.Sequence();
    for (const auto &expected : c.steps) {
      std::unique_ptr<TScHubMessage> m;
      // Set to true beforehand, so a "wait" result proves the call cleared it.
      bool consumed = true;
      const bool found = p.TryParseMessage(buffer, nullptr, m, consumed);
      EXPECT_EQ(found ? "message" : consumed ? "skipped" : "wait", expected);
      EXPECT_EQ(found, m != nullptr);
    }
  }
}

TEST(SignalRJsonProtocol, ValuesConvertToTheBindersTypes) {
  RegisterHubCustomer();
  TScJsonHubProtocol p;
  TTableBinder binder;
  binder.Methods["All"] = {TExtTypeInfoArray{TypeOf(varString), TypeOf(varInteger), TypeOf(varInt64),
                                             TypeOf(varDouble), TypeOf(varBoolean), TypeOf(varString),
                                             TypeOf(varByRef, THubCustomer::ClassInfo()), TypeOf(varVariant)},
                           false};
  binder.Methods["Sum"] = {TExtTypeInfoArray{TypeOf(varInteger)}, true};
  binder.Returns["r"] = TypeOf(varByRef, THubCustomer::ClassInfo());
  binder.Items["s"] = TypeOf(varInt64);

  int before = THubCustomer::Alive();
  {
    auto r = ParseOne(
        p,
        "{\"type\":1,\"invocationId\":\"9\",\"target\":\"All\",\"headers\":{\"h\":\"1\",\"h\":\"2\"},"
        "\"arguments\":[\"caf\\u00e9 \\\"q\\\"\\n\",2147483647,-9223372036854775808,1e-300,false,null,"
        "{\"name\":\"Bo\",\"age\":-1,\"points\":5,\"balance\":1.5,\"active\":true},[1,[2]]],"
        "\"streamIds\":[\"a\",\"b\"]}" +
            RS,
        &binder);
    ASSERT_TRUE(r.Found);
    auto *m = dynamic_cast<TScInvocationMessage *>(r.Message.get());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Arguments.size(), 8u);
    EXPECT_EQ(m->Arguments[0].AsString(), "caf\xC3\xA9 \"q\"\n");
    EXPECT_EQ(m->Arguments[1].AsInteger(), 2147483647);
    EXPECT_EQ(m->Arguments[2].AsInt64(), INT64_MIN);
    EXPECT_EQ(m->Arguments[3].AsDouble(), 1e-300);
    EXPECT_FALSE(m->Arguments[4].AsBoolean());
    EXPECT_TRUE(m->Arguments[5].IsNull());
    auto *c = static_cast<THubCustomer *>(m->Arguments[6].VPointer());
    EXPECT_EQ(c->name, "Bo");
    EXPECT_EQ(c->age, -1);
    EXPECT_EQ(c->balance, 1.5);
    EXPECT_TRUE(c->active);
    EXPECT_EQ(m->Arguments[7].AsString(), "[1,[2]]");
    EXPECT_EQ(m->Headers->GetCount(), 1);
    EXPECT_EQ(m->Headers->GetValueByKey("h"), "2");
    EXPECT_EQ(m->StreamIds.size(), 2u);
    // The customer built for argument 6 lives as long as the message and is freed with it,
    // bringing Alive back to before.
    EXPECT_EQ(THubCustomer::Alive(), before + 1);
  }
  EXPECT_EQ(THubCustomer::Alive(), before);

  // A conversion that fails after an object was made frees the object.
  binder.Methods["Pair"] = {
      TExtTypeInfoArray{TypeOf(varByRef, THubCustomer::ClassInfo()), TypeOf(varInteger)}, false};
  // The customer is made first, and then "x" fails to convert to an integer. The result is a
  // binding failure message, and the customer is already freed.
  auto failed =
      ParseOne(p, "{\"type\":1,\"target\":\"Pair\",\"arguments\":[{\"age\":1},\"x\"]}" + RS, &binder);
  EXPECT_NE(dynamic_cast<TScInvocationBindingFailureMessage *>(failed.Message.get()), nullptr);
  EXPECT_EQ(THubCustomer::Alive(), before);

  // Arguments nested in one array go back to the same values.
  TScInvocationMessage sum(
      "Sum", TVariantArray{Variant(int32_t(1)), Variant(int32_t(-2)), Variant(int32_t(3))}, true, false);
  // Sum is written as [[1,-2,3]]. Parsed back with the binder's Sum entry, it keeps
  // ArgumentsAsArray and the three values.
  auto back = ParseOne(p, Text(p.GetMessageBytes(sum)), &binder);
  auto *sm = dynamic_cast<TScInvocationMessage *>(back.Message.get());
  ASSERT_NE(sm, nullptr);
  EXPECT_TRUE(sm->ArgumentsAsArray);
  EXPECT_EQ(sm->ToString(),
            "InvocationMessage { InvocationId: \"\", Target: \"Sum\", Arguments: [ 1, -2, 3 ], "
            "StreamIds: [  ] }");

  // Returns["r"] turns the result object into a customer with only the name set.
  auto completion =
      ParseOne(p, "{\"type\":3,\"invocationId\":\"r\",\"result\":{\"name\":\"Cy\"}}" + RS, &binder);
  auto *cm = dynamic_cast<TScCompletionMessage *>(completion.Message.get());
  ASSERT_NE(cm, nullptr);
  EXPECT_TRUE(cm->HasResult);
  EXPECT_EQ(static_cast<THubCustomer *>(cm->Result.VPointer())->name, "Cy");

  auto item = ParseOne(p, "{\"type\":2,\"invocationId\":\"s\",\"item\":9223372036854775807}" + RS, &binder);
  auto *im = dynamic_cast<TScStreamItemMessage *>(item.Message.get());
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->Item.AsInt64(), INT64_MAX);
  // Items["s"] wants an int64, so a string item gives a stream binding failure for id "s" that
  // names both JSON token types.
  auto badItem = ParseOne(p, "{\"type\":2,\"invocationId\":\"s\",\"item\":\"x\"}" + RS, &binder);
  auto *bm = dynamic_cast<TScStreamBindingFailureMessage *>(badItem.Message.get());
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(bm->Id, "s");
  EXPECT_EQ(bm->BindingError->Message,
            "Unexpected JSON token type 'TCRJSONAnsiString'. Expected a TCRJSONInt64 type");
}

TEST(SignalRJsonProtocol, NestingDepthIsLimited) {
  TScJsonHubProtocol p;
  auto nested = [](int depth) {
    return "{\"type\":3,\"invocationId\":\"1\",\"result\":" + std::string(depth, '[') +
           std::string(depth, ']') + "}" + RS;
  };
  // nested(d) puts d brackets inside "result". MaxJSONDepth passes, and one level more fails with
  // the 512-level message.
  auto atLimit = ParseOne(p, nested(MaxJSONDepth));
  ASSERT_TRUE(atLimit.Found);
  EXPECT_EQ(Failure([&] { ParseOne(p, nested(MaxJSONDepth + 1)); }),
            "InvalidDataException: Error reading JSON: \r\nJSON nesting is deeper than 512 levels");
  // Far past the limit, and in arguments: a clear error, no crash.
  std::string deep = "{\"type\":1,\"target\":\"T\",\"arguments\":[" + std::string(200000, '[') + "]}" + RS;
  // 200000 open brackets in the arguments only need to fail with an exception, not crash.
  EXPECT_NE(Failure([&] { ParseOne(p, deep); }), "no exception");
  // Skipped members are passed over without recursion.
  std::string skipped = "{\"type\":6,\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}" + RS;
  EXPECT_TRUE(ParseOne(p, skipped).Found);
}

TEST(SignalRJsonProtocol, RoundTripOverSplitSegments) {
  TScJsonHubProtocol p;
  TMemoryStream s;
  // The item holds byte 0x1F, next to the separator's value, and a UTF-8 euro sign. Both must
  // survive being cut anywhere between the two segments.
  p.WriteMessage(TScStreamItemMessage("a", Variant("x\x1f\xE2\x82\xAC")), &s);
  p.WriteMessage(*TScPingMessage::Instance(), &s);
  p.WriteMessage(TScCloseMessage("done"), &s);
  std::string all(static_cast<const char *>(s.Memory()), static_cast<size_t>(s.Size()));
  // Every cut point between 1 and the length minus one, so each byte border of all three records
  // is tried.
  for (size_t cut = 1; cut < all.size(); ++cut) {
    TSegmentChain chain({all.substr(0, cut), all.substr(cut)});
    auto buffer = chain.Sequence();
    std::unique_ptr<TScHubMessage> m;
    ASSERT_TRUE(p.TryParseMessage(buffer, nullptr, m));
    EXPECT_EQ(static_cast<TScStreamItemMessage *>(m.get())->Item.AsString(), "x\x1f\xE2\x82\xAC");
    ASSERT_TRUE(p.TryParseMessage(buffer, nullptr, m));
    EXPECT_NE(dynamic_cast<TScPingMessage *>(m.get()), nullptr);
    ASSERT_TRUE(p.TryParseMessage(buffer, nullptr, m));
    EXPECT_EQ(static_cast<TScCloseMessage *>(m.get())->Error, "done");
    // After the three records nothing is left, so the fourth parse waits.
    EXPECT_FALSE(p.TryParseMessage(buffer, nullptr, m));
  }
}

TEST(SignalRJsonProtocol, RecordsThroughAPipe) {
  // Small segments, so each record spans several of them.
  TScPipe pipe(TScPipeOptions{16, 0, 0});
  TScJsonHubProtocol p;
  // Fifty items with strings of up to 147 bytes (49 * 3) cross the small segments; the
  // IsSingleSegment check below confirms the sequence is split.
  for (int i = 0; i < 50; ++i)
    p.WriteMessage(TScStreamItemMessage("id" + std::to_string(i), Variant(std::string(i * 3, 'x'))),
                   &pipe.Writer());
  pipe.Writer().Flush(1000);
  TScReadResult rr = pipe.Reader().Read(1000);
  std::unique_ptr<TScReadOnlySequence> buffer = std::move(rr.Sequence);
  EXPECT_FALSE(buffer->IsSingleSegment());
  std::unique_ptr<TScHubMessage> m;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(p.TryParseMessage(buffer, nullptr, m));
    auto *item = dynamic_cast<TScStreamItemMessage *>(m.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->InvocationId, "id" + std::to_string(i));
    EXPECT_EQ(item->Item.AsString(), std::string(i * 3, 'x'));
  }
  // All fifty records are taken, and the buffer holds no more whole records.
  EXPECT_FALSE(p.TryParseMessage(buffer, nullptr, m));
  pipe.Reader().AdvanceTo(buffer->GetStart());
}
