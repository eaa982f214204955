// A character stat shown as a named value with a live tooltip.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/GmTip.h"
#include "Ui/UiTip.h"

namespace {

// Keeps a heap record for each stat frame, its address held in the frame's param slot. Creation
// makes the value control as child 0, gives it a name, a tip and a first value, and then registers
// for the stat notice. From there updates take two separate paths: the frame procedure rereads the
// value through Refresh, while the tip provider judges for itself whether its text has gone out of
// date.
const char kGmCharStatSrc[] = "GmCharStat";

struct Stat {
    HFrame frame;
    u32 stat;
};

// Text 3 doubles as the mark for a stat without a name; creation compares against it to log the
// gap.
u32 NameId(u32 stat) { return stat == 9 ? 768 : stat == 13 ? 772 : 3; }

// The tip's content: the stat's tip text, rebuilt for stat 13 when stat 13 or 14 changes.
class GmCharStatTip : public UiTipProvider {
public:
    explicit GmCharStatTip(u32 stat) : m_stat(stat) {}
    const wchar* GetText() override {
        if (m_stat == 9) return TextFromId(769);
        if (m_stat == 13) {
            // With stat 13 at 30 and stat 14 at 100 the text gets 70 as argument 1 and 100 as
            // argument 2; the closing 0 ends the number and value pairs.
            u32 a = ChCliGetStat(13), b = ChCliGetStat(14);
            return TextFormat(773, 1u, b - a, 2u, b, 0u);
        }
        return TextFromId(3);
    }
    bool OnMessage(const FrMsgRecord* record, void* in, void*) override {
        if (record->message != CHCLI_NOTICE_STAT || m_stat != 13) return false;
        u32 changed = (u32)(uintptr_t)in;
        return changed == 13 || changed == 14;
    }
    // The code is the same for every stat, so OnMessage has to filter by the stat number in the
    // payload.
    void GetNotices(Array<u32>* codes) override { codes->Add(CHCLI_NOTICE_STAT); }

private:
    u32 m_stat;
};

UiTipProvider* MakeTip(const UiTipProviderData* data) { return new GmCharStatTip((u32)data->argument); }

void Refresh(const Stat* s) {
    // The value itself travels in the pointer argument; it is not an address.
    if (HFrame child = FrGetChild(s->frame, 0)) FrSendMsg(child, 72, (void*)(uintptr_t)ChCliGetStat(s->stat), nullptr);
}

}  // namespace

u32 GmCharStatProc(const FrMsgRecord* record, void* in, void* out) {
    Stat* s = record->param ? (Stat*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (s) EdAssertFail("!stat", kGmCharStatSrc, ED_LINE(58));
        // The message carries the address of a slot that holds the caller's pointer. The number is
        // copied into Stat, so the caller's variable may go away after creation.
        const u32* stat = in ? *(const u32* const*)in : nullptr;
        if (!stat || *stat > 14) EdAssertFail("stat <= 14", kGmCharStatSrc, ED_LINE(60));
        s = new (MemAlloc(sizeof(Stat), 0, kGmCharStatSrc, ED_LINE(61))) Stat{record->frame, *stat};
        *record->param = (uintptr_t)s;
        if (NameId(s->stat) == 3) LogPrintf(2, "GmCharStat has no name for stat %u.", s->stat);
        HFrame child = FrCreate(record->frame, 0x280, 0, UiCtlStatProc, 0, nullptr);
        FrSendMsg(child, 70, (void*)TextFromId(NameId(s->stat)), nullptr);
        const UiTipProviderData tip{MakeTip, s->stat};
        FrSetTip(child, 0, UiTipProviderProc, &tip, sizeof tip);
        Refresh(s);
        FrRegisterNotice(record->frame, CHCLI_NOTICE_STAT);
        break;
    }
    case FR_MSG_DESTROY:
        // Stat has no destructor to run, so freeing the memory is enough. Clearing the slot makes
        // s null for a later message.
        MemFree(s);
        *record->param = 0;
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize size{0, 0};
        if (HFrame child = FrGetChild(record->frame, 0)) FrGetLayoutSize(&size, child, FrSize{m->w, m->h});
        if (m->wanted) *m->wanted = size;
        return 0;
    }
    case CHCLI_NOTICE_STAT:
        // A change of stat 14 leaves the value of a stat 13 control alone and matters to its tip
        // only.
        if (s && (u32)(uintptr_t)in == s->stat) Refresh(s);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
