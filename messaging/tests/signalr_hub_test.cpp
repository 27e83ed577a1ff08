// End to end against an ASP.NET Core SignalR hub written in C# (tests/signalr_hub): the handshake,
// invocations with results of every kind, streams both ways with cancellation, calls from the hub to
// the client, keep-alive pings and a close with an error, all through our framing and JSON hub
// protocol. The connection is negotiated with our HTTP client; the records travel over our WebSocket
// client and over HTTP long polling.
#include "messaging/tests/signalr_hub_fixture.h"

#include <cmath>

#include "foundation/framework_exceptions.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// One hub process for the whole suite. SetUpTestSuite starts it once, and TearDownTestSuite
// deletes it; its destructor closes the hub's input, which stops it.
THubProcess *gHub = nullptr;

class SignalRHub : public ::testing::TestWithParam<std::string> {
protected:
  static void SetUpTestSuite() {
    if (!gHub) {
      gHub = new THubProcess;
      // On a time-out the failure shows the last negotiation error and the hub's log.
      ASSERT_TRUE(gHub->WaitReady()) << gHub->LastError << "\n" << gHub->Log();
    }
  }
  static void TearDownTestSuite() {
    delete gHub;
    gHub = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(gHub, nullptr);
    // Runs before every test of both transports.
    RegisterHubCustomer();
  }

  std::unique_ptr<THubTransport> Transport(const std::string &Query = "") {
    // GetParam is the transport name from INSTANTIATE_TEST_SUITE_P.
    return MakeTransport(GetParam(), Query);
  }
  std::unique_ptr<THubClient> Connect(const std::string &Query = "") {
    auto c = std::make_unique<THubClient>(Transport(Query));
    // EXPECT rather than ASSERT: a refused handshake is recorded, and the client is still
    // returned.
    EXPECT_TRUE(c->Open());
    return c;
  }

  static std::unique_ptr<THubTransport> MakeTransport(const std::string &Name, const std::string &Query);

  // Invokes Target with Arguments and returns the completion (the result typed by ResultType).
  std::unique_ptr<TScCompletionMessage> Invoke(THubClient &c, const std::string &Target,
                                               const TVariantArray &Arguments, TExtTypeInfo ResultType,
                                               bool AsArray = false) {
    // Ids count up from 1 per test. The result type is entered in Binder.Returns before sending so
    // the completion can be typed when it is parsed.
    std::string id = std::to_string(++NextId);
    c.Binder.Returns[id] = ResultType;
    c.Send(TScInvocationMessage(id, Target, Arguments, AsArray, false, {}));
    // Pings are skipped. A time-out gives null and a recorded failure.
    auto m = c.NextNonPing();
    auto *done = dynamic_cast<TScCompletionMessage *>(m.get());
    EXPECT_NE(done, nullptr) << Target;
    if (!done)
      return nullptr;
    EXPECT_EQ(done->InvocationId, id);
    // m gives up ownership so the same object can be returned under the completion type without
    // being deleted twice.
    m.release();
    return std::unique_ptr<TScCompletionMessage>(done);
  }

  int NextId = 0;
};

std::unique_ptr<THubTransport> SignalRHub::MakeTransport(const std::string &Name, const std::string &Query) {
  if (Name == "LongPolling")
    return std::make_unique<TLongPollingTransport>(gHub->BaseUrl(), Query);
  if (Name == "WebSockets")
    return MakeWebSocketTransport(gHub->BaseUrl(), Query);
  // ADD_FAILURE does not end the test; the caller receives null.
  ADD_FAILURE() << "unknown transport " << Name;
  return nullptr;
}

} // namespace

TEST_P(SignalRHub, HandshakeAcceptsJsonAndRefusesAnUnknownProtocol) {
  THubClient good(Transport());
  good.SendHandshake("json");
  auto r = good.ReadHandshake();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Error, "");

  THubClient bad(Transport());
  bad.SendHandshake("xyz");
  r = bad.ReadHandshake();
  ASSERT_NE(r, nullptr);
  // The hub accepts the record but answers with an error text.
  EXPECT_EQ(r->Error, "The protocol 'xyz' is not supported.");
}

