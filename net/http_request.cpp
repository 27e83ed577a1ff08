// The HTTP request object: properties, the request line and header block, and body sending.
#include "net/http_request.h"

#include <cstring>

#include "foundation/base64.h"
#include "foundation/framework_exceptions.h"
#include "foundation/internet_date.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// The methods that write Content-Type and Content-Length and send a body; GET, HEAD and CONNECT
// send none.
bool IsBodyMethod(TScRequestMethod m) {
  return m == rmOPTIONS || m == rmPOST || m == rmPUT || m == rmDELETE || m == rmTRACE || m == rmPATCH;
}

// Encodes "user:password" in Base64 and zeroes the plain copy afterwards; "u" and "p" give "Basic
// dTpw".
std::string BasicValue(const std::string &user, const std::string &password) {
  std::string plain = user + ":" + password;
  TBytes encoded = TBase64::Encode(TBytes(reinterpret_cast<const uint8_t *>(plain.data()), plain.size()));
  std::memset(plain.data(), 0, plain.size());
  return "Basic " + std::string(reinterpret_cast<const char *>(encoded.data()), encoded.Length());
}

// Quoted when empty or holding a space, a control byte, a double quote or a semicolon; a quote
// inside is doubled, so a"b becomes "a""b".
std::string QuoteCookie(const std::string &c) {
  bool quote = c.empty();
  for (unsigned char ch : c)
    if (ch <= ' ' || ch == '"' || ch == ';')
      quote = true;
  if (!quote)
    return c;
  std::string out = "\"";
  for (char ch : c) {
    out += ch;
    if (ch == '"')
      out += '"';
  }
  return out + "\"";
}

} // namespace

// Writes the Connection token that matches the default keep-alive setting.
TScHttpWebRequest::TScHttpWebRequest() {
  UpdateConnectionHeader();
}

// Redirects change only workingUri_, so requestUri_ keeps the address the caller gave.
TScHttpWebRequest::TScHttpWebRequest(const std::string &url) : TScHttpWebRequest() {
  requestUri_ = Trim(url);
  workingUri_ = requestUri_;
  TransportFlag = true;
}

// The connection is released, not closed.
TScHttpWebRequest::~TScHttpWebRequest() {
  TScSecureConnection *c = connection_;
  connection_ = nullptr;
  TCRWebHandler::Release(c);
}

// A held connection marks a request in progress, so the setters that call this refuse changes
// then.
void TScHttpWebRequest::CheckNotExecuted() const {
  if (connection_)
    throw HttpException("The operation is not allowed when the request is executed");
}

void TScHttpWebRequest::SetMethod(TScRequestMethod value) {
  CheckNotExecuted();
  method_ = value;
}

// Returning on an unchanged value leaves Connection as it is.
void TScHttpWebRequest::SetKeepAlive(bool value) {
  CheckNotExecuted();
  if (value == keepAlive_)
    return;
  keepAlive_ = value;
  UpdateConnectionHeader();
}

void TScHttpWebRequest::SetContentLength(int64_t value) {
  CheckNotExecuted();
  contentLength_ = value;
}

void TScHttpWebRequest::SetRequestUri(const std::string &value) {
  CheckNotExecuted();
  requestUri_ = Trim(value);
  workingUri_ = requestUri_;
}

// Turning chunked sending on changes a "binary" encoding to "chunked", because SetTransferEncoding
// refuses "binary" while chunked sending is on.
void TScHttpWebRequest::SetSendChunked(bool value) {
  CheckNotExecuted();
  sendChunked_ = value;
  if (value && SameText(transferEncoding_, "binary"))
    transferEncoding_ = "chunked";
}

void TScHttpWebRequest::SetTransferEncoding(const std::string &value) {
  CheckNotExecuted();
  if (sendChunked_ && SameText(value, "binary"))
    throw ArgumentException("TransferEncoding can not be 'binary' when SendChunked is set");
  transferEncoding_ = value;
}

// Puts one of the two tokens in Connection and takes the other out, leaving any other tokens
// there.
void TScHttpWebRequest::UpdateConnectionHeader() {
  if (keepAlive_) {
    Connection = TScHttpParser::SetToken(Connection, "close", "");
    Connection = TScHttpParser::SetToken(Connection, "keep-alive", "keep-alive");
  } else {
    Connection = TScHttpParser::SetToken(Connection, "keep-alive", "");
    Connection = TScHttpParser::SetToken(Connection, "close", "close");
  }
}

