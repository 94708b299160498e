// The persistent classes that objects arriving through the RPC kernel may
// be made of, besides the error storage: a keyed collection of protocols
// with its items, and a file's identity item. They carry data only.
#pragma once

#include <cstdint>
#include <string>

#include "base/sortcoll.h"
#include "rtl/rtti/StringList.h"

namespace vantor {

class tProtocol : public base::TIntegerID {
  RTL_DESCRIBED_CLASS(tProtocol)
public:
  tProtocol() = default;
  uint16_t ProtocolFlags = 0;
  std::string ProtocolDLLName;  // at most 255 bytes
  uint16_t ProtocolVersion = 0;
  std::string ProtocolParams;
};

class tProtocols : public base::TSortCollection {
  RTL_DESCRIBED_CLASS(tProtocols)
public:
  // The collection's own construction, items of tProtocol, an empty Connects.
  tProtocols();
  bool Loading = false;
  rtl::TStringList* Connects() const { return FConnects.get(); }
  void SetConnects(rtl::TStringList* lines);

private:
  rtl::Owned<rtl::TStringList> FConnects;
};

class tFileIdentItem : public base::TIntegerID {
  RTL_DESCRIBED_CLASS(tFileIdentItem)
public:
  tFileIdentItem() = default;
  double CreationTime = 0;
  double LastAccessTime = 0;
  double LastWriteTime = 0;
  int64_t Size = 0;
  int32_t Attr = 0;
  std::string Name;
  std::string AlternateFileName;
};

// tProtocols and tFileIdentItem with the class registry.
void RegisterRpcClasses();
void UnregisterRpcClasses();

}  // namespace vantor
