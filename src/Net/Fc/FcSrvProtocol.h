// The file-server protocol's messages: {u8 sequence, u8 type, u16 length of the whole
// message, payload}, little-endian, written and read field by field. Client messages carry
// the client's send sequence; a server's messages carry the last client sequence it saw.
#pragma once
#include "Base/Rtl/Types.h"
#include "Host/Os/OsEndian.h"
#include "Net/Fc/FcInternal.h"

// Message types.
enum : u8 {
    FC_SRV_HELLO = 0,          // client, at connect
    FC_SRV_ACCEPTED = 1,       // server, ignored
    FC_SRV_INFO = 2,           // server: the current info file and dependency table
    FC_SRV_REQUEST = 3,        // client: up to 16 (file id, reference id) pairs
    FC_SRV_REFUSED = 4,        // server
    FC_SRV_FILE_HEADER = 5,    // server
    FC_SRV_FILE_DATA = 6,      // server
    FC_SRV_ACK = 7,            // client: bytes received since the last acknowledgement
    FC_SRV_KEEP_ALIVE = 8,     // client
    FC_SRV_IGNORED = 9,        // server, ignored
    FC_SRV_CANCEL = 15,        // client; the server answers with the same type
    FC_SRV_WINDOW = 16,        // client: the receive window
};

enum : u32 {
    FC_SRV_HEADER_BYTES = 4,
    FC_SRV_ACK_BYTES = 8,
    FC_SRV_WINDOW_BYTES = 12,
    FC_SRV_HELLO_BYTES = 21,     // a leading byte 1 and u32 0, then the hello message
    FC_SRV_HELLO_MESSAGE_BYTES = 16,
    FC_SRV_MAX_PAIRS = 16,
    FC_SRV_SHORT_MAX = 1460,     // longer messages are gathered in a buffer of their own
    FC_SRV_MAX_MESSAGE = 32772,
    FC_SRV_MAX_FILE_BYTES = 0x3F00000,
    FC_SRV_WINDOW_MIN = 512,
    FC_SRV_WINDOW_MAX = 32768,
    FC_SRV_FIRST_SEQUENCE = 0xF1,
};

inline void FcSrvPutHeader(u8* m, u8 sequence, u8 type, u32 length) {
    m[0] = sequence;
    m[1] = type;
    m[2] = (u8)length;
    m[3] = (u8)(length >> 8);
}

// The connection's first 21 bytes.
inline void FcSrvPutHello(u8* m) {
    m[0] = 1;
    OsStoreLe32(m + 1, 0);
    FcSrvPutHeader(m + 5, FC_SRV_FIRST_SEQUENCE, FC_SRV_HELLO, FC_SRV_HELLO_MESSAGE_BYTES);
    OsStoreLe32(m + 9, 1);
    OsStoreLe32(m + 13, 0);
    OsStoreLe32(m + 17, 0);
}

inline void FcSrvPutAck(u8* m, u8 sequence, u32 bytes) {
    FcSrvPutHeader(m, sequence, FC_SRV_ACK, FC_SRV_ACK_BYTES);
    OsStoreLe32(m + 4, bytes);
}

inline void FcSrvPutWindow(u8* m, u8 sequence, u32 window) {
    FcSrvPutHeader(m, sequence, FC_SRV_WINDOW, FC_SRV_WINDOW_BYTES);
    OsStoreLe32(m + 4, 4);
    OsStoreLe32(m + 8, window);
}

// Returns the message's length.
inline u32 FcSrvPutRequest(u8* m, u8 sequence, u32 count, const FcRequestPair* pairs) {
    u32 length = FC_SRV_HEADER_BYTES + 8 * count;
    FcSrvPutHeader(m, sequence, FC_SRV_REQUEST, length);
    for (u32 i = 0; i < count; i++) {
        OsStoreLe32(m + 4 + 8 * i, pairs[i].fileId);
        OsStoreLe32(m + 8 + 8 * i, pairs[i].referenceId);
    }
    return length;
}

// Whether a server message of this type may have this length (unknown types may not).
inline bool FcSrvLengthValid(u8 type, u32 length) {
    switch (type) {
    case FC_SRV_ACCEPTED: return length >= 8;
    case FC_SRV_INFO: return length >= 32;
    case FC_SRV_REFUSED: return true;
    case FC_SRV_FILE_HEADER: return length >= 20;
    case FC_SRV_FILE_DATA: return length >= 5;
    case FC_SRV_IGNORED: return length >= 4;
    case FC_SRV_CANCEL: return length >= 8;
    default: return false;
    }
}

// Types that only the current server may send.
inline bool FcSrvNeedsCurrent(u8 type) {
    return type == FC_SRV_FILE_HEADER || type == FC_SRV_FILE_DATA || type == FC_SRV_IGNORED || type == FC_SRV_CANCEL;
}

struct FcSrvInfo {
    u32 value;
    u32 tableFileId;
    u32 infoFileId;
};
inline void FcSrvGetInfo(const u8* m, FcSrvInfo* out) {
    out->value = OsLoadLe32(m + 4);
    out->tableFileId = OsLoadLe32(m + 8);
    out->infoFileId = OsLoadLe32(m + 12);
    u32 replacement = OsLoadLe32(m + 28);
    if (replacement) out->infoFileId = replacement;
}
// A file id is never below its base id.
inline bool FcSrvInfoValid(const FcSrvInfo* info) {
    return info->infoFileId >= FC_BASE_INFO_FILE && info->tableFileId >= FC_BASE_DEPEND_TABLE &&
           !(info->infoFileId & FC_ID_MARK) && !(info->tableFileId & FC_ID_MARK);
}

struct FcSrvFileHeader {
    u32 fileId;
    u32 unpackedBytes;
    u32 packedBytes;
    u32 checksum;
};
inline void FcSrvGetFileHeader(const u8* m, FcSrvFileHeader* out) {
    out->fileId = OsLoadLe32(m + 4);
    out->unpackedBytes = OsLoadLe32(m + 8);
    out->packedBytes = OsLoadLe32(m + 12);
    out->checksum = OsLoadLe32(m + 16);
}
inline bool FcSrvSizeValid(u32 bytes) { return bytes >= 1 && bytes <= FC_SRV_MAX_FILE_BYTES; }
