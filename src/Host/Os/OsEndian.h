// Little-endian loads and stores: stored files and wire messages are little-endian and are
// read and written field by field, whatever the host's own byte order.
#pragma once
#include "Host/Os/OsTypes.h"

inline u32 OsLoadLe16(const void* at) {
    const u8* p = (const u8*)at;
    return (u32)p[0] | (u32)p[1] << 8;
}
inline u32 OsLoadLe32(const void* at) {
    const u8* p = (const u8*)at;
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}
inline u64 OsLoadLe64(const void* at) {
    const u8* p = (const u8*)at;
    return (u64)OsLoadLe32(p) | (u64)OsLoadLe32(p + 4) << 32;
}

inline void OsStoreLe16(void* at, u32 v) {
    u8* p = (u8*)at;
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
inline void OsStoreLe32(void* at, u32 v) {
    u8* p = (u8*)at;
    OsStoreLe16(p, v);
    OsStoreLe16(p + 2, v >> 16);
}
inline void OsStoreLe64(void* at, u64 v) {
    u8* p = (u8*)at;
    OsStoreLe32(p, (u32)v);
    OsStoreLe32(p + 4, (u32)(v >> 32));
}
