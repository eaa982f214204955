// The damage monitor: the skills that lately hurt the player's character, one entry per skill
// with its icon popping in, its name and, from the second hit on, a hit counter. An entry fades
// 4.75 seconds after its last hit and is then free for the next skill.
#include <new>

#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Turns damage notices into entries of a list control and keeps them within the monitor's height.
// OnDamage reaches the entries only by messages 70 to 74, so neither side touches the other's
// object. A hit goes to the entry already showing its skill, else to a free one, else to a new one
// while there is room, else to the entry unhit for longest. Skill 0 marks an entry as free, and
// Step sets it when the fade is nearly through. Taking over an entry needs 70 before 74, a
// repeated skill 74 before 73.
const char kSrc[] = "GmDmgMonitor";

enum : u32 {
    C_LIST = 0,
    C_ICON = 0,
    C_NAME = 1,
    C_COUNT = 2,
    ICON_CELLS = 10,
    NOTICE_DAMAGE = 0x1000000B,
    STATUS_DEAD = 0x10,
    TEXT_HITS = 55319,
};

const float kLinger = 4.75f, kFade = 0.25f, kFree = 0.05f, kIcon = 32, kNameRoom = 100;

struct Monitor {
    HFrame frame;
    float width, height;
    u32 nextId;
};

struct Entry {
    HFrame frame;
    float age;
    u32 hits;
    HFrameImageList icons;
    u32 total;
    u32 skill;
    bool right;
};

template <class T>
T* Of(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

HFrame ListOf(const Monitor* o) { return FrGetChild(o->frame, C_LIST); }

float HalfLine(HFrame frame) { return FrGetTextLineHeight(frame) / 2; }

float EntryHeight(const Monitor* o) { return HalfLine(o->frame) + kIcon; }

// The next entry is fetched before f runs, so f may destroy the one it is given. f returns false
// to end the walk early; a monitor without its list is walked as empty.
template <class F>
void EachEntry(const Monitor* o, F f) {
    HFrame list = ListOf(o);
    if (!list) return;
    for (HFrame e = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); e;) {
        HFrame next = FrGetRelative(list, FR_REL_NEXT_CREATED, e);
        if (!f(e)) return;
        e = next;
    }
}

u32 EntryCount(const Monitor* o) {
    u32 n = 0;
    EachEntry(o, [&](HFrame) { return ++n, true; });
    return n;
}

// ---- an entry ----

const GmFloaterKey kOpacity[1] = {{0, 0, 1.0f}};
const GmFloaterVecKey kPosition[1] = {{0, 0, 16, 16}};
const GmFloaterKey kScale[3] = {{0, 0, 8.0f}, {0.05f, 2, 48.0f}, {0.1f, 2, 32.0f}};

void PlaceTip(Entry* e) {
    const float offset[2] = {0, 0};
    if (HFrame icon = FrGetChild(e->frame, C_ICON))
        FrSetTipPlacement(icon, e->right ? 10 : 12, e->right ? 12 : 10, offset);
}

void ShowIcon(Entry* e) {
    const GmShellCalls& shell = GmShell();
    if (HFrame old = FrGetChild(e->frame, C_ICON)) FrDestroy(old);
    HGrModel model = nullptr;
    const float rect[4] = {0, 0, 1, 1};
    if (e->icons && shell.iconDrawSkill) {
        shell.iconDrawSkill(e->icons, 0, e->skill, 0);
        float extent[2], origin[2];
        if (HGrMaterial material = FrImageListGetCellUv(e->icons, 0, extent, origin)) {
            model = GmCtlSkImageQuadModel(rect, material, origin, extent);
            HandleCloseSafe(material);
        }
    }
    // p is a local, so the floater has to take what it needs before FrCreate returns; only after
    // that is the model handle closed.
    const GmEffectFloaterParam p{model, {0, 0, 1, 1}, 1.0f, 1.0f, kOpacity, 1, kPosition, 1, kScale, 3};
    HFrame icon = FrCreate(e->frame, 0x100, C_ICON, GmEffectFloaterProc, (uintptr_t)&p, nullptr);
    HandleCloseSafe(model);
    if (!icon) return;
    const GmTipSkillParam tip{e->skill, 0, 1, 0, 0};
    FrSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
    PlaceTip(e);
    FrSetMouseFlags(icon, 16, 0xFFFFFFFF);
}

