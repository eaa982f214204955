// The observer's party view: a bar with one button per team of the observed match (and a last
// button that asks for a further party window), and below it the roster of the chosen team.
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Pt/PtInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Lets an observer pick a team and shows that team's roster. PtObserve owns a button bar above a
// roster view; the bar keeps the chosen party in its user data, where 0 means none. A click on a
// team button makes the bar select it and notify PtObserve, which destroys the old roster, creates
// one for the new party and tells its own parent. Selection by message 71 or 72 sends no such
// notice from the bar, so PtObserve refreshes the roster itself after those. Team buttons use
// party + 1 as child id because 0 belongs to the extra button.
enum : u32 {
    C_BAR = 0,
    C_VIEW = 1,
    EXTRA = 0,  // the bar's extra button; team buttons are party + 1
};
// ROW equals BUTTON + GAP, so wrapped rows are as far apart as neighbouring team buttons.
const float BUTTON = 24, GAP = 1, EXTRA_GAP = 8, ROW = 25;

void Tip(HFrame f, const wchar* text) {
    const GmShellCalls& shell = GmShell();
    if (!shell.tipText || !text) return;
    // The size is in bytes and includes the terminating zero.
    FrSetTip(f, 0, shell.tipText, text, (StrLenW(text) + 1) * sizeof(wchar));
    const float zero[2] = {0, 0};
    FrSetTipPlacement(f, 8, 1, zero);
}

// ---- a team button's face: its team's colour, under the guild's picture when it has one ----

// The material of a party's face (the caller closes it); team 0 is tinted as team 7.
HGrMaterial TeamFace(u32 party) {
    const u32 team = MsCliTeamGetValue(party);
    const ConstTeamTint* tint = ConstColorGetTeamTint(team ? team : 7);
    float v[5] = {};
    // Copies the bits as they stand, with no numeric conversion.
    for (u32 i = 0; i < 5; i++) memcpy(&v[i], &tint->values[i], 4);
    HGrTexture textures[2] = {};
    u32 count = 0;
    const u8 colour[4] = {0, 0, 255, 255};
    // The count grows only when a texture was made, so the picture below takes the first free slot
    // and the array has no holes.
    if ((textures[count] = GrBuildColorTextureEx(colour, 80))) {
        GrTextureAdjustColor(textures[count], v[0] - 0.3f, v[1], v[2], v[3], v[4]);
        count++;
    }
    // The guild's cape word picks one of the map images; an image the tables leave without a
    // file (or with an id no file can have) leaves the face in the team's colour alone.
    const u32* guild = MsCliTeamGetGuild(party);
    const u32 file = guild ? ConstWorldGetMapFileId(guild[5]) : 0;
    // A file of 0 also results from having no guild, so the guild is tested too; a party without
    // one gets the plain colour and no log line.
    if (guild && (file == 0 || file > FILE_ID_NAME_MAX_ID)) {
        LogPrintf(2, "PtObserve: the guild picture %u of party %u names no file; the face shows its colour", guild[5],
                  party);
    } else if (guild) {
        wchar name[FILE_ID_NAME_CHARS + 1] = {};
        FileMakeIdName(file, name);
        if (HGrTexture picture = GrTextureLoad(name, 80)) {
            GrTextureRemoveLevel(picture, 0);
            GrTextureRemoveLevel(picture, 0);
            GrTextureUnpack(picture, 1);
            GrTextureAdjustColor(picture, v[0] + 0.6f, v[1], v[2], v[3], v[4]);
            textures[count++] = picture;
        }
    }
    HGrMaterial material = nullptr;
    // With no texture at all the result is null, and the draw code then skips the face.
    if (count) {
        const u32 ops[2] = {2, 4}, arguments[2] = {0, 0};
        const i32 transforms[2] = {0, 0};
        material = GrMaterialCreate(count, textures, ops, arguments, nullptr, transforms, 992, 0);
    }
    // The local texture handles are released whether or not a material was made.
    for (u32 i = 0; i < count; i++) HandleClose(textures[i]);
    return material;
}

