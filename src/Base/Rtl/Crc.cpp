// CRC-32: eight bytes per step through eight derived tables, then the remaining bytes.
#include "Base/Rtl/Crc.h"

#include "Base/Rtl/EdError.h"
#include "Host/Os/OsEndian.h"

namespace {

struct CrcTables {
    u32 t[8][256];
    CrcTables() {
        for (u32 i = 0; i < 256; i++) {
            u32 c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (u32 i = 0; i < 256; i++)
            for (int k = 1; k < 8; k++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const CrcTables& Tables() {
    static const CrcTables tables;
    return tables;
}

}  // namespace

u32 CrcUpdate(u32 crc, const void* data, u32 bytes) {
    if (bytes == 0) return crc;
    if (!data) EdAssertFail("data", "Crc", ED_LINE(133));
    const u32(*t)[256] = Tables().t;
    const u8* p = (const u8*)data;
    u32 c = ~crc;
    while (bytes >= 8) {
        u32 lo = c ^ OsLoadLe32(p);
        u32 hi = OsLoadLe32(p + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        bytes -= 8;
    }
    while (bytes--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}
