// The socket back end behind slots 18-26 of the I/O function table: non-blocking TCP client
// sockets whose events reach their notify procedures on the thread "W9xSock".
#pragma once
#include "Base/Rtl/Types.h"
#include "Exe/Exe.h"
#include "Exe/ExeLookup.h"

// Notify codes (ExeSocketNotifyProc's code argument).
enum : u32 {
    EXE_SOCKET_CONNECT_FAILED = 0,  // record argument null: the back end destroys the record
    EXE_SOCKET_CONNECTED = 1,       // result 0 refuses: the socket is shut down and closed
    EXE_SOCKET_CLOSED = 2,          // no notification record; the owner destroys the socket
    EXE_SOCKET_RECEIVED = 4,        // result 0 shuts the socket down
    EXE_SOCKET_SEND_CONFIRMED = 5,  // result 0 shuts the socket down
};

// The notification of codes 0 and 1.
struct ExeSocketConnectNote {
    uintptr_t user;  // the user value of the connect
    u32 zero;
    ExeAddress local;  // zero
    ExeAddress peer;   // zero on failure
    u32 firstByte;     // the first initial byte, 0 when there were none
};

// The notification of code 4. The procedure sets consumed; bytes it leaves are offered
// again, at the buffer's start, with the next bytes received appended.
struct ExeSocketReceiveNote {
    u32 zero1;
    u32 zero2;
    u8* buffer;
    u32 held;
    u32 consumed;
};

// The notification of code 5.
struct ExeSocketSendNote {
    uintptr_t user;
    u32 zero;
    const void* data;
    u32 count;
    u32 zero2;
};

// Size of a socket's receive buffer.
enum : u32 { W9X_SOCKET_RECEIVE_BYTES = 2920 };

// Windows socket errors that the connect returns.
enum : u32 {
    W9X_WSAEWOULDBLOCK = 10035,
    W9X_WSAENOTCONN = 10057,
    W9X_WSAECONNREFUSED = 10061,
};

// Fills slots 18-26 of the table.
void W9xSocketFillTable(ExeIoTable* table);
// Stops the socket thread (called by the worker pool's stop). Sockets stay registered; the
// next connect starts the thread again.
void W9xSocketShutdown();