void ShowHits(Entry* e) {
    if (HFrame count = FrGetChild(e->frame, C_COUNT)) CtlTextSetText(count, TextFormat(TEXT_HITS, 1u, e->hits, 0u));
}

// record is {total, skill}, and the total replaces the old one, so the caller does the adding.
// hits is left alone: 70 sets it to 1 for a new skill, and 73 raises it for a repeated one.
void Hit(Entry* e, const u32* record) {
    FrFade(e->frame, FR_FADE_FROM_START, 1.0f, 1.0f, kFade);
    e->age = 0;
    e->total = record[0];
    e->skill = record[1];
    ShowIcon(e);
    if (HFrame name = FrGetChild(e->frame, C_NAME)) CtlTextSetText(name, TextFromId(ConstSkillGet(e->skill)->nameId));
    ShowHits(e);
}

// Counting starts at 1 because the hit that claims the entry is the first. The skill stays as it
// was until the message 74 that follows.
void Reset(Entry* e) {
    e->hits = 1;
    if (HFrame count = FrGetChild(e->frame, C_COUNT)) FrShow(count, 0);
}

// The age grows before the early returns, so an entry held back by death or by the mouse begins to
// fade in the first step after it is let go, if 4.75 seconds have passed by then.
void Step(Entry* e, float seconds) {
    e->age += seconds;
    if (!MsCliIsObserving()) {
        AvCharBarInfo health{};
        AvGetCharBar(ChCliGetPlayerAgentId(), 1, &health);
        if (health.status & STATUS_DEAD) return;
    }
    HFrame icon = FrGetChild(e->frame, C_ICON);
    if (icon && FrGetMouseCapture() == icon) return;
    if (e->age > kLinger) {
        // A fade asked again goes on from the opacity it reached.
        FrFade(e->frame, 0, 1.0f, 0.0f, kFade);
        // Opacity under 0.05 counts as gone. Clearing the skill lets OnDamage hand the entry out
        // again; the frame itself stays in the list.
        if (FrGetOpacity(e->frame) < kFree) e->skill = 0;
    }
    FrClearModels(e->frame);
}

void ArrangeEntry(Entry* e, float w, float h) {
    if (w == 0 || h == 0) return;
    HFrame parent = FrGetParent(e->frame);
    FrPoint origin{0, 0};
    if (parent) FrMapPoint(&origin, parent, FrPoint{0, 0}, 0);
    FrSize screen;
    FrGetScreenExtent(&screen);
    // The side is judged by the parent's left edge plus the entry's width. On a screen 1600 wide
    // the limit is 1200: from 1000, an entry 250 wide ends at 1250 and is mirrored, one 150 wide
    // is not.
    const bool right = origin.x + w > 0.75f * screen.w;
    e->right = right;
    if (HFrame icon = FrGetChild(e->frame, C_ICON)) {
        const float offset[2] = {right ? -kIcon : kIcon, 0};
        FrSetTipPlacement(icon, right ? 12 : 10, right ? 12 : 10, offset);
    }
    const float x = HalfLine(e->frame);
    FrRect area{0, 0, w, h};
    FrRectInset(0x10, &area, x);
    if (HFrame icon = FrGetChild(e->frame, C_ICON)) {
        FrPlaceSize box{9, kIcon, kIcon};
        FrLayoutPlace(icon, right ? 24 : 20, &area, &box);
    }
    FrRectInset(right ? 8 : 4, &area, x + kIcon);
    if (HFrame count = FrGetChild(e->frame, C_COUNT)) {
        FrPlaceSize box{4, 25.0f, 0};
        FrLayoutPlace(count, right ? 138 : 134, &area, &box);
    }
    FrRectInset(right ? 8 : 4, &area, 2 * x);
    if (HFrame name = FrGetChild(e->frame, C_NAME)) {
        const bool room = area.x1 - area.x0 >= kNameRoom;
        FrShow(name, room ? 1 : 0);
        if (room) FrLayoutPlace(name, right ? 10 : 6, &area, nullptr);
    }
}

