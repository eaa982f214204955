// The character protocol's registration on the game channel.
#include "Base/Rtl/EdError.h"
#include "ChCli/CharMsg.h"
#include "ChCli/CharMsgInt.h"

namespace {
const char kSrc[] = "CharMsg";
}  // namespace

void ChCliMsgRegister() {
    MsgOutFormat out[CHARMSG_OUT_COUNT];
    for (u32 i = 0; i < CHARMSG_OUT_COUNT; i++) {
        // Each sender's record must be exactly what its format encodes.
        const CharMsgOutRow& row = g_charMsgOut[i];
        ED_ASSERT(MsgFormatGetSize(row.codes, row.count, MSG_FIELD_LIMIT_CLIENT) == row.size, kSrc, __LINE__);
        out[i] = {row.codes, row.count};
    }
    MsgChannelRegister(0, 0, out, CHARMSG_OUT_COUNT, g_charMsgIn, CHARMSG_IN_COUNT);
}
