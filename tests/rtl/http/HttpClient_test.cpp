// The HTTP client against real servers on loopback.
#include "rtl/http/HttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "orderweb/Certificate.h"
#include "orderweb/WebServer.h"

namespace rtl::http {
namespace {

using orderweb::TAuth;
using orderweb::TCertificate;
using orderweb::TWebServer;

constexpr const char* kOrder = "<Order Id=\"17\"/>";

// Shares one folder with two self-signed certificates among its tests, as making them once per
// process is enough. Each test builds its own server and client, so no request or status carries
// over from one test to another.
class HttpClientTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // ctest runs each case in a process of its own, possibly side by side.
    Dir = std::filesystem::temp_directory_path() / ("rtl_http_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(Dir);
    Server = orderweb::MakeSelfSignedCertificate(Dir.string(), "server");
    Stranger = orderweb::MakeSelfSignedCertificate(Dir.string(), "stranger");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Dir); }

  // A server with the routes every test uses.
  static std::unique_ptr<TWebServer> MakeServer(const TCertificate* tls = nullptr) {
    // A null pointer gives a plain http server. A certificate is passed by address, and the static
    // members used for it outlive any server a test makes.
    auto server = std::make_unique<TWebServer>(tls);
    auto& r = server->Routes();
    r.Get("/order.xml", [](const httplib::Request&, httplib::Response& res) { res.set_content(kOrder, "text/xml"); });
    r.Get("/broken.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    // set_redirect answers 302 by default. Its target is a route that exists, so a followed
    // redirection would show among the server's requests.
    r.Get("/moved.xml", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/order.xml"); });
    r.Delete("/order.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // Returned before Start, so a test can still add routes or demand credentials.
    return server;
  }

  static TTimeLimits Short() { return {2000, 5000}; }

  static inline std::filesystem::path Dir;
  static inline TCertificate Server, Stranger;
};

TEST_F(HttpClientTest, GetReturnsTheBodyOfAnAnswerInThe200s) {
  auto server = MakeServer();
  server->Start();
  THttpClient client;
  client.SetTimeLimits(Short());
  EXPECT_EQ(client.Get(server->BaseUrl() + "/order.xml"), kOrder);
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_EQ(client.ResponseText(), "HTTP/1.1 200 OK");
}

TEST_F(HttpClientTest, AnswersOutsideThe200sFailWithTheirStatusLine) {
  struct Case {
    const char* path;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"/missing.xml", 404, "HTTP/1.1 404 Not Found"},
      {"/broken.xml", 500, "HTTP/1.1 500 Internal Server Error"},
      {"/moved.xml", 302, "HTTP/1.1 302 Found"},
  };
  auto server = MakeServer();
  server->Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    THttpClient client;
    client.SetTimeLimits(Short());
    try {
      client.Get(server->BaseUrl() + c.path);
      ADD_FAILURE() << "no failure";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.Message(), c.line);
      EXPECT_EQ(e.StatusCode(), c.code);
    }
    EXPECT_EQ(client.ResponseCode(), c.code);
    EXPECT_EQ(client.ResponseText(), c.line);
  }
  // The redirection was not followed.
  for (const auto& r : server->Requests()) EXPECT_NE(r.Path, "/order.xml");
}

// Answers one connection with fixed bytes, whatever was asked: a server
// whose status line no ordinary server library would send.
class TRawAnswerServer {
public:
  explicit TRawAnswerServer(std::string answer) : FAnswer(std::move(answer)) {
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, which lets the system pick a free one; getsockname then
    // writes the chosen port back into address. Since listen comes before the thread starts, a
    // client that connects at once waits in the queue and is not refused.
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListener, 1) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback socket");
    FPort = ntohs(address.sin_port);
    // Last, because Serve reads FListener and FAnswer without a lock.
    FThread = std::thread([this] { Serve(); });
  }
  ~TRawAnswerServer() {
    ::shutdown(FListener, SHUT_RDWR);
    // The shutdown wakes an accept that no client ever reached, so that the join can end. The
    // listener is closed only after it, when the thread can no longer use the descriptor.
    FThread.join();
    ::close(FListener);
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort); }

