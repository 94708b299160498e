#include "CallThunks.h"

#include <windows.h>

#include <vector>

// The frame the measuring thunk reads; offsets are used by the assembly below.
namespace {
struct CallFrame {
  const void* Fn;        // 0
  uint32_t Eax;          // 4
  uint32_t Edx;          // 8
  uint32_t Ecx;          // 12
  uint32_t PushCount;    // 16
  const uint32_t* Push;  // 20, in push order
  uint32_t ResultEax;    // 24
  int32_t Removed;       // 28
  uint32_t SavedOk;      // 32
  uint32_t Raised;       // 36: a structured exception left the call
  uint32_t RaisedCode;   // 40
  uint32_t RaisedArg;    // 44: its first argument
};
static_assert(sizeof(void*) == 4, "the host boundary is 32-bit");
}  // namespace

extern "C" void winhost_call_measured(CallFrame* frame) asm("winhost_call_measured");

// RtlUnwind, reached from the assembly through a pointer.
extern "C" void* winhost_rtl_unwind asm("winhost_rtl_unwind");
void* winhost_rtl_unwind = reinterpret_cast<void*>(&RtlUnwind);

// void winhost_call_measured(CallFrame*), cdecl.
// Pushes the stack arguments, loads EAX/EDX/ECX, calls, then records EAX, how
// far ESP moved back up during the call, and whether EBX/ESI/EDI/EBP
// survived (sentinels in ESI and EDI; EBX holds the frame; EBP is checked by
// reaching the saved copy of the frame through it).
//
// The call runs under a structured-exception frame of its own, as a host's
// try/except would: an exception that leaves the callee is recorded (code and
// first argument), the frames above are unwound, and the thunk returns.
// Registration record, from ESP upwards: previous, handler, EBP, landing
// address, code, first argument.
asm(R"(
  .text
  .globl winhost_call_measured
winhost_call_measured:
  pushl %ebp
  movl  %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl  8(%ebp), %ebx          # frame
  pushl %ebx                   # -16(%ebp): frame, to check EBX after the call
  subl  $4, %esp               # -20(%ebp): ESP just before the call
  pushl $0                     # -24(%ebp): exception argument
  pushl $0                     # -28(%ebp): exception code
  pushl $winhost_call_landing  # -32(%ebp)
  pushl %ebp                   # -36(%ebp)
  pushl $winhost_seh_handler   # -40(%ebp)
  pushl %fs:0                  # -44(%ebp): previous registration
  movl  %esp, %fs:0
  movl  16(%ebx), %ecx
  movl  20(%ebx), %esi
  xorl  %edi, %edi
1:
  cmpl  %ecx, %edi
  jae   2f
  pushl (%esi,%edi,4)
  incl  %edi
  jmp   1b
2:
  movl  %esp, -20(%ebp)
  movl  $0x51515151, %esi
  movl  $0xD1D1D1D1, %edi
  movl  4(%ebx), %eax
  movl  8(%ebx), %edx
  movl  12(%ebx), %ecx
  call  *0(%ebx)
  movl  %esp, %ecx
  subl  -20(%ebp), %ecx        # bytes the callee popped
  movl  -16(%ebp), %edx        # the frame, reached through EBP
  movl  %eax, 24(%edx)
  movl  %ecx, 28(%edx)
  xorl  %eax, %eax
  cmpl  %edx, %ebx
  jne   3f
  cmpl  $0x51515151, %esi
  jne   3f
  cmpl  $0xD1D1D1D1, %edi
  jne   3f
  movl  $1, %eax
3:
  movl  %eax, 32(%edx)
  movl  $0, 36(%edx)
  jmp   4f
winhost_call_landing:          # ESP = the registration record, EBP restored
  movl  -16(%ebp), %edx
  movl  $1, 36(%edx)
  movl  -28(%ebp), %eax
  movl  %eax, 40(%edx)
  movl  -24(%ebp), %eax
  movl  %eax, 44(%edx)
  movl  $-1, 28(%edx)
  movl  $0, 32(%edx)
4:
  movl  -44(%ebp), %eax
  movl  %eax, %fs:0            # leave the registration
  leal  -12(%ebp), %esp
  popl  %edi
  popl  %esi
  popl  %ebx
  popl  %ebp
  ret

# EXCEPTION_DISPOSITION handler(record, registration, context, dispatcher), cdecl.
winhost_seh_handler:
  movl  4(%esp), %eax          # EXCEPTION_RECORD
  testl $6, 4(%eax)            # unwinding: nothing to do here
  jz    5f
  movl  $1, %eax               # ExceptionContinueSearch
  ret
5:
  movl  8(%esp), %edx          # our registration record
  movl  0(%eax), %ecx
  movl  %ecx, 16(%edx)         # code
  movl  $0, %ecx
  cmpl  $0, 16(%eax)           # NumberParameters
  je    6f
  movl  20(%eax), %ecx         # ExceptionInformation[0]
6:
  movl  %ecx, 20(%edx)
  pushl $0
  pushl %eax
  pushl $0
  pushl %edx
  call  *winhost_rtl_unwind    # unwinds every frame above ours (stdcall)
  movl  8(%esp), %edx
  movl  8(%edx), %ebp
  movl  %edx, %esp
  jmp   *12(%edx)
)");

