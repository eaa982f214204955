// An unlock blurb: a small popup announcing a hero, an item, a map or a skill newly unlocked,
// with its picture, a heading, the name and a description. It stays until read, writes its
// chat line when it starts, and fades; one timed item among the others.
#include <new>

#include "AcctCli/AcctCli.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gr/GrMaterial.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmUnlockBlurb";

// The four picture children take the lowest ids, 0 to 3, so that Picture can find whichever one
// exists with a single loop. Their order differs from the KIND values: a hero is kind 0 but child
// 1, an item kind 1 but child 0. One must not be used in place of the other.
enum : u32 {
    C_ITEM = 0,
    C_HERO = 1,
    C_SKILL = 2,
    C_MAP = 3,
    C_HEADING = 4,
    C_NAME = 5,
    C_DESCRIPTION = 6,
    CODE_TEXT_LAID_OUT = 9,
    CHANNEL = 10,
    KIND_HERO = 0,
    KIND_ITEM = 1,
    KIND_MAP = 2,
    KIND_SKILL = 3,
    HERO_COUNT = 38,
    NAME_COLOUR = 0xFFFFEAB8,  // (184, 234, 255, 255)
};
constexpr float kLeast = 6, kGap = 8, kNameGap = 2, kDescriptionLeast = 200;

const u32 kHeading[4] = {55785, 1154, 1155, 1156};
const u32 kChatLine[4] = {55786, 1157, 1158, 1159};

// One blurb's state, kept behind the frame's param slot from the create message to the destroy
// message. It owns the composite handle and the name's characters.
struct Blurb {
    HFrame frame;
    GmHudItemTimes times;
    u32 kind;
    HComposite composite;  // the hero's figure, while the view shows it
    Array<wchar> name;     // the coded name, for the chat line
};

// Gives null both when the record has no slot and when the slot is still zero, so callers test a
// single pointer.
Blurb* Of(const FrMsgRecord* r) { return r->param ? (Blurb*)*r->param : nullptr; }

// A coded string that wraps empty text. Start passes it to the chat line when no name was ever
// set, so the format still gets a coded argument.
const CodedString* Empty() { return TextFormat(8, TEXT_PARAM_STR1, u"", 0u); }

// Makes a text child and fills it only if there is text. Create makes the name and the description
// empty this way, and SetName and SetDescription fill them once the kind's data has been read.
HFrame Text(Blurb* o, u32 child, u32 style, u32 textStyle, const CodedString* text) {
    HFrame f = FrCreate(o->frame, style, child, CtlTextMlProc, 0, nullptr);
    if (!f) return 0;
    FrSetMouseFlags(f, 0, ~0u);
    FrSetTextStyle(f, textStyle);
    if (text && text[0]) CtlTextMlSetText(f, text);
    return f;
}

// Shows the name and also keeps a copy, because Start needs it later, when the caller's string may
// be gone. The terminator is copied too: three characters give a count of four. With null the
// array stays empty, and Start takes Empty() instead.
void SetName(Blurb* o, const CodedString* name) {
    o->name.Truncate(0);
    if (!name) return;
    for (const wchar* c = name; *c; c++) o->name.Add(*c);
    o->name.Add(0);
    if (HFrame f = FrGetChild(o->frame, C_NAME)) CtlTextMlSetText(f, name);
}

// A blurb without a description starts at once and stays the least time: no text will report
// its reading time.
void SetDescription(Blurb* o, const CodedString* description) {
    // The child has to exist by now, so Create makes it before it looks at the kind. A null
    // description, which the callers pass for an id outside their table, ends in the same branch
    // as an empty one.
    HFrame f = FrGetChild(o->frame, C_DESCRIPTION);
    if (f && description && description[0]) CtlTextMlSetText(f, description);
    else o->times.seconds = kLeast;
}

