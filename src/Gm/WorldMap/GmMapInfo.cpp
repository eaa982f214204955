// The location information popup of the world map: the location's picture, name and
// description, the owner of a contested location with its alliance tabard, a district
// selector, and for ports the entry ports of the other campaigns. Travel asks the world map
// to travel with the chosen district; a translucent wedge points from the popup at the tag.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "GuCli/GuCli.h"
#include "Text/Text.h"

namespace {

// Each popup frame owns one heap Info, whose pointer sits in the frame's parameter from the create
// message to the destroy message. Creation builds the children, lays them out and then calls
// SetMap, which fills the Info and lets Refresh push it to the children. Later the district
// selector and the port list notify the popup, which updates the same Info. Travel only sends code
// 6 to the parent; the chosen map and district are read back from the popup with message 70. The
// tabard child has its own small procedure, which keeps no state.
const char kInfoSrc[] = "GmMapInfo.cpp";

// These ids tie together creation, PlaceDefault, the lookups by FrGetChild and the switch in
// OnNotify. Not every popup has every child, so lookups must accept 0.
enum : u32 {
    BORDER_THUMB = 0,
    BTN_CANCEL = 1,
    BTN_TRAVEL = 2,
    DISTRICT = 3,
    GAP_PORTS = 4,
    LIST_PORTS = 5,
    IMG_THUMB = 6,
    TABARD = 7,
    TXT_DESC = 8,
    TXT_PORTS = 9,
    TXT_TITLE = 10,
};

// The defaults hold only until the first SetMap. Refresh looks up the record of map, so it must
// not run before then.
struct Info {
    HFrame frame = 0;
    u32 language = 18;
    // The chosen district: SetMap resets it to 0 and the selector's notification replaces it.
    i32 number = -1;
    u32 map = GM_MAP_NONE;
    i32 region = 7;
    // The point the wedge aims at, in the coordinates of the popup's parent.
    Vec2 anchor{0, 0};
    // The size the popup's own arrangement gives it when the forms have none of its layouts
    // (0 while a form lays it out): what it measures, so that the world map places it whole.
    FrSize ownSize{0, 0};
};

// A null proc becomes CtlDefProc, so a shell entry that is not set still yields a frame under its
// id.
HFrame Child(HFrame parent, u32 id, u32 style, FrProc proc, uintptr_t param = 0) {
    return FrCreate(parent, style, id, proc ? proc : CtlDefProc, param, nullptr);
}

// The list is the content of a scrolling view, not a direct child; the result is 0 in a popup
// without ports.
HFrame PortList(Info* info) {
    const HFrame view = FrGetChild(info->frame, LIST_PORTS);
    return view ? CtlViewGetContent(view) : 0;
}

// Sends the whole state to whichever children exist. It runs after each SetMap and on notice
// 0x100000CA, reading the owner anew each time.
void Refresh(Info* info) {
    const ConstMissionRec* rec = ConstMissionGet(info->map);
    // Only a map with values[10] set is asked for an owner. Null therefore means either an unowned
    // location or one that is never owned, and the text below tells the two apart.
    const GuCliLocationEntry* owner = rec->values[10] ? GuCliLocationGet(info->map) : nullptr;
    if (const HFrame district = FrGetChild(info->frame, DISTRICT)) {
        u32 offered = info->map;
        // With this flag the selector is given the map in values[15], while info->map stays as it
        // is, so the picture, the title and message 70 still use the popup's own map.
        if (rec->values[4] & 0x8000000) {
            offered = rec->values[15];
            if (offered == GM_MAP_NONE) EdAssertFail("parent != 877", kInfoSrc, ED_LINE(240));
        }
        GmMapDistrict target{offered, info->region, info->language, info->number};
        FrSendMsg(district, 70, &target, nullptr);
    }
    if (const HFrame thumb = FrGetChild(info->frame, IMG_THUMB)) FrSendMsg(thumb, 70, (void*)(uintptr_t)info->map, nullptr);
    if (const HFrame title = FrGetChild(info->frame, TXT_TITLE)) CtlTextSetText(title, TextFromId(rec->nameId));
    TextArray text;
    if (rec->values[10] && owner) {
        // The owner's name and tag are formatted first, and the result is then nested as a coded
        // parameter of text 692.
        const CodedString* line = TextFormat(510, TEXT_PARAM_STR1, owner->name, TEXT_PARAM_STR1 + 1, owner->tag, 0u);
        TextFormatTo(&text, 692, TEXT_PARAM_CODED1, line, 0u);
        TextAppendId(&text, 2);
        TextAppendFormat(&text, 694, TEXT_PARAM_CODED1 + 1, TextFromId(3), TEXT_PARAM_NUM1, owner->value, 0u);
        TextAppendId(&text, 7);
        TextAppendId(&text, rec->descId);
    } else if (rec->values[10]) {
        TextSetId(&text, 693);
        TextAppendId(&text, 7);
        TextAppendId(&text, rec->descId);
    } else {
        TextSetId(&text, rec->descId);
    }
    if (const HFrame desc = FrGetChild(info->frame, TXT_DESC))
        if (const HFrame ml = CtlViewGetContent(desc)) CtlTextMlSetText(ml, text.data);
    if (const HFrame tabard = FrGetChild(info->frame, TABARD)) {
        // Hiding the tabard when there is no owner keeps an earlier owner's cape from staying on
        // show.
        FrShow(tabard, owner != nullptr);
        if (owner) {
            const uintptr_t msg[2] = {0, (uintptr_t)owner->cape};
            FrSendMsg(tabard, 70, (void*)msg, nullptr);
        }
    }
}

// Region 7 and language 18 stand when the shell has no travelDistrict. The number returns to 0, so
// a district picked for the previous map is not carried over. All fields are set before Refresh,
// which sends them on.
void SetMap(Info* info, u32 map) {
    i32 region = 7, language = 18;
    if (GmShell().travelDistrict) GmShell().travelDistrict(map, &region, &language);
    info->region = region;
    info->language = (u32)language;
    info->number = 0;
    info->map = map;
    Refresh(info);
}

// The popup's own arrangement when the forms have none of its layouts: picture and title at
// the top, the description, the ports and the district below, the buttons along the bottom.
void PlaceDefault(Info* info) {
    // A width above 0 also makes the procedure answer FR_MSG_MEASURE itself.
    info->ownSize = FrSize{360, 320};
    FrSetSize(info->frame, info->ownSize);
    // Rectangles are measured from the lower left corner: the title at y 280 with height 32 ends
    // at 312, 8 below the top of 320. Ids without a child are skipped.
    auto place = [&](u32 id, float x, float y, float w, float h) {
        if (HFrame f = FrGetChild(info->frame, id)) FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
    };
    place(IMG_THUMB, 8, 232, 80, 80);
    place(BORDER_THUMB, 8, 232, 80, 80);
    place(TABARD, 300, 252, 52, 60);
    place(TXT_TITLE, 96, 280, 200, 32);
    place(TXT_DESC, 96, 120, 256, 156);
    place(TXT_PORTS, 8, 200, 80, 24);
    place(GAP_PORTS, 8, 196, 80, 4);
    place(LIST_PORTS, 8, 48, 80, 148);
    place(DISTRICT, 96, 48, 256, 64);
    place(BTN_TRAVEL, 8, 8, 168, 32);
    place(BTN_CANCEL, 184, 8, 168, 32);
}

// The order matters: children must exist before they are placed, and SetMap comes after them
// because Refresh only fills children it finds.
void OnCreate(Info* info, const GmMapInfoDesc* desc) {
    if (!desc) EdAssertFail("desc", kInfoSrc, ED_LINE(120));
    const ConstMissionRec* rec = ConstMissionGet(desc->map);
    const bool guildHall = rec->values[3] == 4, ports = (rec->values[4] & 0x10000) != 0;
    const HFrame f = info->frame;
    const GmShellCalls& shell = GmShell();
    const HFrame border = Child(f, BORDER_THUMB, 0, shell.border);
    FrSetZOrder(border, 2);
    const FrProc button = GmShellOr(shell.button, CtlBtnProc);
    CtlBtnSetText(Child(f, BTN_CANCEL, 0x222000, button), TextFromId(24));
    CtlBtnSetText(Child(f, BTN_TRAVEL, 0x224000, button), TextFromId(687));
    if (!guildHall) Child(f, DISTRICT, 0x1000, shell.district);
    // Without a mapPicture procedure there is no picture child at all, and Refresh skips it.
    if (GmShell().mapPicture) FrSetZOrder(Child(f, IMG_THUMB, 0x1000, GmShell().mapPicture), 0);
    FrSetZOrder(Child(f, TABARD, 0, GmMapInfoTabardProc), 1);
    const FrProc view = GmShellOr(shell.view, CtlViewProc);
    const HFrame desc2 = Child(f, TXT_DESC, 0x20000, view);
    const CtlViewChildDesc content{0, CtlTextMlProc, 0};
    CtlViewSetContent(desc2, &content);
    const HFrame title = Child(f, TXT_TITLE, 0xA4000, CtlTextProc);
    FrSetTextStyle(title, 8);
    if (ports) {
        Child(f, GAP_PORTS, 0x4000, shell.separator);
        const HFrame portView = Child(f, LIST_PORTS, 0x20000, view);
        const CtlViewChildDesc list{0x18000, CtlFrameListSelectProc, 0};
        CtlViewSetContent(portView, &list);
        const HFrame label = Child(f, TXT_PORTS, 0x80000, CtlTextProc);
        FrSetTextStyle(label, 8);
        CtlTextSetText(label, TextFromId(697));
        Array<u32> entries;
        GmMapGetEntryMaps(rec->values[1], &entries);
        for (u32 i = 0; i < entries.count; i++) {
            const ConstMissionRec* e = ConstMissionGet(entries.data[i]);
            // Entry maps with the same values[1] as this map are left out, so only those of other
            // campaigns are listed.
            if (e->values[1] == rec->values[1]) continue;
            const CodedString* name = TextFromId(e->nameId);
            const FrProc item = GmShellOr(shell.listText, CtlTextSelectableProc);
            // The item's id is the map id itself, so a selection can go to SetMap without a
            // lookup.
            CtlFrameListAddItem(CtlViewGetContent(portView), 0x4000, entries.data[i], item, (uintptr_t)name);
        }
    }
    if (guildHall && ports) EdAssertFail("guild hall without ports", kInfoSrc, ED_LINE(170));
    const wchar* layout = guildHall ? u"GmMapInfo-GuildHall" : ports ? u"GmMapInfo-UsingPortList" : u"GmMapInfo";
    if (!FrApplyLayout(f, layout)) PlaceDefault(info);
    info->anchor = Vec2{desc->x, desc->y};
    u32 map = desc->map;
    if (ports) {
        u32 selected = GM_MAP_NONE;
        // The ports listed follow the campaigns and unlocks the server gives the player: with
        // none of another campaign the popup describes this port, whose travel the world map
        // refuses.
        if (CtlFrameListGetSelection(PortList(info), &selected)) map = selected;
        else LogPrintf(2, "GmMapInfo: port %u lists no port of another campaign", desc->map);
    }
    SetMap(info, map);
    // Registered last, because the notice runs Refresh, which needs a valid map.
    FrRegisterNotice(f, 0x100000CA);
}

void OnNotify(Info* info, const FrNotifyRecord* n) {
    switch (n->childId) {
    case BTN_CANCEL:
        // Destroying the frame leads to the destroy message, which deletes info; nothing may use
        // info after this call.
        if (n->code == 6) FrDestroy(info->frame);
        break;
    case BTN_TRAVEL:
        if (n->code == 6) FrNotifyParent(info->frame, 6, nullptr, nullptr);
        break;
    case DISTRICT:
        // Only region, language and number are taken. The map is left alone, since the selector
        // may have been given the one from values[15].
        if (n->code == 6 && n->in) {
            const GmMapDistrict* t = (const GmMapDistrict*)n->in;
            info->region = t->region;
            info->language = t->language;
            info->number = t->district;
        }
        break;
    case LIST_PORTS: {
        // The view passes its list's notifications on with the list's record inside.
        const FrNotifyRecord* inner = n->code == 6 && n->in ? (const FrNotifyRecord*)n->in : n;
        // Code 8 carries the newly selected map id, whether wrapped or direct. A wrapped code 6
        // asks for travel just as the button does; a code 6 without a record inside is ignored.
        if (inner->code == 8) SetMap(info, (u32)(uintptr_t)inner->in);
        else if (inner->code == 6 && n != inner) FrNotifyParent(info->frame, 6, nullptr, nullptr);
        break;
    }
    default: break;
    }
}

void OnDraw(Info* info, const FrDrawRecord* rec) {
    if (rec->layers & 1) GmMapAddCallout(info->frame, info->anchor, rec->frame);
}

}  // namespace

