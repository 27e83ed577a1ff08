// The HTTP exchange: connection from the pool or a new one, the proxy tunnel, sending the request,
// reading the answer, redirects, reconnections and authentication challenges.
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "foundation/framework_exceptions.h"
#include "net/http_request.h"
#include "net/secure_connection_pool.h"
#include "rtl/memory.h"
#include "rtl/strings.h"
#include "rtl/threads.h"

namespace bigcommerce {

namespace {

std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The host as the socket layer takes it: an IPv6 literal without its brackets.
std::string BareHost(const std::string &host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// The scheme a reference starts with (RFC 3986 section 3.1), in lower case with its colon; empty for
// a relative reference.
std::string SchemeOf(const std::string &ref) {
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0])))
    return {};
  for (size_t i = 1; i < ref.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(ref[i]);
    if (c == ':')
      return Lower(ref.substr(0, i + 1));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
      return {};
  }
  return {};
}

// The reason phrase, or a text naming the status when the server sent none.
std::string StatusText(const TScHttpWebResponse &response) {
  return response.StatusDescription.empty() ? "HTTP status " + std::to_string(response.StatusCodeValue)
                                            : response.StatusDescription;
}

// The proxy type a request chose, as a method its transport's options can call. The selectors live as
// long as the library: a pooled connection that outlives its request never calls into the request.
struct ProxyTypeSelector {
  TCRProxyType type;
  void Select(TCRProxyType &t) { t = type; }
};

TOnSelectProxyTypeEvent SelectorFor(TCRProxyType type) {
  static ProxyTypeSelector selectors[] = {{ptAll}, {ptHttp}, {ptHttps}, {ptFtp}, {ptSocks}};
  return TOnSelectProxyTypeEvent::Of<&ProxyTypeSelector::Select>(&selectors[type]);
}