void CreateEntry(const FrMsgRecord* r, const void* in) {
    if (Of<Entry>(r)) EdAssertFail("!obj", kSrc, ED_LINE(190));
    const GmShellCalls& shell = GmShell();
    Entry* e = new (MemAlloc(sizeof(Entry), 0, kSrc, ED_LINE(192))) Entry{r->frame, 0, 1, nullptr, 0, 0, false};
    *r->param = (uintptr_t)e;
    if (shell.iconImageList) e->icons = shell.iconImageList(ICON_CELLS, 0);
    FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
    for (u32 id : {(u32)C_NAME, (u32)C_COUNT}) {
        HFrame t = FrCreate(r->frame, 0x100, id, CtlTextProc, 0, nullptr);
        if (t) FrSetMouseFlags(t, 0, 0xFFFFFFFF);
    }
    Reset(e);
    FrRegisterNotice(r->frame, FR_NOTICE_DRAW_STEP);
    // in points at the create parameter, which is itself the address of OnDamage's local record,
    // hence two steps to reach it. It is read during creation and not kept.
    const u32* record = in ? *(const u32* const*)in : nullptr;
    if (record) Hit(e, record);
}

// ---- the monitor ----

void OnDamage(Monitor* o, const u32* n) {
    // n[0] is the amount added to the total and n[1] the skill. Skill 0 is dropped since it would
    // match the entries marked free.
    const u32 skill = n[1];
    if (!skill) return;
    if (skill > GM_SKILL_MAX) {
        LogPrintf(2, "GmDmgMonitor: damage by unknown skill %u", skill);
        return;
    }
    HelpGuideRecentSkill(skill);
    HFrame free = 0;
    bool done = false;
    // One walk serves both searches: a matching skill ends it, while the first free entry is only
    // remembered, because a match may still follow.
    EachEntry(o, [&](HFrame e) {
        u32 pair[2] = {0, 0};
        FrSendMsg(e, 72, nullptr, pair);
        if (pair[1] == skill) {
            // An entry with total 40 hit for 25 more is sent {65, skill}. Message 73 comes second:
            // it raises hits and rewrites the counter that 74 has just set to the old count.
            u32 record[2] = {pair[0] + n[0], skill};
            FrSendMsg(e, 74, record, nullptr);
            FrSendMsg(e, 73, nullptr, nullptr);
            done = true;
            return false;
        }
        if (!pair[1] && !free) free = e;
        return true;
    });
    if (done) return;
    u32 record[2] = {n[0], skill};
    if (free) {
        FrSendMsg(free, 70, nullptr, nullptr);
        FrSendMsg(free, 74, record, nullptr);
        return;
    }
    // The first entry is made whatever the height: a monitor not laid out yet (height 0) or
    // shorter than one entry still shows the hit, which its next arrangement may trim away.
    const float h = EntryHeight(o);
    const u32 entries = EntryCount(o);
    // With a text line of 16 an entry is 8 + 32 = 40 high. At height 100 a second entry fits (80)
    // and a third does not (120), so a third skill goes on to take over the oldest entry.
    if (!entries || (float)(entries + 1) * h <= o->height) {
        if (HFrame list = ListOf(o)) {
            CtlFrameListAddItem(list, 0, o->nextId++, GmDmgMonitorEntryProc, (uintptr_t)record);
            // The list keeps its place and size: the new entry is placed only by arranging the
            // list again.
            if (FrIsValid(list)) FrInvalidateLayout(list);
        }
        return;
    }
    HFrame oldest = 0;
    float age = 0;
    EachEntry(o, [&](HFrame e) {
        float a = 0;
        FrSendMsg(e, 71, nullptr, &a);
        // The first entry is taken even at age 0, so oldest is set whenever the list has an entry,
        // and getting this far takes at least one. Equal ages keep the one created first.
        if (!oldest || a > age) age = a, oldest = e;
        return true;
    });
    FrSendMsg(oldest, 70, nullptr, nullptr);
    FrSendMsg(oldest, 74, record, nullptr);
}