u32 GmMapInfoProc(const FrMsgRecord* r, void* in, void* out) {
    // Null until the create message has stored the pointer and again after destruction; such
    // messages go to FrDefProc.
    Info* info = r->frame && r->param ? (Info*)*r->param : nullptr;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* c = (FrClassInfo*)in;
        if (GmShell().dialog) *c->base = GmShell().dialog;
        *c->style |= 0x28;
        return 0;
    }
    case FR_MSG_CREATE:
        info = new Info();
        // The pointer is stored before OnCreate runs, so messages that reach the popup while it is
        // being built find their Info.
        info->frame = r->frame;
        *r->param = (uintptr_t)info;
        OnCreate(info, in ? *(const GmMapInfoDesc* const*)in : nullptr);
        return 0;
    case FR_MSG_DESTROY:
        delete info;
        if (r->param) *r->param = 0;
        return FrDefProc(r, in, out);
    default: break;
    }
    if (!info) return FrDefProc(r, in, out);
    switch (r->message) {
    // Drawing goes on to FrDefProc after the wedge is added.
    case FR_MSG_DRAW: OnDraw(info, (const FrDrawRecord*)in); break;
    case FR_MSG_NOTIFY: OnNotify(info, (const FrNotifyRecord*)in); return 0;
    case 70: {
        u32* o = (u32*)out;
        // The caller must supply four words. Their order is language, number, map, region, which
        // differs from the field order of GmMapDistrict.
        o[0] = info->language, o[1] = (u32)info->number, o[2] = info->map, o[3] = (u32)info->region;
        return 0;
    }
    case 0x100000CA: Refresh(info); return 0;
    case FR_MSG_MEASURE:
        if (info->ownSize.w > 0) {
            *((const CtlMeasureMsg*)in)->wanted = info->ownSize;
            return 0;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Adds a nine-slice background behind the shell's tabard class. Message 70 with the cape is not
// handled here and passes to FrDefProc.
u32 GmMapInfoTabardProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (GmShell().tabard) *((FrClassInfo*)in)->base = GmShell().tabard;
        return 0;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 1) {
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(175175, name);
            const u32 size[2] = {32, 32};
            const float insets[4] = {8, 5, 8, 8};
            FrAddNineSlice(r->frame, d->client, insets, name, size, 7, 0x3E0, 0, nullptr);
        }
        break;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
