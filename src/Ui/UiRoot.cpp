// The root frame "Root" that holds every screen, and the per-frame steps of the modules
// that have no frame of their own.
#include "Base/Rtl/EdError.h"
#include "Evt/Evt.h"
#include "Fr/Fr.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Snd/Snd.h"
#include "Text/Text.h"
#include "Ui/Ui.h"

namespace {

u32 g_roots;  // exactly one root frame may exist

// The in record of the update notice.
struct UiUpdate {
    float smoothed;
    float raw;
};

void UiRootUpdate(const UiUpdate* update) {
    DnPump();
    float ms = update ? update->raw * 1000.0f + 0.5f : 0.0f;
    TextTick(ms > 0 ? (u32)ms : 0);
    GcFlush();
    SndUpdate();
}

u32 UiRootProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE:
        if (g_roots != 0) EdAssertFail("!s_rootCount", "UiRoot", 1);
        g_roots++;
        FrRegisterNotice(record->frame, FR_NOTICE_UPDATE);
        FrApplyLayout(record->frame, u"UiRoot");
        break;
    case FR_MSG_DESTROY:
        if (g_roots != 1) EdAssertFail("s_rootCount == 1", "UiRoot", 2);
        g_roots--;
        break;
    case FR_NOTICE_UPDATE: UiRootUpdate((const UiUpdate*)in); return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

}  // namespace

void UiRootCreate() {
    HFrame root = FrCreate(0, 0, 0, UiRootProc, 0, u"Root");
    FrApplyLayout(root, u"SCREEN");
}