private:
  // Serves a single connection: reads the request up to its blank line, sends FAnswer, closes its
  // own sending side and then waits for the client to close.
  void Serve() {
    const int client = ::accept(FListener, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char buffer[1024];
    // The blank line may arrive split over two reads, so the search runs over all that has been
    // gathered and not over the last buffer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      // Zero means the client closed and a negative value an error; the answer is sent even then.
      // MSG_NOSIGNAL keeps a broken connection from raising SIGPIPE.
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    (void)!::send(client, FAnswer.data(), FAnswer.size(), MSG_NOSIGNAL);
    ::shutdown(client, SHUT_WR);
    // Reads and drops what still comes until the client closes. Closing with unread bytes would
    // reset the connection, and the client could lose the answer.
    while (::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(client);
  }

  std::string FAnswer;
  int FListener = -1;
  int FPort = 0;
  std::thread FThread;
};

// A status line reaches the log and the host: its control characters must
// not start a line of their own there.
TEST_F(HttpClientTest, AStatusLinesControlCharactersBecomeBlanks) {
  // Each control character turns into one blank and nothing is trimmed: Bad, tab, Gate, DEL, way,
  // 0x01 comes out as "Bad Gate way " with the blank at its end.
  const struct {
    const char* reason;
    const char* expected;
  } cases[] = {
      {"Not Found\r26.12.27 10:00:00.000 Order accepted", "HTTP/1.1 404 Not Found 26.12.27 10:00:00.000 Order accepted"},
      {"Bad\tGate\x7Fway\x01", "HTTP/1.1 404 Bad Gate way "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    TRawAnswerServer server(std::string("HTTP/1.1 404 ") + c.reason +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    THttpClient client;
    client.SetTimeLimits(Short());
    try {
      client.Get(server.BaseUrl() + "/order.xml");
      ADD_FAILURE() << "no failure";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.Message(), c.expected);
      EXPECT_EQ(e.StatusCode(), 404);
    }
    EXPECT_EQ(client.ResponseText(), c.expected);
  }
}

TEST_F(HttpClientTest, AnUnreachablePortFailsWithoutAnAnswer) {
  int port;
  {
    // Started only to learn a port number; after the block nothing listens on it, so the
    // connection fails.
    TWebServer closed;
    port = closed.Start();
  }
  THttpClient client;
  client.SetTimeLimits(Short());
  try {
    client.Get("http://127.0.0.1:" + std::to_string(port) + "/order.xml");
    FAIL() << "no failure";
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.StatusCode(), 0);
    EXPECT_NE(e.Message().find("connect"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(client.ResponseCode(), 0);
  EXPECT_EQ(client.ResponseText(), "");
}

TEST_F(HttpClientTest, CredentialsAnswerTheServersChallenge) {
  struct Case {
    TAuth scheme;
    const char* password;
    bool accepted;
    const char* sentScheme;
  };
  const Case cases[] = {
      {TAuth::Basic, "s3cret", true, "Basic "},
      {TAuth::Basic, "wrong-pass", false, "Basic "},
      {TAuth::Digest, "s3cret", true, "Digest "},
      {TAuth::Digest, "wrong-pass", false, "Digest "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sentScheme) + c.password);
    auto server = MakeServer();
    server->RequireAuth(c.scheme, "cashier", "s3cret");
    server->Start();
    THttpClient client;
    client.SetTimeLimits(Short());
    client.SetUsername("cashier");
    client.SetPassword(c.password);
    if (c.accepted) {
      EXPECT_EQ(client.Get(server->BaseUrl() + "/order.xml"), kOrder);
    } else {
      try {
        client.Get(server->BaseUrl() + "/order.xml");
        ADD_FAILURE() << "no failure";
      } catch (const EHttpError& e) {
        EXPECT_EQ(e.Message(), "HTTP/1.1 401 Unauthorized");
        EXPECT_EQ(e.Message().find(c.password), std::string::npos);
      }
    }
    // The client asked without credentials first and then used the scheme the server offered.
    auto requests = server->Requests();
    // front() and back() below need entries, and two show that the challenge was answered by a
    // second request.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().Authorization, "");
    EXPECT_TRUE(requests.back().Authorization.starts_with(c.sentScheme)) << requests.back().Authorization;
  }
}

TEST_F(HttpClientTest, TlsVerifiesTheServersCertificate) {
  auto server = MakeServer(&Server);
  server->Start();
  std::string address = server->BaseUrl() + "/order.xml";
  {
    THttpClient client;
    client.SetTimeLimits(Short());
    client.SetUseTls(true);
    // A self-signed certificate is its own issuer, so its file can serve as the list of trusted
    // ones.
    client.SetCaFile(Server.CertFile);
    EXPECT_EQ(client.Get(address), kOrder);
    EXPECT_EQ(client.Get("HTTPS" + address.substr(5)), kOrder);
  }
  struct Case {
    const char* name;
    bool tls;
    std::string caFile;
  };
  // Each row breaks one condition of the success above: another CA file, no CA file, or the right
  // file with TLS switched off.
  const Case refused[] = {
      {"certificate of another issuer", true, Stranger.CertFile},
      {"system trust store only", true, ""},
      {"TLS not attached", false, Server.CertFile},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    THttpClient client;
    client.SetTimeLimits(Short());
    client.SetUseTls(c.tls);
    client.SetCaFile(c.caFile);
    try {
      client.Get(address);
      ADD_FAILURE() << "no failure";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.StatusCode(), 0);
      EXPECT_FALSE(e.Message().empty());
    }
  }
  EXPECT_EQ(server->Requests().size(), 2u);  // only the trusted ones reached the server
}

TEST_F(HttpClientTest, ASilentServerIsCutOffByTheTimeLimit) {
  auto server = std::make_unique<TWebServer>();
  TWebServer* raw = server.get();
  server->Routes().Get("/order.xml", [raw](const httplib::Request&, httplib::Response& res) {
    // Twenty seconds is above the ten allowed at the end of the test, so waiting for the answer
    // could not pass.
    raw->HoldUntilStopped(std::chrono::seconds(20));
    res.set_content(kOrder, "text/xml");
  });
  server->Start();
  THttpClient client;
  client.SetTimeLimits({2000, 300});
  auto start = std::chrono::steady_clock::now();
  try {
    client.Get(server->BaseUrl() + "/order.xml");
    FAIL() << "no failure";
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.StatusCode(), 0);
    EXPECT_NE(e.Message().find("timed out"), std::string::npos) << e.Message();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, ABodyPastTheLimitFailsTheRequest) {
  // /sized/<n> announces its length; /chunked/<n> does not, so only the
  // bytes as they arrive can tell.
  auto server = MakeServer();
  server->Routes().Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/xml");
  });
  server->Routes().Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    // Captured by value below, because the provider runs after this handler has returned and req
    // may not be used then.
    const size_t size = std::stoul(req.matches[1]);
    res.set_chunked_content_provider("text/xml", [size](size_t, httplib::DataSink& sink) {
      const std::string piece(1000, 'x');
      // The last piece is cut to what is left: for 5001 bytes, five pieces of 1000 and one of 1. A
      // failed write, as when the client has hung up, ends the body early.
      for (size_t sent = 0; sent < size; sent += piece.size())
        if (!sink.write(piece.data(), std::min(piece.size(), size - sent))) return false;
      // Sends the closing chunk; without it the client would not see the end of the body.
      sink.done();
      return true;
    });
  });
  server->Start();
  struct Case {
    const char* route;
    size_t size;
    bool accepted;
  };
  // 5000 bytes equal the limit and pass, one more fails, on both routes. The 200000 bytes check a
  // body that goes on long after the limit is passed.
  const Case cases[] = {
      {"/sized/", 5000, true}, {"/sized/", 5001, false}, {"/chunked/", 5000, true}, {"/chunked/", 5001, false},
      {"/chunked/", 200000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + std::to_string(c.size));
    THttpClient client;
    client.SetTimeLimits(Short());
    client.SetMaxBodyBytes(5000);
    const std::string address = server->BaseUrl() + c.route + std::to_string(c.size);
    if (c.accepted) {
      EXPECT_EQ(client.Get(address).size(), c.size);
      continue;
    }
    try {
      client.Get(address);
      ADD_FAILURE() << "no failure";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.Message(), "The answer's body is larger than the limit of 5000 bytes");
    }
  }
  EXPECT_EQ(THttpClient().Get(server->BaseUrl() + "/sized/100000").size(), 100000u);  // the default is larger
}

