// Party markers: over the head of another player who leads a group, the player's member
// control for a player alone, a party icon and the member count for a group; clicking the
// marker targets the leader.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Gm/At/AtInt.h"
#include "Gm/Gm.h"
#include "Gm/GmTarget.h"
#include "Text/Text.h"

namespace {

// Builds a small clickable row for a group's leader. Init picks the children by group size: the
// installed member control for one player, or an icon with a count for more. That choice is not
// stored; Measure and Arrange find it again by asking which children exist. AtPartyInit loads the
// icon list shared by the markers, so it has to run before a group's marker is created, just as
// the member control must be installed before a lone leader's.
const char kSrc[] = "AtParty.cpp";

enum : u32 {
    CHILD_COUNT = 4,
    CHILD_MEMBER = 5,
    CHILD_ICON = 6,
    FILE_ICON = 9125,
};

HFrameImageList g_list;
FrProc g_memberProc;

class AtParty : public AtAvoid {
public:
    explicit AtParty(HFrame f) : AtAvoid(f) {}
};

void Init(AtParty* at, const AtPartyDesc* d) {
    if (!d) EdAssertFail("d", kSrc, ED_LINE(60));
    at->agent = ChCliPlayerGetAgentId(d->player);
    u32 colour = d->colour;
    // A size of 0 is treated like 1, as a player alone.
    if (d->groupSize <= 1) {
        if (!g_memberProc) {
            // The display's family installs the control at the program's start; a test may not.
            static bool s_logged;
            // The static flag limits the message to one per run, however many markers are made.
            if (!s_logged) LogPrintf(1, "AtParty: no member control is installed, a lone leader's marker is empty");
            s_logged = true;
        } else if (HFrame m = FrCreate(at->frame, 0xA300, CHILD_MEMBER, g_memberProc, 0, nullptr)) {
            FrSendMsg(m, 74, (void*)(uintptr_t)d->player, nullptr);
            FrSendMsg(m, 71, &colour, nullptr);
            FrSendMsg(m, 73, (void*)(uintptr_t)16, nullptr);
        }
    } else {
        const uintptr_t pair[2] = {(uintptr_t)g_list, 0};
        // With no list loaded the icon child gets a null input, not a pair with a null handle in
        // it.
        const uintptr_t* in = g_list ? pair : nullptr;
        FrCreate(at->frame, 0x300, CHILD_ICON, CtlImageListProc, (uintptr_t)in, nullptr);
        const wchar* count = TextFormat(4, (u32)TEXT_PARAM_NUM1, d->groupSize, 0u);
        if (HFrame t = FrCreate(at->frame, 0xA4000, CHILD_COUNT, CtlTextProc, (uintptr_t)count, nullptr)) {
            FrSendMsg(t, 74, &colour, nullptr);
            FrSendMsg(t, 75, (void*)(uintptr_t)16, nullptr);
        }
    }
    FrSetTextStyle(at->frame, 0);
    at->Hide();
    at->flags |= AT_BACKGROUND | AT_INTERACTIVE | AT_ABOVE_HEAD;
}

// Init creates at most one of the two, so the order of the lookups does not matter.
HFrame Label(HFrame frame) {
    HFrame c = FrGetChild(frame, CHILD_COUNT);
    return c ? c : FrGetChild(frame, CHILD_MEMBER);
}

void Arrange(HFrame frame, const float* size) {
    const float w = size[0], h = size[1];
    float x = 2;
    if (HFrame c = Label(frame)) {
        FrSize s;
        FrGetLayoutSize(&s, c, FrSize{w, h});
        FrSetRectAnchored(c, FrPoint{2, (h - s.h) / 2}, s);
        // The label starts at 2, so this leaves one unit between it and the icon: a label 20 wide
        // ends at 22 and the icon starts at 23.
        x = s.w + 3;
    }
    if (HFrame icon = FrGetChild(frame, CHILD_ICON)) FrSetRectAnchored(icon, FrPoint{x, (h - 16) / 2}, FrSize{16, 16});
}

void Measure(HFrame frame, const CtlMeasureMsg* m) {
    FrSize out = *m->wanted;
    if (HFrame c = Label(frame)) FrGetLayoutSize(&out, c, FrSize{m->w, m->h});
    if (FrGetChild(frame, CHILD_ICON)) {
        // The 16 of the icon and the gap of one; the 4 added below is a margin of 2 on each side.
        // A label of 20 by 12 with an icon gives 41 by 20, which matches the positions in Arrange.
        out.w += 17;
        if (out.h < 16) out.h = 16;
    }
    out.w += 4;
    out.h += 4;
    *m->wanted = out;
}

}  // namespace

void AtSetPartyMemberProc(FrProc proc) { g_memberProc = proc; }

void AtPartyInit() {
    // A second call without AtPartyExit between would overwrite the handle and leave the first
    // list open.
    if (g_list) EdAssertFail("!g_list", kSrc, ED_LINE(40));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(FILE_ICON, name);
    const u32 cell[2] = {16, 16}, texture[2] = {16, 16};
    g_list = FrImageListLoad(17, 7, 0, cell, texture, name, 1);
}

void AtPartyExit() {
    HandleCloseSafe(g_list);
    // Cleared so that AtPartyInit can run again.
    g_list = nullptr;
}

u32 AtPartyProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return 0;
    AtParty* at = static_cast<AtParty*>(AtFind(r->frame));
    switch (r->message) {
    case FR_MSG_CREATE:
        at = new AtParty(r->frame);
        Init(at, (const AtPartyDesc*)*(const uintptr_t*)in);
        return 0;
    case FR_MSG_DESTROY: delete at; return 0;
    case FR_MSG_DRAW: return 0;  // no background of its own
    case FR_MSG_ARRANGE: Arrange(r->frame, (const float*)in); return 0;
    case FR_MSG_MEASURE: Measure(r->frame, (const CtlMeasureMsg*)in); return 0;
    default: return AtBaseHandle(at, r, in, out);
    }
}
