// The WinHTTP transport against a server on loopback: status lines, no
// redirections, the challenge answered with the configured credentials, and
// the time limits. (HTTPS with certificates is tested in the Linux build.)
#include <gtest/gtest.h>

#include <chrono>

#include "LoopbackServer_win.h"
#include "rtl/http/HttpClient.h"

namespace rtl::http {
namespace {

using testing::TLoopbackServer;
using testing::TSeenRequest;

constexpr const char* kOrder = "<Order Id=\"17\"/>";
// "user:secret" in base64.
constexpr const char* kBasicUserSecret = "Basic dXNlcjpzZWNyZXQ=";

// Runs on the server's thread as its handler. Path and method must both match for /order.xml, so a
// POST to it would fall through to the 404 at the end.
std::string Orders(const TSeenRequest& r) {
  if (r.Path == "/order.xml" && r.Method == "GET") return TLoopbackServer::Answer("200 OK", kOrder);
  if (r.Path == "/order.xml" && r.Method == "DELETE") return TLoopbackServer::Answer("204 No Content");
  if (r.Path == "/broken.xml") return TLoopbackServer::Answer("500 Internal Server Error");
  // The target is a path this handler does serve, so a client that followed the redirection would
  // leave a request for /order.xml in Seen().
  if (r.Path == "/moved.xml") return TLoopbackServer::Answer("302 Found", "", "Location: /order.xml\r\n");
  if (r.Path == "/private.xml") {
    // The server stores header names in lower case, so the key must be lower case too.
    auto auth = r.Headers.find("authorization");
    if (auth != r.Headers.end() && auth->second == kBasicUserSecret)
      return TLoopbackServer::Answer("200 OK", kOrder);
    return TLoopbackServer::Answer("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"orders\"\r\n");
  }
  // With no bytes to read, the client can end this request only through its own time limit.
  if (r.Path == "/silent.xml") return {};
  // One byte more than the limit of 5000 that the body test sets first.
  if (r.Path == "/big.xml") return TLoopbackServer::Answer("200 OK", std::string(5001, 'x'));
  return TLoopbackServer::Answer("404 Not Found");
}

// A client with short limits: every answer here comes at once.
struct TClient : THttpClient {
  TClient() { SetTimeLimits({2000, 5000}); }
};

TEST(HttpClientWin, GetGivesTheBodyAndTheStatusLine) {
  TLoopbackServer server(Orders);
  TClient client;
  EXPECT_EQ(client.Get(server.BaseUrl() + "/order.xml"), kOrder);
  EXPECT_EQ(client.ResponseCode(), 200);
  EXPECT_EQ(client.ResponseText(), "HTTP/1.1 200 OK");

  // The same client is used again, so the 204 must replace the 200 kept from the first request.
  client.Delete(server.BaseUrl() + "/order.xml");
  EXPECT_EQ(client.ResponseCode(), 204);
  // An ASSERT, because the next line indexes the second entry.
  ASSERT_EQ(server.Seen().size(), 2u);
  EXPECT_EQ(server.Seen()[1].Method, "DELETE");
}

TEST(HttpClientWin, AnswersOutsideThe200sFailWithTheirStatusLineAndAreNotFollowed) {
  const struct {
    const char* Path;
    int Code;
    const char* Line;
  } cases[] = {{"/missing.xml", 404, "HTTP/1.1 404 Not Found"},
               {"/broken.xml", 500, "HTTP/1.1 500 Internal Server Error"},
               {"/moved.xml", 302, "HTTP/1.1 302 Found"}};
  TLoopbackServer server(Orders);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TClient client;
    try {
      client.Get(server.BaseUrl() + c.Path);
      // Reached only when Get did not throw; ADD_FAILURE records that and lets the loop go on to
      // the next path, where FAIL would leave the test.
      ADD_FAILURE() << "no failure";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.StatusCode(), c.Code);
      EXPECT_STREQ(e.what(), c.Line);
    }
    EXPECT_EQ(client.ResponseCode(), c.Code);
    EXPECT_EQ(client.ResponseText(), c.Line);
  }
  for (const auto& r : server.Seen()) EXPECT_NE(r.Path, "/order.xml");  // the redirection was not followed
}

