// The platform layer's skeleton: the I/O function table and its entry points, the main wait,
// process counters, environment error codes and a few process-wide services.
#pragma once
#include <stdarg.h>

#include "Base/Rtl/Types.h"

// Environment error codes of file operations.
enum : u32 {
    EXE_ERR_OK = 0,
    EXE_ERR_NOT_FOUND = 2,
    EXE_ERR_PATH = 3,     // path or other error
    EXE_ERR_ACCESS = 4,   // access denied or already exists
    EXE_ERR_SHARING = 5,  // sharing violation
};

// ---- files ----
struct ExeFile;  // a disk file of the back end (reference counted)

// File request kinds.
enum : u32 {
    EXE_FILE_FLUSH = 0,
    EXE_FILE_READ = 1,
    EXE_FILE_MARKER = 2,
    EXE_FILE_WRITE = 3,
};

// The part of a request record that the notify procedure sees (from the user value on).
struct ExeFileRequestInfo {
    uintptr_t user;
    u32 requestId;   // written just before the notification
    u32 offsetLow;   // a flush: its result code (0 or an environment error code)
    u32 offsetHigh;
    union {
        void* buffer;
        u32 sizeLow;  // a flush: the new size's low word (0xFFFFFFFF with sizeHigh: keep it)
    };
    u32 bytes;       // a flush: the new size's high word
    // Reads and writes: 0 when every byte was transferred, else an environment error code
    // (a read that ends early leaves the rest of the buffer zero-filled and reports 3).
    u32 result;
};

// Called on a worker thread when a request with its notify flag completes.
typedef u32 (*ExeFileNotifyProc)(ExeFile* file, u32 kind, ExeFileRequestInfo* request,
                                 uintptr_t* fileUser);

// ExeFileOpen flags.
enum : u32 {
    EXE_FILE_OPEN_WRITE = 1,       // write access required
    EXE_FILE_OPEN_MUST_EXIST = 4,  // never create
    EXE_FILE_OPEN_READ_ONLY = 8,
};
// ExeFileRead / ExeFileWrite flags.
enum : u32 {
    EXE_FILE_IO_NOTIFY = 1,
    EXE_FILE_IO_IMMEDIATE = 2,  // run on the caller's thread, no notification
};

// ---- sockets (their back end fills slots 18-26) ----
struct ExeSocket;
typedef u32 (*ExeSocketNotifyProc)(ExeSocket* socket, u32 code, void* notification,
                                   uintptr_t* userWord);

// ---- the I/O function table ----
struct ExeIoTable {
    void (*mainQuit)();                                                        // 0
    u32 (*mainWait)();                                                         // 1
    void (*startWorkers)();                                                    // 2
    void (*stopWorkers)(u32 timeoutMs);                                        // 3
    void (*sleep)(u32 ms);                                                     // 4
    void (*notImplemented)();                                                  // 5
    void* (*bufferAlloc)(u32 bytes);                                           // 6
    void (*bufferFree)(void* buffer);                                          // 7
    ExeFile* (*fileOpen)(const wchar* path, ExeFileNotifyProc notify, u32* error, u32 flags,
                         uintptr_t user, u64* size, u64* fileTime);            // 8
    ExeFile* (*fileOpenEx)(const wchar* path, ExeFileNotifyProc notify, u32* error, u32 access,
                           u32 disposition, u32 share, u32 attributes, uintptr_t user,
                           u64* size, u64* fileTime);                          // 9
    void (*fileClose)(ExeFile* file, u32 sizeLow, u32 sizeHigh);               // 10
    u32 (*fileRead)(ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
                    u32 flags, uintptr_t user);                                // 11
    u32 (*fileWrite)(ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
                     u32 flags, uintptr_t user);                               // 12
    u32 (*fileFlush)(ExeFile* file, u32 notify, u32 sizeLow, u32 sizeHigh, uintptr_t user); // 13
    u32 (*returnsOne)();                                                       // 14
    u32 (*ioWait)(ExeFile* file, u32 requestId, u32 ms);                       // 15
    u32 (*fileMarker)(ExeFile* file, u32 notify, uintptr_t user);              // 16
    void (*fileSetTime)(ExeFile* file, u32 low, u32 high);                     // 17
    u32 (*socketConnect)(u32* socketId, const void* address, ExeSocketNotifyProc notify,
                         uintptr_t user, const void* bytes, u32 count, u32 ignored1,
                         u32 ignored2, u32 ignored3, u32 sendBuffer, u32 receiveBuffer); // 18
    void (*socketAbortConnects)(ExeSocketNotifyProc notify, u32 socketId);     // 19
    u32 (*socketSend)(ExeSocket* socket, const void* bytes, u32 count);        // 20
    u32 (*socketSendConfirm)(ExeSocket* socket, const void* bytes, u32 count, uintptr_t user); // 21
    void (*socketShutdown)(ExeSocket* socket, u32 postClose);                  // 22
    void (*socketClose)(ExeSocket* socket);                                    // 23
    void (*socketSetNotifyProc)();                                             // 24
    void (*nothing25)();                                                       // 25
    void (*socketSetDelay)(ExeSocket* socket, u32 on);                         // 26
    u32 (*returnsZero)();                                                      // 27
    void (*nothing28)();                                                       // 28
    void (*nothing29)(uintptr_t value);                                        // 29
};
enum : u32 { EXE_IO_TABLE_SLOTS = 30 };
static_assert(sizeof(ExeIoTable) == EXE_IO_TABLE_SLOTS * sizeof(void*), "one pointer per slot");