void ArrangeMonitor(Monitor* o, float w, float h) {
    if (w == 0 || h == 0) return;
    o->width = w, o->height = h;
    HFrame list = ListOf(o);
    if (!list) return;
    FrRect area{0, 0, w, h};
    FrLayoutPlace(list, 96, &area, nullptr);
    // Rounding down gives the same limit as OnDamage: 100 / 40 keeps 2 entries. Those created last
    // are destroyed first, whatever their age or skill.
    const u32 capacity = (u32)(h / EntryHeight(o));
    for (u32 n = EntryCount(o); n > capacity; n--) {
        HFrame last = FrGetRelative(list, FR_REL_LAST_CREATED, 0);
        if (!last) break;
        FrDestroy(last);
    }
}

}  // namespace

u32 GmDmgMonitorEntryProc(const FrMsgRecord* record, void* in, void* out) {
    Entry* e = Of<Entry>(record);
    switch (record->message) {
    case FR_MSG_CREATE: CreateEntry(record, in); break;
    case FR_MSG_DESTROY:
        if (e) {
            HandleCloseSafe(e->icons);
            MemFree(e);
            *record->param = 0;
        }
        break;
    case 70:
        if (e) Reset(e);
        return 1;
    case 71:
        if (e && out) *(float*)out = e->age;
        return 1;
    case 72:
        if (e && out) ((u32*)out)[0] = e->total, ((u32*)out)[1] = e->skill;
        return 1;
    case 73:
        if (e) {
            e->hits++;
            ShowHits(e);
            if (HFrame count = FrGetChild(record->frame, C_COUNT)) FrShow(count, 1);
        }
        return 1;
    case 74:
        if (e && in) Hit(e, (const u32*)in);
        return 1;
    case FR_NOTICE_DRAW_STEP:
        if (e && in) Step(e, *(const float*)in);
        return 0;
    case FR_MSG_ARRANGE:
        if (e && in) ArrangeEntry(e, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            // The entry's parent is the list and its grandparent the monitor. Taking the monitor's
            // line height gives the same height as EntryHeight, on which the capacity sums rest;
            // the entry's own line height serves only when there is no monitor.
            HFrame list = FrGetParent(record->frame);
            HFrame monitor = list ? FrGetParent(list) : 0;
            *m->wanted = FrSize{m->w, (monitor ? HalfLine(monitor) : HalfLine(record->frame)) + kIcon};
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmDmgMonitorProc(const FrMsgRecord* record, void* in, void* out) {
    Monitor* o = Of<Monitor>(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (o) EdAssertFail("!obj", kSrc, ED_LINE(330));
        o = new (MemAlloc(sizeof(Monitor), 0, kSrc, ED_LINE(331))) Monitor{record->frame, 0, 0, 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        if (HFrame list = FrCreate(record->frame, 0x300, C_LIST, CtlFrameListProc, 0, nullptr))
            FrSetMouseFlags(list, 0, 0xFFFFFFFF);
        FrRegisterNotice(record->frame, NOTICE_DAMAGE);
        break;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case NOTICE_DAMAGE:
        if (o && in) OnDamage(o, (const u32*)in);
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in) ArrangeMonitor(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            FrSize got{0, 0};
            if (HFrame list = ListOf(o)) FrGetLayoutSize(&got, list, FrSize{m->w, m->h});
            // An empty size is not passed on, so *wanted then keeps the value the sender put
            // there.
            if (got.w > 0 && got.h > 0) *m->wanted = got;
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
