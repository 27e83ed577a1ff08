// One answer of an HTTP exchange: status line, header fields, cookies and a reader for the body over
// the connection that carried it; the status vocabulary and the HTTP exception.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/thread_utils.h"
#include "net/http_headers.h"
#include "net/http_utils.h"
#include "net/secure_connection.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace bigcommerce {

enum TScHttpStatusCode {
  scAccepted,
  scAlreadyReported,
  scBadGateway,
  scBadRequest,
  scConflict,
  scContinue,
  scCreated,
  scEarlyHints,
  scExpectationFailed,
  scFailedDependency,
  scForbidden,
  scFound,
  scGatewayTimeout,
  scGone,
  scHttpVersionNotSupported,
  scIMUsed,
  scInsufficientStorage,
  scInternalServerError,
  scLengthRequired,
  scLocked,
  scLoopDetected,
  scMethodNotAllowed,
  scMisdirectedRequest,
  scMovedPermanently,
  scMultipleChoices,
  scMultiStatus,
  scNetworkAuthenticationRequired,
  scNoContent,
  scNonAuthoritativeInformation,
  scNotAcceptable,
  scNotExtended,
  scNotFound,
  scNotImplemented,
  scNotModified,
  scOK,
  scPartialContent,
  scPaymentRequired,
  scPermanentRedirect,
  scPreconditionFailed,
  scPreconditionRequired,
  scProcessing,
  scProxyAuthenticationRequired,
  scRedirect,
  scRedirectKeepVerb,
  scRedirectMethod,
  scRequestedRangeNotSatisfiable,
  scRequestEntityTooLarge,
  scRequestHeaderFieldsTooLarge,
  scRequestTimeout,
  scRequestUriTooLong,
  scResetContent,
  scSeeOther,
  scServiceUnavailable,
  scSwitchingProtocols,
  scTemporaryRedirect,
  scTooManyRequests,
  scUnauthorized,
  scUnavailableForLegalReasons,
  scUnprocessableEntity,
  scUnsupportedMediaType,
  scUnused,
  scUpgradeRequired,
  scUseProxy,
  scVariantAlsoNegotiates,
  scUnknown
};
using TScHttpStatusCodes = std::set<TScHttpStatusCode>;

TScHttpStatusCode IntToHttpStatusCode(int32_t code);
int32_t HttpStatusCodeToInt(TScHttpStatusCode status);

class HttpException : public Exception {
public:
  explicit HttpException(std::string msg) : Exception(std::move(msg)) {}
  HttpException(const std::string &fmt, std::initializer_list<FormatArg> args)
      : Exception(Format(fmt, args)) {}
  HttpException(int32_t status, std::string msg, std::string serverMessage = {})
      : Exception(std::move(msg)), StatusCodeValue(status), ServerMessage(std::move(serverMessage)) {}
  static HttpException CreateWithStatusCode(TScHttpStatusCode status, std::string msg) {
    return HttpException(HttpStatusCodeToInt(status), std::move(msg));
  }
  const char *ClassName() const noexcept override { return "HttpException"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "HttpException" || Exception::InheritsFrom(name);
  }
  TScHttpStatusCode StatusCode() const { return IntToHttpStatusCode(StatusCodeValue); }

  int32_t StatusCodeValue = 0;
  std::string ServerMessage;
};

enum TScRequestMethod { rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH };
const char *RequestMethodName(TScRequestMethod method);

// Bounds on what one server can make the client read and hold. The defaults are far above what any
// honest server sends; a server past them ends the exchange with an HttpException.
struct TScHttpLimits {
  // Bytes of the status line and header fields of one answer, interim answers before it counted in
  // (also the bound of a chunked body's trailer and of one chunk-size line).
  int32_t MaxHeaderSize = 256 * 1024;
  // Header fields of one answer (or of a trailer).
  int32_t MaxHeaderLines = 1000;
  // Strings the first "Set-Cookie" field may be split into.
  int32_t MaxCookieStrings = 1000;
  // Body bytes of an error answer kept as the exception's server message; the rest is not read and
  // the connection is closed.
  int32_t MaxServerMessageSize = 64 * 1024;
  // Unread body bytes that freeing a response reads so that its pooled connection can serve again;
  // with more left over the connection is closed instead.
  int32_t MaxDrainSize = 64 * 1024;
};

