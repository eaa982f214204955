// The character information pane.
#include "Ui/UiChInfo.h"

#include "Act/UiChSummary.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Net/Gc/Gc.h"
#include "Ui/UiInt.h"

namespace {

// Shows one character as a column of text children filled from the summary kept under its name.
// Creation and request 75 both end in SetCharacter, which looks the summary up, decodes it, stores
// campaign, professions and flags in fields and sets the child texts. Requests 70 to 74 then read
// those fields without decoding again. Arranging and measuring skip hidden children alike, so a
// text that SetCharacter hides also gives up its place in the column. A separate frame procedure
// draws the backing picture.
const char kUiChInfoSrc[] = "UiChInfo";

enum : u32 {
    ID_CAMPAIGN = 0,
    ID_LEVEL = 1,
    ID_PLACE = 2,
    ID_NAME = 3,
    ID_PROFESSIONS = 4,
    ID_UNUSABLE = 5,
    ID_KIND = 6,

    FLAG_PVP = 1,
    FLAG_USABLE = 2,
    FLAG_SHOW_ALL = 4,

    // One above the highest profession number, 10, so UiChProfessionText treats it as no
    // profession.
    NO_PROFESSION = 11,
    MAP_NONE = 877,
    BACK_FILE = 296984,
};

// Top-to-bottom order on the pane, which is not the numeric order of the ids. A new text child
// must be added here, or it is neither created, measured nor placed.
const u32 kOrder[7] = {ID_NAME, ID_PROFESSIONS, ID_KIND, ID_CAMPAIGN, ID_LEVEL, ID_PLACE, ID_UNUSABLE};

class UiChInfo : public CtlVirtualInstance {
public:
    wchar name[GC_NAME_CHARS] = {};
    i32 campaign = -1;
    u32 flags = 0;
    u32 profession = NO_PROFESSION;
    u32 second = NO_PROFESSION;
    // Text id, 10 or 11, that Graded appends; SetCharacter has to set it before building a graded
    // text.
    u32 grammar = 11;

    // A column of the shown texts, 15 units in from the left, half a line apart, in the pane's
    // own client area (its children are placed from its client origin, wherever it stands).
    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        if (!size || size[0] <= 0 || size[1] <= 0) return;
        FrRect area{0, 0, size[0], size[1]};
        const float half = FrGetTextLineHeight(frame) / 2;
        FrRectInset(0x4, &area, 15);
        for (u32 id : kOrder) {
            HFrame c = FrGetChild(frame, id);
            if (!c || !FrIsVisible(c)) continue;
            FrRectInset(0x10, &area, half);
            FrLayoutPlace(c, 276, &area, nullptr);
        }
    }