// The table, filled once at static initialisation.
const ExeIoTable* ExeIoGetTable();

// The file and worker back end fills slots 0-17; the socket back end (W9xSocketFillTable)
// fills 18-26.
void W9xFillTable(ExeIoTable* table);

// ---- start-up ----
// Registers this layer's services with the base library below it (file handles, the crash
// report's system information, the report mail's socket and thread, the executable's
// path, web links, the entropy pool's counters). The program's main and the tests' main
// call it before anything else.
void ExePlatformInstall();

// ---- entry points ----
// Before anything is written: the data root, made when missing, must be a folder the program
// can write (Host's HostDataRootPrepare). 0 when it is; else the failure is named and said
// on standard error, and the program ends with the status returned (EXE_EXIT_INSTALL).
int ExeCheckDataRoot();
// The program entry: runs the client start-up (MainEntry), the main wait and the exit
// sequence (MainExit); returns the exit status (below). ExeIoExit runs afterwards at
// process exit.
int ExeProgramEntry();

// How the program ends. The status is 0 for a normal quit and for the roads that end by
// design (the exit option, a hand-over to another copy of the program); a road that ends
// the program on a failure names its status and what failed. A fatal assertion ends the
// process with EXE_EXIT_ASSERTION, a crash with its signal. README.md lists them.
enum : u32 {
    EXE_EXIT_OK = 0,
    EXE_EXIT_ASSERTION = 1,     // a fatal assertion (the crash report's road)
    EXE_EXIT_COMMAND_LINE = 2,  // an argument or response file that cannot be taken
    EXE_EXIT_CONNECTION = 3,    // no file server answered, or the download failed
    EXE_EXIT_ARCHIVE = 4,       // the data archive cannot be opened
    EXE_EXIT_INSTALL = 5,       // the program cannot be installed, or lacks the rights it needs
    EXE_EXIT_UPDATE = 6,        // the downloaded or installed program cannot be started
    EXE_EXIT_START = 7,         // another start step failed (the session, the user interface, ...)
};
// Names the failure that ends the program; the first one named stays. The text says what
// failed (8-bit, formatted); it is logged at once and repeated on standard error, with the
// status and the log file's path, when the program entry returns.
void ExeSetExitFailure(u32 status, const char* fmt, ...);
// The status named so far (0 when none), and its text (empty when none).
u32 ExeGetExitStatus();
void ExeGetExitText(char* out, u32 outBytes);
// Test hook: forgets the failure named.
void ExeTestResetExit();
void ExeIoInit();
void ExeIoStartWorkers();
void ExeIoShutdown(u32 timeoutMs);
void ExeIoExit();
u32 ExeMainWait();
void ExeMainQuit();
void ExeSleep(u32 ms);

ExeFile* ExeFileOpen(const wchar* path, ExeFileNotifyProc notify, u32* error, u32 flags,
                     u32 ignored, uintptr_t user, u64* size, u64* fileTime);
void ExeFileClose(ExeFile* file, u32 sizeLow, u32 sizeHigh);
u32 ExeFileRead(ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
                u32 flags, uintptr_t user);
u32 ExeFileWrite(ExeFile* file, void* buffer, u32 offsetLow, u32 offsetHigh, u32 bytes,
                 u32 flags, uintptr_t user);
u32 ExeFileFlush(ExeFile* file, u32 notify, u32 sizeLow, u32 sizeHigh, uintptr_t user);
u32 ExeFileMarker(ExeFile* file, u32 notify, uintptr_t user);
u32 ExeIoWait(ExeFile* file, u32 requestId, u32 ms);
int ExeIoDeleteFile(const wchar* path);

u32 ExeSocketConnect(u32* socketId, const void* address, ExeSocketNotifyProc notify,
                     u32 ignored1, uintptr_t user, const void* bytes, u32 count, u32 ignored2,
                     u32 ignored3, u32 sendBuffer, u32 receiveBuffer);
void ExeSocketAbortConnects(ExeSocketNotifyProc notify, u32 socketId);
u32 ExeSocketSend(ExeSocket* socket, const void* bytes, u32 count);
void ExeSocketShutdown(ExeSocket* socket, u32 postClose);
void ExeSocketClose(ExeSocket* socket);
void ExeSocketSetDelay(ExeSocket* socket, u32 on);

// Maps the calling thread's last system error (HostGetLastError) to an environment error code.
u32 ExeWin32ErrorCode();
// The mapping itself, from a Windows error number.
u32 ExeWin32ErrorCodeFrom(u32 windowsError);

// Process counters (17): 1 threads running, 2 threads started, 14 look-ups pending,
// 15 look-ups started.
enum : u32 { EXE_COUNTER_COUNT = 17 };
u32 ExeCounterGet(u32 index);
void ExeCounterIncrement(u32 index);
void ExeCounterDecrement(u32 index);

// Fatal set-up failure: formats (256 bytes) and fails the assertion with no file, line 0.
[[noreturn]] void ExeAssertFormat(const char* fmt, ...);

// x87 precision control (mask 0x300).
u32 ExeFpuGetPrecision();
u32 ExeFpuSetPrecision(u32 bits);

// The picture stored in the program and its size.
const void* ExeGetEmbeddedImage(u32* bytes);
