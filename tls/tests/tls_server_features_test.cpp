// Our server's session and connection features on 127.0.0.1: TLS 1.2 tickets (RFC 5077) resumed by
// openssl, gnutls-cli and our client; client certificates for gnutls-cli; the client's hello
// extensions as the server sees them; fragment limits (RFC 6066, RFC 8449) obeyed on the wire;
// renegotiation (RFC 5746) and pre-shared keys after a HelloRetryRequest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/tcp_transport.h"
#include "tls/extensions_connection.h"
#include "tls/session_info.h"
#include "tls/tls_certificate_chain.h"
#include "tls/tls_server_connection.h"
#include "tls_peer_support.h"
#include "tls_server_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ReadCommandOutput;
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
  return ReadCommandOutput("openssl sess_id -in " + File + " -noout -text 2>&1");
}

// Flips one byte inside the ticket of an openssl session file (the ticket's bytes are found in the
// file's DER form through the hex dump of `sess_id -text`).
bool ForgeTicket(const std::string &File) {
  const std::string script =
      BC_PYTHON
      " -c \"import subprocess,sys\n"
      "f=sys.argv[1]\n"
      "t=subprocess.run(['openssl','sess_id','-in',f,'-noout','-text'],capture_output=True,text=True)."
      "stdout\n"
      "dump=t.split('TLS session ticket:')[1].split('Start Time')[0]\n"
      "tk=bytes.fromhex(''.join(l.split(' - ',1)[1][:47].replace('-',' ') for l in dump.splitlines() if ' - "
      "' in l))\n"
      "d=subprocess.run(['openssl','sess_id','-in',f,'-outform','DER'],capture_output=True).stdout\n"
      "i=d.find(tk)\n"
      "assert len(tk)>100 and i>0\n"
      "d=bytearray(d); d[i+100]^=1\n"
      "subprocess.run(['openssl','sess_id','-inform','DER','-out',f],input=bytes(d),check=True)\n"
      "print('forged')\" " +
      File + " 2>&1";
  return ReadCommandOutput(script).find("forged") != std::string::npos;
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
    const std::string first = SClient(server.Port(), "-msg -tls1_2 -sess_out " + file);
    const std::string saved = SessionText(file);
    if (r.Forge) {
      ASSERT_TRUE(ForgeTicket(file)) << saved;
    }
    const std::string second = SClient(server.Port(), "-tls1_2 -sess_in " + file);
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

// Python's ssl client reuses its session on a second connection: by ticket in TLS 1.2 and 1.3, by
// identifier in TLS 1.2 from a server without tickets.
TEST_F(ServerPeer, PythonSessionReuse) {
  struct TRow {
    const char *Version;
    int TicketCount;
  } rows[] = {{"TLSv1_2", 1}, {"TLSv1_2", 0}, {"TLSv1_3", 1}};
  for (const TRow &r : rows) {
    SCOPED_TRACE(std::string(r.Version) + " tickets " + std::to_string(r.TicketCount));
    TTlsServerSetup s = SetupFor("ecdsa");
    s.NewSessionTicketCount = r.TicketCount;
    TOneShotServer server(s, 2);
    const std::string script =
        "timeout 20 " BC_PYTHON " -c \"import socket,ssl\n"
        "c=ssl.create_default_context(cafile='" +
        ServerData("ca.pem") + "')\n"
        "c.minimum_version=c.maximum_version=ssl.TLSVersion." + r.Version + "\n"
        "session=None\n"
        "for i in range(2):\n"
        "  s=c.wrap_socket(socket.create_connection(('127.0.0.1'," + std::to_string(server.Port()) + ")),"
        "server_hostname='www.example.test',session=session)\n"
        "  s.sendall(b'GET / HTTP/1.0\\r\\n\\r\\n')\n"
        "  d=b''\n"
        "  while True:\n"
        "    b=s.recv(4096)\n"
        "    if not b: break\n"
        "    d+=b\n"
        "  print('reused' if s.session_reused else 'new', b'served by bigcommerce' in d)\n"
        "  session=s.session\n"
        "  s.close()\" 2>&1";
    const std::string out = ReadCommandOutput(script);
    server.Join();
    ASSERT_EQ(server.Error, "") << out;
    EXPECT_EQ(out, "new True\nreused True\n");
    EXPECT_EQ(server.Resumed, 1);
  }
}

// Our client keeps the ticket of a TLS 1.2 session and resumes with it; the abbreviated handshake
// hands out a fresh ticket; a server that issues no tickets still resumes from one without a new ticket.
TEST_F(ServerPeer, Tls12TicketOwnClient) {
  testing::TTestRoots roots;
  struct TRow {
    const char *Name;
    int SecondTicketCount; // the server's setting for the second connection
    int Resumed;
    int TicketsAfter; // what the client holds after the second connection
  } rows[] = {
      {"resumed", 1, 1, 2},
      {"server without tickets", 0, 1, 1},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Name);
    TScSSLSessionInfo session;
    int resumed = 0;
    for (int i = 0; i < 2; ++i) {
      TTlsServerSetup s = SetupFor("ecdsa");
      s.NewSessionTicketCount = i == 0 ? 1 : r.SecondTicketCount;
      TOneShotServer server(s);
      testing::TClientSetup client;
      client.Protocols = Protocols({spTls12});
      client.SessionTicket = true;
      if (i == 1) {
        session.SetResumable(true);
        client.Session = &session;
      }
      try {
        auto socket = testing::ConnectClient(server.Port(), client);
        const std::string page = testing::Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
        EXPECT_NE(page.find("served by bigcommerce"), std::string::npos) << page;
        const TScNewSessionTicketList &tickets = socket->GetSessionInfo()->Tickets;
        if (i == 0) {
          ASSERT_EQ(tickets.Count(), 1);
          session.Assign(socket->GetSessionInfo());
        } else {
          EXPECT_EQ(tickets.Count(), r.TicketsAfter);
          if (tickets.Count() > 1) {
            EXPECT_FALSE(
                tickets.GetItem(tickets.Count() - 1)->Ticket.Equals(session.Tickets.GetItem(0)->Ticket));
          }
        }
      } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
      }
      server.Join();
      EXPECT_EQ(server.Error, "");
      EXPECT_EQ(server.Served, 1);
      resumed += server.Resumed;
    }
    EXPECT_EQ(resumed, r.Resumed);
  }
}

