// The guild window's rules and shared helpers: travel and the own hall, the
// guest invitations' remaining time, the roster's places, headers and member order, and the
// member menu's entries.
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Guild/GuildInt.h"
#include "Gm/Item/GmItem.h"
#include "MsCli/MsCli.h"

namespace {

}  // namespace

// Answers questions from plain values and from the clients' current state, and keeps nothing of
// its own between calls. The rank functions turn a rank number into a sort place, a header text or
// a set of menu entries, and the id that opens a menu entry is the one GuildMenuConfirmText looks
// up. The layout helpers measure child frames at a given width and stack them from the top down.
// The building helpers prefer a procedure supplied by GmShell() and fall back to the stock
// control.
void GuildShowCape(HFrame tabard, const u32* cape) {
    if (!tabard) return;
    const bool shown = cape && GmCapeIsValid(cape);
    FrShow(tabard, shown);
    if (!shown) return;
    struct {
        u32 colour;
        const u32* fields;
    } show{0, cape};
    FrSendMsg(tabard, 70, &show, nullptr);
}

void GuildInstall(bool on) { GmWindowSetProc(14, on ? GuildFrameProc : nullptr); }

bool GuildTravelAllowed() {
    const u32 map = MsCliIsObserving() ? MsCliGetHomeMapId() : MsCliGetMapId();
    // The id comes from the client and indexes the mission constants, so the bound must be tested
    // before ConstMissionGet.
    if (map >= CONST_MAP_COUNT) return false;
    return ConstMissionGet(map)->values[1] != 1;
}

bool GuildInOwnHall() { return MsCliGetMapType() == 4 && !GuCliGuildHasMark(0); }

// Splits what is left of 480 minutes into either hours or minutes, so at most one of the two is
// nonzero. Hours round up: age 419 leaves 61 minutes and gives 2 hours, age 420 gives 1 hour, age
// 421 gives 59 minutes. From age 480 on both stay 0.
void GuildGuestTimeLeft(u32 age, u32* hours, u32* minutes) {
    *hours = *minutes = 0;
    // Also keeps the unsigned subtraction below from wrapping for ages above 480.
    if (age > 479) return;
    const u32 left = 480 - age;
    if (left >= 60) *hours = (left + 59) / 60;
    else *minutes = left;
}

// Finds the category with this id, or adds it when make is set; returns 0 when it is absent and
// may not be made.
HFrame GuildCategoryOf(HFrame categories, u32 id, bool make, FrProc proc, uintptr_t place) {
    if (!categories) return 0;
    HFrame c = CtlFrameListGetItem(categories, id);
    if (c || !make) return c;
    if ((c = CtlFrameListAddItem(categories, 0, id, proc, id))) {
        // The place is stored before message 81 goes out, so whatever handles 81 can already read
        // it from the frame.
        FrSetUserData(c, place);
        FrSendMsg(categories, 81, (void*)(uintptr_t)id, nullptr);
    }
    return c;
}

// Display order does not follow the rank numbers: 1 stands before 2, and unknown ranks go last.
// GuildRankHeader covers the same five ranks, so a new rank has to be added to both.
u32 GuildRankPlace(u32 rank) {
    switch (rank) {
    case 5: return 0;
    case 4: return 1;
    case 3: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 5;
    }
}

u32 GuildRankHeader(u32 rank) {
    switch (rank) {
    case 5: return 36697;
    case 4: return 36699;
    case 3: return 36696;
    case 1: return 35881;
    case 2: return 36692;
    default: return GUILD_TEXT_NONE;
    }
}

// Minutes reported by the server plus the time since the report arrived: a value of 5 received
// 30000 ms ago gives 330 seconds. A reported 0 stays 0 however old it is.
u32 GuildSecondsOffline(const GuCliMemberData* m, u32 now) {
    if (!m || !m->valueA) return 0;
    return m->valueA * 60 + (now - m->receivedTime) / 1000;
}

// True when a belongs below b. Online members come first, then offline ones with a known time,
// then those without; ties end at the name. Equal keys give false both ways, as a sort needs.
bool GuildMemberAfter(const GuildMemberKey& a, const GuildMemberKey& b) {
    if ((a.online != 0) != (b.online != 0)) return b.online != 0;
    if (!a.online) {
        const bool ta = a.minutesOffline != 0, tb = b.minutesOffline != 0;
        if (ta != tb) return tb;
        if (ta) {
            // Compares the split durations, not the raw seconds, so two members with the same unit
            // and count are ordered by name.
            TimeDuration da, db;
            TimeSplitDuration(a.secondsOffline, &da);
            TimeSplitDuration(b.secondsOffline, &db);
            if (da.unit != db.unit) return da.unit > db.unit;
            if (da.count != db.count) return da.count > db.count;
        }
    }
    return a.name > b.name;
}