TEST_F(HttpClientTest, DeleteSucceedsOnlyInThe200s) {
  auto server = MakeServer();
  server->Start();
  THttpClient client;
  client.SetTimeLimits(Short());
  client.Delete(server->BaseUrl() + "/order.xml");
  EXPECT_EQ(client.ResponseCode(), 204);
  EXPECT_EQ(server->Requests().back().Method, "DELETE");
  EXPECT_THROW(client.Delete(server->BaseUrl() + "/missing.xml"), EHttpError);
  // This is the line of the second, failed request, not of the 204 before it.
  EXPECT_EQ(client.ResponseText(), "HTTP/1.1 404 Not Found");
}

TEST(HttpAddress, HttpsIsTheFirstFiveCharactersInAnyCase) {
  EXPECT_TRUE(IsHttpsAddress("https://h/"));
  EXPECT_TRUE(IsHttpsAddress("HtTpS://h/"));
  EXPECT_FALSE(IsHttpsAddress("http://h/"));
  EXPECT_FALSE(IsHttpsAddress("http"));
  EXPECT_FALSE(IsHttpsAddress(" https://h/"));
}

// The percent sign itself is encoded, a blank becomes %20 and not a plus, and a slash becomes %2F,
// so "../x" stays one path segment. 0xFF must give %FF where char is signed, too.
TEST(HttpAddress, PercentEncodingKeepsOnlyUnreservedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"../x", "..%2Fx"},
      {"100% card", "100%25%20card"},
      {"\xFF\x01", "%FF%01"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(PercentEncode(text), encoded) << text;
}

TEST(HttpAddress, TheTlsLibraryNamesItself) { EXPECT_TRUE(TlsLibraryVersion().starts_with("OpenSSL")) << TlsLibraryVersion(); }

}  // namespace
}  // namespace rtl::http
