// Fetching one order document: the address of a card's order file, the HTTP
// client set up as every order request needs it, and the fetch thread that a
// card event waits for.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "interfaces/brskhttp/main.h"
#include "rtl/Sync.h"
#include "rtl/http/HttpClient.h"

namespace brsk {

// FilesURL + the card text + ".xml". The card text is percent-encoded, so
// whatever it holds ("/", "?", "#", "..") stays inside the file name; cards of
// letters and digits give the address unchanged.
std::string OrderFileAddress(const std::string& filesURL, const std::string& cardID);

// The time limits of every order request: connect 10 s, whole request 60 s.
// BRSKHTTP_REQUEST_TIMEOUT_MS in the environment can only shorten the whole
// request (for diagnosing a slow server, and for tests); it never lifts it.
rtl::http::TTimeLimits OrderRequestTimeLimits();

// A client for `url` with the configured credentials, TLS attached when the
// address begins with "https" in any case, and the order time limits.
void SetUpOrderClient(rtl::http::THttpClient& client, const TBriskoParams& params, const std::string& url);

// Downloads one order document in a thread of its own, started at once. Its
// results may be read once Terminated() is true; the destructor waits for
// the thread's end.
class TGetOrderThread {
public:
  TGetOrderThread(TLog* aLog, const TBriskoParams* aParams, std::string aURL);
  ~TGetOrderThread();
  TGetOrderThread(const TGetOrderThread&) = delete;
  TGetOrderThread& operator=(const TGetOrderThread&) = delete;

  bool Terminated() const noexcept { return FTerminated.load(std::memory_order_acquire); }
  // Set once the thread has marked itself terminated, for a waiter to wake on.
  rtl::TEvent& Done() noexcept { return FDone; }
  int ResponseCode() const noexcept { return FResponseCode; }
  const std::string& XML() const noexcept { return FXML; }
  int ServerError() const noexcept { return FServerError; }
  const std::string& ServerErrorText() const noexcept { return FServerErrorText; }

private:
  void Execute() noexcept;
  void Fetch();

  TBriskoParams FParams;
  TLog* FLog;
  std::string FURL;
  std::string FXML;
  int FResponseCode = 0;
  int FServerError = 0;
  std::string FServerErrorText;
  std::atomic<bool> FTerminated{false};
  rtl::TEvent FDone{true, false};
  std::thread FThread;  // last: starts once every field above is ready
};

}  // namespace brsk