// Case-insensitive lookup; an unknown scheme gets "80". The port comes back as text, without a
// colon.
std::string TScHttpWebRequest::GetDefaultPort(const std::string &scheme) {
  static const char *const table[][2] = {
      {"http:", "80"},   {"https:", "443"}, {"ws:", "80"},    {"wss:", "443"},    {"ftp:", "21"},
      {"telnet:", "23"}, {"smtp:", "25"},   {"whois:", "43"}, {"whois++:", "63"}, {"gopher:", "70"},
      {"pop3:", "110"},  {"nntp:", "119"},  {"news:", "119"}, {"imap2:", "143"},  {"irc:", "194"},
      {"wais:", "210"},  {"imap3:", "220"}, {"ldap:", "389"}};
  for (const auto &row : table)
    if (SameText(scheme, row[0]))
      return row[1];
  return "80";
}

// A SOCKS version in use always gives ptSocks; an address without a scheme counts as http, and any
// scheme other than http or https goes as SOCKS.
void TScHttpWebRequest::GetProxyType(TCRProxyType &type) const {
  std::string scheme = TScHttpParser::ParseURL(workingUri_).Protocol;
  if (Proxy.SocksVersion != svNoSocks)
    type = ptSocks;
  else if (scheme.empty() || SameText(scheme, "http:"))
    type = ptHttp;
  else if (SameText(scheme, "https:"))
    type = ptHttps;
  else
    type = ptSocks;
}

// The parsed port keeps its colon, so ":8443" gives 8443; with no port, "https:" gives 443.
void TScHttpWebRequest::SplitWorkingUri() {
  parts_ = TScHttpParser::ParseURL(workingUri_);
  if (parts_.Protocol.empty())
    parts_.Protocol = "http:";
  std::string portText = parts_.Port.empty() ? GetDefaultPort(parts_.Protocol) : parts_.Port.substr(1);
  portNumber_ = StrToInt(portText);
}

// An explicit proxy address, or a system proxy the connection found, when it is not SOCKS.
bool TScHttpWebRequest::HttpProxyInUse() const {
  return (!Proxy.Address.empty() || Proxy.UsesSystemProxy) && Proxy.SocksVersion == svNoSocks;
}

// A CONNECT names the authority, such as "example.com:443", instead of a path.
std::string TScHttpWebRequest::RequestTarget() const {
  if (method_ == rmCONNECT)
    return parts_.Host + ":" + std::to_string(portNumber_);
  // The fragment belongs to the client and is never sent.
  std::string path = parts_.Path.empty() ? "/" : parts_.Path;
  return TScHttpParser::EncodeRequestTarget(path + parts_.Document + parts_.Params + parts_.Query);
}

std::string TScHttpWebRequest::BuildHeaderBlock() const {
  std::string block;
  block.reserve(1024);
  // No value may add lines of its own, whichever way it came into the request (a property, a pair
  // of Headers added or replaced, a server's challenge).
  auto line = [&block](const std::string &name, const std::string &value) {
    if (!TScHttpParser::IsSafeHeaderText(name) || !TScHttpParser::IsSafeHeaderText(value))
      throw HttpException("The '%s' header contains a line break or a NUL character", {FormatArg(name)});
    block += name;
    block += ": ";
    block += value;
    block += "\r\n";
  };
  // True only for the tunnel CONNECT, sent while savedMethod_ still holds the caller's method; a
  // caller's own CONNECT gets the full block.
  bool proxyConnect = method_ == rmCONNECT && savedMethod_ != rmCONNECT;
  bool viaProxy = HttpProxyInUse();
  // Without an explicit Host, the parsed host plus its port text, such as "h:8080", or just "h"
  // when the address has no port.
  line("Host", Host.empty() ? parts_.Host + parts_.Port : Host);
  if (viaProxy && keepAlive_)
    line("Proxy-Connection", "keep-alive");
  if (viaProxy)
    line("Port", std::to_string(portNumber_));
  // The proxy's credentials go to the proxy only: into the CONNECT that opens the tunnel, never into
  // the requests that travel inside it to the origin server.
  bool systemCredentials = Proxy.Credentials.UserName.empty() && Proxy.UsesSystemProxy;
  const std::string &proxyUser = systemCredentials ? systemProxyUser_ : Proxy.Credentials.UserName;
  const std::string &proxyPassword = systemCredentials ? systemProxyPassword_ : Proxy.Credentials.Password;
  if (viaProxy && proxyConnect && !proxyUser.empty() && !proxyPassword.empty())
    line("Proxy-Authorization", BasicValue(proxyUser, proxyPassword));
  if (proxyConnect) {
    if (!UserAgent.empty())
      line("User-Agent", UserAgent);
    return block;
  }
  // Fixed text from the policy, so it is appended without the line check.
  block += CachePolicy.HeaderLines();
  // Basic authorization is sent only when both the user name and the password are set.
  if (Credentials.AuthenticationType == watBasic && !Credentials.UserName.empty() &&
      !Credentials.Password.empty())
    line("Authorization", BasicValue(Credentials.UserName, Credentials.Password));
  if (Credentials.AuthenticationType == watBearerToken && !Credentials.Token.empty())
    line("Authorization", "Bearer " + Credentials.Token);
  if (!Upgrade.empty())
    line("Upgrade", Upgrade);
  if (!Connection.empty())
    line("Connection", Connection);
  if (Date != 0)
    line("Date", DateTimeToHttpDate(Date));
  if (!transferEncoding_.empty())
    line("Transfer-Encoding", transferEncoding_);
  if (!Accept.empty())
    line("Accept", Accept);
  if (!Expect.empty())
    line("Expect", Expect);
  if (!From.empty())
    line("From", From);
  if (IfModifiedSince != 0)
    line("If-Modified-Since", DateTimeToHttpDate(IfModifiedSince));
  if (!Range.empty())
    line("Range", Range);
  if (!Referer.empty())
    line("Referer", Referer);
  if (!Cookies.empty()) {
    std::string joined;
    for (size_t i = 0; i < Cookies.size(); ++i)
      joined += (i ? ";" : "") + QuoteCookie(Cookies[i]);
    line("Cookie", joined);
  }
  if (IsBodyMethod(method_) && !ContentType.empty())
    line("Content-Type", ContentType);
  // Omitted when sending chunked or when no ContentLength was set (-1).
  if (IsBodyMethod(method_) && contentLength_ >= 0 && !sendChunked_)
    line("Content-Length", std::to_string(contentLength_));
  // Caller-added pairs follow the property lines and come before User-Agent.
  for (int32_t i = 0; i < Headers.GetCount(); ++i)
    line(Headers.GetKey(i), Headers.GetValue(i));
  if (!UserAgent.empty())
    line("User-Agent", UserAgent);
  return block;
}

