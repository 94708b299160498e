// The work of the order task. This build has no order transport to the cash
// stations (RPC) yet, so a task that reaches the timer fails clearly instead
// of pretending to have done its work: the failure leaves the queue with the
// task and reaches the host. The delete task is in mainDeleteTask.cpp.
#include "interfaces/brskhttp/main.h"

#include "rtl/Exceptions.h"

namespace brsk {

void TOpenOrderAtCashTask::RunTask(TLog&, TTaskList&) {
  throw rtl::Exception("Opening an order at a cash station is not available in this build");
}

}  // namespace brsk