// The length of every record the client received, from an `openssl s_client -trace` log.
std::vector<int> ReceivedRecordLengths(const std::string &Log) {
  std::vector<int> lengths;
  for (size_t p = 0; (p = Log.find("Received Record", p)) != std::string::npos; ++p) {
    const size_t at = Log.find("Length = ", p);
    if (at != std::string::npos)
      lengths.push_back(std::atoi(Log.c_str() + at + 9));
  }
  return lengths;
}

// openssl s_client -status and -maxfraglen 512: the server sees status_request among the client's
// extensions and staples nothing (it has no OCSP response to give); it answers max_fragment_length and
// every record it sends stays within 512 bytes of content (openssl refuses longer ones, and its
// -trace shows each record's length), a 3000-byte page included.
TEST_F(ServerPeer, StatusRequestAndMaxFragmentLength) {
  for (const char *version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    TOneShotServer server(SetupFor("rsa"));
    server.PageFiller = 3000;
    bool status = false, answered = false;
    server.OnHandshake = [&](TTlsServerConnection &c) {
      status = c.ClientHello().Find<TTLSCertificateStatusRequestExtension>() != nullptr;
      auto *mfl = c.ServerHello().Find<TTLSMaxFragmentLengthExtension>();
      answered = mfl && mfl->GetFragmentLength() == 512;
    };
    const std::string out = SClient(server.Port(), std::string(version) + " -status -maxfraglen 512 -trace");
    server.Join();
    ASSERT_EQ(server.Error, "") << out;
    EXPECT_TRUE(status);
    EXPECT_TRUE(answered);
    EXPECT_NE(out.find("OCSP response: no response sent"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(3000, 'x')), std::string::npos) << out;
    const std::vector<int> lengths = ReceivedRecordLengths(out);
    ASSERT_GT(lengths.size(), 6u) << out;
    int longest = 0;
    for (int l : lengths)
      longest = std::max(longest, l);
    // 512 bytes of content and at most 40 of protection (GCM: 8 + 16; TLS 1.3: 1 + 16).
    EXPECT_LE(longest, 512 + 40) << out;
    EXPECT_GT(longest, 500) << out;
  }
}

