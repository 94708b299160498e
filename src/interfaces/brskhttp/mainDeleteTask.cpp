// The delete task: removes an order document from the web server once its
// new check was accepted, and logs the server's answer either way.
#include "interfaces/brskhttp/main.h"
#include "interfaces/brskhttp/mainOrderFetch.h"

namespace brsk {

namespace {

void ReportDeletion(TLog& log, const rtl::http::THttpClient& http) {
  if (http.ResponseCode() / 100 == 2) {
    log.LogTimeIf(llEXP_FUNC_CALL, "Server answer to Delete file: " + http.ResponseText());
    log.LogIf(llEXP_FUNC_CALL, "URL file successfully delete");
  } else {
    log.LogTimeIf(llERROR, "Server answer to Delete file: " + http.ResponseText());
    log.LogIf(llERROR, "URL file delete failed");
  }
}

}  // namespace

void TDeleteURLTask::RunTask(TLog& aLog, TTaskList&) {
  const std::string url = OrderFileAddress(FParams.FilesURL, FCardID);
  rtl::http::THttpClient http;
  SetUpOrderClient(http, FParams, url);
  aLog.LogTimeIf(llEXP_FUNC_CALL, "Try to Delete file: " + url);
  try {
    http.Delete(url);
  } catch (...) {
    // Logged, then the failure goes on to the host through the timer call.
    ReportDeletion(aLog, http);
    throw;
  }
  ReportDeletion(aLog, http);
}

}  // namespace brsk
