// The persistent classes of the RPC glue and their descriptions.
#include "interfaces/rpcmeshi_classes.h"

#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ClassRegistry.h"

namespace vantor {

namespace {
// Describes three data classes to the class registry so that their objects can be handled by
// property name. Each StaticClass builds its description on the first call and returns the same
// object afterwards, which lets registration and unregistration refer to one identity. Only
// tProtocols and tFileIdentItem are registered here; tProtocol is tied in as the item class that
// the tProtocols constructor sets.
void SetConnectsProp(tProtocols& p, rtl::TStringList* lines) { p.SetConnects(lines); }
}  // namespace

const rtl::ClassInfo& tProtocol::StaticClass() {
  // A function-local static is built once, even when several threads ask first at the same time.
  static const rtl::ClassInfo info =
      rtl::ClassBuilder<tProtocol, base::TIntegerID>("tProtocol")
          .Property("ProtocolFlags", &tProtocol::ProtocolFlags, &tProtocol::ProtocolFlags)
          .Property("ProtocolDLLName", &tProtocol::ProtocolDLLName, &tProtocol::ProtocolDLLName,
                    &rtl::TypeInfo_ShortString())
          .Property("ProtocolVersion", &tProtocol::ProtocolVersion, &tProtocol::ProtocolVersion)
          .Property("ProtocolParams", &tProtocol::ProtocolParams, &tProtocol::ProtocolParams)
          .Build();
  return info;
}

const rtl::ClassInfo& tProtocols::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<tProtocols, base::TSortCollection>("tProtocols")
                                         .Property("Loading", &tProtocols::Loading, &tProtocols::Loading)
                                         .Property("Connects", &tProtocols::Connects, &SetConnectsProp)
                                         .Build();
  return info;
}

// The list is created here and lives as long as the collection, so Connects() is not null after
// construction.
tProtocols::tProtocols() : FConnects(rtl::MakeOwned<rtl::TStringList>()) { SetItemClass(&tProtocol::StaticClass()); }

// Copies the lines, so the caller keeps its list; null just empties Connects. Do not pass the
// collection's own list, because it is cleared before the copy.
void tProtocols::SetConnects(rtl::TStringList* lines) {
  FConnects->Clear();
  if (lines) FConnects->AddStrings(*lines);
}

const rtl::ClassInfo& tFileIdentItem::StaticClass() {
  // The three times are plain doubles in the class, so the date-time type is given explicitly.
  static const rtl::ClassInfo info =
      rtl::ClassBuilder<tFileIdentItem, base::TIntegerID>("tFileIdentItem")
          .Property("CreationTime", &tFileIdentItem::CreationTime, &tFileIdentItem::CreationTime,
                    &rtl::TypeInfo_TDateTime())
          .Property("LastAccessTime", &tFileIdentItem::LastAccessTime, &tFileIdentItem::LastAccessTime,
                    &rtl::TypeInfo_TDateTime())
          .Property("LastWriteTime", &tFileIdentItem::LastWriteTime, &tFileIdentItem::LastWriteTime,
                    &rtl::TypeInfo_TDateTime())
          .Property("Size", &tFileIdentItem::Size, &tFileIdentItem::Size)
          .Property("Attr", &tFileIdentItem::Attr, &tFileIdentItem::Attr)
          .Property("Name", &tFileIdentItem::Name, &tFileIdentItem::Name)
          .Property("AlternateFileName", &tFileIdentItem::AlternateFileName, &tFileIdentItem::AlternateFileName)
          .Build();
  return info;
}

void RegisterRpcClasses() {
  rtl::RegisterClass(tProtocols::StaticClass());
  rtl::RegisterClass(tFileIdentItem::StaticClass());
}

// Takes out exactly the two classes that RegisterRpcClasses entered; keep both lists in step.
void UnregisterRpcClasses() {
  rtl::UnRegisterClass(tProtocols::StaticClass());
  rtl::UnRegisterClass(tFileIdentItem::StaticClass());
}

}  // namespace vantor