// record_size_limit (RFC 8449): gnutls-cli announces 512 and keeps the limit it announced (a longer
// record fails its read); our server answers with its own limit and sends a 3000-byte page in records
// that fit. A server without a limit of its own leaves the extension unanswered.
TEST_F(ServerPeer, RecordSizeLimit) {
  struct TRow {
    const char *Version;
    int ServerLimit;
    int Answered; // what the ServerHello carries, 0: nothing
  } rows[] = {{"+VERS-TLS1.3", 16385, 16385}, {"+VERS-TLS1.2", 16385, 16384}, {"+VERS-TLS1.2", 0, 0}};
  for (const TRow &r : rows) {
    SCOPED_TRACE(std::string(r.Version) + " limit " + std::to_string(r.ServerLimit));
    TTlsServerSetup s = SetupFor("ecdsa");
    s.RecordSizeLimit = r.ServerLimit;
    TOneShotServer server(s);
    server.PageFiller = 3000;
    int answered = -1;
    server.OnHandshake = [&](TTlsServerConnection &c) {
      auto *limit = c.ServerHello().Find<TTLSRecordSizeLimitExtension>();
      answered = limit ? limit->GetRecordSizeLimit() : 0;
    };
    const std::string out =
        ReadCommandOutput("(printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | timeout 20 gnutls-cli --recordsize 512 "
                   "--x509cafile " +
                   ServerData("ca.pem") + " -p " + std::to_string(server.Port()) +
                   " 127.0.0.1 --priority NORMAL:-VERS-ALL:" + r.Version + " 2>&1");
    server.Join();
    ASSERT_EQ(server.Error, "") << out;
    EXPECT_EQ(answered, r.Answered);
    EXPECT_NE(out.find(std::string(3000, 'x')), std::string::npos) << out;
  }
}

// Our client asks for 512-byte fragments (max_fragment_length) and refuses any longer record it gets;
// with record_size_limit on both sides each keeps to the other's limit.
TEST_F(ServerPeer, FragmentLimitsOwnClient) {
  testing::TTestRoots roots;
  struct TRow {
    TScSSLProtocols Protocols;
    int MaxFragmentLength; // TScMaxFragmentLengthType, -1: none
    int ClientLimit, ServerLimit;
    int ClientMaxFragment; // the client's record layer once the handshake is done
  } rows[] = {
      {Protocols({spTls12}), mfl_2_9, 0, 0, 512},
      {Protocols({spTls13}), mfl_2_9, 0, 0, 512},
      {Protocols({spTls13}), -1, 1000, 2000, 1999},
      {Protocols({spTls12}), mfl_2_10, 600, 700, 700},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(std::to_string(r.MaxFragmentLength) + " " + std::to_string(r.ClientLimit));
    TTlsServerSetup s = SetupFor("rsa");
    s.RecordSizeLimit = r.ServerLimit;
    TOneShotServer server(s);
    server.PageFiller = 5000;
    int sendLimit = 0, maxFragment = 0;
    server.OnHandshake = [&](TTlsServerConnection &c) {
      sendLimit = c.RecordLayer().PeerRecordLimit;
      maxFragment = c.RecordLayer().MaxFragment;
    };
    try {
      testing::TClientSetup client;
      client.Protocols = r.Protocols;
      client.MaxFragmentLength = r.MaxFragmentLength;
      client.RecordSizeLimit = r.ClientLimit;
      auto socket = testing::ConnectClient(server.Port(), client);
      EXPECT_EQ(socket->GetController()->GetRecordLayer().MaxFragment, r.ClientMaxFragment);
      const std::string page = testing::Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
      EXPECT_NE(page.find(std::string(5000, 'x')), std::string::npos) << page.size();
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
    }
    server.Join();
    EXPECT_EQ(server.Error, "");
    if (r.ClientLimit > 0) {
      EXPECT_EQ(sendLimit, r.ClientLimit - (HasProtocol(r.Protocols, spTls13) ? 1 : 0));
      EXPECT_EQ(maxFragment, 16384);
    } else {
      EXPECT_EQ(maxFragment, 512);
    }
  }
}

