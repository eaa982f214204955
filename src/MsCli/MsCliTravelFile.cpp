// The saved travel file (archive file 11): the last game server of an outpost, so that a
// client restarted within ten minutes reconnects to the same game. 73 bytes, little-endian:
// version 1, build id, target word, map id, outpost flag, the 24-byte server block, connect
// word, entry word, character identifier, the minute it was written (since 2001) and the
// CRC-32 of everything before it. The archive is untrusted: anything else counts as no file.
#include <string.h>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Time.h"
#include "Host/Os/OsEndian.h"
#include "MsCli/MsCliInt.h"

namespace {

enum : u32 {
    OFF_VERSION = 0,
    OFF_BUILD = 1,
    OFF_TARGET = 5,
    OFF_MAP = 9,
    OFF_OUTPOST = 13,
    OFF_BLOCK = 17,
    OFF_CONNECT = 41,
    OFF_ENTRY = 45,
    OFF_CHARACTER = 49,
    OFF_MINUTES = 65,
    OFF_CRC = 69,
    FILE_VERSION = 1,
};

}  // namespace

bool MsCliTravelFileValid(u32 bytes, const u8* data) {
    if (bytes != MSCLI_TRAVEL_FILE_BYTES || data[OFF_VERSION] != FILE_VERSION) return false;
    if (OsLoadLe32(data + OFF_BUILD) != ProductBuildId()) return false;
    if (OsLoadLe32(data + OFF_CRC) != CrcUpdate(0, data, OFF_CRC)) return false;
    u32 written = OsLoadLe32(data + OFF_MINUTES);
    u32 now = TimeGetMinutes2001();
    return now >= written && now - written <= MSCLI_TRAVEL_FILE_MINUTES;
}

bool MsCliTravelFileWrite(MsCliCtx* c) {
    if (!c->connect.outpost || (c->travelFlags & MSCLI_TRAVEL_ALT_ENTRY)) {
        MsCliDeleteTravelFile();
        return false;
    }
    HFile file = FileOpenId(MSCLI_TRAVEL_FILE_ID, FILE_OPEN_WRITE, nullptr);
    if (!file) return false;
    u8 d[MSCLI_TRAVEL_FILE_BYTES];
    d[OFF_VERSION] = FILE_VERSION;
    OsStoreLe32(d + OFF_BUILD, ProductBuildId());
    OsStoreLe32(d + OFF_TARGET, c->connect.targetWord);
    OsStoreLe32(d + OFF_MAP, c->connect.mapId);
    OsStoreLe32(d + OFF_OUTPOST, c->connect.outpost);
    memcpy(d + OFF_BLOCK, c->connect.block, 24);
    OsStoreLe32(d + OFF_CONNECT, c->connect.connectWord);
    OsStoreLe32(d + OFF_ENTRY, c->connect.entryWord);
    memcpy(d + OFF_CHARACTER, c->characterId, 16);
    OsStoreLe32(d + OFF_MINUTES, TimeGetMinutes2001());
    OsStoreLe32(d + OFF_CRC, CrcUpdate(0, d, OFF_CRC));
    u32 written = FileWrite(file, d, sizeof d);
    HandleClose(file);
    return written != 0;
}

bool MsCliTravelFileRead(u8 out[MSCLI_TRAVEL_FILE_BYTES]) {
    memset(out, 0, MSCLI_TRAVEL_FILE_BYTES);
    HFile file = FileOpenId(MSCLI_TRAVEL_FILE_ID, FILE_OPEN_READ, nullptr);
    if (!file) return false;
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    bool valid = data && MsCliTravelFileValid(bytes, (const u8*)data);
    if (valid) memcpy(out, data, MSCLI_TRAVEL_FILE_BYTES);
    if (data) FileUnlockData(file, data);
    HandleClose(file);
    return valid;
}

void MsCliGetSavedServerBlock(u8 out[24]) {
    u8 file[MSCLI_TRAVEL_FILE_BYTES];
    MsCliTravelFileRead(file);
    memcpy(out, file + OFF_BLOCK, 24);
}

bool MsCliSavedTravelMatches(const u8 characterId[16]) {
    u8 file[MSCLI_TRAVEL_FILE_BYTES];
    return MsCliTravelFileRead(file) && memcmp(file + OFF_CHARACTER, characterId, 16) == 0;
}

void MsCliDeleteTravelFile() { FileArchiveDeleteId(nullptr, MSCLI_TRAVEL_FILE_ID); }