TEST_P(SignalRHub, InvocationsReturnEveryKindOfValue) {
  auto c = Connect();
  // Strings with non-ASCII text and control characters, both ways.
  std::string text = "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \"q\" \\ / \x01\x1f\t\n\r end";
  auto r = Invoke(*c, "EchoString", TVariantArray{Variant(text)}, TypeOf(varString));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Result.AsString(), text);

  for (int32_t v : {INT32_MIN, -1, 0, INT32_MAX}) {
    r = Invoke(*c, "EchoInt", TVariantArray{Variant(v)}, TypeOf(varInteger));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Result.AsInteger(), v);
  }
  // 2^53+1 has no exact double, so these values come back intact only if they travel as integers.
  for (int64_t v : {INT64_MIN, int64_t(INT32_MIN) - 1, int64_t(1) << 53, (int64_t(1) << 53) + 1, INT64_MAX}) {
    r = Invoke(*c, "EchoLong", TVariantArray{Variant(v)}, TypeOf(varInt64));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Result.AsInt64(), v);
  }
  // Includes the largest finite double and 5e-324, the smallest subnormal, so the text form must
  // keep every bit.
  for (double v : {0.1, -2.5e-300, 1.7976931348623157e308, 5e-324, 123456789.125}) {
    r = Invoke(*c, "EchoDouble", TVariantArray{Variant(v)}, TypeOf(varDouble));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Result.AsDouble(), v);
  }
  r = Invoke(*c, "EchoBool", TVariantArray{Variant(true)}, TypeOf(varBoolean));
  ASSERT_NE(r, nullptr);
  // The test expects the hub to answer true with false.
  EXPECT_FALSE(r->Result.AsBoolean());
  r = Invoke(*c, "EchoNull", TVariantArray{Variant::Null()}, TypeOf(varString));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->HasResult);
  // A null result still counts as a result (HasResult), unlike the failing call below.
  EXPECT_TRUE(r->Result.IsNull());

  // An array travels as the one nested argument; the reversed array comes back as its JSON text.
  r = Invoke(*c, "EchoArray", TVariantArray{Variant(int32_t(1)), Variant(int32_t(-2)), Variant(INT32_MAX)},
             TypeOf(varString), true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Result.AsString(), "[2147483647,-2,1]");
  r = Invoke(*c, "SumArray", TVariantArray{Variant(int32_t(40)), Variant(int32_t(2))}, TypeOf(varInteger),
             true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Result.AsInteger(), 42);

  // An object of a published-property class, and back.
  THubCustomer ann;
  ann.name = "Ann \xC3\xA9";
  ann.age = 41;
  ann.points = INT64_MAX;
  ann.balance = 0.25;
  ann.active = true;
  r = Invoke(*c, "EchoCustomer", TVariantArray{Variant::ByRef(varByRef, &ann)},
             TypeOf(varByRef, THubCustomer::ClassInfo()));
  ASSERT_NE(r, nullptr);
  auto *back = static_cast<THubCustomer *>(r->Result.VPointer());
  ASSERT_NE(back, nullptr);
  // Expected changes made by the hub: "!" appended, age plus one, points negated and active
  // flipped. The balance comes back unchanged.
  EXPECT_EQ(back->name, "Ann \xC3\xA9!");
  EXPECT_EQ(back->age, 42);
  EXPECT_EQ(back->points, -INT64_MAX);
  EXPECT_EQ(back->balance, 0.25);
  EXPECT_FALSE(back->active);

  // A hub method that throws HubException completes with its text.
  r = Invoke(*c, "Fail", TVariantArray{Variant("it broke \xC3\xA9")}, TypeOf(varString));
  ASSERT_NE(r, nullptr);
  // A hub error completes without a result and carries the exception text in Error.
  EXPECT_FALSE(r->HasResult);
  EXPECT_NE(r->Error.find("HubException: it broke \xC3\xA9"), std::string::npos) << r->Error;
}