// Appends to the buffered body. The bounds are checked in size_t, so offset plus count cannot
// overflow; a count of zero or less writes nothing.
void TScHttpWebRequest::WriteData(const TBytes &buffer, int32_t offset, int32_t count) {
  if (sendChunked_)
    throw HttpException("You can not write buffered data when SendChunked is set");
  if (count <= 0)
    return;
  if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.Length())
    throw EArgumentOutOfRangeException("Buffer range is out of bounds");
  body_.insert(body_.end(), buffer.data() + offset, buffer.data() + offset + count);
}

void TScHttpWebRequest::WriteString(const std::string &text) {
  WriteBytes(TBytes(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

// Replaces the buffered body with the rest of the stream from its current position; a position
// past the end gives an empty body.
void TScHttpWebRequest::WriteStream(TStream *stream) {
  if (sendChunked_)
    throw HttpException("You can not write buffered data when SendChunked is set");
  int64_t n = stream->Size() - stream->Position();
  body_.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), 0);
  if (n > 0)
    stream->ReadBuffer(body_.data(), n);
}

// Name and value are encoded apart, keeping the '=' between them; a field without '=' is encoded
// whole. {"a=1","b"} gives "a=1&b".
void TScHttpWebRequest::WriteUrlEncodedData(const std::vector<std::string> &fields) {
  std::string text;
  text.reserve(1024);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i)
      text += '&';
    size_t eq = fields[i].find('=');
    if (eq == std::string::npos)
      text += TScHttpParser::UrlEncode(fields[i]);
    else
      text += TScHttpParser::UrlEncode(fields[i].substr(0, eq)) + "=" +
              TScHttpParser::UrlEncode(fields[i].substr(eq + 1));
  }
  WriteString(text);
}

// Cut to ContentLength when it is set and shorter than the buffer, matching what SendBody sends.
TBytes TScHttpWebRequest::GetWrittenData() const {
  size_t n = body_.size();
  if (contentLength_ >= 0 && static_cast<size_t>(contentLength_) < n)
    n = static_cast<size_t>(contentLength_);
  return TBytes(body_.data(), n);
}

