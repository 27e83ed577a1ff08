// The SignalR record framing, handshake parsers and JSON hub protocol on arbitrary bytes cut into
// arbitrary segments: they fail only with the system's exceptions, and every message they produce,
// once written, parses back to a message that writes the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "messaging/signalr_json_protocol.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

// Supplies parameter types for the three hub targets "A", "B" and "C", so that invocations parsed
// from the input have something to bind against.
class TFuzzBinder : public IScInvocationBinder {
public:
  // "A" takes two default-typed arguments, "B" takes integer, string and 64-bit integer, and "C"
  // takes one integer with ArgumentsAsArray set; any other target answers false.
  bool GetParameterTypes(const std::string &Target, TExtTypeInfoArray &Types,
                         bool &ArgumentsAsArray) override {
    TExtTypeInfo any, integer, text, big;
    integer.VarType = varInteger;
    text.VarType = varString;
    big.VarType = varInt64;
    if (Target == "A") {
      Types = TExtTypeInfoArray{any, any};
      ArgumentsAsArray = false;
      return true;
    }
    if (Target == "B") {
      Types = TExtTypeInfoArray{integer, text, big};
      ArgumentsAsArray = false;
      return true;
    }
    if (Target == "C") {
      Types = TExtTypeInfoArray{integer};
      ArgumentsAsArray = true;
      return true;
    }
    return false;
  }
  TExtTypeInfo GetReturnType(const std::string &) override { return TExtTypeInfo(); }
  // An invocation id starting with 'i' streams 64-bit integers, and any other id, including an
  // empty one, gets the default type.
  TExtTypeInfo GetStreamItemType(const std::string &InvocationId) override {
    TExtTypeInfo t;
    if (!InvocationId.empty() && InvocationId[0] == 'i')
      t.VarType = varInt64;
    return t;
  }
};

// The bytes in consecutive segments whose lengths follow the input's first byte.
struct TChain {
  // Owns every segment; they are linked through raw pointers, so a sequence from Sequence() is
  // valid only while this chain lives.
  std::vector<std::unique_ptr<TScBufferSegment>> Segments;
  // The first segment length is 1 + shape % 23, and each next one is 1 + (step * 7 + shape) % 41.
  // For shape 5 the lengths run 6, 7, 14, and the last segment is cut to what remains. The
  // do-while builds one empty segment even for empty data, so front() and back() are always valid.
  TChain(const uint8_t *data, size_t size, uint8_t shape) {
    size_t step = 1 + shape % 23;
    size_t at = 0;
    do {
      size_t n = std::min(step, size - at);
      auto s = std::make_unique<TScBufferSegment>();
      s->SetOwnedMemory(TScMemoryPool::Instance()->Rent(static_cast<int32_t>(n)));
      for (size_t i = 0; i < n; ++i)
        s->AvailableMemory.Memory[i] = data[at + i];
      s->SetEnd(static_cast<int32_t>(n));
      if (!Segments.empty())
        Segments.back()->SetNext(s.get());
      Segments.push_back(std::move(s));
      at += n;
      step = 1 + (step * 7 + shape) % 41;
    } while (at < size);
  }
  // Spans from offset 0 of the first segment to the used end of the last one.
  std::unique_ptr<TScReadOnlySequence> Sequence() const {
    return std::make_unique<TScReadOnlySequence>(Segments.front().get(), 0, Segments.back().get(),
                                                 Segments.back()->GetEnd());
  }
};

// Serializes the message so that two writings can be compared as strings.
std::string Bytes(TScJsonHubProtocol &p, const TScHubMessage &m) {
  TBytes b = p.GetMessageBytes(m);
  return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

// Binding-failure messages are left out of the round trip, which only writes the other kinds.
bool Writable(const TScHubMessage *m) {
  return !dynamic_cast<const TScInvocationBindingFailureMessage *>(m) &&
         !dynamic_cast<const TScStreamBindingFailureMessage *>(m);
}

// The written record is split again, with the low byte of its length as shape (300 bytes gives
// shape 44, so a first segment of 22). It must parse as exactly one message that consumes the
// whole buffer and writes the same bytes.
void CheckRoundTrip(TScJsonHubProtocol &p, IScInvocationBinder *binder, const TScHubMessage &m) {
  std::string first = Bytes(p, m);
  TChain chain(reinterpret_cast<const uint8_t *>(first.data()), first.size(),
               static_cast<uint8_t>(first.size()));
  auto buffer = chain.Sequence();
  std::unique_ptr<TScHubMessage> again;
  if (!p.TryParseMessage(buffer, binder, again) || !again || !buffer->IsEmpty())
    std::abort();
  if (Bytes(p, *again) != first)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  uint8_t shape = data[0];
  TChain chain(data + 1, size - 1, shape);
  auto buffer = chain.Sequence();
  // Inputs with the top bit set go only to the handshake parsers, with bit 0x40 choosing request
  // or response. Each parse is limited to 4096 bytes.
  if (shape & 0x80) {
    try {
      std::unique_ptr<TScHandshakeRequestMessage> request;
      std::unique_ptr<TScHandshakeResponseMessage> response;
      if (shape & 0x40)
        TScHandshakeProtocol::TryParseRequest(buffer, request, 4096);
      else
        TScHandshakeProtocol::TryParseResponse(buffer, response, 4096);
    } catch (const Exception &) {
    }
    return 0;
  }
  TScJsonHubProtocol p;
  p.MaximumRecordSize = 65536;
  TFuzzBinder binder;
  // Stops after 64 records, so long inputs stay bounded.
  for (int records = 0; records < 64; ++records) {
    std::unique_ptr<TScHubMessage> m;
    // The length before parsing shows whether a failed or refused parse consumed anything, since
    // looping without consuming would never end.
    int64_t before = buffer->Length();
    try {
      if (!p.TryParseMessage(buffer, &binder, m)) {
        if (buffer->Length() == before)
          break;  // no whole record left
        continue; // a record of an unknown kind
      }
    } catch (const Exception &) {
      if (buffer->Length() == before)
        break; // refused without consuming: the size limit
      continue;
    }
    if (Writable(m.get()))
      CheckRoundTrip(p, &binder, *m);
  }
  return 0;
}