// Renegotiation in TLS 1.2 (RFC 5746): openssl's R command, gnutls-cli --rehandshake and a
// HelloRequest of ours answered by openssl each end in a second handshake before the request; a server
// that does not allow client renegotiation answers no_renegotiation and keeps its first handshake.
TEST_F(ServerPeer, Renegotiation) {
  const std::string ca = ServerData("ca.pem");
  struct TRow {
    const char *Name;
    std::string Command; // {port} is the server's
    bool Allow, ServerStarts;
    int Handshakes;
    const char *Seen; // in the client's output
  } rows[] = {
      {"openssl R",
       "(sleep 0.5; printf 'R\\n'; sleep 1; printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | "
       "timeout 20 openssl s_client -tls1_2 -CAfile " +
           ca + " -connect 127.0.0.1:{port} 2>&1",
       true, false, 2, "RENEGOTIATING"},
      {"gnutls rehandshake",
       "(sleep 1; printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | timeout 20 gnutls-cli "
       "--rehandshake --x509cafile " +
           ca +
           " -p {port} 127.0.0.1 "
           "--priority NORMAL:-VERS-ALL:+VERS-TLS1.2 2>&1",
       true, false, 2, "ReHandshake was completed"},
      {"HelloRequest",
       "(sleep 1; printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | timeout 20 openssl s_client "
       "-tls1_2 -ign_eof -CAfile " +
           ca + " -connect 127.0.0.1:{port} 2>&1",
       false, true, 2, "served by bigcommerce"},
      {"refused",
       "(sleep 0.5; printf 'R\\n'; sleep 1; printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | "
       "timeout 20 openssl s_client -tls1_2 -CAfile " +
           ca + " -connect 127.0.0.1:{port} 2>&1",
       false, false, 1, "no renegotiation"},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Name);
    TTlsServerSetup s = SetupFor("rsa");
    s.AllowClientRenegotiation = r.Allow;
    TOneShotServer server(s);
    if (r.ServerStarts)
      server.OnHandshake = [](TTlsServerConnection &c) { c.Renegotiate(); };
    std::string command = r.Command;
    command.replace(command.find("{port}"), 6, std::to_string(server.Port()));
    const std::string out = ReadCommandOutput(command);
    server.Join();
    EXPECT_EQ(server.Handshakes, r.Handshakes) << out << server.Error;
    EXPECT_NE(out.find(r.Seen), std::string::npos) << out;
    if (r.Handshakes == 2) {
      EXPECT_EQ(server.Error, "") << out;
      EXPECT_NE(out.find("served by bigcommerce"), std::string::npos) << out;
    }
  }
}

// A session resumed by ticket with a suite that is not this side's first choice renegotiates with that
// suite again (openssl offers its whole list in the new hello).
TEST_F(ServerPeer, RenegotiationAfterTicketResumption) {
  const std::string file = TempFile("reneg.pem");
  TTlsServerSetup s = SetupFor("rsa");
  s.NewSessionTicketCount = 1;
  s.AllowClientRenegotiation = true;
  TOneShotServer server(s, 2);
  const std::string first = SClient(server.Port(), "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384 -sess_out " + file);
  const std::string second = ReadCommandOutput(
      "(sleep 0.5; printf 'R\\n'; sleep 1; printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | timeout 20 openssl "
      "s_client -tls1_2 -CAfile " +
      ServerData("ca.pem") + " -sess_in " + file + " -connect 127.0.0.1:" + std::to_string(server.Port()) + " 2>&1");
  server.Join();
  ASSERT_EQ(server.Error, "") << first << second;
  EXPECT_NE(second.find("Reused, TLSv1.2, Cipher is ECDHE-RSA-AES256-GCM-SHA384"), std::string::npos) << second;
  EXPECT_NE(second.find("RENEGOTIATING"), std::string::npos) << second;
  EXPECT_EQ(server.Handshakes, 2) << server.ReadError;
  EXPECT_EQ(server.Suite, caECDHE_RSA_AES_256_GCM_SHA384);
  EXPECT_NE(second.find("served by bigcommerce ECDHE_RSA_AES_256_GCM_SHA384"), std::string::npos) << second;
  std::remove(file.c_str());
}

