// The aggregate exception and exception copies.
#include "foundation/framework_exceptions.h"

#include <cstring>

namespace bigcommerce {

namespace {
std::string JoinMessages(const ExceptionArray &inner) {
  std::string text;
  for (const auto &e : inner) {
    if (!text.empty())
      text += "\r\n";
    if (e)
      text += e->Message;
  }
  return text;
}
} // namespace

AggregateException::AggregateException(ExceptionArray innerExceptions)
    : Exception(JoinMessages(innerExceptions)), InnerExceptions(std::move(innerExceptions)) {}

std::shared_ptr<Exception> CopyException(const Exception *e) {
  if (!e)
    return nullptr;
  const char *name = e->ClassName();
  const std::string &msg = e->Message;
  if (std::strcmp(name, "ArgumentException") == 0)
    return std::make_shared<ArgumentException>(msg);
  if (std::strcmp(name, "InvalidDataException") == 0)
    return std::make_shared<InvalidDataException>(msg);
  if (std::strcmp(name, "InvalidOperationException") == 0)
    return std::make_shared<InvalidOperationException>(msg);
  if (std::strcmp(name, "JSONException") == 0)
    return std::make_shared<JSONException>(msg);
  if (std::strcmp(name, "OperationCanceledException") == 0)
    return std::make_shared<OperationCanceledException>(msg);
  return std::make_shared<Exception>(msg);
}

} // namespace bigcommerce