// The hero's figure, built from the appearance words the unlock carried; the view keeps its own
// handle of the model, and fades with the blurb.
void Hero(Blurb* o, const u32* w) {
    const u32 hero = w[0];
    // The table is read only for an id below 38. A hero beyond it gets no name and the least time,
    // but its figure is still tried, since that depends on the words and not on the table.
    if (hero < HERO_COUNT) {
        const ConstHeroRec* row = ConstHeroGet(hero);
        SetName(o, TextFromId(row->nameId));
        SetDescription(o, TextFromId(row->more[1]));
    } else {
        LogPrintf(1, "UnlockBlurb: hero %u is not in the hero table", hero);
        SetDescription(o, nullptr);
    }
    HFrame view = FrCreate(o->frame, 0xD000, C_HERO, GmDollProc, 0, nullptr);
    if (!view) return;
    const GmShellCalls& shell = GmShell();
    if (shell.panel) FrPushProc(view, shell.panel, 0);
    FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{64, 64});
    const f32 origin[3] = {0, 0, 0};
    HModel model = nullptr;
    f32 scale = 1;
    // Words without a model file leave the view empty; the composite refuses ids that name no
    // file.
    if (w[2]) o->composite = CpsCreateComposite(w[2], w[3], origin, &model, &scale);
    // Only logged, not given up: the rest of the view is set up all the same, and the layout still
    // keeps the 64 by 64 place for it.
    if (!o->composite) LogPrintf(1, "UnlockBlurb: hero %u came without its model", hero);
    FrSendMsg(view, 74, &model, nullptr);
    // The local handle is closed only after message 74 has passed the model on. It can still be
    // null here, when w[2] was zero and nothing was created.
    HandleCloseSafe(model);
    // Create has already set the frame's opacity to 0, so the view starts out as invisible as the
    // rest of the blurb.
    float opacity = FrGetOpacity(o->frame);
    FrSendMsg(view, 78, &opacity, nullptr);
    const i32 platform[2] = {-1, 1};
    FrSendMsg(view, 72, (void*)platform, nullptr);
    const u32 mode[3] = {0, 0, 14}, preset[2] = {3, 1};
    FrSendMsg(view, 77, (void*)mode, nullptr);
    FrSendMsg(view, 82, (void*)preset, nullptr);
    // The tick handler in the proc repeats the opacity message from now on. This is asked for only
    // once a hero's view exists; the other kinds have nothing to keep in step.
    FrRegisterNotice(o->frame, FR_NOTICE_TICK);
}

// An item brings its own coded name and description in the notice, so no table is read. The
// picture frame is made before the icon is loaded: if loading fails, the frame stays without an
// image and the text still starts to the right of its 52 units.
void Item(Blurb* o, const AcctCliPvpNotice* n) {
    SetName(o, n->name);
    SetDescription(o, n->description);
    HFrame picture = FrCreate(o->frame, 8192, C_ITEM, CtlImgProc, 0, nullptr);
    if (!picture) return;
    FrSetMouseFlags(picture, 0, ~0u);
    const FrSize size{52, 64};
    FrSetRectAnchored(picture, FrPoint{0, 0}, size);
    HGrTexture texture = n->icon ? CpsLoadUiTexture(n->icon) : nullptr;
    if (!texture) {
        LogPrintf(1, "UnlockBlurb: the icon %u of item %u does not load", n->icon, n->itemId);
        return;
    }
    const u32 op = 7, argument = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 0x3E0, 0);
    // Our handle is given up as soon as the material has been made from the texture, and before
    // the material is tested, so a failed creation does not leak it.
    HandleClose(texture);
    if (!material) return;
    const float scale[2] = {1, 1}, offset[2] = {0, 0};
    CtlImgSetImage(picture, material, &size, scale, offset);
    // The same pattern as with the texture: the image control has been given the material, and
    // this function's own handle ends here.
    HandleClose(material);
}

void Map(Blurb* o, u32 map) {
    // Guards the mission table as Hero guards its own. A map beyond it has no name, so its chat
    // line is written with the empty one.
    if (map < CONST_MAP_COUNT) {
        const ConstMissionRec* row = ConstMissionGet(map);
        SetName(o, TextFromId(row->nameId));
        SetDescription(o, TextFromId(row->descId));
    } else {
        LogPrintf(1, "UnlockBlurb: map %u is not in the map table", map);
        SetDescription(o, nullptr);
    }
    const GmShellCalls& shell = GmShell();
    if (!shell.mapIcon) {
        // The program hands the world map's icon control over at its start; a test may not.
        static bool s_logged;
        // Logged once per run, since without the control each map blurb would repeat it. No C_MAP
        // child is made then, PictureSize gives zero, and the text moves left to the gap of 8.
        if (!s_logged) LogPrintf(1, "UnlockBlurb: no map icon control is installed, a map shows no picture");
        s_logged = true;
        return;
    }
    // The icon control knows the maps of the table only: a map the server names beyond it shows
    // no picture.
    if (map >= CONST_MAP_COUNT) return;
    // The map id travels as the creation parameter, so the icon control has it from its create
    // message on.
    if (HFrame icon = FrCreate(o->frame, 8192, C_MAP, shell.mapIcon, map, nullptr)) {
        FrSetMouseFlags(icon, 0, ~0u);
        FrSetRectAnchored(icon, FrPoint{0, 0}, FrSize{64, 64});
    }
}

void Skill(Blurb* o, u32 skill) {
    if (HFrame icon = FrCreate(o->frame, 0, C_SKILL, GmCtlSkImageProc, 0, nullptr)) {
        FrSetMouseFlags(icon, 0, ~0u);
        FrSetRectAnchored(icon, FrPoint{0, 0}, FrSize{64, 64});
        // Here the id itself goes in the pointer argument, not an address. For an unknown skill
        // the message is left out: the icon frame stays, without a skill, and keeps its place in
        // the layout.
        if (skill < CONST_SKILL_COUNT) FrSendMsg(icon, 87, (void*)(uintptr_t)skill, nullptr);
    }
    if (skill >= CONST_SKILL_COUNT) {
        LogPrintf(1, "UnlockBlurb: skill %u is not in the skill table", skill);
        return SetDescription(o, nullptr);
    }
    SetName(o, TextFromId(ConstSkillGet(skill)->nameId));
    SetDescription(o, GmSkGetDescriptionRange(skill));
}

// The order matters. The three texts come first because the kind's function looks them up by child
// id, and the opacity is set to 0 before Hero copies it to its view.
void Create(Blurb* o, const GmUnlockBlurbParam* p) {
    o->kind = p->kind;
    Text(o, C_HEADING, 0x80300, 9, TextFromId(kHeading[p->kind]));
    if (HFrame name = Text(o, C_NAME, 0x80300, 8, nullptr)) {
        const u32 colour = NAME_COLOUR;
        // Message numbers belong to the control that receives them: 77 takes a colour here, while
        // the view in Hero takes three mode words under the same number.
        FrSendMsg(name, 77, (void*)&colour, nullptr);
        FrSetUserData(name, p->kind);
    }
    Text(o, C_DESCRIPTION, 0x300, 0, nullptr);
    FrSetOpacity(o->frame, 0);
    // The kind decides how the record is read: words for a hero, a whole notice for an item, and
    // just the first word for a map or a skill. The proc has checked the range, so default can
    // only be a skill.
    switch (p->kind) {
    case KIND_HERO: Hero(o, (const u32*)p->record); break;
    case KIND_ITEM: Item(o, (const AcctCliPvpNotice*)p->record); break;
    case KIND_MAP: Map(o, ((const u32*)p->record)[0]); break;
    default: Skill(o, ((const u32*)p->record)[0]); break;
    }
}

// Handed over through kTimed, hence the untyped argument, which is the Blurb the proc passes
// along. One second is added to the stored time, so a blurb without a description starts with 6 +
// 1 = 7.
void Start(void* item) {
    Blurb* o = (Blurb*)item;
    GmHudItemStart(o->frame, &o->times, o->times.seconds + 1);
    const CodedString* name = o->name.count ? o->name.data : Empty();
    CommCliPostText(CHANNEL, TextFormat(kChatLine[o->kind], TEXT_PARAM_CODED1, name, 0u));
}

// Ties the description child and its code 9 to the least time and to Start. The proc hands this to
// GmHudItemMsg with every message.
const GmHudItemKind kTimed{C_DESCRIPTION, CODE_TEXT_LAID_OUT, CtlTextMlGetText, kLeast, Start, &GmShellCalls::tip,
                           0x20};

// A blurb has one kind and so at most one picture child; the first one found is the picture. The
// loop relies on the four ids being consecutive.
HFrame Picture(HFrame frame) {
    for (u32 child = C_ITEM; child <= C_MAP; child++)
        if (HFrame f = FrGetChild(frame, child)) return f;
    return 0;
}

// Goes by the child's presence and not by whether an image was loaded. Without a picture child
// both measures are zero, and the text needs no special case.
FrSize PictureSize(HFrame frame) {
    HFrame f = Picture(frame);
    if (!f) return FrSize{0, 0};
    return FrGetChild(frame, C_ITEM) == f ? FrSize{52, 64} : FrSize{64, 64};
}

// The height of 10000 leaves the text free to wrap as far as it needs at width w. A missing child
// counts as zero size, so it drops out of the sums.
FrSize TextSize(HFrame frame, u32 child, float w) {
    FrSize s{0, 0};
    if (HFrame f = FrGetChild(frame, child)) FrGetLayoutSize(&s, f, FrSize{w, 10000});
    return s;
}

// Frame coordinates grow upward: the picture and the heading sit at the top.
void Arrange(HFrame frame, float w, float h) {
    const FrSize picture = PictureSize(frame);
    if (HFrame f = Picture(frame)) FrSetRectAnchored(f, FrPoint{0, h - picture.h}, picture);
    // The text column starts right of the picture. With an item and w = 300, left is 52 + 8 = 60
    // and room is 240; a frame narrower than left gets room 0, not a negative width.
    const float left = picture.w + kGap, room = w > left ? w - left : 0;
    float top = h;
    const FrSize heading = TextSize(frame, C_HEADING, room);
    if (HFrame f = FrGetChild(frame, C_HEADING)) FrSetRectAnchored(f, FrPoint{left, top - heading.h}, heading);
    top -= heading.h + kNameGap;
    const FrSize name = TextSize(frame, C_NAME, room);
    if (HFrame f = FrGetChild(frame, C_NAME)) FrSetRectAnchored(f, FrPoint{left, top - name.h}, name);
    // Leaves one line of space under the name. With h = 120, a heading of 14, a name of 16 and a
    // line of 12, top goes 120, 104, 76, and the description fills 0 to 76.
    top -= name.h + FrGetTextLineHeight(frame);
    if (HFrame f = FrGetChild(frame, C_DESCRIPTION))
        FrSetRectAnchored(f, FrPoint{left, 0}, FrSize{room, top > 0 ? top : 0});
}

FrSize Measure(HFrame frame, float w) {
    const FrSize picture = PictureSize(frame);
    const float room = w - picture.w - kGap;
    const FrSize heading = TextSize(frame, C_HEADING, room), name = TextSize(frame, C_NAME, room);
    // The description is measured at 200 or wider, so that a narrow offer does not fold it into a
    // tall column. An item offered 220 has room 160, yet its description is measured at 200.
    const FrSize description = TextSize(frame, C_DESCRIPTION, room > kDescriptionLeast ? room : kDescriptionLeast);
    float textW = heading.w > name.w ? heading.w : name.w;
    if (description.w > textW) textW = description.w;
    const float textH = heading.h + kNameGap + 2 + name.h + FrGetTextLineHeight(frame) + description.h;
    // The widest text decides the width: with texts of 90, 120 and 190 beside an item it is 190 +
    // 52 + 8 = 250. The height never falls below the picture's.
    return FrSize{textW + picture.w + kGap, textH > picture.h ? textH : picture.h};
}

}  // namespace

u32 GmUnlockBlurbProc(const FrMsgRecord* record, void* in, void* out) {
    Blurb* o = Of(record);
    HFrame frame = record->frame;
    // The shared timing code sees each message first and may consume it. Before the create message
    // there is no object, so it gets null for both the blurb and its times.
    if (GmHudItemMsg(record, in, out, kTimed, o, o ? &o->times : nullptr)) return 0;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const GmUnlockBlurbParam* p = in ? *(const GmUnlockBlurbParam* const*)in : nullptr;
        if (!p || !p->record) EdAssertFail("param && param->record", kSrc, ED_LINE(113));
        if (p && p->kind > KIND_SKILL) EdAssertFail("kind <= 3", kSrc, ED_LINE(114));
        // The slot is filled before Create makes any children, so a message reaching this proc
        // meanwhile finds the object. The times start at zero.
        o = new (MemAlloc(sizeof(Blurb), 0, kSrc, ED_LINE(115))) Blurb{frame, {0, 0}, 0, nullptr, {}};
        *record->param = (uintptr_t)o;
        if (p && p->record && p->kind <= KIND_SKILL) Create(o, p);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            // The object was built in memory from MemAlloc, so it is taken down by hand: the
            // composite handle first, then the destructor for the name array, then the memory.
            if (o->composite) HandleClose(o->composite);
            o->~Blurb();
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_NOTICE_TICK:
        if (HFrame view = FrGetChild(frame, C_HERO)) {
            float opacity = FrGetOpacity(frame);
            FrSendMsg(view, 78, &opacity, nullptr);
        }
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        // A press with the first button that holds a modifier puts the blurb away at once.
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m && m->button == 0 && (m->modifiers & 1) && m->held) {
            // Destroying the frame also frees the blurb through the destroy message, so the
            // function returns at once and touches neither again.
            FrDestroy(frame);
            return 1;
        }
        break;
    }
    case FR_MSG_ARRANGE:
        if (in) Arrange(frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = Measure(frame, m->w);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
