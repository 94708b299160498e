// A small HTTP server on 127.0.0.1 for the Windows transport's tests, on
// Winsock alone (the test build for Windows has no other server library).
// Each connection gets one answer, made by the handler from the request line
// and headers, and is then closed; an empty answer holds the connection open
// without a word until the server stops.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtl::http::testing {

struct TSeenRequest {
  std::string Method;
  std::string Path;
  std::map<std::string, std::string> Headers;  // names lower-cased
};

class TLoopbackServer {
public:
  using THandler = std::function<std::string(const TSeenRequest&)>;
  explicit TLoopbackServer(THandler handler);
  ~TLoopbackServer();
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  int Port() const { return FPort; }
  std::vector<TSeenRequest> Seen() const;

  // A whole answer with a status line, headers and body.
  static std::string Answer(const std::string& status, const std::string& body = {},
                            const std::string& extraHeaders = {});

private:
  void Serve();
  void Handle(SOCKET client);

  THandler FHandler;
  SOCKET FListener = INVALID_SOCKET;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  mutable std::mutex FLock;
  std::vector<TSeenRequest> FSeen;
  std::vector<SOCKET> FHeld;
  std::thread FThread;
};

}  // namespace rtl::http::testing
