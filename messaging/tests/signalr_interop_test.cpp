// The JSON hub protocol against an independent implementation: npm's JSON hub protocol in Node reads
// every message kind we write (the kinds only a server reads, stream invocations and cancellations,
// it passes over: those are checked as plain JSON here and by the C# hub end to end), and we read every
// message kind it writes, to the same messages.
#include <gtest/gtest.h>

#include "messaging/tests/signalr_test_util.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// Runs Node on the hub_protocol.js script under the source tree with the given mode, handing it
// `input`, and returns what the script prints; callers split that output with Lines, one line per
// record.
std::string NodeProtocol(const std::string &mode, const std::string &input) {
  std::string script = std::string(BC_SOURCE_DIR) + "/messaging/tests/signalr_node/hub_protocol.js";
  return RunCommand("node '" + script + "' " + mode, input);
}

} // namespace

// Every message kind we write is framed into one text and parsed by Node, which prints one JSON
// line per record. The kinds it does not read as a client, stream invocation and cancellation,
// come back prefixed with "ignored".
TEST(SignalRInterop, NodeReadsWhatWeWrite) {
  RegisterHubCustomer();
  TScJsonHubProtocol p;
  auto customer = std::make_unique<THubCustomer>();
  customer->name = "Ann \xE2\x82\xAC";
  customer->age = 41;
  // -9007199254740991 is -(2^53-1), the most negative integer a JavaScript number holds exactly,
  // so Node's reading cannot round it.
  customer->points = -9007199254740991LL;
  customer->balance = 0.1;
  customer->active = true;
  TStrValueStringList headers;
  // The quote in the key and the newline in the value check escaping inside the headers object:
  // they must come out as \" and \n.
  headers.SetValueByKey("k\"1", "v\n");
  headers.SetValueByKey("trace", "\xC3\xA9");

  TScInvocationMessage inv("1", "Send",
                           TVariantArray{Variant("x\x01y/\\"), Variant(int32_t(-2147483647 - 1)),
                                         Variant(int64_t(9007199254740991LL)), Variant(true), Variant::Null(),
                                         Variant(2.5e-8), Variant::ByRef(varByRef, customer.get())},
                           false, false, TStringArray{"s1", "s2"});
  // The expected line shows headers written before invocationId.
  inv.SetHeaders(&headers);
  // With no invocation id, the record has no invocationId member at all, and the empty arguments
  // still appear as [].
  TScInvocationMessage notify("Notify", TVariantArray{}, false, false);
  // The first true nests all arguments in one inner array, giving [[1,2]].
  TScInvocationMessage asArray("Sum", TVariantArray{Variant(int32_t(1)), Variant(int32_t(2))}, true, false);
  TScStreamItemMessage item("2", Variant("\xC3\xA9\t"));
  // The three completion forms, result, error and neither, each give a different set of members in
  // the expected lines.
  auto result = TScCompletionMessage::WithResult("3", Variant(1.5));
  auto error = TScCompletionMessage::WithError("4", "it \"failed\"");
  auto empty = TScCompletionMessage::Empty("5");
  // An empty stream id list leaves the streamIds member out of the record.
  TScStreamInvocationMessage stream("6", "Count", TVariantArray{Variant(int32_t(3))}, false, {});
  TScCancelInvocationMessage cancel("6");
  cancel.SetHeaders(&headers);
  TScCloseMessage close("bye");
  // A close with no error writes only its type.
  TScCloseMessage closeQuiet;

  // The order of this array fixes the order of the expected lines below.
  const TScHubMessage *messages[] = {
      &inv,     result.get(), error.get(), empty.get(), &notify,
      &asArray, &item,        &stream,     &cancel,     TScPingMessage::Instance(),
      &close,   &closeQuiet};
  std::string records;
  // Each GetMessageBytes result already ends in the record separator, so simple concatenation
  // gives a framed stream that Node can split.
  for (const TScHubMessage *m : messages)
    records += Text(p.GetMessageBytes(*m));

  std::vector<std::string> expected = {
      "{\"type\":1,\"headers\":{\"k\\\"1\":\"v\\n\",\"trace\":\"\xC3\xA9\"},\"invocationId\":\"1\","
      "\"target\":\"Send\","
      "\"arguments\":[\"x\\u0001y/\\\\\",-2147483648,9007199254740991,true,null,2.5e-8,{\"name\":\"Ann "
      "\xE2\x82\xAC\","
      "\"age\":41,\"points\":-9007199254740991,\"balance\":0.1,\"active\":true}],\"streamIds\":[\"s1\","
      "\"s2\"]}",
      "{\"type\":3,\"invocationId\":\"3\",\"result\":1.5}",
      "{\"type\":3,\"invocationId\":\"4\",\"error\":\"it \\\"failed\\\"\"}",
      "{\"type\":3,\"invocationId\":\"5\"}",
      "{\"type\":1,\"target\":\"Notify\",\"arguments\":[]}",
      "{\"type\":1,\"target\":\"Sum\",\"arguments\":[[1,2]]}",
      "{\"type\":2,\"invocationId\":\"2\",\"item\":\"\xC3\xA9\\t\"}",
      "ignored {\"type\":4,\"invocationId\":\"6\",\"target\":\"Count\",\"arguments\":[3]}",
      "ignored {\"type\":5,\"headers\":{\"k\\\"1\":\"v\\n\",\"trace\":\"\xC3\xA9\"},\"invocationId\":\"6\"}",
      "{\"type\":6}",
      "{\"type\":7,\"error\":\"bye\"}",
      "{\"type\":7}",
  };
  std::vector<std::string> got = Lines(NodeProtocol("parse", records));
  EXPECT_EQ(got, expected);
}

