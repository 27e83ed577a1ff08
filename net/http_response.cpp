// The HTTP response: status line and header parsing, body framing and reading, status codes.
#include "net/http_response.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/encoding.h"
#include "foundation/framework_exceptions.h"
#include "foundation/internet_date.h"
#include "rtl/strings.h"
#include "rtl/threads.h"

namespace bigcommerce {

namespace {

const int32_t kStatusNumbers[] = {202, 208, 502, 400, 409, 100, 201, 103, 417, 424, 403, 302, 504,
                                  410, 505, 226, 507, 500, 411, 423, 508, 405, 421, 301, 300, 207,
                                  511, 204, 203, 406, 510, 404, 501, 304, 200, 206, 402, 308, 412,
                                  428, 102, 407, 302, 307, 303, 416, 413, 431, 408, 414, 205, 303,
                                  503, 101, 307, 429, 401, 451, 422, 415, 306, 426, 305, 506, 0};
static_assert(sizeof kStatusNumbers / sizeof kStatusNumbers[0] == scUnknown + 1);

// The most bytes one string (or byte array) of a body may hold.
constexpr int32_t MaxStringBody = 0x7FFFFFFF;

std::string HeadTooLargeText(int32_t limit) {
  return "Protocol error: the header block is larger than " + std::to_string(limit) + " bytes";
}

bool IsAllDigits(const std::string &s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

} // namespace

TScHttpStatusCode IntToHttpStatusCode(int32_t code) {
  for (int i = 0; i <= scUnknown; ++i)
    if (kStatusNumbers[i] == code)
      return static_cast<TScHttpStatusCode>(i);
  return scUnknown;
}

int32_t HttpStatusCodeToInt(TScHttpStatusCode status) {
  return kStatusNumbers[status];
}

const char *RequestMethodName(TScRequestMethod method) {
  static const char *const names[] = {"GET",    "HEAD",  "OPTIONS", "POST", "PUT",
                                      "DELETE", "TRACE", "CONNECT", "PATCH"};
  return names[method];
}

TScHttpWebResponse::TScHttpWebResponse() = default;

TScHttpWebResponse::~TScHttpWebResponse() {
  if (!connection_)
    return;
  // A connection stays open only when the server keeps it open and its body was read to the end. A
  // pooled one may first read a short rest of the body to serve again; every other unread rest closes
  // the connection without being read.
  bool reusable = false;
  if (headersRead_) {
    std::string conn = FirstValue("Connection");
    bool keepAlive = ProtocolVersion.Major > 1 || (ProtocolVersion.Major == 1 && ProtocolVersion.Minor >= 1)
                         ? !TScHttpParser::HasToken("close", conn)
                         : TScHttpParser::HasToken("keep-alive", conn);
    try {
      reusable = keepAlive && (connection_->Pool.load() != nullptr ? DrainForReuse() : BodyComplete());
    } catch (...) {
      reusable = false; // a body that cannot be read to its end leaves the connection unusable
    }
  }
  try {
    if (reusable) {
      connection_->SetDeadline(0, 0); // the next exchange on it sets its own
      connection_->ReleaseToPool();
    } else {
      connection_->Close();
    }
  } catch (...) {
    // nothing to report to from a destructor
  }
  ReleaseConnection();
}

bool TScHttpWebResponse::DrainForReuse() {
  if (BodyComplete())
    return true;
  if (!chunked_ && (ContentLength < 0 || ContentLength - bytesRead_ > Limits.MaxDrainSize))
    return false;
  // Bounded in bytes and, against a peer that trickles, in time: one read time-out for the whole rest.
  uint64_t deadline = GetTickCount() + static_cast<uint64_t>(std::max(connection_->GetTimeout(), 1)) * 1000;
  uint64_t exchangeDeadline = connection_->GetDeadline();
  if (exchangeDeadline == 0 || deadline < exchangeDeadline)
    connection_->SetDeadline(deadline, std::max(connection_->GetTimeout(), 1));
  int64_t budget = Limits.MaxDrainSize;
  while (budget > 0 && !BodyComplete()) {
    int32_t n = Read(nullptr, 0, static_cast<int32_t>(std::min<int64_t>(budget, MaxStringBody)));
    if (n <= 0)
      break;
    budget -= n;
  }
  return BodyComplete();
}

void TScHttpWebResponse::SetConnection(TScSecureConnection *connection) {
  if (connection)
    connection->AddRef();
  ReleaseConnection();
  connection_ = connection;
}

void TScHttpWebResponse::ReleaseConnection() {
  TScSecureConnection *c = connection_;
  connection_ = nullptr;
  TCRWebHandler::Release(c);
}

TScSecureConnection *TScHttpWebResponse::DetachConnection() {
  TScSecureConnection *c = connection_;
  connection_ = nullptr;
  return c;
}

std::string TScHttpWebResponse::FirstValue(const std::string &name) const {
  std::string v;
  Headers.TryGetValue(name, v);
  return v;
}

TDateTime TScHttpWebResponse::LastModified() const {
  std::string v = FirstValue("Last-Modified");
  return v.empty() ? TDateTime(0) : InternetDateToDateTime(v);
}

std::string TScHttpWebResponse::GetHeaderValue(const std::string &name) const {
  std::string v;
  if (!Headers.TryGetValue(name, v))
    throw Exception(Format("\"%s\" header field is not found", {name}));
  return v;
}

std::string TScHttpWebResponse::ReadHeadLine(int64_t &budget, TScCancellationToken *token) {
  std::string line;
  int32_t room = static_cast<int32_t>(std::max<int64_t>(budget, 0));
  if (!connection_->TryReadLine(line, room, token))
    throw HttpException(HeadTooLargeText(Limits.MaxHeaderSize));
  budget -= static_cast<int64_t>(line.size()) + 2;
  return line;
}

void TScHttpWebResponse::ReadHeaderLines(int64_t &budget, TScCancellationToken *token) {
  for (int32_t n = 0;; ++n) {
    std::string line = Trim(ReadHeadLine(budget, token));
    if (line.empty())
      return;
    if (n >= Limits.MaxHeaderLines)
      throw HttpException("Protocol error: too many header fields");
    std::string name, value;
    TScHttpParser::ParseHeaderLine(line, name, value);
    Headers.Add(name, value);
  }
}

void TScHttpWebResponse::ReadStatusLine(int64_t &budget, TScCancellationToken *token) {
  std::string line = ReadHeadLine(budget, token);
  if (UpperCase(line.substr(0, 5)) != "HTTP/")
    throw HttpException("Unknown protocol");
  // "HTTP/" version SP three digits, then SP and a reason phrase that may be empty or missing.
  size_t p = line.find(' ');
  if (p == std::string::npos)
    throw HttpException("Protocol error: invalid status line");
  ProtocolVersion.Parse(Trim(line.substr(5, p - 5)));
  line.erase(0, p + 1);
  p = line.find(' ');
  std::string code = line.substr(0, p);
  if (code.size() != 3 || !IsAllDigits(code) || code[0] == '0')
    throw HttpException("Protocol error: invalid status line");
  StatusCodeValue = std::stoi(code);
  StatusDescription = p == std::string::npos ? std::string() : line.substr(p + 1);
}

void TScHttpWebResponse::ReadStatusAndHeaders(TScCancellationToken *token) {
  if (!connection_)
    throw EAssertionFailed("The response has no connection");
  connection_->ResetReadBuffer();
  RetryAfter = 0;
  ContentLength = -1;
  bytesRead_ = 0;
  chunked_ = false;
  chunkedDone_ = false;
  headersRead_ = false;
  // Interim answers (1xx other than 101, RFC 9110 section 15.2) are read and dropped; they share the
  // final answer's size limit, so that a server cannot send them without end.
  int64_t budget = Limits.MaxHeaderSize;
  do {
    StatusCodeValue = 0;
    StatusDescription.clear();
    Headers.Clear();
    ReadStatusLine(budget, token);
    ReadHeaderLines(budget, token);
  } while (StatusCodeValue >= 100 && StatusCodeValue < 200 && StatusCodeValue != 101);

  Cookies.clear();
  std::string setCookie = FirstValue("Set-Cookie");
  if (!setCookie.empty()) {
    if (std::count(setCookie.begin(), setCookie.end(), ';') >= Limits.MaxCookieStrings)
      throw HttpException("Protocol error: the Set-Cookie field holds more than " +
                          std::to_string(Limits.MaxCookieStrings) + " strings");
    Cookies = TScHttpParser::Split(setCookie, ';');
  }
  Location = FirstValue("Location");
  WWWAuthenticate = FirstValue("WWW-Authenticate");
  RetryAfter = StrToIntDef(FirstValue("Retry-After"), 0);

  // Framing (RFC 9112 section 6.3): answers to HEAD and the 1xx, 204 and 304 statuses have no body.
  bool noBody = Method == rmHEAD || (StatusCodeValue >= 100 && StatusCodeValue < 200) ||
                StatusCodeValue == 204 || StatusCodeValue == 304;
  int32_t te = Headers.IndexOf("Transfer-Encoding");
  if (noBody) {
    ContentLength = 0;
  } else if (te >= 0) {
    if (TScHttpParser::HasToken("chunked", Headers.GetValue(te))) {
      chunked_ = true;
      ContentLength = 0;
    }
  } else {
    // Every Content-Length field must hold the same decimal number; anything else would let the next
    // message be read from the middle of this one.
    bool seen = false;
    for (int32_t i = 0; i < Headers.GetCount(); ++i) {
      if (!SameText(Headers.GetKey(i), "Content-Length"))
        continue;
      std::string v = Headers.GetValue(i);
      int64_t n = -1;
      if (!IsAllDigits(v) || !TryDecimalStrToInt64(v, n) || (seen && n != ContentLength))
        throw HttpException(StatusCodeValue, "Protocol error: invalid Content-Length");
      ContentLength = n;
      seen = true;
    }
  }
  headersRead_ = true;
}

int32_t TScHttpWebResponse::ReadContent(uint8_t *buffer, int32_t offset, int32_t count) {
  if (!connection_ || !connection_->GetConnected())
    return 0;
  if (ContentLength >= 0) {
    if (bytesRead_ >= ContentLength)
      return 0;
    if (count > ContentLength - bytesRead_)
      count = static_cast<int32_t>(ContentLength - bytesRead_);
  }
  if (count <= 0)
    return 0;
  int32_t total = 0;
  int32_t buffered = connection_->FillReadBuffer(-1, -1);
  if (buffered > 0)
    total = connection_->Read(buffer, offset, std::min(buffered, count));
  while (total < count) {
    if (ContentLength < 0 && total > 0 && !connection_->WaitForData(0))
      break;
    int32_t n = connection_->Read(buffer, buffer ? offset + total : 0, count - total);
    if (n <= 0)
      break;
    total += n;
  }
  // A body of known length that ends early is a failure, not a shorter body.
  if (ContentLength >= 0 && total < count)
    throw HttpException(StatusCodeValue, "Protocol error: message length is invalid");
  // A body that the end of the connection delimits is whole over TLS only when the server ended the
  // stream with close_notify; a bare close may be a truncation (RFC 8446 6.1, RFC 2818 2.2).
  if (ContentLength < 0 && total == 0 && connection_->ClosedWithoutCloseNotify())
    throw HttpException(StatusCodeValue, "Protocol error: the connection was closed without close_notify, "
                                         "the message may be truncated");
  bytesRead_ += total;
  if (AfterReceiveData) {
    bool cancel = false;
    AfterReceiveData(this, ContentLength, bytesRead_, cancel);
    if (cancel)
      throw OperationCanceledException("Data reading canceled");
  }
  return total;
}

int32_t TScHttpWebResponse::Read(uint8_t *buffer, int32_t offset, int32_t count) {
  if (!chunked_)
    return ReadContent(buffer, offset, count);
  if (!connection_ || count <= 0)
    return 0;
  if (bytesRead_ == ContentLength) {
    int64_t budget = Limits.MaxHeaderSize;
    std::string line = ReadHeadLine(budget, nullptr);
    bool ended = line.empty();
    if (!ended) {
      std::string hex = Trim(line.substr(0, line.find(';')));
      uint64_t size = 0;
      if (hex.empty() || hex.size() > 15 ||
          hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw EConvertError(Format("'%s' is not a valid integer value", {hex}));
      size = std::stoull(hex, nullptr, 16);
      if (size == 0)
        ended = true;
      else
        ContentLength += static_cast<int64_t>(size);
    }
    if (ended) {
      chunked_ = false;
      chunkedDone_ = true;
      budget = Limits.MaxHeaderSize;
      ReadHeaderLines(budget, nullptr); // the trailer
      ContentLength = bytesRead_;
      return 0;
    }
  }
  int64_t want = std::min<int64_t>(count, ContentLength - bytesRead_);
  // ReadContent treats the current chunk as a body of known length.
  int32_t got = ReadContent(buffer, offset, static_cast<int32_t>(want));
  if (got < want)
    throw HttpException(StatusCodeValue, "Protocol error: message length is invalid");
  if (bytesRead_ == ContentLength) {
    uint8_t crlf[2] = {0, 0};
    int32_t have = connection_->BufferedCount();
    while (have < 2) {
      int32_t now = connection_->FillReadBuffer(2, -1);
      if (now == have)
        break;
      have = now;
    }
    if (have < 2 || connection_->ReadFromBuffer(crlf, 0, 2) != 2 || crlf[0] != '\r' || crlf[1] != '\n') {
      chunked_ = false;
      throw HttpException(StatusCodeValue, "Protocol error: message is invalid");
    }
  }
  return got;
}

bool TScHttpWebResponse::BodyComplete() const {
  if (chunkedDone_)
    return true;
  return !chunked_ && ContentLength >= 0 && bytesRead_ >= ContentLength;
}

std::string TScHttpWebResponse::ReadAsString() {
  TBytes b = ReadBody(MaxStringBody, true);
  return std::string(reinterpret_cast<const char *>(b.data()), b.Length());
}

std::string TScHttpWebResponse::ReadAsString(int32_t maxCount) {
  TBytes b = ReadBody(std::max(maxCount, 0), false);
  return std::string(reinterpret_cast<const char *>(b.data()), b.Length());
}

TBytes TScHttpWebResponse::ReadAsBytes() {
  return ReadBody(MaxStringBody, true);
}

TBytes TScHttpWebResponse::ReadBody(int32_t maxCount, bool refuseLonger) {
  const char *advice = "; read it in parts or into a stream";
  if (refuseLonger && !chunked_ && ContentLength >= 0 && ContentLength - bytesRead_ > maxCount)
    throw HttpException("The response body of " + std::to_string(ContentLength - bytesRead_) +
                        " bytes is too large to be read into one string" + advice);
  // The body is read in place: the storage takes the announced length at once (a length past maxCount
  // was refused above), or grows geometrically as the bytes come. Only a step ahead of what arrived is
  // zero-filled, so a server that announces more than it sends costs address space, not memory.
  std::vector<uint8_t> out;
  int64_t announced = -1;
  if (!chunked_ && ContentLength >= 0) {
    announced = std::min<int64_t>(ContentLength - bytesRead_, maxCount);
    out.reserve(static_cast<size_t>(announced));
  }
  int32_t filled = 0;
  while (filled < maxCount && (announced < 0 || filled < announced)) {
    if (static_cast<int32_t>(out.size()) - filled < 1024) {
      int64_t size = static_cast<int64_t>(out.size()) + std::clamp<int64_t>(out.size(), 65536, 1 << 20);
      out.resize(static_cast<size_t>(std::min<int64_t>(size, announced >= 0 ? announced : maxCount)));
    }
    int32_t n = Read(out.data(), filled, static_cast<int32_t>(out.size()) - filled);
    if (n <= 0)
      break;
    filled += n;
  }
  if (refuseLonger && filled == maxCount && Read(nullptr, 0, 1) > 0)
    throw HttpException("The response body is larger than " + std::to_string(maxCount) +
                        " bytes, too large to be read into one string" + advice);
  out.resize(static_cast<size_t>(filled));
  return TBytes(std::move(out));
}

int64_t TScHttpWebResponse::ReadToStream(TStream *stream) {
  if (readBuffer_.Length() < 32768)
    readBuffer_.SetLength(32768);
  int64_t total = 0;
  while (true) {
    int32_t n = Read(readBuffer_.data(), 0, static_cast<int32_t>(readBuffer_.Length()));
    if (n <= 0)
      break;
    stream->WriteBuffer(readBuffer_.data(), n);
    total += n;
  }
  return total;
}

bool TScHttpWebResponse::IsDataAvailable(int32_t timeout) {
  if (chunked_ || (connection_ && connection_->BufferedCount() > 0))
    return true;
  if (ContentLength < 0)
    return connection_ && connection_->WaitForData(timeout);
  return bytesRead_ < ContentLength;
}

void TScHttpWebResponse::Abort() {
  if (connection_)
    connection_->Abort();
}

void TScHttpWebResponse::SkipContent() {
  if (ContentLength < 0) {
    // Unknown length: only what is buffered is dropped; such a connection is never reused.
    if (connection_)
      connection_->ReadFromBuffer(nullptr, 0, connection_->BufferedCount());
    return;
  }
  do {
    while (Read(nullptr, 0, 2147483647) > 0) {
    }
  } while (chunked_);
}

} // namespace bigcommerce
