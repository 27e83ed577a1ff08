// Helpers of the hub-protocol tests: byte chains over pooled segments, a binder with a table of
// client methods, and a class with published properties that hub values map to.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messaging/published_properties.h"
#include "messaging/signalr_json_protocol.h"

namespace bigcommerce::testing {

// The bytes as a string, unchanged.
inline std::string Text(const TBytes &b) {
  return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

// Texts laid into consecutive segments, one text per segment; the sequence runs over all of them.
struct TSegmentChain {
  std::vector<std::unique_ptr<TScBufferSegment>> Segments;

  explicit TSegmentChain(const std::vector<std::string> &Pieces) {
    for (const std::string &p : Pieces) {
      auto s = std::make_unique<TScBufferSegment>();
      s->SetOwnedMemory(TScMemoryPool::Instance()->Rent(static_cast<int32_t>(p.size())));
      for (size_t i = 0; i < p.size(); ++i)
        s->AvailableMemory.Memory[i] = static_cast<uint8_t>(p[i]);
      s->SetEnd(static_cast<int32_t>(p.size()));
      if (!Segments.empty())
        Segments.back()->SetNext(s.get());
      Segments.push_back(std::move(s));
    }
  }
  std::unique_ptr<TScReadOnlySequence> Sequence() const {
    return std::make_unique<TScReadOnlySequence>(Segments.front().get(), 0, Segments.back().get(),
                                                 Segments.back()->GetEnd());
  }
};

inline std::string SequenceText(const TScReadOnlySequence *s) {
  TBytes b;
  s->ToArray(b);
  return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

// The client methods a test knows: parameter types by target, result and item types by invocation.
class TTableBinder : public IScInvocationBinder {
public:
  struct TMethodTypes {
    TExtTypeInfoArray Types;
    bool AsArray = false;
  };
  std::map<std::string, TMethodTypes> Methods;
  std::map<std::string, TExtTypeInfo> Returns;
  std::map<std::string, TExtTypeInfo> Items;

  bool GetParameterTypes(const std::string &Target, TExtTypeInfoArray &Types,
                         bool &ArgumentsAsArray) override {
    auto it = Methods.find(Target);
    if (it == Methods.end())
      return false;
    Types = it->second.Types;
    ArgumentsAsArray = it->second.AsArray;
    return true;
  }
  TExtTypeInfo GetReturnType(const std::string &InvocationId) override {
    return Lookup(Returns, InvocationId);
  }
  TExtTypeInfo GetStreamItemType(const std::string &InvocationId) override {
    return Lookup(Items, InvocationId);
  }

private:
  static TExtTypeInfo Lookup(const std::map<std::string, TExtTypeInfo> &m, const std::string &id) {
    auto it = m.find(id);
    return it == m.end() ? TExtTypeInfo() : it->second;
  }
};

// Hub values of this shape map to it by property name.
class THubCustomer : public TSerializedObject {
  BC_CLASS(THubCustomer, TSerializedObject)
public:
  THubCustomer() { ++Alive(); }
  ~THubCustomer() override { --Alive(); }
  static int &Alive() {
    static int n = 0;
    return n;
  }
  std::string name;
  int32_t age = 0;
  int64_t points = 0;
  double balance = 0;
  bool active = false;
};

inline void RegisterHubCustomer() {
  static bool done = [] {
    RegisterPublishedProperties(THubCustomer::ClassInfo(), {props::String("name", &THubCustomer::name),
                                                            props::Integer("age", &THubCustomer::age),
                                                            props::Int64("points", &THubCustomer::points),
                                                            props::Float("balance", &THubCustomer::balance),
                                                            props::Boolean("active", &THubCustomer::active)});
    return true;
  }();
  (void)done;
}

inline TExtTypeInfo TypeOf(TVarType t, const TClass *c = nullptr) {
  TExtTypeInfo i;
  i.VarType = t;
  i.TypeRef = c;
  return i;
}

} // namespace bigcommerce::testing
