// The client side of one HTTP/1.1 request: its properties, the request line and header block, the body
// (buffered or chunked), Digest authentication and the exchange that returns the response.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/thread_utils.h"
#include "net/http_headers.h"
#include "net/http_response.h"
#include "net/http_utils.h"
#include "net/secure_connection.h"
#include "rtl/datetime.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TScHttpWebRequest;
using TScRequestEvent = std::function<void(TScHttpWebRequest *sender)>;
using TScBeforeSendDataEvent =
    std::function<void(TScHttpWebRequest *sender, int64_t offset, int64_t count, bool &cancel)>;
// Supplies the next chunk of a chunked body; a count of 0 ends the body.
using TScOnGetNextChunkDataEvent =
    std::function<void(TScHttpWebRequest *sender, const uint8_t *&buffer, int32_t &count)>;

class TScHttpWebRequest : public TObject {
  BC_CLASS(TScHttpWebRequest, TObject)
public:
  TScHttpWebRequest();
  explicit TScHttpWebRequest(const std::string &url);
  // Releases the connection reference without closing the connection.
  ~TScHttpWebRequest() override;
  TScHttpWebRequest(const TScHttpWebRequest &) = delete;
  TScHttpWebRequest &operator=(const TScHttpWebRequest &) = delete;

  // Runs the exchange; the caller owns the response.
  std::unique_ptr<TScHttpWebResponse> GetResponse(TScCancellationToken *cancellationToken = nullptr);
  // From any thread: ends a running exchange and refuses every later one.
  void Abort();
  // Back to idle: closes the held connection and empties the body buffer.
  void Disconnect();

  void WriteData(const TBytes &buffer, int32_t offset, int32_t count);
  void WriteBytes(const TBytes &buffer) { WriteData(buffer, 0, static_cast<int32_t>(buffer.Length())); }
  void WriteString(const std::string &text);
  void WriteStream(TStream *stream);
  // Lines "name=value" (or a bare name) form-encoded and joined by '&'.
  void WriteUrlEncodedData(const std::vector<std::string> &fields);
  TBytes GetWrittenData() const;

  // Takes a copy of the TLS session of request's connection: the next TLS connection of this request
  // to the same host offers it for resumption. Raises HttpException when request holds no connection
  // with a TLS session.
  void AssignSessionInfo(const TScHttpWebRequest *request);

  // Answers a Digest challenge by storing an "Authorization" field; false when it is not answered.
  bool TryDigestAuthentication(const std::string &challenge);
  static std::string GetDefaultPort(const std::string &scheme);
  // Which proxy variable of the environment applies: socks with a SOCKS proxy, else the scheme's
  // (http or https), else socks.
  void GetProxyType(TCRProxyType &type) const;
  // The request header block (without the blank line that ends it).
  std::string BuildHeaderBlock() const;
  // The request target as the request line writes it.
  std::string RequestTarget() const;
  void CheckNotExecuted() const;

  TScRequestMethod GetMethod() const { return method_; }
  void SetMethod(TScRequestMethod value);
  bool GetKeepAlive() const { return keepAlive_; }
  void SetKeepAlive(bool value);
  int64_t GetContentLength() const { return contentLength_; }
  void SetContentLength(int64_t value);
  const std::string &GetRequestUri() const { return requestUri_; }
  void SetRequestUri(const std::string &value);
  const std::string &GetWorkingUri() const { return workingUri_; }
  bool GetSendChunked() const { return sendChunked_; }
  void SetSendChunked(bool value);
  const std::string &GetTransferEncoding() const { return transferEncoding_; }
  void SetTransferEncoding(const std::string &value);
  TScHttpStatusCode StatusCode() const { return IntToHttpStatusCode(statusCodeValue_); }
  const std::string &StatusDescription() const { return statusDescription_; }
  bool IsSecure() const { return connection_ && connection_->GetIsSecure(); }
  bool Executed() const { return connection_ != nullptr; }

  std::string Accept;
  TScRequestCachePolicy CachePolicy;
  std::string Connection;
  std::string ConnectionGroupName;
  std::string ContentType;
  std::vector<std::string> Cookies;
  TScNetworkCredential Credentials;
  TDateTime Date = 0;
  std::string Expect;
  std::string From;
  TScWebRequestHeaderCollection Headers{this};
  std::string Host;
  TDateTime IfModifiedSince = 0;
  TScVersion ProtocolVersion{1, 1};
  TScWebProxy Proxy;
  std::string Range;
  int32_t ReadWriteTimeout = 15;
  std::string Referer;
  std::string Upgrade;
  std::string UserAgent;
  TIPVersion IPVersion = ivIPv4;
  int32_t MaximumAutomaticRedirections = 50;
  int32_t MaximumAutomaticReconnections = 10;
  int32_t SendBlockSize = 16384;
  // Seconds the whole exchange may take, from GetResponse to the last byte of the body read through
  // the response (connecting, redirects, reconnections and their waits included); 0: no bound, each
  // read and write then has only ReadWriteTimeout.
  int32_t ExchangeTimeout = 0;
  TScHttpLimits Limits;
  std::shared_ptr<const TScSSLClientOptions> SSLOptions;
  TStream *RequestStream = nullptr;
  TScHttpStatusCodes NoExceptionStatusCodes;
  bool TransportFlag = false;
  // The client nonce of the next Digest answer; empty means a fresh random one (tests inject one).
  std::string DigestCnonce;

  TScRequestEvent OnConnected;
  TScRequestEvent OnAuthenticationNeeded;
  TScRequestEvent BeforeSendRequest;
  TScRequestEvent AfterSendRequest;
  TScRequestEvent AfterRetrieveHeaders;
  TScBeforeSendDataEvent BeforeSendData;
  TScOnGetNextChunkDataEvent OnGetNextChunkData;

private:
  void UpdateConnectionHeader();
  void SplitWorkingUri();
  bool HttpProxyInUse() const;
  void CheckAborted();
  void CheckRequestBody();
  void SendRequest(TScCancellationToken *token);
  void SendBody(TScCancellationToken *token);
  void SendData(const uint8_t *buffer, int32_t count, TScCancellationToken *token);
  void RunExchange(TScHttpWebResponse &response, TScCancellationToken *token);
  // Applies a redirect to the working address; false when the exchange must fail instead.
  void FollowRedirect(TScHttpWebResponse &response, int32_t status);
  void DropConnection(TScHttpWebResponse *response);
  void FireEvent(const TScRequestEvent &event) {
    if (event)
      event(this);
  }

  TScRequestMethod method_ = rmGET;
  TScRequestMethod savedMethod_ = rmGET;
  bool keepAlive_ = true;
  int64_t contentLength_ = -1;
  bool sendChunked_ = false;
  std::string transferEncoding_;
  std::string requestUri_;
  std::string workingUri_;
  TScUrlParts parts_;
  int32_t portNumber_ = 0;
  std::vector<uint8_t> body_;
  int64_t bytesSent_ = 0;
  bool aborted_ = false;
  mutable TCriticalSection lock_;
  TScSecureConnection *connection_ = nullptr;
  uint32_t connectionHandOut_ = 0;
  // The saved TLS session and the host (lower case) it was negotiated with.
  std::shared_ptr<TScSSLSessionInfo> sessionInfo_;
  std::string sessionHost_;
  int32_t statusCodeValue_ = 0;
  std::string statusDescription_;
  // Credentials a proxy variable of the environment carried, held while the tunnel's CONNECT is sent.
  std::string systemProxyUser_;
  std::string systemProxyPassword_;
};

} // namespace bigcommerce
