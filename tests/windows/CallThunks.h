// Calls across the host boundary made and received the way the 32-bit host
// does it, in assembly, so the test host does not depend on the compiler
// agreeing with the plug-in about the two calling conventions. Every outgoing
// call measures what the callee did to the stack and to the registers the
// caller relies on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace winhost {

struct CallResult {
  uint32_t Eax = 0;         // the result register (a Boolean is its low byte)
  int32_t StackRemoved = 0; // bytes the callee took off the stack on return
  bool SavedRegsKept = false;  // EBX, ESI, EDI and EBP came back unchanged
  bool Al() const { return (Eax & 0xFF) != 0; }
  // A structured exception that left the call (the host catches it).
  bool Raised = false;
  uint32_t RaisedCode = 0;
  std::string RaisedText;  // the plug-in's failure text, for its own code
};

// The code of the structured exception the plug-in passes a failure with;
// its one argument points to the failure's text.
constexpr uint32_t kHostExceptionCode = 0xE0425348u;

// stdcall: arguments pushed right to left, so `args` is given left to right
// (for an interface method the interface pointer first).
CallResult CallStdcall(const void* fn, std::initializer_list<uint32_t> args);
// The host's register convention: the first three arguments in EAX, EDX and
// ECX, the rest pushed left to right. Missing register arguments are left as
// garbage, as a real caller would leave them.
CallResult CallRegister(const void* fn, std::initializer_list<uint32_t> args);

template <class T>
uint32_t Arg(T* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Entry points for the host's register-convention callback slots: each one
// takes its arguments from EAX, EDX, ECX (and the stack, left to right),
// hands them to the C++ handler below and returns the way the convention
// wants (removing its pushed arguments).
extern "C" void HostAllocateStringEntry() asm("winhost_allocate_string");  // (Self, P, Len)
extern "C" void HostStringLengthEntry() asm("winhost_string_length");      // (Self, P) -> Integer
// (Self, intf, Query, QueryLen, Answer): QueryLen and Answer on the stack
extern "C" void HostCallXmlRpcStringEntry() asm("winhost_xmlrpc_string");

// Handlers the entry points call (cdecl), written by the test host.
extern "C" void HostAllocateStringImpl(void* self, void** p, int32_t len)
    asm("winhost_allocate_string_impl");
extern "C" int32_t HostStringLengthImpl(void* self, const void* p) asm("winhost_string_length_impl");
extern "C" void HostCallXmlRpcStringImpl(void* self, void* intf, const char* query,
                                         int32_t queryLen, void** answer)
    asm("winhost_xmlrpc_string_impl");

}  // namespace winhost