// Pushed on a team button: request 81 gives it its party's face, drawn under the button's own
// frame (grown by 4 units while checked), the picture turned a quarter.
u32 TeamFaceProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case 81:
        // The previous material is released first, so the request can be repeated for another
        // party.
        HandleCloseSafe((HGrMaterial)*r->param);
        *r->param = (uintptr_t)TeamFace((u32)(uintptr_t)in);
        // Models already added were built with the old material, so they are dropped.
        FrClearModels(r->frame);
        return 0;
    case FR_MSG_DESTROY:
        HandleCloseSafe((HGrMaterial)*r->param);
        *r->param = 0;
        break;
    case FR_MSG_DRAW:
        if (const CtlDrawMsg* d = (const CtlDrawMsg*)in; d && (d->layers & 1) && *r->param) {
            u32 checked = 0;
            // Message 72 asks the button whether it is checked. A checked button of 24 by 24 gets
            // a face from -4 to 28 on both axes, 32 by 32 in all.
            FrSendMsg(r->frame, 72, nullptr, &checked);
            const float grow = checked ? 4.0f : 0.0f;
            const float rect[4] = {-grow, -grow, d->width + grow, d->height + grow};
            const float extent[2] = {1, 1}, origin[2] = {0, 0};
            HGrModel model = nullptr;
            FrAddMaterialQuad(r->frame, rect, (HGrMaterial)*r->param, extent, origin, 0, &model);
            if (model) {
                const GrVec4 rows[3] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
                GrTransIdentity(3);
                GrTransMultiply(3, &rows[0], &rows[1], &rows[2]);
                GrModelSetTexTransform(model, 0);
                // The handle was needed only to set the texture transform on the new quad.
                HandleClose(model);
            }
        }
        // Leaving through FrDefProc lets the button draw its own frame after the face.
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The bar's buttons in creation order (the extra one last).
u32 Buttons(HFrame bar, HFrame* out, u32 capacity) {
    // Children beyond the capacity are left out, so the result never exceeds the size of the
    // caller's array.
    u32 n = 0;
    for (HFrame c = FrGetRelative(bar, FR_REL_FIRST_CREATED, 0); c && n < capacity;
         c = FrGetRelative(bar, FR_REL_NEXT_CREATED, c))
        out[n++] = c;
    return n;
}

// Moves the check mark and the raised z-order from the old button to the new one. It does not
// notify the parent; callers that need the roster to follow must see to that themselves.
void SelectTeam(HFrame bar, u32 party) {
    const u32 current = (u32)FrGetUserData(bar);
    if (party == current) return;
    if (HFrame old = current ? FrGetChild(bar, current + 1) : 0) {
        FrSendMsg(old, 71, (void*)(uintptr_t)0, nullptr);
        FrSetZOrder(old, 0);
    }
    FrSetUserData(bar, party);
    if (HFrame b = FrGetChild(bar, party + 1)) {
        FrSendMsg(b, 71, (void*)(uintptr_t)1, nullptr);
        FrSetZOrder(b, 1);
    }
}

void BarCreate(HFrame bar) {
    FrSetUserData(bar, 0);
    Array<u32> teams;
    teams.Construct();
    MsCliTeamListIds(&teams);
    u32 first = 0;
    for (u32 i = 0; i < teams.count; i++) {
        const u32 party = MsCliTeamFindParty(teams.data[i], 0);
        // Teams without a party get no button, and neither does a second team that resolves to a
        // party already on the bar.
        if (!party || FrGetChild(bar, party + 1)) continue;
        if (HFrame b = FrCreate(bar, 0x850000, party + 1, PtProc(&GmShellCalls::button), 0, nullptr)) {
            // The face procedure has to be on the button before message 81 is sent, since it is
            // what answers that request.
            FrPushProc(b, TeamFaceProc, 0);
            FrSendMsg(b, 81, (void*)(uintptr_t)party, nullptr);
            Tip(b, PtGetTeamName(party));
        }
        if (!first) first = party;
    }
    teams.FreeStorage();
    // Selecting the first party here gives PtObserve something to show as soon as the bar exists.
    if (first) SelectTeam(bar, first);
    // Created last so that Buttons returns it last, which is the place where the layout applies
    // the wider gap.
    if (HFrame extra = FrCreate(bar, 0x1000000, EXTRA, PtProc(&GmShellCalls::button), 0, nullptr))
        Tip(extra, TextFromId(1234));
}

