/*
 * Builds the address and client settings for order requests and downloads one document on a
 * separate thread. The constructor starts Execute, which wraps Fetch so that success, an HTTP
 * error and an exception all end in the same signal. Fetch leaves either the text in FXML with
 * FServerError at 0, or an error number and text for the waiting card event.
 */
#include "interfaces/brskhttp/mainOrderFetch.h"

#include <cstdlib>
#include <exception>

#include "rtl/Format.h"

namespace brsk {
namespace {

// The texts for the host when an answer outside the 200s arrives as an answer.
std::string StatusErrorText(int code) {
  if (code < 100) return "Service not available: contact support";
  if (code == 404) return "Order not found";
  return "Unknown error: contact support";
}

}  // namespace

// No separator is added, so filesURL must already end in one if it needs it; card "12/3" gives
// "12%2F3.xml".
std::string OrderFileAddress(const std::string& filesURL, const std::string& cardID) {
  return filesURL + rtl::http::PercentEncode(cardID) + ".xml";
}

rtl::http::TTimeLimits OrderRequestTimeLimits() {
  rtl::http::TTimeLimits limits;
  if (const char* text = std::getenv("BRSKHTTP_REQUEST_TIMEOUT_MS"); text && *text) {
    char* end = nullptr;
    unsigned long ms = std::strtoul(text, &end, 10);
    // The whole text must be a number above 0 and below the default: with a limit of 60000, "5000"
    // is taken, while "5000x", "0" and "90000" change nothing.
    if (end && *end == '\0' && ms > 0 && ms < limits.RequestMs) limits.RequestMs = static_cast<uint32_t>(ms);
  }
  if (limits.ConnectMs > limits.RequestMs) limits.ConnectMs = limits.RequestMs;
  return limits;
}

void SetUpOrderClient(rtl::http::THttpClient& client, const TBriskoParams& params, const std::string& url) {
  client.SetUseTls(rtl::http::IsHttpsAddress(url));
  client.SetUsername(params.Username);
  client.SetPassword(params.Password);
  client.SetTimeLimits(OrderRequestTimeLimits());
}

// aParams must not be null and is copied; aLog is only pointed to, so the log must outlive the
// thread.
TGetOrderThread::TGetOrderThread(TLog* aLog, const TBriskoParams* aParams, std::string aURL)
    : FParams(*aParams), FLog(aLog), FURL(std::move(aURL)), FThread([this] { Execute(); }) {}

TGetOrderThread::~TGetOrderThread() {
  if (FThread.joinable()) FThread.join();
}

void TGetOrderThread::Execute() noexcept {
  try {
    Fetch();
  } catch (const std::exception& e) {
    // A failure outside the request itself (the log, memory): the event
    // still ends with an error for the host rather than a lost thread.
    FServerError = 12;
    FServerErrorText = e.what();
  } catch (...) {
    FServerError = 12;
    FServerErrorText = "Order fetch failed";
  }
  // The release store comes after every result is written, so a reader that sees true also sees
  // the results. The event follows the flag; otherwise a woken waiter could still find
  // Terminated() false.
  FTerminated.store(true, std::memory_order_release);
  FDone.SetEvent();
}

void TGetOrderThread::Fetch() {
  FServerError = 0;
  rtl::http::THttpClient http;
  FLog->LogTimeIf(llEXP_FUNC_CALL, "SSL version: " + rtl::http::TlsLibraryVersion());
  SetUpOrderClient(http, FParams, FURL);
  FXML.clear();
  try {
    FXML = http.Get(FURL);
  } catch (const std::exception& e) {
    FLog->LogTimeIf(llERROR, std::string("EXCEPTION IdHTTP.Get: ") + e.what());
    FServerError = 12;
    FServerErrorText = e.what();
    return;
  }
  FResponseCode = http.ResponseCode();
  if (FResponseCode / 100 == 2) {
    FLog->LogTimeIf(llEXP_FUNC_CALL, rtl::Format("HTTP request success. HTTP.ResponseCode: %d. Received data: %s",
                                   {FResponseCode, FXML}));
    return;
  }
  // An answer outside the 200s that the client handed over as an answer.
  FLog->LogTimeIf(llERROR, rtl::Format("HTTP request FAILED! HTTP.ResponseCode: %d, ResponseText: %s",
                                 {FResponseCode, http.ResponseText()}));
  FLog->LogIf(llERROR, "URL: " + FURL);
  FLog->LogIf(llERROR, "Username: " + http.Username());
  // Here the error number is the HTTP status itself, such as 404; exceptions report 12 instead.
  FServerError = FResponseCode;
  FServerErrorText = StatusErrorText(FResponseCode);
}

}  // namespace brsk
