// The HTTP tunnel transport: the script's commands, the connect attempts with their connector thread,
// reads, writes, waits and the keep-alive timer.
#include "net/http_tunnel.h"

#include <chrono>

#include "crypto/os_random.h"
#include "net/exception_clone.h"
#include "rtl/strings.h"
#include "rtl/threads.h"

namespace bigcommerce {

namespace {

const char *const sCannotEstablishConnection = "Cannot establish HTTP connection";
const char *const sInvalidHttpResponse = "Invalid HTTP script response on connection";
const char *const sInvalidScriptResponse = "Invalid script response. Failed to read success flag";
const char *const sScriptReportedError = "HTTP script reported error";
// Prefix for a reply whose flag is neither 'OK:' nor 'ER:': CheckReply appends the three flag
// bytes and up to 1024 more bytes of the reply.
const char *const sUnknownError = "HTTP script unknown error: ";

// Largest body of one write request; WriteNoWait splits a larger count into pieces of this size,
// so 5000000 bytes go as 2097152, 2097152 and 805696.
constexpr int32_t MaxWritePiece = 2097152;
// Consecutive failed wait requests after which WaitForData gives up, and the pause between them.
constexpr int32_t MaxWaitFailures = 5;
constexpr uint32_t MaxWaitPauseMs = 1000;

// Returns a value in [0, limit) from the OS random source; limit must not be zero, as the
// remainder divides by it.
uint32_t RandomBelow(uint32_t limit) {
  uint32_t v;
  OSRandomBytes(&v, sizeof v);
  return v % limit;
}

// Reads until count bytes have arrived or Read returns zero or less, then shrinks the string to
// what came, so a short result means the reply ended early.
std::string ReadUpTo(TScHttpWebResponse &response, int32_t count) {
  std::string out(static_cast<size_t>(count), '\0');
  int32_t got = 0;
  while (got < count) {
    int32_t n = response.Read(reinterpret_cast<uint8_t *>(out.data()), got, count - got);
    if (n <= 0)
      break;
    got += n;
  }
  out.resize(static_cast<size_t>(got));
  return out;
}

} // namespace

// Copies the options only when they are given and builds the script, connect and transfer URLs
// once; only the tunnel port, learned in Connect, is added per request by ShortUrl and
// TransferUrlWithPort.
TCRVioHttp::TCRVioHttp(TObject *owner, const THttpOptions *httpOptions, const TProxyOptions *proxyOptions,
                       std::string host, int32_t port, TIPVersion ipVersion)
    : owner_(owner), host_(std::move(host)), port_(port), ipVersion_(ipVersion) {
  if (httpOptions)
    httpOptions_.Assign(httpOptions);
  if (proxyOptions)
    proxyOptions_.Assign(proxyOptions);
  // The identifier names this client's tunnel at the script: it comes from the system generator.
  connectionId_ = std::to_string(RandomBelow(1000000)) + "_" + std::to_string(RandomBelow(1000000));
  scriptUrl_ = Trim(httpOptions_.Url);
  if (scriptUrl_.empty() ||
      (scriptUrl_.back() != '/' &&
       !(scriptUrl_.size() >= 4 && SameText(scriptUrl_.substr(scriptUrl_.size() - 4), ".php"))))
    scriptUrl_ += "/";
  // The target host is a query value: encoded, so it cannot add or change query parameters.
  std::string target = "&s=" + TScHttpParser::UrlEncode(host_) + "&p=" + std::to_string(port_) +
                       "&id=" + TScHttpParser::UrlEncode(connectionId_);
  // The connect URL carries port=0 because no tunnel port is known yet; the transfer URL gets the
  // real port later through TransferUrlWithPort.
  connectUrl_ = scriptUrl_ + "?a=c" + target + "&port=0";
  transferUrl_ = scriptUrl_ + "?a=t" + target;
}

TCRVioHttp::~TCRVioHttp() {
  try {
    Close();
  } catch (const std::exception &) {
    // nothing to report to from a destructor
  }
  // Runs after Close to join a timer thread that Close only asked to stop, as happens when the
  // close ran on the timer thread itself.
  StopTimer();
}

// Lifetime minus the receive time-out when the lifetime is more than twice it, else half the
// lifetime, at least 1 s. With lifetime 60 and time-out 30, 60 is not above 60, giving 30000 ms;
// with lifetime 100 it gives 70000 ms. A time-out below 1 counts as 7, and the result is capped at
// the int32 maximum.
int32_t TCRVioHttp::KeepAliveIntervalFor(int32_t lifetime, int32_t receiveTimeout) {
  int64_t k = receiveTimeout >= 1 ? receiveTimeout : 7;
  int64_t seconds = 2 * k < lifetime ? lifetime - k : lifetime / 2;
  if (seconds < 1)
    seconds = 1;
  return static_cast<int32_t>(std::min<int64_t>(seconds * 1000, 2147483647));
}

void TCRVioHttp::SetIPVersion(TIPVersion value) {
  // The IP version can only change while disconnected; otherwise this throws with error code 0.
  if (!disconnected_) {
    LastErrorCode = 0;
    LastError = "Cannot change TCP/IP version for the active connection";
    throw SocketException(LastError.str(), 0);
  }
  ipVersion_ = value;
}

// Command URL for the open tunnel: the letter after 'a=' picks the command ('r', 'w', 's', 'l' and
// 'x' below), and the port is the one ReadTunnelParameters stored.
std::string TCRVioHttp::ShortUrl(char letter) const {
  return scriptUrl_ + "?a=" + letter + "&port=" + std::to_string(tunnelPort_.load());
}

std::string TCRVioHttp::TransferUrlWithPort() const {
  return transferUrl_ + "&port=" + std::to_string(tunnelPort_.load());
}

// Each request starts with the receive time-out as its read/write time-out, which callers may
// override, plus the credentials and proxy settings copied in the constructor; bearer-token
// authentication maps to the request's bearer type and any other type to basic.
std::unique_ptr<TScHttpWebRequest> TCRVioHttp::NewRequest(const std::string &url) const {
  auto req = std::make_unique<TScHttpWebRequest>(url);
  req->IPVersion = ipVersion_;
  req->ReadWriteTimeout = receiveTimeout_;
  req->ContentType = "application/octet-stream";
  req->CachePolicy.Level = clNoCacheNoStore;
  req->Credentials.UserName = httpOptions_.Username;
  req->Credentials.Password = httpOptions_.Password;
  req->Credentials.Token = httpOptions_.Token;
  req->Credentials.AuthenticationType =
      httpOptions_.AuthenticationType == atBearerToken ? watBearerToken : watBasic;
  req->Proxy.Address = proxyOptions_.Hostname;
  req->Proxy.Port = proxyOptions_.Port;
  req->Proxy.Credentials.UserName = proxyOptions_.Username;
  req->Proxy.Credentials.Password = proxyOptions_.Password;
  req->Proxy.UseSystemSettings = proxyOptions_.UseSystemSettings;
  return req;
}

// Takes the error saved by the keep-alive timer under savedLock_, which clears it, so it is raised
// only once; the clone is thrown outside the lock.
void TCRVioHttp::RaiseSavedError() {
  std::unique_ptr<Exception> taken;
  {
    std::lock_guard<std::mutex> g(savedLock_);
    taken = std::move(savedError_);
  }
  if (taken)
    RaiseClone(*taken);
}

// A reply starting 'OK:' passes. 'ER:' throws the next bytes (up to 1024) as the message, or a
// fixed message if there are none. Any other flag throws with the sUnknownError prefix. On every
// failure the transport is closed before the exception is rethrown.
void TCRVioHttp::CheckReply(TScHttpWebResponse &response) {
  try {
    std::string flag = ReadUpTo(response, 3);
    if (flag.size() < 3)
      throw HttpException(sInvalidScriptResponse);
    if (flag == "OK:")
      return;
    std::string rest = ReadUpTo(response, 1024);
    std::string text = flag == "ER:" ? rest : sUnknownError + flag + rest;
    throw HttpException(text.empty() ? std::string(sScriptReportedError) : text);
  } catch (const Exception &) {
    try {
      Close();
    } catch (const Exception &) {
      // the reply's failure is the one to report
    }
    throw;
  }
}

// The returned response is positioned after the three flag bytes, so callers read the payload
// next. A negative timeout keeps the receive time-out, and a body turns the request into a POST.
std::unique_ptr<TScHttpWebResponse> TCRVioHttp::SendCommand(const std::string &url, bool raiseSaved,
                                                            int32_t timeout, const TBytes *body) {
  if (raiseSaved)
    RaiseSavedError();
  auto req = NewRequest(url);
  if (timeout >= 0)
    req->ReadWriteTimeout = timeout;
  if (body) {
    req->SetMethod(rmPOST);
    req->SetContentLength(static_cast<int64_t>(body->Length()));
    req->WriteBytes(*body);
  }
  auto response = req->GetResponse();
  CheckReply(*response);
  return response;
}

// The payload after 'OK:' holds two newline-ended numbers, the tunnel port and the script lifetime
// in seconds: '8080\n60\n' gives port 8080 and a lifetime of 60. Fewer than 4 bytes, a missing
// newline or a non-number throws.
void TCRVioHttp::ReadTunnelParameters(TScHttpWebResponse &response) {
  std::string text = ReadUpTo(response, 64);
  size_t first = text.size() >= 4 ? text.find('\n', 1) : std::string::npos;
  size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
  int32_t tunnel = 0, lifetime = 0;
  if (second == std::string::npos || !TryStrToInt(Trim(text.substr(0, first)), tunnel) ||
      !TryStrToInt(Trim(text.substr(first + 1, second - first - 1)), lifetime))
    throw HttpException(sInvalidHttpResponse);
  tunnelPort_ = tunnel;
  keepAliveInterval_ = KeepAliveIntervalFor(lifetime, receiveTimeout_);
}

// Makes up to three attempts. Each starts the long-lived connect request on a connector thread,
// then polls the transfer URL every 50 ms until the script reports the tunnel, the connect request
// ends, or the connection time-out passes.
void TCRVioHttp::Connect() {
  TCRVio::TryConnect();
  LastError.clear();
  // Connection time-out in ms, capped to int32; a value of 0 or less puts no limit on polling.
  int64_t limit = std::min<int64_t>(static_cast<int64_t>(connectionTimeout_) * 1000, 2147483647);
  try {
    for (int attempt = 0; attempt < 3 && disconnected_; ++attempt) {
      auto connectRequest = NewRequest(connectUrl_);
      connectRequest->ReadWriteTimeout = connectionTimeout_ > 0 ? connectionTimeout_ : 30;
      // These live on this thread's stack; the join at the end of the attempt keeps them alive for
      // as long as the connector uses them.
      std::mutex m;
      std::condition_variable cv;
      bool sent = false;
      std::atomic<bool> finished{false};
      auto signal = [&] {
        std::lock_guard<std::mutex> g(m);
        sent = true;
        cv.notify_all();
      };
      connectRequest->OnConnected = [&](TScHttpWebRequest *) { signal(); };
      TScHttpWebRequest *req = connectRequest.get();
      std::thread connector([&, req] {
        try {
          req->GetResponse().reset();
          req->Disconnect();
        } catch (...) {
          // the caller reads the outcome from the request's status
        }
        finished = true;
        signal();
      });
      int64_t start = GetTickCount();
      {
        std::unique_lock<std::mutex> g(m);
        // Polling begins only after the connect request reports a connection or the connector
        // ends, whichever signals first.
        cv.wait(g, [&] { return sent; });
      }
      while (true) {
        if (limit > 0 && GetTickCount() - start > limit)
          break;
        // Read before the poll: a poll made after the opening request ended is the last one, so the
        // tunnel that request opened is always asked for once.
        bool wasFinished = finished;
        try {
          auto reply = SendCommand(TransferUrlWithPort(), true, std::max(connectionTimeout_, 1));
          ReadTunnelParameters(*reply);
          // Clearing disconnected_ also ends the attempt loop.
          disconnected_ = false;
          break;
        } catch (const Exception &) {
          // the script may not have opened the tunnel yet
        }
        if (wasFinished) {
          // If the connect request ended and no poll succeeded, its HTTP status description
          // becomes the error, unless the status was OK.
          LastError = req->StatusCode() == scOK ? std::string() : req->StatusDescription();
          break;
        }
        Sleep(50);
      }
      // Abort ends the connect request if it is still running, so the join cannot hang; the join
      // must come before m, cv and the flags leave scope.
      req->Abort();
      connector.join();
    }
  } catch (const Exception &e) {
    LastError = e.Message;
    throw;
  }
  if (disconnected_) {
    std::string last = LastError.str();
    LastError = last.empty() ? std::string(sCannotEstablishConnection)
                             : std::string(sCannotEstablishConnection) + ": " + last;
    throw HttpException(LastError.str());
  }
  // The keep-alive counts from the moment the tunnel was found.
  ResetTimer();
  StartTimer();
}

void TCRVioHttp::StartTimer() {
  // A thread left from an earlier connection is joined only if it was already told to stop; a
  // thread that is still running is an assertion failure.
  if (timer_.joinable()) {
    bool stopping;
    {
      std::lock_guard<std::mutex> g(timerLock_);
      stopping = timerStop_;
    }
    if (!stopping)
      throw EAssertionFailed("The keep-alive timer is already running");
    timer_.join();
  }
  // Set without the lock because no timer thread exists at this point.
  timerStop_ = false;
  timer_ = std::thread([this] { TimerLoop(); });
}

void TCRVioHttp::StopTimer() {
  {
    std::lock_guard<std::mutex> g(timerLock_);
    timerStop_ = true;
  }
  timerWake_.notify_all();
  // A close on the timer thread itself (a failed keep-alive) only asks it to stop; the thread is joined
  // by the next close, connect or the destructor, so it never outlives the transport.
  if (timer_.joinable() && timer_.get_id() != std::this_thread::get_id())
    timer_.join();
}

void TCRVioHttp::TimerLoop() {
  // Wakes every tenth of the interval (at least 1 ms) and fires once less than one step remains.
  // With 30000 ms the step is 3000, so it fires once 27000 ms have passed since lastTick_. The
  // unsigned subtraction stays correct across tick wrap-around.
  const uint32_t interval = static_cast<uint32_t>(std::max(keepAliveInterval_, 1));
  const uint32_t step = std::max<uint32_t>(interval / 10, 1);
  std::unique_lock<std::mutex> g(timerLock_);
  while (!timerStop_) {
    if (step + (static_cast<uint32_t>(GetTickCount()) - lastTick_.load()) < interval) {
      timerWake_.wait_for(g, std::chrono::milliseconds(step));
      continue;
    }
    // The lock is released around OnTimer, which itself takes timerLock_ when disconnected;
    // releasing it also lets StopTimer set the flag meanwhile.
    g.unlock();
    OnTimer();
    g.lock();
  }
}

void TCRVioHttp::OnTimer() {
  // Once disconnected, the loop is told to stop instead of sending.
  if (disconnected_) {
    std::lock_guard<std::mutex> g(timerLock_);
    timerStop_ = true;
    return;
  }
  try {
    // If the 'l' reply fails, CheckReply closes the transport from this thread, which is why
    // StopTimer skips joining its own thread.
    SendCommand(ShortUrl('l'), false, 30);
  } catch (const Exception &e) {
    // Kept for the caller's next request, under the same lock the caller takes it with.
    std::lock_guard<std::mutex> g(savedLock_);
    savedError_ = CloneException(&e);
  }
  ResetTimer();
}

// Serves from a reply kept by an earlier call before sending a new 'r' command, and keeps a reply
// that still has data once the buffer is full. Errors go to LastError and the bytes read so far
// are returned, so 0 with LastError set means failure.
int32_t TCRVioHttp::ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) {
  if (disconnected_ || count == 0)
    return 0;
  LastError.clear();
  int32_t got = 0;
  try {
    std::unique_ptr<TScHttpWebResponse> reply = std::move(pendingResponse_);
    if (!reply) {
      reply = SendCommand(ShortUrl('r'), true, -1);
      ResetTimer();
    }
    while (got < count) {
      int32_t n = reply->Read(buffer.data() + offset, got, count - got);
      if (n <= 0)
        break;
      got += n;
    }
    if (got == count && reply->IsDataAvailable(0))
      pendingResponse_ = std::move(reply);
  } catch (const Exception &e) {
    LastError = e.Message;
  }
  return got;
}