// The status line reaches the log and the host: whatever the transport
// keeps of a hostile one, no control character of it is left.
TEST(HttpClientWin, AStatusLinesControlCharactersBecomeBlanks) {
  TLoopbackServer server([](const TSeenRequest&) {
    // The carriage return stands alone, without a line feed, and so lies inside the status line
    // together with the tab and the DEL.
    return TLoopbackServer::Answer("404 Not Found\r26.12.27 10:00:00.000 Order\taccepted\x7F");
  });
  TClient client;
  try {
    client.Get(server.BaseUrl() + "/order.xml");
    ADD_FAILURE() << "no failure";
  } catch (const EHttpError& e) {
    const std::string text = e.what();
    // rfind with position 0 matches only at the start of the text.
    EXPECT_EQ(text.rfind("HTTP/1.1 404 Not Found", 0), 0u) << text;
    // Without the cast a byte from 0x80 up would be negative where char is signed, and would count
    // as a control character.
    for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << text;
    EXPECT_EQ(client.ResponseText(), text);
  }
}

TEST(HttpClientWin, CredentialsAnswerTheServersChallenge) {
  TLoopbackServer server(Orders);
  TClient client;
  client.SetUsername("user");
  client.SetPassword("secret");
  EXPECT_EQ(client.Get(server.BaseUrl() + "/private.xml"), kOrder);
  auto seen = server.Seen();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().Headers.count("authorization"), 0u);  // sent only when asked for
  EXPECT_EQ(seen.back().Headers["authorization"], kBasicUserSecret);

  TClient wrong;
  // Seen() also holds the first client's requests, so only the difference belongs to this one.
  const size_t before = server.Seen().size();
  wrong.SetUsername("user");
  wrong.SetPassword("guess");
  try {
    wrong.Get(server.BaseUrl() + "/private.xml");
    ADD_FAILURE() << "no failure";
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.StatusCode(), 401);
    EXPECT_STREQ(e.what(), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(std::string(e.what()).find("guess"), std::string::npos);
  }
  // Exactly two: a client that kept repeating refused credentials would raise the count.
  EXPECT_EQ(server.Seen().size() - before, 2u);  // the challenge, then one answer to it
}

TEST(HttpClientWin, FailuresWithoutAnAnswerCarryTheCauseAndNoStatus) {
  int closedPort;
  {
    // The server lives just long enough to be given a port; once it is destroyed, nothing listens
    // there and a connection is refused.
    TLoopbackServer gone(Orders);
    closedPort = gone.Port();
  }
  TLoopbackServer server(Orders);
  const std::string https = "https://127.0.0.1:" + std::to_string(server.Port()) + "/order.xml";
  const struct {
    const char* Name;
    std::string Url;
    bool Tls;
    std::string Names;  // what the message must name
  } cases[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/order.xml", false,
       "127.0.0.1:" + std::to_string(closedPort)},
      {"https without the TLS layer", https, false, "https"},
      {"TLS to a plain server", https, true, "127.0.0.1:" + std::to_string(server.Port())},
      {"not an address", "no address at all", false, "no address at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TClient client;
    client.SetUseTls(c.Tls);
    try {
      client.Get(c.Url);
      ADD_FAILURE() << "no failure";
    } catch (const EHttpError& e) {
      // Status 0 stands for a request that got no HTTP answer, here checked on the exception and
      // below on the client.
      EXPECT_EQ(e.StatusCode(), 0);
      EXPECT_STRNE(e.what(), "");
      EXPECT_NE(std::string(e.what()).find(c.Names), std::string::npos) << e.what();
    }
    EXPECT_EQ(client.ResponseCode(), 0);
  }
}

TEST(HttpClientWin, ABodyPastTheLimitFailsTheRequest) {
  TLoopbackServer server(Orders);
  TClient client;
  // The limit itself is allowed: the body of 5001 bytes fails at 5000 and passes at 5001.
  client.SetMaxBodyBytes(5000);
  try {
    client.Get(server.BaseUrl() + "/big.xml");
    ADD_FAILURE() << "no failure";
  } catch (const EHttpError& e) {
    EXPECT_STREQ(e.what(), "The answer's body is larger than the limit of 5000 bytes");
  }
  client.SetMaxBodyBytes(5001);
  EXPECT_EQ(client.Get(server.BaseUrl() + "/big.xml").size(), 5001u);
}

TEST(HttpClientWin, ASilentServerEndsInATimeOut) {
  TLoopbackServer server(Orders);
  THttpClient client;
  client.SetTimeLimits({1000, 1500});
  // The steady clock is not moved by changes of the system time, so the measured span stays true.
  const auto start = std::chrono::steady_clock::now();
  try {
    client.Get(server.BaseUrl() + "/silent.xml");
    ADD_FAILURE() << "no failure";
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.StatusCode(), 0);
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
  // A generous bound: the limit holds, far from "for ever".
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace rtl::http
