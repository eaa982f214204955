// The key-agreement parameter block of the servers the session talks to: the block built into
// the program, or the one a deployment gives in a file, checked before any connection uses it.
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsWrap.h"
#include "Host/Os/OsEndian.h"
#include "Host/Path/HostPath.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Msg/MsgConn.h"

namespace {

const u8* s_testParams;
u32 s_testParamBytes;

u8 s_fileParams[MSG_DH_PARAMS_BYTES];
bool s_fromFile;

// Compares two little-endian numbers of MSG_DH_VALUE_BYTES bytes: <0, 0, >0.
int Compare(const u8* a, const u8* b) {
    for (u32 i = MSG_DH_VALUE_BYTES; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// The little-endian number n (a small value) in MSG_DH_VALUE_BYTES bytes.
void Small(u8* out, u32 n) {
    memset(out, 0, MSG_DH_VALUE_BYTES);
    OsStoreLe32(out, n);
}

// Why the block cannot serve a key agreement, or null when it can: the version the session
// speaks, a generator and prime that make a group, and a server value that is neither 0, 1
// nor p - 1 (each of which makes the shared secret one that anyone can compute).
const char* Refusal(const u8* block, char* why, u32 whyBytes) {
    u32 version = OsLoadLe32(block);
    if (version != 1) {
        StrPrintfA(why, whyBytes, "its version is %u, not 1", version);
        return why;
    }
    const u8* prime = block + 8;
    const u8* value = block + 72;
    u8 limit[MSG_DH_VALUE_BYTES];
    Small(limit, 5);
    if (!(prime[0] & 1) || Compare(prime, limit) < 0) return "its prime is not an odd number above 3";
    u32 generator = OsLoadLe32(block + 4);
    if (generator < 2) {
        StrPrintfA(why, whyBytes, "its generator is %u", generator);
        return why;
    }
    // p - 1 (p is odd, so only its lowest byte changes).
    u8 top[MSG_DH_VALUE_BYTES];
    memcpy(top, prime, sizeof top);
    top[0] &= 0xFE;
    Small(limit, 2);
    if (Compare(value, limit) < 0 || Compare(value, top) >= 0)
        return "its server value is not between 2 and the prime less 2";
    return nullptr;
}

}  // namespace

bool GcLoadServerParams(const wchar* path, char* why, u32 whyBytes) {
    char local[1];
    if (!why || !whyBytes) why = local, whyBytes = sizeof local;
    why[0] = 0;
    if (!path) {
        s_fromFile = false;
        return true;
    }
    OsFile* file = OsCreateFile(path, OS_GENERIC_READ, OS_FILE_SHARE_READ, nullptr, OS_OPEN_EXISTING, 0, nullptr);
    if (!file) {
        StrPrintfA(why, whyBytes, "it cannot be read (system error %u)", HostGetLastError());
        return false;
    }
    u32 high = 0;
    u32 size = OsFileGetSize(file, &high);
    // One byte more than a block tells a longer file from a whole one.
    u8 block[MSG_DH_PARAMS_BYTES + 1];
    u32 got = 0;
    bool read = high == 0 && size <= sizeof block && OsFileRead(file, block, sizeof block, &got);
    OsFileClose(file);
    if (high != 0 || size != MSG_DH_PARAMS_BYTES) {
        if (high != 0) StrPrintfA(why, whyBytes, "it holds 4 GiB or more, not %u bytes", (u32)MSG_DH_PARAMS_BYTES);
        else StrPrintfA(why, whyBytes, "it holds %u bytes, not %u", size, (u32)MSG_DH_PARAMS_BYTES);
        return false;
    }
    if (!read || got != MSG_DH_PARAMS_BYTES) {
        StrPrintfA(why, whyBytes, "it cannot be read whole (%u of %u bytes)", got, (u32)MSG_DH_PARAMS_BYTES);
        return false;
    }
    char reason[96];
    if (const char* refusal = Refusal(block, reason, sizeof reason)) {
        StrCopyA(why, refusal, whyBytes);
        return false;
    }
    memcpy(s_fileParams, block, MSG_DH_PARAMS_BYTES);
    s_fromFile = true;
    LogPrintfW(1, u"Server parameters from %s", path);
    return true;
}

void GcTestSetDhParams(const u8* params, u32 bytes) {
    s_testParams = params;
    s_testParamBytes = bytes;
}

const u8* GcDhParams(u32* bytes) {
    if (s_testParams) {
        *bytes = s_testParamBytes;
        return s_testParams;
    }
    if (s_fromFile) {
        *bytes = MSG_DH_PARAMS_BYTES;
        return s_fileParams;
    }
    return MsgGetDhParams(bytes);
}
