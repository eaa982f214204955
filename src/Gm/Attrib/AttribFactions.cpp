// The factions page: one row per faction kind with its icon, its name and a bar of the current
// standing against the faction's maximum; kind 2 always shows, first, and the other three only
// on maps that count them or once the character has standing with any of them.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Attrib/AttribInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Text/Text.h"

namespace {

// Builds a list with one row per faction kind and keeps it current by notices. The page decides
// which rows show, and does so again when certain stats change; each row looks after its own bar,
// answering the stat and maximum notices that concern its kind. The list's item id and the row's
// creation argument are both the kind, which ties the two levels together. Layout and the
// remaining messages go to row helpers shared through AttribInt.h.
const char kSrc[] = "AttribFactions";

enum : u32 {
    ROW_DIVIDER = 0,
    ROW_ICON = 1,
    ROW_BAR = 2,
    ROW_NAME = 3,
};

// Tells the shared row helpers which child is which, so the ids here must be those the row creates
// its children with.
const AttribRowLayout kRow = {ROW_ICON, ROW_NAME, ROW_BAR, ROW_DIVIDER, 32, true, 0};

// Kinds 0, 1 and 3 appear or disappear together. Kind 2 is left out of the loop, so nothing here
// hides it. AttribMarkRows comes last so that it works on the order and visibility just set.
void ApplyVisibility(HFrame page) {
    HFrame rows = AttribPageRows(page);
    if (!rows) return;
    const bool all = AttribFactionsAllShown();
    for (u32 kind : {0u, 1u, 3u}) {
        uintptr_t show[2] = {kind, all ? 1u : 0u};
        if (CtlFrameListGetItem(rows, kind)) FrSendMsg(rows, 85, show, nullptr);
    }
    if (CtlFrameListGetItem(rows, 2)) {
        CtlFrameListMove move{2, 2, 0};
        FrSendMsg(rows, 79, &move, nullptr);
    }
    AttribMarkRows(rows);
}

struct Row {
    HFrame frame;
    u32 kind;
    u32 flags;
};

// Sends maximum, current value and text together, because a change to either number makes the text
// out of date as well.
void FillBar(Row* o) {
    HFrame bar = FrGetChild(o->frame, ROW_BAR);
    const AttribFactionKind* k = AttribFaction(o->kind);
    if (!bar || !k) return;
    const u32 maximum = AttribFactionMax(o->kind), current = ChCliGetStat(k->currentStat);
    FrSendMsg(bar, 74, (void*)(uintptr_t)maximum, nullptr);
    FrSendMsg(bar, 72, (void*)(uintptr_t)current, nullptr);
    FrSendMsg(bar, 76, (void*)TextFormat(31262, 1u, current, 2u, maximum, 0u), nullptr);
}

// Goes from file id to texture to material to image. A failure on the way leaves the image frame
// empty, and the row is still usable. The texture is closed before the material is tested, so a
// failed material does not leave it open.
void Icon(HFrame row, u32 fileId) {
    HFrame image = FrCreate(row, 0, ROW_ICON, CtlImgProc, 0, nullptr);
    if (!image) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    // Loaded as the other windows' pictures are (0x10 with the icon's 0x20), so that the
    // material keeps what it draws after the handle is closed here.
    HGrTexture texture = GrTextureLoad(name, 0x30);
    if (!texture) return;
    const u32 op = 7, argument = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    if (!material) return;
    const FrSize size{32, 32};
    const float scale[2] = {1, 1}, offset[2] = {0, 0};
    CtlImgSetImage(image, material, &size, scale, offset);
    HandleClose(material);
}

}  // namespace

u32 AttribFactionsPageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        HFrame rows = AttribRowsPageCreate(r->frame);
        if (rows)
            for (u32 kind = 0; kind < ATTRIB_FACTIONS; kind++)
                CtlFrameListAddItem(rows, 0, kind, AttribFactionRowProc, kind);
        // Needed once at creation, as the first stat notice may come much later.
        ApplyVisibility(r->frame);
        FrRegisterNotice(r->frame, CHCLI_NOTICE_STAT);
        break;
    }
    case CHCLI_NOTICE_STAT: {
        const u32 stat = (u32)(uintptr_t)in;  // the notice carries the stat number itself
        // Other stats do not affect which rows show. The bars are not touched here, since the rows
        // handle the same notice themselves.
        if (stat == 2 || stat == 4 || stat == 6) ApplyVisibility(r->frame);
        return 1;
    }
    default:
        if (AttribRowsPageMessage(r, in)) return 0;
        break;
    }
    return FrDefProc(r, in, out);
}

u32 AttribFactionRowProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Row* o = (Row*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The kind comes by pointer to the creation argument. Without one, 4 is used, which fails
        // the check below; should the assertion return, the row falls back to kind 2, so the
        // faction lookups still get a valid kind.
        const u32 kind = in ? (u32) * (const uintptr_t*)in : 4;
        if (kind >= ATTRIB_FACTIONS) EdAssertFail("kind <= 3", kSrc, ED_LINE(120));
        o = new (MemAlloc(sizeof(Row), 0, kSrc, ED_LINE(121))) Row{r->frame, kind < ATTRIB_FACTIONS ? kind : 2, 0};
        *r->param = (uintptr_t)o;
        const AttribFactionKind* k = AttribFaction(o->kind);
        if (HFrame name = FrCreate(r->frame, 0x80300, ROW_NAME, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(name, TextFromId(k->nameText));
            AttribColour(name, 0xFFFFEAB8);
        }
        if (HFrame bar =
                FrCreate(r->frame, 0x300, ROW_BAR, GmShellOr(GmShell().meterBar, CtlProgressProc), 0, nullptr)) {
            FrSetMouseFlags(bar, 0, 0xFFFFFFFF);
            FrSendMsg(bar, 84, (void*)(uintptr_t)6, nullptr);
        }
        Icon(r->frame, k->icon);
        AttribRowCreated(r->frame, kRow, AttribTipData{ATTRIB_TIP_FACTION, o->kind});
        FillBar(o);
        // A row registers for all four maximum notices and sorts them out on arrival by
        // subtraction: 0x10000069 less 0x10000067 is 2, so only the row of kind 2 refills.
        for (u32 code : {0x10000066u, 0x10000069u, 0x10000067u, 0x10000068u, 0x1000006Au})
            FrRegisterNotice(r->frame, code);
        break;
    }
    case FR_MSG_DESTROY:
        // Pairs with the MemAlloc at creation; plain delete would not match it. Row has no
        // destructor that needs to run.
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case CHCLI_NOTICE_STAT:
        // The notice carries one stat number, so a row refills only for the stat that holds its
        // own standing.
        if (o && (u32)(uintptr_t)in == AttribFaction(o->kind)->currentStat) FillBar(o);
        return 1;
    case 0x10000067:
    case 0x10000068:
    case 0x10000069:
    case 0x1000006A:
        // Each maximum notice belongs to one kind: 0x10000067 to kind 0 ... 0x1000006A to kind 3.
        if (o && r->message - ATTRIB_NOTICE_FACTION_MAX0 == o->kind) FillBar(o);
        return 1;
    default:
        // Before creation or after destruction there is no Row, and the helper gets null in place
        // of the flags.
        if (AttribRowMessage(kRow, r, in, o ? &o->flags : nullptr)) return 0;
        break;
    }
    return FrDefProc(r, in, out);
}
