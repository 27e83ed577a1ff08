// Header field collections of the HTTP client (request extras and response fields) with their wire and
// stored text forms, and the request's cache policy.
#pragma once
#include <functional>
#include <string>

#include "foundation/value_lists.h"
#include "rtl/classes.h"

namespace bigcommerce {

class TScHttpWebRequest;
class TScHttpWebResponse;

using TScOnCheckNewStrValueEvent = std::function<void(const std::string &key, const std::string &value)>;

class TScWebHeaderCollection : public TStrValueStringList {
  BC_CLASS(TScWebHeaderCollection, TStrValueStringList)
public:
  // Key, separator, value and CR LF for each pair in order.
  std::string GetTextWithSeparator(const std::string &separator) const;
  virtual std::string GetText() const { return GetTextWithSeparator(": "); }
  std::string GetNameValueText() const { return GetTextWithSeparator("="); }
  void SetNameValueText(const std::string &text);

  TScOnCheckNewStrValueEvent OnCheckNewStrValue;
};

// The extra fields of a request: names the request writes from its own properties are refused, and no
// name or value may hold CR, LF or NUL (they would add lines to the request).
class TScWebRequestHeaderCollection : public TScWebHeaderCollection {
  BC_CLASS(TScWebRequestHeaderCollection, TScWebHeaderCollection)
public:
  explicit TScWebRequestHeaderCollection(TScHttpWebRequest *request = nullptr) : request_(request) {}
  // The request header block.
  std::string GetText() const override;

protected:
  void CheckItem(const std::string &key, const std::string &value) override;

private:
  TScHttpWebRequest *request_;
};

class TScWebResponseHeaderCollection : public TScWebHeaderCollection {
  BC_CLASS(TScWebResponseHeaderCollection, TScWebHeaderCollection)
public:
  explicit TScWebResponseHeaderCollection(TScHttpWebResponse *response = nullptr) : response_(response) {}

private:
  TScHttpWebResponse *response_;
};

enum TScRequestCacheLevel { clDefault, clNoCacheNoStore, clReload };

class TScRequestCachePolicy : public TPersistent {
  BC_CLASS(TScRequestCachePolicy, TPersistent)
public:
  explicit TScRequestCachePolicy(TScRequestCacheLevel level = clDefault) : Level(level) {}
  TScRequestCacheLevel Level;
  // The cache lines the request writes for Level.
  std::string HeaderLines() const;

protected:
  void AssignTo(TPersistent *dest) const override;
};

// The field names a request writes from its own properties.
bool IsProtectedRequestHeader(const std::string &name);

} // namespace bigcommerce