using TScAfterReceiveDataEvent =
    std::function<void(TObject *sender, int64_t contentLength, int64_t bytesRead, bool &cancel)>;

class TScHttpWebResponse : public TPersistent {
  BC_CLASS(TScHttpWebResponse, TPersistent)
public:
  TScHttpWebResponse();
  // Reads the rest of a framed body and hands a reusable connection back to its pool; a connection
  // whose body could not be read whole (or that the server will close) is closed instead.
  ~TScHttpWebResponse() override;

  void ReadStatusAndHeaders(TScCancellationToken *cancellationToken);
  // Body bytes placed at buffer[offset], 0 at the end; a null buffer discards them.
  int32_t Read(uint8_t *buffer, int32_t offset, int32_t count);
  int32_t Read(TBytes &buffer, int32_t offset, int32_t count) { return Read(buffer.data(), offset, count); }
  // The rest of the body in one string: a body past 2147483647 bytes raises HttpException (a body of
  // known length before any of it is read).
  std::string ReadAsString();
  TBytes ReadAsBytes();
  // At most maxCount bytes of the rest of the body; what follows stays unread.
  std::string ReadAsString(int32_t maxCount);
  // Copies the rest of the body; the count of bytes copied.
  int64_t ReadToStream(TStream *stream);
  std::string GetHeaderValue(const std::string &name) const;
  bool IsDataAvailable(int32_t timeout);
  void Abort();
  void SkipContent();
  // True once the body was read to its framed end (a body that ends with the connection never is).
  bool BodyComplete() const;
  bool IsChunked() const { return chunked_; }

  TScHttpStatusCode StatusCode() const { return IntToHttpStatusCode(StatusCodeValue); }
  bool IsSecure() const { return connection_ && connection_->GetIsSecure(); }
  std::string ContentType() const { return FirstValue("Content-Type"); }
  std::string ContentEncoding() const { return FirstValue("Content-Encoding"); }
  std::string Server() const { return FirstValue("Server"); }
  TDateTime LastModified() const;

  // The response takes one reference.
  void SetConnection(TScSecureConnection *connection);
  TScSecureConnection *GetConnection() const { return connection_; }
  // Gives the reference up without returning the connection to a pool (the caller takes it over).
  TScSecureConnection *DetachConnection();
  void ReleaseConnection();

  std::vector<std::string> Cookies;
  TScWebResponseHeaderCollection Headers{this};
  TScRequestMethod Method = rmGET;
  TScVersion ProtocolVersion;
  std::string Location;
  std::string WWWAuthenticate;
  int32_t StatusCodeValue = 0;
  std::string StatusDescription;
  std::string ResponseUri;
  int32_t RetryAfter = 0;
  int64_t ContentLength = -1;
  TScAfterReceiveDataEvent AfterReceiveData;
  // Set from the request's limits by the exchange.
  TScHttpLimits Limits;

private:
  std::string FirstValue(const std::string &name) const;
  int32_t ReadContent(uint8_t *buffer, int32_t offset, int32_t count);
  // One line of the head; budget is what is left of the head's size limit and shrinks by the line.
  std::string ReadHeadLine(int64_t &budget, TScCancellationToken *token);
  void ReadHeaderLines(int64_t &budget, TScCancellationToken *token);
  void ReadStatusLine(int64_t &budget, TScCancellationToken *token);
  // Up to maxCount body bytes; with refuseLonger a longer body raises instead.
  TBytes ReadBody(int32_t maxCount, bool refuseLonger);
  // Reads a short rest of the body so that the connection can serve again; false when it cannot.
  bool DrainForReuse();

  TScSecureConnection *connection_ = nullptr;
  int64_t bytesRead_ = 0;
  bool chunked_ = false;
  bool chunkedDone_ = false;
  bool headersRead_ = false;
  TBytes readBuffer_;
};

class TScHttpWebResponseHelper {
public:
  static TScSecureConnection *GetConnection(TScHttpWebResponse *response) {
    return response->GetConnection();
  }
};

} // namespace bigcommerce
