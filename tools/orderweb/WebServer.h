// A web server on 127.0.0.1 in a thread of its own, plain or with TLS, with
// Basic or Digest authentication in front of its routes. It notes every
// request it answered, and can hold a handler back to play a server that
// never answers.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orderweb/Certificate.h"

namespace orderweb {

enum class TAuth { None, Basic, Digest };

// One request as the server saw it arrive.
struct TRequestRecord {
  std::string Method;
  std::string Target;  // as sent, before any decoding
  std::string Path;    // decoded
  std::string Authorization;
};

class TWebServer {
public:
  // With a certificate the server speaks TLS only.
  explicit TWebServer(const TCertificate* tls = nullptr);
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // The routes; add them before Start.
  httplib::Server& Routes() { return *FServer; }

  // Asks every request for these credentials by the scheme given.
  void RequireAuth(TAuth scheme, std::string username, std::string password);

  // Listens on 127.0.0.1 (port 0: any free port) and returns the port.
  int Start(int port = 0);
  // Stops listening, releases held handlers and joins the server thread.
  void Stop();

  int Port() const { return FPort; }
  bool Tls() const { return FTls; }
  // "http://127.0.0.1:<port>" or "https://...".
  std::string BaseUrl() const;

  // Holds the calling handler until the server stops or `limit` passes.
  void HoldUntilStopped(std::chrono::milliseconds limit);

  // Called after each answered request with its status (from the server's threads).
  void SetListener(std::function<void(const TRequestRecord&, int status)> listener);
  // Every request, noted as it arrived (so before its answer was sent).
  std::vector<TRequestRecord> Requests() const;

private:
  bool Authorized(const httplib::Request& req) const;
  void Challenge(httplib::Response& res) const;

  std::unique_ptr<httplib::Server> FServer;
  bool FTls;
  int FPort = 0;
  std::thread FThread;
  TAuth FAuth = TAuth::None;
  std::string FUsername, FPassword, FNonce;
  mutable std::mutex FMutex;
  std::condition_variable FStopped;
  bool FStopping = false;
  std::vector<TRequestRecord> FRequests;
  std::function<void(const TRequestRecord&, int)> FListener;
};

}  // namespace orderweb