    // The column's extent: its widest text + 15, at least 256; its height with a half line
    // after the last text, at least 140.
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return;
        const float half = FrGetTextLineHeight(frame) / 2;
        // The height starts with the half line below the last text, and each visible text adds the
        // half line above itself. With a line height of 20 and six texts 20 high it is 10 + 6 * 30
        // = 190.
        float w = 0, h = half;
        for (u32 id : kOrder) {
            HFrame c = FrGetChild(frame, id);
            if (!c || !FrIsVisible(c)) continue;
            FrSize size{};
            // The left margin of 15 comes off the offered width before measuring and is added back
            // to the widest text below. A width of 15 or less is passed as 0, not as a negative
            // number.
            FrGetLayoutSize(&size, c, FrSize{m->w > 15 ? m->w - 15 : 0, 0});
            w = size.w > w ? size.w : w;
            h += half + size.h;
        }
        w += 15;
        *m->wanted = FrSize{w > 256 ? w : 256, h > 140 ? h : 140};
    }

    void OnCreate(void* in) override {
        for (u32 id : kOrder) FrCreate(frame, id == ID_UNUSABLE ? 0 : 0x300, id, CtlTextProc, 0, nullptr);
        FrSetTextStyle(FrGetChild(frame, ID_NAME), 8);
        // The message points at the creation parameter, which in turn points at the name pointer,
        // so both levels are checked for null. The children must already exist, since Set passes
        // over missing ones.
        const wchar* const* given = in ? *(const wchar* const* const*)in : nullptr;
        SetCharacter(given ? *given : nullptr);
    }

    const CodedString* Graded(const CodedString* text) const { return TextConcatId(text, grammar); }

    void Set(u32 id, const CodedString* text) {
        if (HFrame f = FrGetChild(frame, id)) FrSetText(f, text, 0);
    }

    // Shows either the detail texts or the single unusable text. The name belongs to neither group
    // and stays as it is.
    void ShowDetails(bool usable) {
        for (u32 id : {(u32)ID_CAMPAIGN, (u32)ID_LEVEL, (u32)ID_PLACE, (u32)ID_PROFESSIONS, (u32)ID_KIND})
            if (HFrame f = FrGetChild(frame, id)) FrShow(f, usable ? 1 : 0);
        if (HFrame f = FrGetChild(frame, ID_UNUSABLE)) FrShow(f, usable ? 0 : 1);
    }

    void SetCharacter(const wchar* who) {
        StrCopyW(name, who ? who : u"", GC_NAME_CHARS);
        GcCharacterSummary c;
        GcGetCharacterSummary(name, &c);
        c.name[GC_NAME_CHARS - 1] = 0;
        UiChSummary s;
        u32 converted = 0;
        // The order matters: the byte count is checked against the limit before Decode reads the
        // bytes. A summary for another name, one that fails to decode or one that reports a
        // conversion counts as unusable.
        bool usable = StrCmpW(c.name, name, GC_NAME_CHARS) == 0 && c.appearanceBytes <= GC_APPEARANCE_BYTES &&
                      s.Decode(c.appearanceBytes, c.appearance, &converted) && !converted;
        grammar = (s.appearance & 1) ? 10 : 11;
        Set(ID_NAME, TextFormat(8, 7u, name, 0u));
        ShowDetails(usable);
        if (!usable) {
            campaign = -1;
            flags = 0;
            profession = second = NO_PROFESSION;
            Set(ID_UNUSABLE, Graded(TextFromId(460)));
            return;
        }
        campaign = (i32)s.campaign;
        profession = s.GetProfession();
        second = s.secondProfession;
        flags = FLAG_USABLE | (s.pvp ? (u32)FLAG_PVP : 0u) | (s.showAll ? (u32)FLAG_SHOW_ALL : 0u);
        u32 place = 0;
        if (s.HasInstanceKey()) place = 511;
        else if (s.mapId && s.mapId < MAP_NONE && s.mapId < CONST_MAP_COUNT) place = ConstMissionGet(s.mapId)->nameId;
        if (place) Set(ID_PLACE, Graded(TextFormat(455, 10u, TextFromId(place), 0u)));
        if (s.pvp) {
            Set(ID_KIND, Graded(TextFromId(457)));
            // Must come after ShowDetails, which has just made the campaign text visible again.
            if (HFrame f = FrGetChild(frame, ID_CAMPAIGN)) FrShow(f, 0);
        } else {
            Set(ID_KIND, Graded(TextFromId(456)));
            if (s.campaign >= 1 && s.campaign <= 5) Set(ID_CAMPAIGN, Graded(TextFromId(ConstChapterGetTextA(s.campaign))));
        }
        Set(ID_LEVEL, Graded(TextFormat(458, 1u, s.level, 0u)));
        Set(ID_PROFESSIONS, Graded(UiChProfessionText(profession, second, 0)));
    }

    static bool HookMessage(u32 m) { return m >= 70 && m <= 75; }
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        // Handled before the check on out because this request returns nothing and may come
        // without an output pointer.
        if (r->message == 75) {
            SetCharacter((const wchar*)in);
            return 0;
        }
        if (!out) EdAssertFail("out", kUiChInfoSrc, ED_LINE(110));
        switch (r->message) {
        case 70: *(i32*)out = campaign; break;
        case 71: *(u32*)out = flags & FLAG_PVP ? 1 : 0; break;
        case 72: *(u32*)out = profession; break;
        case 73: *(u32*)out = second; break;
        case 74: *(u32*)out = flags & FLAG_USABLE ? 1 : 0; break;
        default: break;
        }
        return 0;
    }
};

u32 NameOf(u32 profession, u32 abbreviated) {
    return abbreviated ? ConstCharProfessionAbbrevId(profession) : ConstCharProfessionNameId(profession);
}

}  // namespace

const CodedString* UiChProfessionText(u32 primary, u32 second, u32 abbreviated) {
    if (primary > 10) primary = 0;
    // A second profession of 0 or above 10 counts as none: (2, 11) gives the name of 2 alone, (11,
    // 11) gives text 3, and (2, 5) goes on to the joined form.
    if (second == 0 || second > 10) return primary == 0 ? TextFromId(3) : TextFromId(NameOf(primary, abbreviated));
    return TextFormat(767, 10u, TextFromId(NameOf(primary, abbreviated)), 11u, TextFromId(NameOf(second, abbreviated)),
                      0u);
}

// Draws only on the layer of bit 0, then passes the message on to the default handling in every
// case.
u32 UiChInfoBackProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW && in) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 1) {
            // The backing reaches 36 units below the pane.
            const float rect[4] = {0, -36, d->width, d->height};
            const u32 size[2] = {128, 128}, origin[2] = {0, 0};
            FrAddTexture(record->frame, rect, UiIdName(BACK_FILE), size, origin, size, 7, 18, 0, nullptr);
        }
    }
    return FrDefProc(record, in, out);
}

u32 UiChInfoProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<UiChInfo>(record, in, out);
}
