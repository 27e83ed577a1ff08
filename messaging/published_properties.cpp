// The registry of published properties by class.
#include "messaging/published_properties.h"

#include <map>
#include <mutex>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// One map from each class to the properties it declares itself. The mutex guards every read and
// write of the map.
struct TRegistry {
  std::mutex Lock;
  std::map<const TClass *, std::vector<TPropInfo>> Classes;
};

TRegistry &Registry() {
  static TRegistry r;
  return r;
}

} // namespace

int TPropInfo::EnumValue(const std::string &name) const {
  for (size_t i = 0; i < EnumNames.size(); ++i)
    if (SameText(EnumNames[i], name))
      return static_cast<int>(i);
  return -1;
}

// Ordinals outside the name list fall back to decimal text, so 5 for a two-name enumeration gives
// "5".
std::string TPropInfo::EnumName(int64_t value) const {
  return value >= 0 && static_cast<size_t>(value) < EnumNames.size() ? EnumNames[static_cast<size_t>(value)]
                                                                     : IntToStr(value);
}

// Registering a class again replaces its earlier list, and pointers handed out into that earlier
// list are then no longer valid.
void RegisterPublishedProperties(const TClass *cls, std::vector<TPropInfo> props) {
  TRegistry &r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Classes[cls] = std::move(props);
}

std::vector<const TPropInfo *> GetPropList(const TClass *cls) {
  std::vector<const TClass *> chain;
  // Inserting each ancestor at the front puts the root first, so a class with parent P and root R
  // is searched as R, P, class.
  for (const TClass *c = cls; c; c = c->ClassParent())
    chain.insert(chain.begin(), c);
  TRegistry &r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  std::vector<const TPropInfo *> list;
  for (const TClass *c : chain) {
    auto it = r.Classes.find(c);
    if (it != r.Classes.end())
      for (const TPropInfo &p : it->second)
        list.push_back(&p);
  }
  return list;
}

const TPropInfo *GetPropInfo(const TClass *cls, const std::string &name) {
  // The first match in ancestor-first order wins, so an ancestor's property hides a same-named one
  // declared by a descendant.
  for (const TPropInfo *p : GetPropList(cls))
    if (SameText(p->Name, name))
      return p;
  return nullptr;
}

} // namespace bigcommerce
