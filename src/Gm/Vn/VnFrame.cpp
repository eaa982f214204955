// The vendor window: a tabbed page control whose pages the service records add, one per
// record, chosen by the record's kind; a page's Exit closes the whole window, and a change of
// tab tells every page.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnFrame";

struct Frame {
    HFrame frame;
    u32 pages;
};

// The page procedures of the kinds (none for kind 7 and beyond the table).
FrProc PageProc(u32 kind) {
    switch (kind) {
    case 0: return VnAccountNamePageProc;
    case 1: return VnBuyPageProc;
    case 2: return VnCollectPageProc;
    case 3: return VnCraftPageProc;
    case 4: return VnCustomizePageProc;
    case 5: return VnHallServicesPageProc;
    case 6: return VnGuildAdjustFactionProc;
    case 8: return VnGuildRegisterProc;
    case 9: return VnGuildTabardProc;
    case 10: return VnLearnSkillPageProc;
    case 11: return VnSellPageProc;
    case 12: return VnTradeBuyPageProc;
    case 13: return VnTradeSellPageProc;
    case 14: return VnUnlockHeroPageProc;
    case 15: return VnUnlockItemPageProc;
    case 16: return VnUnlockSkillPageProc;
    default: return nullptr;
    }
}

void AddPage(Frame* f, const VnOpenRecord* r) {
    if (!r) return;
    const FrProc proc = PageProc(r->kind);
    if (!proc || VnPageTitleId(r->kind) == VN_NO_TEXT) {
        LogPrintf(2, "VnFrame: a service record of kind %u has no page; dropped", r->kind);
        return;
    }
    // Every page reads the player's gold and bags; a service record that comes before the
    // player's inventory is known has nothing to sell to or buy from.
    if (!ItCliHasPlayerInventory()) {
        LogPrintf(2, "VnFrame: a service record of kind %u before the player's inventory; dropped", r->kind);
        return;
    }
    HFrame pages = FrGetChild(f->frame, 0);
    if (!pages) return;
    CtlPageAddPage(pages, TextFromId(VnPageTitleId(r->kind)), 0, (i32)f->pages, proc, (uintptr_t)r);
    f->pages++;
    FrUpdateLayout(f->frame);
}

void TabChanged(Frame* f) {
    // A page may close the window while it is told: nothing of the window is read after.
    const HFrame window = f->frame;
    const u32 count = f->pages;
    HFrame pages = FrGetChild(window, 0);
    for (u32 id = 0; id < count && pages; id++) {
        HFrame page = 0;
        FrSendMsg(pages, 74, (void*)(uintptr_t)id, &page);
        if (page) FrSendMsg(page, 70, nullptr, nullptr);
        if (!FrIsValid(window) || !FrIsValid(pages)) return;
    }
}

}  // namespace

u32 VnFrameProc(const FrMsgRecord* r, void* in, void* out) {
    Frame* f = (Frame*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        f = (Frame*)MemAlloc(sizeof(Frame), MEM_FLAG_ZERO, kSrc, ED_LINE(60));
        f->frame = r->frame;
        *r->param = (uintptr_t)f;
        const FrProc pages = GmShellOr(GmShell().pages, CtlPageProc);
        FrCreate(r->frame, 0x2280, 0, pages, 0, nullptr);
        break;
    }
    case FR_MSG_DESTROY:
        if (f) {
            MemFree(f);
            *r->param = 0;
        }
        break;
    case 70:
        if (f) AddPage(f, (const VnOpenRecord*)in);
        return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!f || !n || n->frame == r->frame || n->childId != 0) break;
        if (n->code == 6) {
            TabChanged(f);
        } else if (n->code == 7 && n->in && ((const u32*)n->in)[1] == 6) {
            FrDestroy(r->frame);
        }
        return 1;
    }
    case FR_MSG_ARRANGE:
        if (in)
            if (HFrame pages = FrGetChild(r->frame, 0))
                FrSetRectAnchored(pages, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{440, 520};
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}