// ContentLength -1 means unset: GET and HEAD may not set it, and POST and PUT must set it unless
// they send chunked.
void TScHttpWebRequest::CheckRequestBody() {
  if ((method_ == rmGET || method_ == rmHEAD) && (contentLength_ >= 0 || sendChunked_))
    throw HttpException(
        0, Format("Cannot send a content-body with the %s verb-type", {RequestMethodName(method_)}));
  if ((method_ == rmPOST || method_ == rmPUT) && contentLength_ == -1 && !sendChunked_)
    throw HttpException(0, "ContentLength must be set for POST or PUT requests");
  if (!sendChunked_) {
    if (RequestStream)
      throw HttpException(0, "SendChunked must be set when RequestStream is assigned");
    // A buffer shorter than ContentLength is refused; a longer one is allowed, but only
    // ContentLength bytes are sent.
    if (contentLength_ > 0 && static_cast<int64_t>(body_.size()) < contentLength_)
      throw HttpException(
          0, "You must write ContentLength bytes to the request buffer before calling GetResponse");
    if (transferEncoding_ == "chunked")
      throw HttpException(0, "SendChunked must be set when TransferEncoding is set");
  } else {
    if (!RequestStream && !OnGetNextChunkData)
      throw HttpException(0, "RequestStream must be assigned when SendChunked is set");
    if (!body_.empty())
      throw HttpException(0, "Buffered data should not be wrote when SendChunked is set");
  }
}

// The chunked encoding is set before the block is built so the Transfer-Encoding line carries it;
// the request line, the headers and the blank line go out in one write.
void TScHttpWebRequest::SendRequest(TScCancellationToken *token) {
  if (sendChunked_ && transferEncoding_.empty())
    transferEncoding_ = "chunked";
  if (!connection_)
    throw EAssertionFailed("The request holds no connection");
  std::string text = std::string(RequestMethodName(method_)) + " " + RequestTarget() + " HTTP/" +
                     ProtocolVersion.AsString() + "\r\n" + BuildHeaderBlock() + "\r\n";
  connection_->Write(TByteSpan(reinterpret_cast<uint8_t *>(text.data()), text.size()), 0,
                     static_cast<int32_t>(text.size()));
  if (token)
    token->ThrowIfCancellationRequested();
  if (IsBodyMethod(method_))
    SendBody(token);
}

// BeforeSendData sees the bytes sent so far and ContentLength (-1 when unknown) and can cancel
// before each write.
void TScHttpWebRequest::SendData(const uint8_t *buffer, int32_t count, TScCancellationToken *token) {
  if (BeforeSendData) {
    bool cancel = false;
    BeforeSendData(this, bytesSent_, contentLength_, cancel);
    if (cancel)
      throw OperationCanceledException("Data sending canceled");
  }
  connection_->Write(TByteSpan(const_cast<uint8_t *>(buffer), static_cast<size_t>(count)), 0, count);
  bytesSent_ += count;
  if (token)
    token->ThrowIfCancellationRequested();
}

// Buffered bodies go in SendBlockSize pieces up to the smaller of ContentLength and the buffer
// size; 10000 bytes in 4096-byte blocks go as 4096, 4096 and 1808.
void TScHttpWebRequest::SendBody(TScCancellationToken *token) {
  bytesSent_ = 0;
  if (!sendChunked_) {
    int64_t total = std::min<int64_t>(contentLength_, static_cast<int64_t>(body_.size()));
    while (bytesSent_ < total) {
      int64_t n = total - bytesSent_;
      if (SendBlockSize > 0 && n > SendBlockSize)
        n = SendBlockSize;
      SendData(body_.data() + bytesSent_, static_cast<int32_t>(n), token);
    }
    return;
  }
  if (!RequestStream && !OnGetNextChunkData)
    throw HttpException(0, "RequestStream must be assigned when SendChunked is set");
  std::vector<uint8_t> chunk;
  if (RequestStream)
    chunk.resize(SendBlockSize > 0 ? SendBlockSize : contentLength_ > 0 ? contentLength_ : 16384);
  // With ContentLength unset, sending goes on until the source gives no more data; otherwise it
  // stops at ContentLength bytes.
  while (contentLength_ == -1 || bytesSent_ < contentLength_) {
    const uint8_t *data = nullptr;
    int32_t count = 0;
    if (!RequestStream) {
      OnGetNextChunkData(this, data, count);
    } else {
      int64_t want = static_cast<int64_t>(chunk.size());
      if (contentLength_ >= 0)
        want = std::min(want, contentLength_ - bytesSent_);
      count = RequestStream->Read(chunk.data(), static_cast<int32_t>(want));
      data = chunk.data();
    }
    if (count <= 0)
      break;
    // Each chunk is a line with its size in hex, the data, then an empty line that ends the chunk.
    connection_->WriteLine(IntToHex(static_cast<uint64_t>(count)));
    SendData(data, count, token);
    connection_->WriteLine("");
  }
  // A zero-size chunk and an empty line end the body, with no trailer fields.
  connection_->WriteLine("0");
  connection_->WriteLine("");
}

} // namespace bigcommerce