// Register-convention entry points of the host's callback slots.
asm(R"(
  .text
  .globl winhost_allocate_string
winhost_allocate_string:
  pushl %ecx                   # Len
  pushl %edx                   # P
  pushl %eax                   # Self
  call  winhost_allocate_string_impl
  addl  $12, %esp
  ret

  .globl winhost_string_length
winhost_string_length:
  pushl %edx                   # P
  pushl %eax                   # Self
  call  winhost_string_length_impl
  addl  $8, %esp
  ret

  .globl winhost_xmlrpc_string
winhost_xmlrpc_string:
  # on entry: 4(%esp) Answer (pushed last), 8(%esp) QueryLen
  pushl 4(%esp)                # Answer
  pushl 12(%esp)               # QueryLen
  pushl %ecx                   # Query
  pushl %edx                   # intf
  pushl %eax                   # Self
  call  winhost_xmlrpc_string_impl
  addl  $20, %esp
  ret   $8
)");

namespace winhost {

namespace {
CallResult Run(const void* fn, uint32_t eax, uint32_t edx, uint32_t ecx,
               const std::vector<uint32_t>& push) {
  CallFrame f{fn, eax, edx, ecx, static_cast<uint32_t>(push.size()), push.data(), 0, 0, 0, 0, 0, 0};
  winhost_call_measured(&f);
  CallResult r;
  r.Eax = f.ResultEax;
  r.StackRemoved = f.Removed;
  r.SavedRegsKept = f.SavedOk != 0;
  if (f.Raised) {
    r.Raised = true;
    r.RaisedCode = f.RaisedCode;
    // The plug-in's text of a failure; it stays valid on that thread.
    if (f.RaisedCode == kHostExceptionCode && f.RaisedArg) r.RaisedText = reinterpret_cast<const char*>(f.RaisedArg);
  }
  return r;
}
constexpr uint32_t kGarbage = 0xBAADF00D;
}  // namespace

CallResult CallStdcall(const void* fn, std::initializer_list<uint32_t> args) {
  std::vector<uint32_t> push(args.begin(), args.end());
  std::vector<uint32_t> reversed(push.rbegin(), push.rend());
  return Run(fn, kGarbage, kGarbage, kGarbage, reversed);
}

CallResult CallRegister(const void* fn, std::initializer_list<uint32_t> args) {
  std::vector<uint32_t> all(args.begin(), args.end());
  uint32_t regs[3] = {kGarbage, kGarbage, kGarbage};
  std::vector<uint32_t> push;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i < 3)
      regs[i] = all[i];
    else
      push.push_back(all[i]);
  }
  return Run(fn, regs[0], regs[1], regs[2], push);
}

}  // namespace winhost