TEST_P(SignalRHub, ServerToClientStreamAndItsCancellation) {
  auto c = Connect();
  // Stream items of s1 are typed as integers; the entry must exist before the first item is
  // parsed.
  c->Binder.Items["s1"] = TypeOf(varInteger);
  c->Send(TScStreamInvocationMessage("s1", "Counter",
                                     TVariantArray{Variant(int32_t(5)), Variant(int32_t(10))}, false, {}));
  // With the arguments 5 and 10 the test expects the items 0 to 4, then a completion without
  // error.
  for (int i = 0; i < 5; ++i) {
    auto m = c->NextNonPing();
    auto *item = dynamic_cast<TScStreamItemMessage *>(m.get());
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->InvocationId, "s1");
    EXPECT_EQ(item->Item.AsInteger(), i);
  }
  auto m = c->NextNonPing();
  auto *done = dynamic_cast<TScCompletionMessage *>(m.get());
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->InvocationId, "s1");
  EXPECT_EQ(done->Error, "");

  // Read before the cancel and again after it: the count must grow by one.
  auto before = Invoke(*c, "CancelledStreams", TVariantArray{}, TypeOf(varInteger));
  ASSERT_NE(before, nullptr);
  c->Binder.Items["s2"] = TypeOf(varInteger);
  // 100000 items keep the stream running while it is cancelled.
  c->Send(TScStreamInvocationMessage(
      "s2", "Counter", TVariantArray{Variant(int32_t(100000)), Variant(int32_t(50))}, false, {}));
  for (int i = 0; i < 2; ++i) {
    auto item = c->NextNonPing();
    ASSERT_NE(dynamic_cast<TScStreamItemMessage *>(item.get()), nullptr);
  }
  c->Send(TScCancelInvocationMessage("s2"));
  // Items already on their way may still arrive; then the stream ends.
  for (;;) {
    auto next = c->NextNonPing();
    ASSERT_NE(next, nullptr);
    if (dynamic_cast<TScStreamItemMessage *>(next.get()))
      continue;
    auto *end = dynamic_cast<TScCompletionMessage *>(next.get());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->InvocationId, "s2");
    break;
  }
  auto after = Invoke(*c, "CancelledStreams", TVariantArray{}, TypeOf(varInteger));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->Result.AsInteger(), before->Result.AsInteger() + 1);
  // The hub's log must record the cancellation.
  EXPECT_NE(gHub->Log().find("cancelled Counter"), std::string::npos);
}

TEST_P(SignalRHub, ClientToServerStream) {
  auto c = Connect();
  c->Binder.Returns["u"] = TypeOf(varString);
  // "up1" names the client stream that feeds this invocation. Its items follow, and an empty
  // completion ends it.
  c->Send(
      TScInvocationMessage("u", "Upload", TVariantArray{Variant("+")}, false, false, TStringArray{"up1"}));
  for (const char *part : {"a", "\xC3\xA9", "c"})
    c->Send(TScStreamItemMessage("up1", Variant(part)));
  c->Send(*TScCompletionMessage::Empty("up1"));
  auto m = c->NextNonPing();
  auto *done = dynamic_cast<TScCompletionMessage *>(m.get());
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->InvocationId, "u");
  // The parts come back joined by the "+" argument: "a", "é", "c" give "a+é+c".
  EXPECT_EQ(done->Result.AsString(), "a+\xC3\xA9+c");
}

TEST_P(SignalRHub, HubCallsTheClientThroughTheBinder) {
  auto c = Connect();
  // Receive is bound to a string and an integer. The hub's call carries an empty InvocationId, and
  // the completion of "1" follows it.
  c->Binder.Methods["Receive"] = {TExtTypeInfoArray{TypeOf(varString), TypeOf(varInteger)}, false};
  c->Binder.Returns["1"] = TypeOf(varInteger);
  c->Send(TScInvocationMessage("1", "CallMe", TVariantArray{Variant("hi \xC3\xA9"), Variant(int32_t(-7))},
                               false, false, {}));
  auto m = c->NextNonPing();
  auto *call = dynamic_cast<TScInvocationMessage *>(m.get());
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->InvocationId, "");
  EXPECT_EQ(call->Target, "Receive");
  ASSERT_EQ(call->Arguments.size(), 2u);
  EXPECT_EQ(call->Arguments[0].AsString(), "hi \xC3\xA9");
  EXPECT_EQ(call->Arguments[1].AsInteger(), -7);
  m = c->NextNonPing();
  ASSERT_NE(dynamic_cast<TScCompletionMessage *>(m.get()), nullptr);

  // The hub sends one argument where the binder expects two.
  c->Send(TScInvocationMessage("2", "CallMeWithOne", TVariantArray{Variant("x")}, false, false, {}));
  m = c->NextNonPing();
  // The one-argument call yields a binding-failure message naming the target, rather than an
  // exception.
  auto *failure = dynamic_cast<TScInvocationBindingFailureMessage *>(m.get());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->Target, "Receive");
  EXPECT_EQ(failure->BindingError->Message, "Invocation provides 1 argument(s) but target expects 2");
}

