// The table of exception kinds: the library's own classes (this folder's HTTP exception among them)
// are built in, so that copies keep their class before any start-up step ran; higher folders add theirs.
#include "net/exception_clone.h"

#include <map>
#include <mutex>

#include "crypto/sc_errors.h"
#include "foundation/framework_exceptions.h"
#include "net/http_response.h"
#include "net/vio.h"

namespace bigcommerce {

namespace {
struct KindTable {
  std::mutex lock;
  std::map<std::type_index, TExceptionKind> kinds;
};

template <class T> std::pair<const std::type_index, TExceptionKind> Kind() {
  return {typeid(T), ExceptionKindOf<T>()};
}

KindTable &Table() {
  static KindTable table{{},
                         {Kind<EScError>(), Kind<SocketException>(), Kind<HttpException>(),
                          Kind<ArgumentException>(), Kind<InvalidDataException>(),
                          Kind<InvalidOperationException>(), Kind<JSONException>(),
                          Kind<OperationCanceledException>()}};
  return table;
}

bool Find(const Exception &e, TExceptionKind &kind) {
  auto &t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.kinds.find(typeid(e));
  if (it == t.kinds.end())
    return false;
  kind = it->second;
  return true;
}
} // namespace

void RegisterExceptionKind(std::type_index type, TExceptionKind kind) {
  auto &t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  t.kinds.insert_or_assign(type, std::move(kind));
}

std::unique_ptr<Exception> CloneException(const Exception *e) {
  if (!e)
    return nullptr;
  TExceptionKind kind;
  return Find(*e, kind) ? kind.Clone(*e) : std::make_unique<Exception>(e->Message);
}

void RaiseClone(const Exception &e) {
  TExceptionKind kind;
  if (Find(e, kind))
    kind.Raise(e);
  throw Exception(e.Message);
}

} // namespace bigcommerce
