// The card event: the order document named after the card is fetched in a
// thread of its own while the host's thread waits, then checked and queued
// as an order task for the station.
#include <memory>

#include "base/tasks.h"
#include "interfaces/brskhttp/main.h"
#include "interfaces/brskhttp/mainOrderFetch.h"
#include "interfaces/vnClass.h"
#include "xml/xmltree.h"

namespace brsk {

int32_t TBriskoInt::GetCardEventInfo(int32_t CashID, void* CardID, vantor::tInterfaceEventInfo* EventInfo) {
  // In every case, also when a step raises: the event's lines reach the file.
  struct tFlush {
    TLog& log;
    ~tFlush() { log.FlushLogBuf(); }
  } flush{*FLog};

  int32_t result = vantor::ierOk;
  EventInfo->Options |= vantor::SetBit(vantor::ioDontShowCardInfo);
  const std::string cardID = GetHostString(CardID);
  const std::string url = OrderFileAddress(FParams.FilesURL, cardID);

  auto thread = std::make_unique<TGetOrderThread>(FLog.get(), &FParams, url);
  // Bounded by the request's own time limits: the thread always ends. Each
  // step is at most 50 ms and ends early when the fetch does.
  while (!thread->Terminated()) base::SimpleWaitFor(thread->Done(), 50);

  if (thread->ServerError() != 0) {
    EventInfo->ServerError = thread->ServerError();
    EventInfo->ServerErrorText.assign(thread->ServerErrorText());
    return vantor::ierEventInfoServerError;
  }
  const std::string xml = thread->XML();
  const int32_t responseCode = thread->ResponseCode();
  thread.reset();
  if (!AddOrder(CashID, xml, cardID)) {
    EventInfo->ServerError = responseCode;
    EventInfo->ServerErrorText.assign("Incorrect file format: " + url);
    result = vantor::ierEventInfoServerError;
  }
  return result;
}

bool TBriskoInt::AddOrder(int32_t AiCashID, const std::string& AsXMLorder, const std::string& aCardID) {
  xml::IXmlDocument document;
  try {
    document = xml::LoadXmlDocumentFromXML(AsXMLorder);
  } catch (const std::exception&) {
    // The refusal and the text are the report; the parse error goes no further.
    FLog->LogTimeIf(llERROR, "Invalid XML text: ");
    FLog->LogIf(llERROR, AsXMLorder);
    return false;
  }
  const xml::IXmlElement root = document->Get_DocumentElement();
  if (!root || root->Get_NodeName() != "Order") {
    FLog->LogTimeIf(llERROR, "Invalid XML text, root element <Order> not found: ");
    FLog->LogIf(llERROR, AsXMLorder);
    return false;
  }

  void* station = FindRefItem(vantor::RC_STATIONS, AiCashID);
  const std::string netName = GetStringProperty(station, vantor::kStationNetNameProp, "");
  QueueTask(rtl::Ref<ITask>(new TOpenOrderAtCashTask(&FParams, netName, aCardID, AsXMLorder)));
  FLog->LogTimeIf(llEXP_FUNC_CALL, "XML data successfully added");
  return true;
}

}  // namespace brsk