// Party 0 leaves the present roster as it is. Any other party rebuilds the view, even when it is
// already shown, and is reported to the parent as code 6.
void ShowParty(HFrame view, u32 party) {
    if (!party) return;
    // Both views use the id C_VIEW, so the old one goes before the new one is created.
    if (HFrame old = FrGetChild(view, C_VIEW)) FrDestroy(old);
    if (HFrame roster = FrCreate(view, 0x20300, C_VIEW, PtProc(&GmShellCalls::view), 0, nullptr)) {
        const CtlViewChildDesc content{768, PtRoster, party};
        CtlViewSetContent(roster, &content);
    }
    FrInvalidateLayout(view);
    FrNotifyParent(view, 6, (void*)(uintptr_t)party, nullptr);
}

u32 CurrentParty(HFrame view) {
    HFrame bar = FrGetChild(view, C_BAR);
    return bar ? (u32)FrGetUserData(bar) : 0;
}

}  // namespace

// Places buttons from left to right, with y counted down from the top, and wraps when one would
// pass the width. For four buttons and width 100, x runs 0, 25, 50; the last would be at 50 + 24 +
// 8 = 82, beyond the limit of 76, so it starts a new row at 0, 25. The extent is then 74 by 49.
void PtObserveBarLayout(u32 count, float width, FrPoint* out, FrSize* extent) {
    float x = 0, y = 0, widest = 0;
    for (u32 i = 0; i < count; i++) {
        if (i > 0) {
            x += BUTTON + (i == count - 1 ? EXTRA_GAP : GAP);
            if (x > width - BUTTON) x = 0, y += ROW;
        }
        out[i] = FrPoint{x, y};
        if (x + BUTTON > widest) widest = x + BUTTON;
    }
    if (extent) *extent = FrSize{widest, count ? y + BUTTON : 0};
}

