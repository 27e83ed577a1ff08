// The aggregate exception and exception copies.
#include "foundation/framework_exceptions.h"

#include <typeinfo>

namespace bigcommerce {

namespace {
std::string JoinMessages(const ExceptionArray &inner) {
  std::string text;
  for (const auto &e : inner) {
    // The separator goes before every message but the first, so one inner exception gives its
    // message alone. A null entry still adds its separator: {a, null, b} gives "a\r\n\r\nb".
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
  // The exact class is copied; any other class (a descendant too) becomes a plain Exception.
  const std::type_info &type = typeid(*e);
  // The message is the only state handed to the new exception.
  const std::string &msg = e->Message;
  if (type == typeid(ArgumentException))
    return std::make_shared<ArgumentException>(msg);
  if (type == typeid(InvalidDataException))
    return std::make_shared<InvalidDataException>(msg);
  if (type == typeid(InvalidOperationException))
    return std::make_shared<InvalidOperationException>(msg);
  if (type == typeid(JSONException))
    return std::make_shared<JSONException>(msg);
  if (type == typeid(OperationCanceledException))
    return std::make_shared<OperationCanceledException>(msg);
  return std::make_shared<Exception>(msg);
}

} // namespace bigcommerce