TEST(SignalRInterop, WeReadWhatNodeWrites) {
  RegisterHubCustomer();
  // Node writes non-ASCII text as raw UTF-8 and only the escapes JSON needs.
  std::string lines =
      R"({"type":1,"invocationId":"1","target":"All","arguments":["caf\u00e9 \"q\"\n\u0001",2147483647,-9007199254740991,1e-300,false,null,{"name":"Bo","age":-1,"points":5,"balance":1.5,"active":true},[1,[2]]],"streamIds":["a","b"],"headers":{"h":"1","x-\u00e9":"\u00e9"}}
{"type":1,"target":"Notify","arguments":[]}
{"type":2,"invocationId":"s","item":9007199254740991}
{"type":3,"invocationId":"r","result":{"name":"Cy","age":3,"extra":[{"deep":[]}]}}
{"type":3,"invocationId":"e","error":"boom"}
{"type":3,"invocationId":"n"}
{"type":4,"invocationId":"c","target":"Count","arguments":[3],"streamIds":[]}
{"type":5,"invocationId":"c"}
{"type":6}
{"type":7,"error":"bye","allowReconnect":true}
)";
  // In "write" mode Node turns each input line into one framed record, so the ten lines give the
  // ten messages counted below.
  std::string records = NodeProtocol("write", lines);
  TSegmentChain chain({records});
  auto buffer = chain.Sequence();

  // The binder gives the expected types per target. Items and Returns are keyed by invocation id
  // ("s", "r"). The varVariant slot keeps the raw JSON text of its value, as the [1,[2]] check
  // shows.
  TTableBinder binder;
  binder.Methods["All"] = {TExtTypeInfoArray{TypeOf(varString), TypeOf(varInteger), TypeOf(varInt64),
                                             TypeOf(varDouble), TypeOf(varBoolean), TypeOf(varString),
                                             TypeOf(varByRef, THubCustomer::ClassInfo()), TypeOf(varVariant)},
                           false};
  binder.Methods["Notify"] = {TExtTypeInfoArray{}, false};
  binder.Methods["Count"] = {TExtTypeInfoArray{TypeOf(varInteger)}, false};
  binder.Items["s"] = TypeOf(varInt64);
  binder.Returns["r"] = TypeOf(varByRef, THubCustomer::ClassInfo());

  TScJsonHubProtocol p;
  std::vector<std::unique_ptr<TScHubMessage>> got;
  std::unique_ptr<TScHubMessage> m;
  // The loop takes records until none is left: ten records give ten messages and an empty buffer.
  while (p.TryParseMessage(buffer, &binder, m))
    got.push_back(std::move(m));
  ASSERT_EQ(got.size(), 10u);
  EXPECT_TRUE(buffer->IsEmpty());

  auto *all = dynamic_cast<TScInvocationMessage *>(got[0].get());
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->InvocationId, "1");
  EXPECT_EQ(all->Arguments[0].AsString(), "caf\xC3\xA9 \"q\"\n\x01");
  EXPECT_EQ(all->Arguments[1].AsInteger(), 2147483647);
  EXPECT_EQ(all->Arguments[2].AsInt64(), -9007199254740991LL);
  EXPECT_EQ(all->Arguments[3].AsDouble(), 1e-300);
  EXPECT_FALSE(all->Arguments[4].AsBoolean());
  EXPECT_TRUE(all->Arguments[5].IsNull());
  // A by-reference argument carries a pointer to the THubCustomer built from the JSON object.
  auto *bo = static_cast<THubCustomer *>(all->Arguments[6].VPointer());
  EXPECT_EQ(bo->name, "Bo");
  EXPECT_EQ(bo->age, -1);
  EXPECT_EQ(bo->points, 5);
  EXPECT_EQ(all->Arguments[7].AsString(), "[1,[2]]");
  EXPECT_EQ(all->StreamIds.size(), 2u);
  EXPECT_EQ(all->Headers->GetValueByKey("x-\xC3\xA9"), "\xC3\xA9");

  // An invocation without an id shows an empty InvocationId in its diagnostic text.
  EXPECT_EQ(static_cast<TScInvocationMessage *>(got[1].get())->ToString(),
            "InvocationMessage { InvocationId: \"\", Target: \"Notify\", Arguments: [  ], StreamIds: [  ] }");
  EXPECT_EQ(static_cast<TScStreamItemMessage *>(got[2].get())->Item.AsInt64(), 9007199254740991LL);
  auto *r = static_cast<TScCompletionMessage *>(got[3].get());
  // Through Returns["r"] the result object becomes a customer; its "extra" member has no place in
  // the class.
  EXPECT_EQ(static_cast<THubCustomer *>(r->Result.VPointer())->name, "Cy");
  EXPECT_EQ(static_cast<TScCompletionMessage *>(got[4].get())->ToString(),
            "Completion { InvocationId: \"e\", Error: \"boom\" }");
  EXPECT_EQ(static_cast<TScCompletionMessage *>(got[5].get())->ToString(),
            "Completion { InvocationId: \"n\", Error: <null> }");
  EXPECT_EQ(static_cast<TScStreamInvocationMessage *>(got[6].get())->ToString(),
            "StreamInvocation { InvocationId: \"c\", Target: \"Count\", Arguments: [ 3 ], StreamIds: [  ] }");
  EXPECT_EQ(static_cast<TScCancelInvocationMessage *>(got[7].get())->InvocationId, "c");
  EXPECT_NE(dynamic_cast<TScPingMessage *>(got[8].get()), nullptr);
  EXPECT_EQ(static_cast<TScCloseMessage *>(got[9].get())->Error, "bye");

  // Written again by us, each message reads back in Node to what Node first wrote (the same members
  // and values; the object member of the completion keeps only the class's properties).
  std::string again;
  // Starting at 1 leaves the All invocation out, so the expected lines begin with Notify.
  for (size_t i = 1; i < got.size(); ++i)
    again += Text(p.GetMessageBytes(*got[i]));
  std::vector<std::string> back = Lines(NodeProtocol("parse", again));
  // The rewritten completion result lists all five class properties, with zero or false for those
  // Node never sent, and no "extra". The close line loses allowReconnect.
  std::vector<std::string> expected = {
      "{\"type\":1,\"target\":\"Notify\",\"arguments\":[]}",
      "{\"type\":2,\"invocationId\":\"s\",\"item\":9007199254740991}",
      "{\"type\":3,\"invocationId\":\"r\",\"result\":{\"name\":\"Cy\",\"age\":3,\"points\":0,\"balance\":0,"
      "\"active\":false}}",
      "{\"type\":3,\"invocationId\":\"e\",\"error\":\"boom\"}",
      "{\"type\":3,\"invocationId\":\"n\"}",
      "ignored {\"type\":4,\"invocationId\":\"c\",\"target\":\"Count\",\"arguments\":[3]}",
      "ignored {\"type\":5,\"invocationId\":\"c\"}",
      "{\"type\":6}",
      "{\"type\":7,\"error\":\"bye\"}",
  };
  EXPECT_EQ(back, expected);
}