struct Origin {
  std::string scheme, host;
  int32_t port;
  bool operator==(const Origin &o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

} // namespace

void TScHttpWebRequest::Abort() {
  std::lock_guard<TCriticalSection> g(lock_);
  if (connection_)
    connection_->Abort();
  aborted_ = true;
}

void TScHttpWebRequest::CheckAborted() {
  std::lock_guard<TCriticalSection> g(lock_);
  if (aborted_)
    throw OperationCanceledException("Operation canceled");
}

void TScHttpWebRequest::Disconnect() {
  TScSecureConnection *c;
  {
    std::lock_guard<TCriticalSection> g(lock_);
    c = connection_;
    connection_ = nullptr;
  }
  if (c) {
    // A connection that the response already gave back to its pool may be someone else's by now: only
    // a connection that is still out of the pool is closed here.
    bool pooled = c->HandOuts.load() != 0;
    if (!pooled || (c->Pool.load() != nullptr && c->HandOuts.load() == connectionHandOut_))
      c->Close();
    TCRWebHandler::Release(c);
  }
  body_.clear();
}

void TScHttpWebRequest::DropConnection(TScHttpWebResponse *response) {
  TScSecureConnection *c;
  {
    std::lock_guard<TCriticalSection> g(lock_);
    c = connection_;
    connection_ = nullptr;
  }
  if (c) {
    try {
      c->Close();
    } catch (const Exception &) {
      // the connection is given up either way
    }
    TCRWebHandler::Release(c);
  }
  if (response)
    response->ReleaseConnection();
}

void TScHttpWebRequest::AssignSessionInfo(const TScHttpWebRequest *request) {
  std::shared_ptr<TScSSLSessionInfo> copy;
  std::string host;
  if (request) {
    std::lock_guard<TCriticalSection> g(request->lock_);
    if (request->connection_)
      copy = request->connection_->CopySessionInfo();
    host = Lower(BareHost(request->parts_.Host));
  }
  if (!copy)
    throw HttpException("The operation is not allowed when the request is not executed");
  sessionInfo_ = std::move(copy);
  sessionHost_ = std::move(host);
}

std::unique_ptr<TScHttpWebResponse> TScHttpWebRequest::GetResponse(TScCancellationToken *token) {
  auto response = std::make_unique<TScHttpWebResponse>();
  RunExchange(*response, token);
  return response;
}

void TScHttpWebRequest::FollowRedirect(TScHttpWebResponse &response, int32_t status) {
  // The server may not choose the proxy (and so receive the proxy's credentials).
  if (status == 305)
    throw HttpException(status, StatusText(response));
  Origin before{Lower(parts_.Protocol), Lower(BareHost(parts_.Host)), portNumber_};
  TScUrlParts old = parts_;
  std::string target = response.Location;
  // Only the schemes this client speaks are followed (ws and wss only from a WebSocket address): any
  // other would be sent as plain HTTP to whatever host and port it names.
  std::string scheme = SchemeOf(target);
  bool web = scheme == "http:" || scheme == "https:";
  bool webSocket =
      (scheme == "ws:" || scheme == "wss:") && (before.scheme == "ws:" || before.scheme == "wss:");
  if (!scheme.empty() && !web && !webSocket)
    throw HttpException(status, "Redirect to an address that is not http or https is refused: " +
                                    StatusText(response));
  if (target.find("//") == std::string::npos && !target.empty() && target[0] == '/')
    target = old.Protocol + "//" + old.Host + old.Port + target;
  auto next = TScHttpParser::ParseURL(target);
  if (next.Protocol.empty())
    next.Protocol = "http:";
  int32_t nextPort = 0;
  if (!TryStrToInt(next.Port.empty() ? GetDefaultPort(next.Protocol) : next.Port.substr(1), nextPort))
    throw HttpException(status, StatusText(response));
  Origin after{Lower(next.Protocol), Lower(BareHost(next.Host)), nextPort};
  bool wasSecure = before.scheme == "https:" || before.scheme == "wss:";
  bool isSecure = after.scheme == "https:" || after.scheme == "wss:";
  if (wasSecure && !isSecure)
    throw HttpException(status, "Redirect from a secure address to an insecure one is refused: " +
                                    StatusText(response));
  workingUri_ = target;
  if (before == after) {
    if (!response.Cookies.empty())
      Cookies = response.Cookies;
  } else {
    // Another origin receives nothing that was meant for this one: no credentials, no stored Digest
    // answer, no cookies and no body.
    Credentials.Clear();
    Credentials.AuthenticationType = watBasic;
    while (Headers.IndexOf("Authorization") >= 0)
      Headers.Remove("Authorization");
    Cookies.clear();
    body_.clear();
    RequestStream = nullptr;
    OnGetNextChunkData = nullptr;
    sendChunked_ = false;
    if (SameText(transferEncoding_, "chunked"))
      transferEncoding_.clear();
    contentLength_ = -1;
    if (method_ != rmHEAD)
      method_ = rmGET;
  }
  if (method_ == rmCONNECT)
    method_ = rmGET;
}

void TScHttpWebRequest::RunExchange(TScHttpWebResponse &response, TScCancellationToken *token) {
  CheckAborted();
  CheckNotExecuted();
  CheckRequestBody();
  statusCodeValue_ = 0;
  statusDescription_.clear();
  int32_t redirects = 0, reconnections = 0;
  bool digestTried = false, socketError = false;
  std::string serverMessage;
  // The overall time-out: every read and write of the connection checks it (also the body's, after
  // GetResponse has returned), and so do the waits between passes.
  uint64_t deadline = ExchangeTimeout > 0 ? GetTickCount() + uint64_t(ExchangeTimeout) * 1000 : 0;
  auto deadlinePassed = [&] { return deadline != 0 && uint64_t(GetTickCount()) >= deadline; };
  auto raiseTimeout = [&] { throw SocketException(ExchangeTimeoutText(ExchangeTimeout), ETIMEDOUT); };
  auto pause = [&](uint64_t ms) {
    if (deadline != 0 && GetTickCount() + ms >= deadline)
      raiseTimeout();
    Sleep(static_cast<uint32_t>(ms));
  };
  // The per-read time-out, cut to what is left of the overall one.
  auto readTimeout = [&] {
    if (deadline == 0)
      return ReadWriteTimeout;
    if (deadlinePassed())
      raiseTimeout();
    int32_t left = static_cast<int32_t>((deadline - GetTickCount() + 999) / 1000);
    return ReadWriteTimeout > 0 ? std::min(ReadWriteTimeout, left) : left;
  };
  try {
    bool retry;
    do {
      retry = false;
      socketError = false;
      FireEvent(BeforeSendRequest);
      SplitWorkingUri();
      if (!parts_.User.empty() || !parts_.Password.empty()) {
        Credentials.UserName = parts_.User;
        Credentials.Password = parts_.Password;
      }
      bool secure = SameText(parts_.Protocol, "https:") || SameText(parts_.Protocol, "wss:");
      if (connection_)
        throw EAssertionFailed("The request already holds a connection");
      bool pooled = !ConnectionGroupName.empty() && keepAlive_;

      TScSecureConnectionParameters params;
      params.ConnectionGroupName = ConnectionGroupName;
      bool httpProxy = !Proxy.Address.empty() && Proxy.SocksVersion == svNoSocks;
      params.Host = httpProxy ? Proxy.Address : BareHost(parts_.Host);
      params.Port = httpProxy ? Proxy.Port : portNumber_;
      params.IPVersion = IPVersion;
      params.Timeout = readTimeout();
      params.IsSecure = secure;
      params.SSLOptions = SSLOptions;
      params.SSLOptionsKey = SSLClientOptionsKey(SSLOptions.get());
      params.TransportFlag = TransportFlag;
      params.ProxyOptions.Hostname = Proxy.Address;
      params.ProxyOptions.Port = Proxy.Port;
      params.ProxyOptions.Username = Proxy.Credentials.UserName;
      params.ProxyOptions.Password = Proxy.Credentials.Password;
      params.ProxyOptions.SocksVersion = Proxy.SocksVersion;
      params.ProxyOptions.HttpProxyHandled = true;
      params.ProxyOptions.UseSystemSettings = Proxy.UseSystemSettings;
      TCRProxyType proxyType = ptSocks;
      GetProxyType(proxyType);
      params.ProxyOptions.OnSelectProxyType = SelectorFor(proxyType);
      CheckAborted();
      TScSecureConnection *conn;
      if (!pooled) {
        auto fresh = std::make_unique<TScSecureConnection>();
        fresh->Open(params);
        conn = fresh.release();
      } else {
        // The pool keeps the reference it handed out; the request takes one of its own.
        conn = TScConnectionPoolManager::GetConnection(params);
        conn->AddRef();
        conn->SetTimeout(readTimeout());
      }
      conn->SetDeadline(deadline, ExchangeTimeout);
      {
        std::lock_guard<TCriticalSection> g(lock_);
        connection_ = conn;
        connectionHandOut_ = conn->HandOuts.load();
      }
      response.SetConnection(conn);
      response.Limits = Limits;
      response.StatusCodeValue = 0;
      if (token)
        token->ThrowIfCancellationRequested();
      CheckAborted();

      try {
        if (!conn->IsValid()) {
          conn->Connect(token);
          Proxy.UsesSystemProxy = conn->GetUsesSystemProxy();
          if (HttpProxyInUse() && method_ != rmCONNECT) {
            // A proxy of the environment may carry its credentials in the variable ("user:pw@host").
            if (Proxy.UsesSystemProxy && Proxy.Credentials.UserName.empty()) {
              TProxyOptions system;
              system.Assign(&params.ProxyOptions);
              std::string host;
              int32_t port = 0;
              system.GetSystemProxy(host, port, systemProxyUser_, systemProxyPassword_);
            }
            savedMethod_ = method_;
            CheckAborted();
            // The proxy CONNECT goes out under the CONNECT method; the caller's method comes back on
            // every path.
            struct MethodRestore {
              TScHttpWebRequest &request;
              TScRequestMethod saved;
              ~MethodRestore() {
                request.method_ = saved;
                SecureZero(request.systemProxyUser_);
                SecureZero(request.systemProxyPassword_);
              }
            } restore{*this, savedMethod_};
            method_ = rmCONNECT;
            SendRequest(token);
            response.Method = method_;
            CheckAborted();
            response.ReadStatusAndHeaders(token);
          }
        }
        if (response.StatusCodeValue == 0 || response.StatusCodeValue == 200) {
          response.StatusCodeValue = 0;
          if (secure) {
            // A saved session is offered only to the host that issued it (RFC 8446 4.6.1), and only
            // when this connection is about to shake hands (not a pooled one that is already secure).
            if (sessionInfo_ && !conn->GetIsSecure() && Lower(BareHost(parts_.Host)) == sessionHost_)
              conn->SetSessionInfo(sessionInfo_.get());
            CheckAborted();
            conn->SetIsSecure(true);
          }
          savedMethod_ = method_;
          CheckAborted();
          SendRequest(token);
          FireEvent(AfterSendRequest);
          FireEvent(OnConnected);
          CheckAborted();
          response.Method = method_;
          response.ReadStatusAndHeaders(token);
          FireEvent(AfterRetrieveHeaders);
        }
      } catch (const SocketException &) {
        // A socket error of a pooled connection is worth a new connection; a spent time-out is not.
        if (!pooled || deadlinePassed())
          throw;
        socketError = true;
        response.StatusCodeValue = 504;
      }

      int32_t s = response.StatusCodeValue;
      if (s == 502 || s == 503 || s == 504) {
        ++reconnections;
        if (reconnections > MaximumAutomaticReconnections) {
          if (socketError)
            conn->RaiseLastError();
          throw HttpException(s, StatusText(response));
        }
        if (s == 503 && !socketError) {
          if (response.RetryAfter < 1 || response.RetryAfter > ReadWriteTimeout)
            throw HttpException(s, StatusText(response));
          pause(static_cast<uint64_t>(response.RetryAfter) * 1000);
        } else {
          pause(static_cast<uint64_t>(reconnections) * 1000);
        }
        retry = true;
      } else if (s >= 300 && s <= 308) {
        ++redirects;
        if (redirects > MaximumAutomaticRedirections || response.Location.empty() ||
            response.Location == workingUri_)
          throw HttpException(s, StatusText(response));
        FollowRedirect(response, s);
        retry = true;
      } else if (s >= 400) {
        CheckAborted();
        // Only the start of the body is kept; the rest stays unread and the connection is dropped.
        if ((response.ContentLength > 0 || response.IsChunked()) &&
            !NoExceptionStatusCodes.count(IntToHttpStatusCode(s))) {
          try {
            serverMessage = response.ReadAsString(Limits.MaxServerMessageSize);
          } catch (const SocketException &) {
            // the status is the failure to report
          } catch (const HttpException &) {
            // a body that breaks its framing is still the answer of a failed request
          }
        }
        if (s == 401) {
          if (!digestTried && TryDigestAuthentication(response.WWWAuthenticate)) {
            digestTried = true;
            retry = true;
          } else if (OnAuthenticationNeeded) {
            OnAuthenticationNeeded(this);
            retry = true;
          }
        }
        if (!retry)
          throw HttpException(s, StatusText(response), serverMessage);
      }
      if (retry)
        DropConnection(&response);
      CheckAborted();
    } while (retry);
    FireEvent(OnConnected);
    response.ResponseUri = workingUri_;
  } catch (const Exception &e) {
    statusCodeValue_ = response.StatusCodeValue;
    statusDescription_ = response.StatusDescription.empty() ? e.Message : response.StatusDescription;
    try {
      FireEvent(OnConnected);
    } catch (const Exception &) {
      // the exchange's own failure is the one to report
    }
    if (NoExceptionStatusCodes.count(IntToHttpStatusCode(statusCodeValue_)))
      return;
    DropConnection(&response);
    if (!socketError && statusCodeValue_ != 0 && statusCodeValue_ != 200 &&
        !dynamic_cast<const HttpException *>(&e))
      throw HttpException(statusCodeValue_, statusDescription_, serverMessage);
    throw;
  }
}

} // namespace bigcommerce