u32 PtObserveSwitch(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame bar = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE: BarCreate(bar); break;
    case 70:
        if (out) *(u32*)out = (u32)FrGetUserData(bar);
        return 0;
    case 71: SelectTeam(bar, (u32)(uintptr_t)in); return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        // Team buttons act on code 7 and the extra button on code 6.
        if (n->childId != EXTRA && n->code == 7) {
            SelectTeam(bar, n->childId - 1);
            FrNotifyParent(bar, 6, (void*)(uintptr_t)(n->childId - 1), nullptr);
        } else if (n->childId == EXTRA && n->code == 6) {
            FrPoint p;
            FrSize s, parent;
            u32 flags;
            FrGetGeometry(n->frame, &p, &s, &parent, &flags);
            // The record holds the extra button's edges and the chosen party. It lives on the
            // stack, so the receiver may use it only during the notification.
            struct {
                float rect[4];
                u32 party;
            } rec = {{p.x, p.y, p.x + s.w, p.y + s.h}, (u32)FrGetUserData(bar)};
            FrNotifyParent(bar, 7, &rec, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        if (!in) return 0;
        HFrame buttons[64];
        const u32 n = Buttons(bar, buttons, 64);
        FrPoint at[64];
        FrSize extent;
        const bool arrange = r->message == FR_MSG_ARRANGE;
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        // A width of 0 or less counts as unlimited, which puts the buttons in a single row.
        PtObserveBarLayout(n, w > 0 ? w : 1e9f, at, &extent);
        if (!arrange) {
            *((const CtlMeasureMsg*)in)->wanted = extent;
            return 0;
        }
        const float h = ((const float*)in)[1];
        // The layout counts y from the top while frames are placed from the bottom, so y is
        // flipped: at height 49, a button at y = 0 goes to 25 and one at y = 25 goes to 0.
        for (u32 i = 0; i < n; i++)
            FrSetRectAnchored(buttons[i], FrPoint{at[i].x, h - at[i].y - BUTTON}, FrSize{BUTTON, BUTTON});
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 PtObserve(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    case FR_MSG_CREATE:
        // The bar comes first because its creation chooses the party that the next line shows.
        FrCreate(f, 768, C_BAR, PtObserveSwitch, 0, nullptr);
        ShowParty(f, CurrentParty(f));
        break;
    case 70:
        // Reports the height of the roster view alone, without the bar, as a float.
        if (out) *(float*)out = PtMeasure(FrGetChild(f, C_VIEW), 0, 0).h;
        return 0;
    case 71:
        if (HFrame bar = FrGetChild(f, C_BAR)) FrSendMsg(bar, 71, in, nullptr);
        // Reads the party back from the bar, because setting it by message sends no notification.
        ShowParty(f, CurrentParty(f));
        return 0;
    case 72: {
        // The team after the given party, in the bar's order.
        HFrame bar = FrGetChild(f, C_BAR);
        if (!bar) return 0;
        HFrame buttons[64];
        const u32 n = Buttons(bar, buttons, 64);
        u32 next = 0, first = 0;
        bool after = false;
        for (u32 i = 0; i < n; i++) {
            const u32 id = FrGetChildId(buttons[i]);
            if (id == EXTRA) continue;
            if (!first) first = id - 1;
            // This test stands before the match below, so the given party cannot be returned as
            // its own successor. With parties 3, 5 and 8, 5 leads to 8.
            if (after && !next) next = id - 1;
            if (id - 1 == (u32)(uintptr_t)in) after = true;
        }
        // After the last team, or for a party not on the bar, the first team is taken. Without
        // team buttons this stays 0 and ShowParty does nothing.
        if (!next) next = first;
        FrSendMsg(bar, 71, (void*)(uintptr_t)next, nullptr);
        ShowParty(f, CurrentParty(f));
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        if (n->childId == C_BAR && n->code == 6) ShowParty(f, (u32)(uintptr_t)n->in);
        else if (n->childId == C_BAR && n->code == 7) FrNotifyParent(f, 7, n->in, nullptr);
        else if (n->childId == C_VIEW && n->code == 0x7FFFFFFF) {
            u32 changed = 0;
            if (HFrame roster = CtlViewGetContent(n->frame)) FrSendMsg(roster, 71, nullptr, &changed);
            // Code 8 tells the parent that the roster reported a change.
            if (changed) FrNotifyParent(f, 8, nullptr, nullptr);
        }
        return 0;
    }
    case FR_MSG_ARRANGE:
    case FR_MSG_MEASURE: {
        if (!in) return 0;
        const bool arrange = r->message == FR_MSG_ARRANGE;
        const float w = arrange ? ((const float*)in)[0] : ((const CtlMeasureMsg*)in)->w;
        HFrame bar = FrGetChild(f, C_BAR), view = FrGetChild(f, C_VIEW);
        // The bar may wrap, so its height is measured at the actual width before the rest is
        // divided.
        const float bh = PtMeasure(bar, w, 0).h;
        if (arrange) {
            const float h = ((const float*)in)[1];
            PtPlace(bar, 0, h - bh, w, h);
            // The view gets what lies below the bar and a gap of 8. At height 300 with a bar of
            // 49, the bar spans 251 to 300 and the view 0 to 243; measuring adds the same gap.
            PtPlace(view, 0, 0, w, h - bh - 8);
        } else {
            const FrSize vs = PtMeasure(view, w, 0);
            *((const CtlMeasureMsg*)in)->wanted = FrSize{w, bh + 8 + vs.h};
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