// Our client renegotiates with our server; a client that never showed RFC 5746 support (no
// renegotiation_info, no SCSV) is refused the renegotiation, and so is one whose renegotiation_info
// does not repeat its last Finished or is left out; a server asked to start one with a legacy client
// refuses too.
TEST_F(ServerPeer, RenegotiationOwnClient) {
  testing::TTestRoots roots;
  struct TRow {
    const char *Name;
    bool Secure;
    enum { Keep, Tamper, Drop } Change; // what happens to renegotiation_info before the new hello
    const char *ServerFailure;          // "": the renegotiation completes
  } rows[] = {
      {"renegotiation_info", true, TRow::Keep, ""},
      {"legacy client", false, TRow::Keep, "Renegotiation is denied"},
      {"wrong verify data", true, TRow::Tamper, "Invalid renegotiation info"},
      {"renegotiation_info left out", true, TRow::Drop, "Renegotiation is denied"},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Name);
    TTlsServerSetup s = SetupFor("ecdsa");
    s.AllowClientRenegotiation = true;
    TOneShotServer server(s);
    std::string page, failure;
    try {
      // A receive thread runs the new handshake while the request waits for it to finish.
      testing::TClientSetup client;
      client.Protocols = Protocols({spTls12});
      client.RenegotiationInfo = r.Secure;
      TSecureSocket socket(new TCRVioTcp(nullptr, "", "127.0.0.1", server.Port(), ivIPv4), true);
      client.Apply(socket.GetOptions());
      socket.GetOptions().AsyncReceive = true;
      socket.GetOptions().BlockingRead = true;
      socket.SetTimeout(5);
      socket.Connect(nullptr);
      socket.SetIsSecure(true);
      auto *ri = client.ClientHello->Find<TTLSRenegotiationIndicationExtension>();
      if (r.Change == TRow::Tamper) {
        ASSERT_TRUE(ri && ri->ClientVerifyData.Length() == 12);
        TBytes wrong = ri->ClientVerifyData.Copy();
        wrong[5] ^= 1;
        ri->SetClientVerifyData(wrong, 0, 12);
      } else if (r.Change == TRow::Drop) {
        client.ClientHello->RemoveByClass(TTLSRenegotiationIndicationExtension::ClassInfo());
      }
      socket.Renegotiate();
      page = testing::Exchange(socket, "GET / HTTP/1.0\r\n\r\n");
    } catch (const std::exception &e) {
      failure = e.what();
    }
    server.Join();
    EXPECT_EQ(server.Error, "");
    EXPECT_EQ(server.ReadError, r.ServerFailure) << failure;
    if (*r.ServerFailure == 0) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(server.Handshakes, 2);
      EXPECT_NE(page.find("served by bigcommerce"), std::string::npos) << page;
    } else {
      EXPECT_EQ(server.Handshakes, 1);
      EXPECT_EQ(page.find("served by bigcommerce"), std::string::npos) << page;
    }
  }
  // The server side: a HelloRequest only to a client that can renegotiate securely.
  TOneShotServer server(SetupFor("rsa"));
  std::string refused;
  server.OnHandshake = [&](TTlsServerConnection &c) {
    try {
      c.Renegotiate();
    } catch (const std::exception &e) {
      refused = e.what();
    }
  };
  testing::TClientSetup client;
  client.Protocols = Protocols({spTls12});
  client.RenegotiationInfo = false;
  auto socket = testing::ConnectClient(server.Port(), client);
  const std::string page = testing::Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
  server.Join();
  EXPECT_EQ(refused, "Renegotiation is denied");
  EXPECT_EQ(server.Handshakes, 1);
  EXPECT_NE(page.find("served by bigcommerce"), std::string::npos) << page;
}

// TLS 1.3: a ticket offered in a hello that the server answers with a HelloRetryRequest (openssl's
// only key share is X448) is offered again in the second hello, with a binder over the transcript that
// now holds the retry request, and resumes the session.
TEST_F(ServerPeer, PreSharedKeyAfterHelloRetryRequest) {
  const std::string file = TempFile("tls13.pem");
  TTlsServerSetup s = SetupFor("ecdsa");
  s.NewSessionTicketCount = 1;
  TOneShotServer server(s, 2);
  const std::string first = SClient(server.Port(), "-tls1_3 -sess_out " + file);
  const std::string second = SClient(server.Port(), "-tls1_3 -msg -groups X448:P-256 -sess_in " + file);
  server.Join();
  ASSERT_EQ(server.Error, "") << first << second;
  EXPECT_NE(second.find("Reused, TLSv1.3"), std::string::npos) << second;
  EXPECT_EQ(server.Resumed, 1);
  size_t hellos = 0;
  for (size_t p = 0; (p = second.find("], ClientHello", p)) != std::string::npos; ++p)
    ++hellos;
  EXPECT_EQ(hellos, 2u) << second;
  EXPECT_NE(second.find("served by bigcommerce"), std::string::npos) << second;
  std::remove(file.c_str());
}

} // namespace
} // namespace bigcommerce