// Each piece is one POSTed 'w' command. On failure the earlier pieces count as sent and the
// failing one does not, and LastError holds the message.
int32_t TCRVioHttp::WriteNoWait(TByteSpan buffer, int32_t offset, int32_t count) {
  if (disconnected_)
    return 0;
  int32_t sent = 0;
  try {
    while (sent < count) {
      int32_t piece = std::min(count - sent, MaxWritePiece);
      LastError.clear();
      TBytes body(buffer.data() + offset + sent, static_cast<size_t>(piece));
      SendCommand(ShortUrl('w'), true, -1, &body);
      ResetTimer();
      sent += piece;
    }
  } catch (const Exception &e) {
    LastError = e.Message;
  }
  return sent;
}

// Repeats 's' commands with a 15 s time-out until one answers 'OK:' (true) or the time-out runs
// out (false); a reply with another full flag is asked again at once.
bool TCRVioHttp::WaitForData(int32_t timeout) {
  if (pendingResponse_)
    return true;
  if (timeout == 0)
    return false;
  // Bounded by the time-out, with a growing pause after each failed request and an end after a run of
  // failures, so a dead script is not asked again and again without rest.
  int64_t start = GetTickCount();
  int32_t failures = 0;
  while (!disconnected_) {
    if (timeout > 0 && GetTickCount() - start >= timeout)
      return false;
    std::unique_ptr<TScHttpWebResponse> reply;
    try {
      auto req = NewRequest(ShortUrl('s'));
      req->ReadWriteTimeout = 15;
      reply = req->GetResponse();
    } catch (const Exception &e) {
      if (++failures >= MaxWaitFailures) {
        LastError = e.Message;
        return false;
      }
      // The pause doubles with each consecutive failure, 100, 200, 400 and 800 ms, capped at
      // MaxWaitPauseMs; the fifth failure returns before any pause.
      Sleep(std::min<uint32_t>(50u << failures, MaxWaitPauseMs));
      continue;
    }
    failures = 0;
    // A short flag throws here without closing the transport, unlike in CheckReply.
    std::string flag = ReadUpTo(*reply, 3);
    if (flag.size() < 3)
      throw HttpException(sInvalidScriptResponse);
    if (flag == "OK:") {
      if (!disconnected_)
        ResetTimer();
      return true;
    }
  }
  return true;
}

void TCRVioHttp::Close() {
  // Double-checked under Lock so that only one caller, a user thread or the timer thread, performs
  // the teardown; every other call goes straight to the base Close.
  if (!disconnected_) {
    bool first = false;
    {
      std::lock_guard<TCriticalSection> g(Lock);
      if (!disconnected_) {
        disconnected_ = true;
        first = true;
      }
    }
    if (first) {
      // The keep-alive stops first, so no "l" crosses the "x".
      StopTimer();
      try {
        // The 'x' command tells the script to drop the tunnel, with a 1 s time-out. If the reply
        // fails, CheckReply calls Close again, which finds disconnected_ set and only runs the
        // base Close.
        SendCommand(ShortUrl('x'), false, 1);
      } catch (const Exception &) {
        // the tunnel is given up either way
      }
      // The kept reply and any saved keep-alive error belong to the closed tunnel, so a later
      // connection cannot see them.
      pendingResponse_.reset();
      std::lock_guard<std::mutex> g(savedLock_);
      savedError_.reset();
    }
  }
  TCRVio::Close();
}

} // namespace bigcommerce
