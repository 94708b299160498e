// The work of the two order tasks. This build has no order transport to the
// cash stations (RPC) and no order-file deletion (HTTP) yet, so a task that
// reaches the timer fails clearly instead of pretending to have done its work:
// the failure leaves the queue with the task and reaches the host.
#include "interfaces/brskhttp/main.h"

#include "rtl/Exceptions.h"

namespace brsk {

void TOpenOrderAtCashTask::RunTask(TLog&, TTaskList&) {
  throw rtl::Exception("Opening an order at a cash station is not available in this build");
}

void TDeleteURLTask::RunTask(TLog&, TTaskList&) {
  throw rtl::Exception("Deleting an order file is not available in this build");
}

}  // namespace brsk
