/* faultlog32: the platform's error library, as a shared library of its own.
 *
 * Every module of the process reports through it, so the per-thread error
 * information, the expected and ignored codes and the error logs are shared by
 * the host and every plug-in. The C interface below is all that crosses.
 *
 * How this library works inside (callers may rely on it):
 *  - One tErrorInfo block per thread (320 bytes, layout below), made on the
 *    thread's first call and gone with the thread.
 *  - The code stack holds the newest code at position 0, at most 10 codes. A
 *    report of 100 or more outside a protocol-stack bracket leaves a stack of
 *    that one code; inside a bracket it is pushed on top (the oldest falls off
 *    beyond 10). The first report after the outermost EnterProtocolStack starts
 *    a new stack.
 *  - Traces (codes below 100) never change the last error, its message or the
 *    stack.
 *  - FLastErrorMessage is the record's format filled with its parameters (the
 *    raw format when that fails), then, unless esNoAdditionToErrorText is set,
 *    ": " and the handled exception's text (when not already part of it), all
 *    cut to 255 bytes.
 *  - NeedRaise is true for a code of 100 or more that was declared expected
 *    with ExceptError, false otherwise, and always false below 100.
 *  - Every record handed over is logged as one line "yy.mm.dd hh:nn:ss.zzz
 *    [thread] code Llevel text" in an error log beside the module that reports
 *    it, named like that module with the extension ".ERR". CutErrorFileIfNeed
 *    keeps that file below a size bound (1 MiB unless SetErrorFileLimit says
 *    otherwise) by dropping its oldest lines. Line breaks inside a text are
 *    written as blanks, so one record is always one line.
 *  - IgnoreError switches a code off for the whole process; ExceptError
 *    declares it expected for the whole process.
 *  - TranslateErrorMessage gives the format back unchanged.
 *  - A failure recorded inside a trusted task reaches the waiting caller: the
 *    task machinery copies the public fields of the task's block across.
 *
 * Message parameters cross as an array of the run-time layer's variant records
 * (rtl::TVarRec); every module of the process is built with the same layer.
 */
#ifndef FAULTLOG32_H
#define FAULTLOG32_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(FAULTLOG32_BUILD)
#    define FAULTLOG32_API __declspec(dllexport)
#  else
#    define FAULTLOG32_API __declspec(dllimport)
#  endif
#else
#  define FAULTLOG32_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* The per-thread error block. Fields not named "private" are public: callers
 * read and write them at these offsets. */
typedef struct tErrorInfo {
  uint8_t FLastErrorMessage[256]; /* 0: length byte + up to 255 bytes */
  uint8_t WasErrorInProtocolStack; /* 256 */
  uint8_t PrivateFlags;            /* 257: private */
  uint8_t InProtocolStack;         /* 258: 1 inside a bracket, else 0 */
  uint8_t PrivatePad;              /* 259: private */
  int32_t PrivateBracketDepth;     /* 260: private */
  uint8_t PrivateReserved[8];      /* 264: private */
  uint32_t ExceptObject;           /* 272: kept 0 here; saved copies hold the exception */
  int32_t ErrorStackSize;          /* 276 */
  int32_t ErrorStack[10];          /* 280: position 0 is the last error */
} tErrorInfo;

/* The record one report hands over. Pointer fields are 32-bit and always 0,
 * so the layout is the same on every target. */
typedef struct tNewErrorInfo {
  int32_t Size;                        /* 0: always 6693 */
  int32_t Code;                        /* 4 */
  uint8_t ErrorMessage[256];           /* 8: the message format, short string */
  uint8_t OldExceptionText[256];       /* 264: handled exception's text, short string */
  uint32_t ExcEBP;                     /* 520 */
  uint32_t ErrAddr;                    /* 524: 1 for an abort, 0 when none */
  uint32_t WinErr;                     /* 528 */
  uint8_t State;                       /* 532: set of es* bits */
  uint8_t LogLevel;                    /* 533: 1..7 */
  uint16_t Reserved;                   /* 534 */
  uint32_t WriteTo;                    /* 536: always 0 */
  int32_t OldExceptionLongTextLen;     /* 540: 0..2048 */
  uint8_t OldExceptionLongText[2048];  /* 544 */
  int32_t LongLastErrorMessageLen;     /* 2592: always 0 */
  uint8_t LongLastErrorMessage[4096];  /* 2596: unused */
  uint8_t ToIgnoreOnce;                /* 6692 */
} tNewErrorInfo;

#pragma pack(pop)

