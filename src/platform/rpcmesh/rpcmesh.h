/* rpcmesh: the platform's RPC kernel, as a shared library of its own.
 *
 * It carries calls from a module of the process to the cash-station servers
 * registered with it. The C interface below is all that crosses.
 *
 * How this kernel works inside (callers may rely on it):
 *  - Servers are registered by name (at most 31 bytes; compared without
 *    regard to ASCII case) from any module, each with one dispatch function
 *    that receives the function name. Every server answers on a worker thread
 *    of its own, one call after the other, as a separate station would.
 *  - A call (RPCExecWArgsVarRec) finds the server by name; an empty or unknown
 *    name fails the call. The argument records are turned into the
 *    variant-record stream (a 32-bit count, then per record a tag byte and its
 *    payload; objects in the one-stream form of the object serialisation,
 *    written with the calling module's writer) and handed to the server; the
 *    server answers with a result stream in the same form, which the kernel
 *    turns into the caller's result records with the calling module's
 *    callbacks (strings, array length, blocks) and reader (objects). So two
 *    modules never share a string, a block or an object.
 *  - The answer time-out is honoured: a server that has not answered when it
 *    passes fails the call (its late answer is dropped); 0xFFFFFFFF waits
 *    without limit.
 *  - A failed call returns 0 and leaves, in the calling thread: faultlog32's
 *    error information (the failure's code stack, newest at position 0, and
 *    its text as the last error message, reported inside the caller's
 *    protocol-stack bracket), and the failure's parameter block (a serialised
 *    object, one-stream form), which ReadParamObjMem hands over once.
 *    Failures of the kernel itself carry the code stack {232} and no block.
 *  - Callbacks of a module never let an exception into the kernel: they
 *    report a failure by their result, and the kernel then fails the call.
 *
 * Record layout: an 8-bit type tag after a pointer-sized value slot (8 bytes
 * on 32-bit targets). An 8-bit string (tag 11) is a reference to a std::string
 * of the owning module (nil for the empty string); every module of the process
 * is built with the same C++ layer, and the kernel only reads and writes the
 * bytes of a string whose length the owning module has set.
 */
#ifndef RPCMESH_H
#define RPCMESH_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(RPCMESH_BUILD)
#    define RPCMESH_API __declspec(dllexport)
#  else
#    define RPCMESH_API __declspec(dllimport)
#  endif
#else
#  define RPCMESH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The module handle a module registers under (its load address). */
typedef uintptr_t RMModuleHandle;

typedef struct RMVarRec {
  union {
    int32_t VInteger;
    void* VPointer;
  } Value;
  uint8_t VType;
} RMVarRec;

/* The calling module's procedures. Streams are the module-neutral
 * ITransportStream tables (query, add reference, release, Read, Write, Seek,
 * SetSize); the kernel's streams count no references. */
/* Reads an object (Obj nil: a new one); nil on failure. */
typedef void* (*RMReadPersistentProc)(void* Obj, void* StructureStream, void* DataStream);
/* Writes Obj with the zero-terminated mask; 0 on failure. */
typedef uint8_t (*RMWritePersistentProc)(void* Obj, void* StructureStream, void* DataStream, const char* Mask);
/* Sets the length of the module's string in *S (nil: empty), keeping its
 * bytes up to Len; 0 on failure. */
typedef uint8_t (*RMSetLengthProc)(void** S, int32_t Len);
/* Sets the length of the module's record array A; new records are zero.
 * *First then points to its first record (nil when empty); 0 on failure. */
typedef uint8_t (*RMSetArLengthProc)(void* A, int32_t Len, RMVarRec** First);
/* Reallocates the module's block *P to Len bytes (nil: allocate; 0: free, nil). */
typedef uint8_t (*RMReallocMemProc)(void** P, int32_t Len);
/* Makes a movable global memory block of the module holding Size bytes. */
typedef uint32_t (*RMGlobalBlockProc)(const void* Bytes, int32_t Size);

/* Finds a module's object for a result; passed through, never called here. */
typedef void* (*RMFindObjectFunc)(const RMVarRec* Records, int32_t Count, int32_t Value);

/* Server and Func are short strings (length byte, up to 31 bytes; longer ones
 * are cut). Vars points to the calling module's record array (nil: the
 * results are dropped). 1: the call ran and its results are in Vars. */
RPCMESH_API uint8_t RPCExecWArgsVarRec(RMModuleHandle Module, const uint8_t* Server, const uint8_t* Func,
                                       const RMVarRec* Args, int32_t ArgCount, void* Vars,
                                       uint32_t AnswerTimeout, RMFindObjectFunc FindReturn);
RPCMESH_API void SetReadWritePersistentProcs(RMModuleHandle Module, RMReadPersistentProc Reader,
                                             RMWritePersistentProc Writer, RMSetLengthProc SetLength,
                                             RMSetArLengthProc SetArLength, RMReallocMemProc ReallocMem);
/* The parameter block of the calling thread's last failed call, or 0 and 0.
 * The block then belongs to the caller (made with its module's
 * RMGlobalBlockProc when one is registered, else with the system's global
 * memory, which is process-wide on Windows). */
RPCMESH_API void ReadParamObjMem(uint32_t* Handle, int32_t* Size);

/* Administration of this implementation. */
/* How the module gets the parameter blocks handed to it. */
RPCMESH_API void SetGlobalBlockProc(RMModuleHandle Module, RMGlobalBlockProc Proc);
/* Puts a parameter block back as the calling thread's pending one: a block
 * taken in a task thread, carried to the thread that waited for it. The
 * block keeps belonging to the module that took it. */
RPCMESH_API void RestoreParamObjMem(uint32_t Handle, int32_t Size);

/* The server side. A dispatch function answers a call once, with
 * RMAnswerResults or RMAnswerFailure, on its worker thread or later from any
 * thread; a call it never answers fails at the caller's time-out. */
typedef struct RMAnswer RMAnswer;
typedef void (*RMServerDispatch)(void* Context, const char* Function, const uint8_t* Args, int32_t ArgsSize,
                                 RMAnswer* Answer);
/* 0 when the name is empty, longer than 31 bytes or already registered. */
RPCMESH_API uint8_t RMRegisterServer(const char* Name, RMServerDispatch Dispatch, void* Context);
/* Waits for the server's running call to end and removes it; calls waiting
 * for it fail. 0 when there is no such server. */
RPCMESH_API uint8_t RMUnregisterServer(const char* Name);
/* Results as a variant-record stream. An answer is given once; an answer
 * for a call whose caller stopped waiting is dropped. Releases Answer. */
RPCMESH_API void RMAnswerResults(RMAnswer* Answer, const uint8_t* Results, int32_t Size);
/* Codes: the failure's code stack, newest first (at most 10 are kept);
 * Message: its text; ParamBlock: a serialised object (one-stream form) or
 * nil. Releases Answer. */
RPCMESH_API void RMAnswerFailure(RMAnswer* Answer, const int32_t* Codes, int32_t CodeCount, const char* Message,
                                 const uint8_t* ParamBlock, int32_t ParamSize);
/* Drops the call without an answer: its caller fails at its time-out.
 * Releases Answer. */
RPCMESH_API void RMAnswerNone(RMAnswer* Answer);

#define RM_neException 217
#define RM_neServerError 232
#define RM_INFINITE 0xFFFFFFFFu
#define RM_NAME_MAX 31

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(RMVarRec) == 2 * sizeof(void*));
static_assert(offsetof(RMVarRec, VType) == sizeof(void*));
#endif

#endif /* RPCMESH_H */
