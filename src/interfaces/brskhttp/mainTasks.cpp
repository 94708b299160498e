// The work of the order task: ask the host whether it already has the order;
// if so make the cash station open it, otherwise send the whole document to
// the station as a new quick check and, when the station accepted it and the
// interface is set to, queue the deletion of the order file. A failed call to
// the station leaves the task and reaches the host through the timer call;
// nothing after it is done, so the order file stays on the web server.
// The delete task is in mainDeleteTask.cpp.
#include <exception>

#include "interfaces/brskhttp/main.h"
#include "interfaces/rpcmeshi.h"
#include "rtl/Format.h"
#include "rtl/StrUtils.h"
#include "xml/xmltree.h"

namespace brsk {
namespace {

// The host's query whether it has the order; ExecuteXML puts it into the envelope.
constexpr const char* sGetOrder = "<VantorCMD CMD=\"GetOrder\">%s</VantorCMD>";
// The station's command to open an order it has.
constexpr const char* sGotoOrder = "<VantorQuery><VantorCMD CMD=\"GotoOrder\">%s</VantorCMD></VantorQuery>";
// The station's server applies no limit of ours to its answer.
constexpr uint32_t kAnswerTimeout = 0xFFFFFFFFu;

// True when the host answers that it has the order the node names. A node
// without attributes names no order; a query that fails or an answer that is
// empty or no XML count as "not found", so the order goes as a new check.
bool OrderExists(const xml::IXmlNode& Node) {
  if (Node->Get_AttrCount() == 0) return false;
  try {
    const std::string answer = vantor::tInterfaceCommon::ExecuteXML(rtl::Format(sGetOrder, {Node->Get_XML()}));
    const xml::IXmlDocument document = xml::LoadXmlDocumentFromXML(answer);
    const xml::IXmlElement root = document->Get_DocumentElement();
    return root && root->GetAttr("Status", "") == "Ok";
  } catch (...) {
    return false;
  }
}

using vantor::TArrayOfConst;
using vantor::TVarRec;

// The result records of one call, released however the caller leaves.
struct tResults {
  TArrayOfConst Vars;
  ~tResults() { vantor::FreeDinamicArray(Vars); }
};

// Whether the station accepted the new check: its first result is true, the
// lowest byte of the record's value not 0. Only records that hold their value
// in the record count; for a string, an object or a block that byte would be
// part of an address, and a file must not be deleted on an address.
bool FirstResultTrue(const TArrayOfConst& vars) {
  if (vars.empty()) return false;
  switch (vars[0].VType) {
    case base::vtBoolean:
    case base::vtInteger:
    case base::vtChar:
    case base::vtWideChar:
      return vars[0].VBoolean != 0;
    default:
      return false;
  }
}

}  // namespace

void TOpenOrderAtCashTask::RunTask(TLog& aLog, TTaskList& aTasks) {
  const xml::IXmlDocument document = xml::LoadXmlDocumentFromXML(FOrderXML);
  const xml::IXmlNode node = document->SelectSingleNode("Order");
  // The queries name the order by its attributes only.
  if (node) node->RemoveAllChilds();

  if (node && OrderExists(node)) {
    const std::string query = rtl::Format(sGotoOrder, {node->Get_XML()});
    const std::string empty;
    tResults results;
    vantor::RPCExecWArgsVarRecE(FNetName, "VarRecExecuteXML", {TVarRec(1), TVarRec(query), TVarRec(empty), TVarRec(0)},
                        &results.Vars, kAnswerTimeout, nullptr);
    return;
  }

  const int32_t cardNumber = rtl::StrToIntDef(FCardID, 0);
  tResults results;
  vantor::RPCExecWArgsVarRecE(FNetName, "NewQuickCheck", {TVarRec(FOrderXML), TVarRec(cardNumber), TVarRec(FCardID)},
                      &results.Vars, kAnswerTimeout, nullptr);
  aLog.LogTimeIf(llEXP_FUNC_CALL, "Data successfully sent");
  if (FParams.DeletionMode == dmDeleteOnLoad && FirstResultTrue(results.Vars))
    aTasks.Add(rtl::Ref<ITask>(new TDeleteURLTask(&FParams, FCardID)));
}

}  // namespace brsk
