// Our server's session and connection features on 127.0.0.1: TLS 1.2 tickets (RFC 5077) resumed by
// openssl, gnutls-cli and our client; client certificates for gnutls-cli; the client's hello
// extensions as the server sees them; fragment limits (RFC 6066, RFC 8449) obeyed on the wire;
// renegotiation (RFC 5746) and pre-shared keys after a HelloRetryRequest.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tls/extensions_connection.h"
#include "tls/session_info.h"
#include "tls/tls_certificate_chain.h"
#include "tls/tls_server_connection.h"
#include "tls_peer_support.h"
#include "tls_server_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::RunCommand;
using testing::ServerData;
using testing::ServerPeer;
using testing::TOneShotServer;

std::string TempFile(const std::string &Name) {
  return ::testing::TempDir() + "tls_server_features_" + Name;
}

// The bytes of the first handshake message of a type in an `openssl s_client -msg` log ("<<<" lines
// are what the client received), as lowercase hex without spaces.
std::string ReceivedMessage(const std::string &Log, const std::string &Type) {
  const size_t at = Log.find("<<< ");
  size_t start = std::string::npos;
  for (size_t p = at; p != std::string::npos; p = Log.find("<<< ", p + 1)) {
    const size_t eol = Log.find('\n', p);
    if (Log.compare(eol - Type.size(), Type.size(), Type) == 0) {
      start = eol + 1;
      break;
    }
  }
  std::string hex;
  if (start == std::string::npos)
    return hex;
  std::istringstream lines(Log.substr(start));
  for (std::string line; std::getline(lines, line) && line.rfind("    ", 0) == 0;)
    for (char ch : line)
      if (std::isxdigit(static_cast<unsigned char>(ch)))
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return hex;
}

// A session file written by openssl -sess_out, as `openssl sess_id -text` describes it.
std::string SessionText(const std::string &File) {
  return RunCommand("openssl sess_id -in " + File + " -noout -text 2>&1");
}

// Flips one byte inside the ticket of an openssl session file (the ticket's bytes are found in the
// file's DER form through the hex dump of `sess_id -text`).
bool ForgeTicket(const std::string &File) {
  const std::string script =
      BC_PYTHON " -c \"import subprocess,sys\n"
      "f=sys.argv[1]\n"
      "t=subprocess.run(['openssl','sess_id','-in',f,'-noout','-text'],capture_output=True,text=True).stdout\n"
      "dump=t.split('TLS session ticket:')[1].split('Start Time')[0]\n"
      "tk=bytes.fromhex(''.join(l.split(' - ',1)[1][:47].replace('-',' ') for l in dump.splitlines() if ' - ' in l))\n"
      "d=subprocess.run(['openssl','sess_id','-in',f,'-outform','DER'],capture_output=True).stdout\n"
      "i=d.find(tk)\n"
      "assert len(tk)>100 and i>0\n"
      "d=bytearray(d); d[i+100]^=1\n"
      "subprocess.run(['openssl','sess_id','-inform','DER','-out',f],input=bytes(d),check=True)\n"
      "print('forged')\" " +
      File + " 2>&1";
  return RunCommand(script).find("forged") != std::string::npos;
}

// TLS 1.2 tickets with openssl's session files: a promised ticket replaces the session identifier
// (the first ServerHello carries an empty one, so only the ticket can resume) and resumes the next
// connection; a forged ticket falls back to a full handshake; a server without tickets names its
// session and resumes it by that identifier.
TEST_F(ServerPeer, Tls12TicketResumption) {
  struct TRow {
    const char *Name;
    int TicketCount;
    bool Forge;
    bool TicketSaved, Reused;
  } rows[] = {
      {"ticket", 1, false, true, true},
      {"forged ticket", 1, true, true, false},
      {"no tickets, identifier", 0, false, false, true},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Name);
    const std::string file = TempFile("tls12.pem");
    TTlsServerSetup s = SetupFor("rsa");
    s.NewSessionTicketCount = r.TicketCount;
    TOneShotServer server(s, 2);
    const std::string first = SClient(server.Port, "-msg -tls1_2 -sess_out " + file);
    const std::string saved = SessionText(file);
    if (r.Forge)
      ASSERT_TRUE(ForgeTicket(file)) << saved;
    const std::string second = SClient(server.Port, "-tls1_2 -sess_in " + file);
    server.Join();
    ASSERT_EQ(server.Error, "") << first << second;
    EXPECT_NE(first.find("New, TLSv1.2"), std::string::npos) << first;
    EXPECT_EQ(saved.find("TLS session ticket:") != std::string::npos, r.TicketSaved) << saved;
    // ServerHello: type, length (4), version (2), random (32), then the identifier's length.
    const std::string hello = ReceivedMessage(first, "ServerHello");
    ASSERT_GT(hello.size(), 80u) << first;
    EXPECT_EQ(hello.substr(76, 2), r.TicketSaved ? "00" : "20") << hello;
    EXPECT_NE(second.find(r.Reused ? "Reused, TLSv1.2" : "New, TLSv1.2"), std::string::npos) << second;
    EXPECT_EQ(server.Resumed, r.Reused ? 1 : 0);
    EXPECT_NE(second.find("served by bigcommerce"), std::string::npos) << second;
    std::remove(file.c_str());
  }
}

// Our client keeps the ticket of a TLS 1.2 session and resumes with it; the abbreviated handshake
// hands out a fresh ticket.
TEST_F(ServerPeer, Tls12TicketOwnClient) {
  testing::TTestRoots roots;
  TTlsServerSetup s = SetupFor("ecdsa");
  s.NewSessionTicketCount = 1;
  TOneShotServer server(s, 2);
  TScSSLSessionInfo session;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    testing::TClientSetup client;
    client.Protocols = Protocols({spTls12});
    client.SessionTicket = true;
    if (i == 1) {
      session.SetResumable(true);
      client.Session = &session;
    }
    try {
      auto socket = testing::ConnectClient(server.Port, client);
      const std::string page = testing::Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
      EXPECT_NE(page.find("served by bigcommerce"), std::string::npos) << page;
      const TScNewSessionTicketList &tickets = socket->GetSessionInfo()->Tickets;
      ASSERT_GE(tickets.Count(), 1);
      if (i == 0)
        session.Assign(socket->GetSessionInfo());
      else
        EXPECT_FALSE(tickets.GetItem(tickets.Count() - 1)->Ticket.Equals(session.Tickets.GetItem(0)->Ticket));
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
    }
  }
  server.Join();
  EXPECT_EQ(server.Error, "");
  EXPECT_EQ(server.Served, 2);
  EXPECT_EQ(server.Resumed, 1);
}

} // namespace
} // namespace bigcommerce