/* Bits of tNewErrorInfo.State. */
enum {
  FL_esIgnoreStack = 0,
  FL_esNeedWriteHeader = 1,
  FL_esNoStackDump = 2,
  FL_esLogManyTimes = 3,
  FL_esNoAdditionToErrorText = 4,
  FL_esNoTranslate = 5,
  FL_esGetWinErrorOn0 = 6
};

#define FL_ERROR_INFO_SIZE 320
#define FL_NEW_ERROR_INFO_SIZE 6693

/* Logs the record; *NeedRaise tells the caller whether to raise. Block is the
 * thread block to use, NULL for the caller's own. Params points to ParamCount
 * rtl::TVarRec records (NULL when none). */
FAULTLOG32_API void ProcessFormatErrorRec(tNewErrorInfo* Rec, uint8_t* NeedRaise, tErrorInfo* Block,
                                          const void* Params, int32_t ParamCount);
/* 0: reports of the code are switched off. */
FAULTLOG32_API uint8_t NeedProcessForCode(int32_t Code);
/* Writes the format for Code into Buffer (at most MaxLen bytes and a zero);
 * gives the length written. */
FAULTLOG32_API int32_t TranslateErrorMessage(int32_t Code, const char* Format, char* Buffer, int32_t MaxLen);
FAULTLOG32_API void CutErrorFileIfNeed(void);
/* LogType 0 is the error log; every type goes to the same file here. */
FAULTLOG32_API void OutStringToLog(uint8_t LogType, const char* Text);
FAULTLOG32_API void IgnoreError(int32_t Code);
FAULTLOG32_API void ExceptError(int32_t Code);
FAULTLOG32_API int32_t LastError(void);
/* Copies the thread's last error message (at most 255 bytes) and a zero into
 * Buffer of BufferSize bytes; gives the full length. */
FAULTLOG32_API int32_t LastErrorMessage(char* Buffer, int32_t BufferSize);
FAULTLOG32_API void EnterProtocolStack(void);
FAULTLOG32_API void LeaveProtocolStack(void);
FAULTLOG32_API int32_t ErrorsInStack(void);
/* The code at Pos (0 = newest); 0 outside the stack. */
FAULTLOG32_API int32_t ErrorInStackPos(int32_t Pos);
FAULTLOG32_API tErrorInfo* GetErrorInfoPtr(void);
FAULTLOG32_API int32_t GetErrorInfoSize(void);

/* Administration of this implementation. */
/* The size bound CutErrorFileIfNeed keeps the calling module's log below. */
FAULTLOG32_API void SetErrorFileLimit(int32_t Bytes);
/* The calling module's error log path and a zero into Buffer; gives the full
 * length. */
FAULTLOG32_API int32_t GetErrorFileName(char* Buffer, int32_t BufferSize);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(tErrorInfo) == FL_ERROR_INFO_SIZE);
static_assert(offsetof(tErrorInfo, WasErrorInProtocolStack) == 256);
static_assert(offsetof(tErrorInfo, InProtocolStack) == 258);
static_assert(offsetof(tErrorInfo, ExceptObject) == 272);
static_assert(offsetof(tErrorInfo, ErrorStackSize) == 276);
static_assert(offsetof(tErrorInfo, ErrorStack) == 280);
static_assert(sizeof(tNewErrorInfo) == FL_NEW_ERROR_INFO_SIZE);
static_assert(offsetof(tNewErrorInfo, ErrorMessage) == 8);
static_assert(offsetof(tNewErrorInfo, OldExceptionText) == 264);
static_assert(offsetof(tNewErrorInfo, ExcEBP) == 520);
static_assert(offsetof(tNewErrorInfo, ErrAddr) == 524);
static_assert(offsetof(tNewErrorInfo, WinErr) == 528);
static_assert(offsetof(tNewErrorInfo, State) == 532);
static_assert(offsetof(tNewErrorInfo, LogLevel) == 533);
static_assert(offsetof(tNewErrorInfo, WriteTo) == 536);
static_assert(offsetof(tNewErrorInfo, OldExceptionLongTextLen) == 540);
static_assert(offsetof(tNewErrorInfo, OldExceptionLongText) == 544);
static_assert(offsetof(tNewErrorInfo, LongLastErrorMessageLen) == 2592);
static_assert(offsetof(tNewErrorInfo, LongLastErrorMessage) == 2596);
static_assert(offsetof(tNewErrorInfo, ToIgnoreOnce) == 6692);
#endif

#endif /* FAULTLOG32_H */