// Another member's menu depends on both ranks, the player's own only on his rank. A player of rank
// 5 on an online member of rank 3 gets entries 19, 16, 13 and 2, in that order.
std::vector<GuildMenuEntry> GuildMemberMenu(const GuildMenuFacts& f) {
    std::vector<GuildMenuEntry> out;
    if (!f.self) {
        if (f.online) out.push_back({19, 443, 0, true});
        if (f.memberRank == 1) {
            if (f.playerRank > 3) out.push_back({18, 548, 1, true});
        } else if (f.playerRank == 4 || f.playerRank == 5) {
            if (f.memberRank == 3) out.push_back({16, 568, 2, true});
            // Strictly lower: a player of rank 4 gets neither 11 nor 13 on another member of rank
            // 4.
            if (f.memberRank < f.playerRank) {
                if (f.memberRank == 2) out.push_back({11, 563, 2, true});
                if (f.memberRank == 3 || f.memberRank == 4) out.push_back({13, 562, 2, true});
            }
            if (f.playerRank == 5 && f.memberRank > 2) {
                out.push_back({2, 561, 2, true});
                if (f.memberRank == 4) out.push_back({1, 560, 2, true});
            }
        }
        return out;
    }
    if (f.playerRank == 3 || f.playerRank == 4) {
        out.push_back({15, 564, 3, true});
    } else if (f.playerRank == 5) {
        // Entry 3 is present in all three cases; the text changes with the reason, and the last
        // field is true only when no one else is left in the guild or alliance.
        if (f.leadsAllianceWithOthers) out.push_back({3, 1852, 3, false});
        else if (f.memberTotal > 1) out.push_back({3, 641, 3, false});
        else out.push_back({3, 567, 3, true});
    }
    return out;
}

u32 GuildMenuConfirmText(u32 id) {
    switch (id) {
    case 18: return 616;
    case 16: return 615;
    case 11: return 611;
    case 13: return 613;
    case 2: return 609;
    case 1: return 608;
    case 15: return 614;
    case 3: return 640;
    default: return GUILD_TEXT_NONE;
    }
}

bool GuildMemberMenuEnabled(u32 playerRank, u32 memberRank, bool online, bool self) {
    return online || (playerRank > 3 && playerRank > memberRank) || self;
}

// ---- layout and building helpers ----

float GuildStackHeight(HFrame frame, const u32* ids, u32 count, float w) {
    float h = 0;
    for (u32 i = 0; i < count; i++) h += GuildMeasure(FrGetChild(frame, ids[i]), w, 0).h;
    return h;
}

// Places the shown children downward from height h, y growing upward. With h 300 and a first child
// 20 high, that child spans 280 to 300, and a filling last child gets 0 to 280. Only the last id
// can fill; if it is hidden, the space stays empty.
void GuildStack(HFrame frame, const u32* ids, u32 count, float w, float h, bool fillLast) {
    float top = h;
    for (u32 i = 0; i < count; i++) {
        HFrame c = FrGetChild(frame, ids[i]);
        if (!c || !FrIsShown(c)) continue;
        const float ch = (fillLast && i + 1 == count) ? top : GuildMeasure(c, w, top).h;
        GuildPlace(c, 0, top - ch, w, top);
        top -= ch;
    }
}

// Returns the list inside the view, not the view. The id belongs to the view, so a later lookup
// goes through FrGetChild and then CtlViewGetContent.
HFrame GuildMakeList(HFrame parent, u32 id, u32 viewStyle, FrProc listProc, u32 listStyle) {
    HFrame view = FrCreate(parent, viewStyle, id, GmShellOr(GmShell().view, CtlViewProc), 0, nullptr);
    if (!view) return 0;
    if (GmShell().panel) FrPushProc(view, GmShell().panel, 0);
    const CtlViewChildDesc content{listStyle, listProc, 0};
    CtlViewSetContent(view, &content);
    return CtlViewGetContent(view);
}

HFrame GuildButton(HFrame parent, u32 style, u32 id, u32 text, const wchar* name) {
    HFrame b = FrCreate(parent, style, id, GmShellOr(GmShell().button, CtlBtnProc), 0, name);
    if (b) CtlBtnSetText(b, TextFromId(text));
    return b;
}

HFrame GuildConfirm(HFrame parent, u32 id, u32 style, const CodedString* text, u32 operation) {
    // An earlier box with this id is destroyed first, so a parent holds one question per id.
    if (HFrame old = FrGetChild(parent, id)) FrDestroy(old);
    HFrame box = FrCreate(parent, style, id, GmShellOr(GmShell().messageBox, DlgMsgProc), (uintptr_t)text, nullptr);
    if (!box) return 0;
    if (GmShell().dialog) FrPushProc(box, GmShell().dialog, 0);
    // Kept on the box so that the code handling the answer can read which operation was asked
    // about.
    FrSetUserData(box, operation);
    FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
    FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
    return box;
}