TEST_P(SignalRHub, KeepAlivePingsArriveEverySecond) {
  if (GetParam() == "LongPolling")
    GTEST_SKIP() << "the hub sends no pings over long polling, whose polls keep the connection alive";
  auto c = Connect();
  auto start = std::chrono::steady_clock::now();
  int pings = 0;
  while (pings < 3) {
    // Next rather than NextNonPing, so that pings are returned and counted.
    auto m = c->Next(5000);
    ASSERT_NE(m, nullptr);
    if (dynamic_cast<TScPingMessage *>(m.get()))
      ++pings;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Three pings within six seconds.
  EXPECT_LT(seconds, 6.0);
}

TEST_P(SignalRHub, HubClosingWithAnErrorGivesACloseMessage) {
  // The test hub reads "&reject=1": it accepts the handshake, then closes with an error.
  THubClient c(Transport("&reject=1"));
  c.SendHandshake("json");
  auto r = c.ReadHandshake();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Error, "");
  auto m = c.NextNonPing();
  auto *close = dynamic_cast<TScCloseMessage *>(m.get());
  ASSERT_NE(close, nullptr);
  EXPECT_NE(close->Error.find("rejected by the test hub"), std::string::npos) << close->Error;
}

TEST_P(SignalRHub, ReadingGoesOnAfterARefusedRecord) {
  auto c = Connect();
  // The echo of 300 characters exceeds 200 bytes, so its record is refused with
  // InvalidDataException. The refused record stays consumed, and the next Invoke reads the
  // following completion.
  c->Protocol.MaximumRecordSize = 200;
  c->Binder.Returns["long"] = TypeOf(varString);
  c->Send(TScInvocationMessage("long", "EchoString", TVariantArray{Variant(std::string(300, 'y'))}, false,
                               false, {}));
  EXPECT_THROW(c->NextNonPing(), InvalidDataException);
  std::unique_ptr<TScCompletionMessage> r;
  EXPECT_NO_THROW(
      r = Invoke(*c, "EchoString", TVariantArray{Variant(std::string("after"))}, TypeOf(varString)));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Result.AsString(), "after");
}

TEST_P(SignalRHub, BurstOfInvocationsInOneSend) {
  auto c = Connect();
  // Each record carries more than 100 characters of text. The size check keeps the whole burst
  // above the stated amount in one SendRaw.
  const int count = 2000;
  const std::string text(100, 'x');
  std::string records;
  for (int i = 1; i <= count; ++i) {
    const std::string id = std::to_string(i);
    c->Binder.Returns[id] = TypeOf(varString);
    TBytes b = c->Protocol.GetMessageBytes(
        TScInvocationMessage(id, "EchoString", TVariantArray{Variant(text + id)}, false, false, {}));
    records.append(reinterpret_cast<const char *>(b.data()), b.size());
  }
  ASSERT_GT(records.size(), 211u * 1024);
  c->SendRaw(records);
  // Completions are expected in send order, each within 30 seconds.
  for (int i = 1; i <= count; ++i) {
    auto m = c->NextNonPing(30000);
    auto *done = dynamic_cast<TScCompletionMessage *>(m.get());
    ASSERT_NE(done, nullptr) << i;
    EXPECT_EQ(done->InvocationId, std::to_string(i));
    EXPECT_EQ(done->Result.AsString(), text + std::to_string(i));
  }
}

// Every test runs once per transport, and the parameter string becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(Transports, SignalRHub, ::testing::Values("WebSockets", "LongPolling"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });
