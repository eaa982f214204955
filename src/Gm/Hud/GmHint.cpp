// A hint: a small balloon with a marked-up text and a picture (for the skill-bar kinds, the
// skill of a bar slot) that shows for its time, or as long as its text takes to read, one
// timed item among the others.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkill.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"

namespace {

const char kSrc[] = "GmHint";

enum : u32 {
    C_TEXT = 0,
    C_PICTURE = 1,
    C_SKILL = 2,
    CODE_TEXT_LAID_OUT = 9,
    NOTICE_HINT_SHOWN = 0x10000199,
    KIND_FIRST_SLOT = 6,
    KIND_LAST_SLOT = 13,
};

constexpr float kSkillSize = 64, kPictureSize = 96, kGap = 4;

struct Hint {
    HFrame frame;
    GmHudItemTimes times;
    u32 kind;
    u32 leftHalf;
};

Hint* Of(const FrMsgRecord* r) { return r->param ? (Hint*)*r->param : nullptr; }

void Start(void* item) {
    Hint* o = (Hint*)item;
    GmHudItemStart(o->frame, &o->times, o->times.seconds + 1);
    u32 kind = o->kind;
    FrPostNotice(NOTICE_HINT_SHOWN, &kind, nullptr);
}

const GmHudItemKind kTimed{C_TEXT, CODE_TEXT_LAID_OUT, CtlTextMlGetText, 0, Start, &GmShellCalls::hintBalloon, 0x20};

// The server's picture, the whole texture of its file in a 96 square. A file that does not
// load shows nothing.
void Picture(Hint* o, u32 file) {
    if (file > FILE_ID_NAME_MAX_ID) {
        LogPrintf(1, "Hint: the picture %u is no file", file);
        return;
    }
    HFrame picture = FrCreate(o->frame, 0x8000, C_PICTURE, CtlImgProc, 0, nullptr);
    if (!picture) return;
    FrSetMouseFlags(picture, 0, 0xFFFFFFFF);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    HGrTexture texture = GrTextureLoad(name, 16);
    const u32 op = 7, argument = 18;
    HGrMaterial material =
        texture ? GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 0x3E0, 0) : nullptr;
    HandleCloseSafe(texture);
    if (!material) {
        LogPrintf(1, "Hint: the picture %u does not load", file);
        return;
    }
    const FrSize size{kPictureSize, kPictureSize};
    const float scale[2] = {1, 1}, offset[2] = {0, 0};
    CtlImgSetImage(picture, material, &size, scale, offset);
    HandleClose(material);
}

void Create(Hint* o, const GmHintNotice* n) {
    o->times.seconds = (float)n->ms * 0.001f;
    o->kind = n->kind;
    FrSetTextStyle(o->frame, 7);
    if (n->kind >= KIND_FIRST_SLOT && n->kind <= KIND_LAST_SLOT) {
        // Around a map change the player may have no agent yet: the hint shows no skill then.
        const u32 slot = n->kind - KIND_FIRST_SLOT;
        u32 skill = 0, copy = 0;
        if (const u32 own = ChCliGetPlayerAgentId()) ChCliGetSkillbarSlot(own, slot, &skill, &copy);
        else LogPrintf(2, "Hint: the player has no agent, the skill of bar slot %u is not shown", slot);
        if (skill)
            if (HFrame icon = FrCreate(o->frame, 0, C_SKILL, GmCtlSkImageProc, 0, nullptr)) {
                FrSetMouseFlags(icon, 0, 0xFFFFFFFF);
                FrSendMsg(icon, 87, (void*)(uintptr_t)skill, nullptr);
            }
    } else if (n->picture) {
        Picture(o, n->picture);
    }
    if (n->text)
        if (HFrame t = FrCreate(o->frame, 0x300, C_TEXT, CtlTextMlProc, (uintptr_t)n->text, nullptr))
            FrSetMouseFlags(t, 0, 0xFFFFFFFF);
}

// The picture shown: the skill's icon or the server's picture, and its side.
HFrame PictureFrame(Hint* o, float* side) {
    if (HFrame icon = FrGetChild(o->frame, C_SKILL)) return *side = kSkillSize, icon;
    if (HFrame picture = FrGetChild(o->frame, C_PICTURE)) return *side = kPictureSize, picture;
    return *side = 0, HFrame(0);
}

// The picture on the side nearer the screen's edge, the text beside it.
void Arrange(Hint* o, float w, float h) {
    float textLeft = 0, textRight = w, side = 0;
    if (HFrame icon = PictureFrame(o, &side)) {
        const float x = o->leftHalf ? 0 : w - side;
        FrSetRectAnchored(icon, FrPoint{x, h - side}, FrSize{side, side});
        if (o->leftHalf) textLeft = side + kGap;
        else textRight = w - side - kGap;
    }
    if (HFrame t = FrGetChild(o->frame, C_TEXT))
        FrSetRectAnchored(t, FrPoint{textLeft, 0}, FrSize{textRight > textLeft ? textRight - textLeft : 0, h});
}

FrSize Measure(Hint* o, float w) {
    FrSize size{0, 0};
    float picture = 0;
    PictureFrame(o, &picture);
    if (HFrame t = FrGetChild(o->frame, C_TEXT)) {
        const float room = w - (picture ? picture + kGap : 0);
        FrGetLayoutSize(&size, t, FrSize{room > 0 ? room : 0, 10000});
    }
    if (picture) size.w += picture + kGap;
    if (picture > size.h) size.h = picture;
    return size;
}

}  // namespace

u32 GmHintProc(const FrMsgRecord* record, void* in, void* out) {
    Hint* o = Of(record);
    HFrame frame = record->frame;
    if (GmHudItemMsg(record, in, out, kTimed, o, o ? &o->times : nullptr)) return 0;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const GmHintNotice* n = in ? *(const GmHintNotice* const*)in : nullptr;
        if (!n) EdAssertFail("record", kSrc, ED_LINE(108));
        o = new (MemAlloc(sizeof(Hint), 0, kSrc, ED_LINE(109))) Hint{frame, {0, 0}, 18, 1};
        *record->param = (uintptr_t)o;
        FrSetOpacity(frame, 0);
        if (n) Create(o, n);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_MOUSE_OVER: return 0;
    case FR_MSG_RECT_CHANGED:
        if (o && in) {
            // {x, y, width, height, parent width, parent height}: the centre on the screen.
            const float* m = (const float*)in;
            FrPoint centre{0, 0};
            FrMapPoint(&centre, frame, FrPoint{m[2] / 2, m[3] / 2}, 0);
            FrSize screen{0, 0};
            FrGetScreenExtent(&screen);
            const u32 left = centre.x < screen.w / 2 ? 1 : 0;
            if (left != o->leftHalf) {
                o->leftHalf = left;
                FrInvalidateLayout(frame);
            }
        }
        break;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = Measure(o, m->w);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
