// The chat window's smaller parts: the two colour tables of the chat channels, the state
// button, the tab control, the row of channel filters and the procedure pushed on both edit
// boxes; and what the family takes from the interface shell.
#include <cstring>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Chat/Ct.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmSocialInt.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"

namespace {

const u8 kText[16][4] = {
    {224, 224, 224, 255}, {224, 224, 224, 255}, {255, 208, 192, 255}, {255, 255, 255, 255},
    {176, 176, 176, 255}, {223, 255, 80, 255},  {255, 255, 255, 255}, {204, 204, 204, 255},
    {223, 255, 80, 255},  {224, 224, 224, 255}, {128, 255, 128, 255}, {224, 224, 224, 255},
    {192, 196, 255, 255}, {32, 144, 255, 255},  {224, 224, 224, 255}, {204, 204, 204, 255},
};
const u8 kName[16][4] = {
    {96, 192, 255, 255},  {255, 160, 96, 255}, {255, 208, 192, 255}, {128, 255, 255, 255},
    {204, 204, 204, 255}, {223, 255, 80, 255}, {255, 255, 255, 255}, {204, 204, 204, 255},
    {204, 204, 204, 255}, {96, 255, 0, 255},   {128, 255, 128, 255}, {255, 192, 128, 255},
    {196, 192, 255, 255}, {32, 144, 255, 255}, {255, 192, 128, 255}, {204, 204, 204, 255},
};

// The filter check boxes: {channel, label, label while observing, flag preference}.
struct Filter {
    u32 channel, label, observing, pref;
};
const Filter kFilters[6] = {{3, 718, 718, 8},   {9, 717, 717, 7},     {11, 720, 719, 9},
                            {12, 721, 721, 10}, {0, 27504, 27504, 4}, {6, 716, 716, 6}};

HFrameImageList LoadList(u32 fileId, u32 format, u32 kind, u32 usage, u32 cellW, u32 cellH, u32 texW, u32 texH,
                         u32 cells) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    const u32 cell[2] = {cellW, cellH}, texture[2] = {texW, texH};
    return FrImageListLoad(format, kind, usage, cell, texture, name, cells);
}

struct StateButton {
    HFrame frame = 0;
    u32 mode = 3;
    HFrameImageList list = nullptr;
};

struct TabControl {
    HFrame frame = 0;
    u32 mode = 3;
};

// The room on either side of a tab's label.
const float kTabLabelRoom = 4;

u32 TabBtnProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    if (record->message == FR_MSG_INSETS) {
        // The label keeps clear of the face's sides, so that each tab holds its own word and
        // the row does not read as one ("AllGuildTeam..."); above and below it fills the row.
        if (out) *(FrRect*)out = FrRect{kTabLabelRoom, 0, kTabLabelRoom, 0};
        return 0;
    }
    if (record->message == FR_MSG_DRAW && in) {
        const u32 r = FrDefProc(record, in, out);
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (d->layers & 1) {
            // On layer 0, the layer its draw flag asks for: the caret's layer 7 would show the
            // face only in the focused tab's blink.
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(134756, name);
            const float rect[4] = {0, 0, d->width, d->height};
            const u32 size[2] = {32, 32};
            FrAddNineSliceThirds(record->frame, rect, name, size, 7, 0, 0, nullptr);
        }
        return r;
    }
    return FrDefProc(record, in, out);
}

}  // namespace

FrProc GmSocialBtnProc() { return GmShellOr(GmShell().button, CtlBtnProc); }
FrProc GmSocialEditProc() { return GmShellOr(GmShell().edit, CtlEditProc); }
FrProc GmSocialViewProc() { return GmShellOr(GmShell().view, CtlViewProc); }

std::u16string GmSocialLiteral(const wchar* text) {
    return std::u16string((const char16_t*)TextFormat(8, (u32)TEXT_PARAM_STR1, text ? text : u"", 0u));
}

u32 GmSocialColourWord(const u8 rgba[4]) {
    return (u32)rgba[3] << 24 | (u32)rgba[0] << 16 | (u32)rgba[1] << 8 | rgba[2];
}

u8* ChatTextColor(u8 out[4], u32 channel) {
    memcpy(out, kText[channel < 15 ? channel : 15], 4);
    return out;
}

u8* ChatNameColor(u8 out[4], u32 channel) {
    memcpy(out, kName[channel < 15 ? channel : 15], 4);
    return out;
}

u32 GmChatFilterChannel(u32 box) { return box < 6 ? kFilters[box].channel : 15; }
u32 GmChatFilterPref(u32 box) { return box < 6 ? kFilters[box].pref : 0; }

// The state button: a picture of the window's state (closed, or open).
u32 GmChatBtnProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = GmSocialBtnProc();
        return FrDefProc(record, in, out);
    }
    if (!record->frame) return FrDefProc(record, in, out);
    StateButton* b = (StateButton*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE:
        b = new StateButton;
        b->frame = record->frame;
        b->list = LoadList(143014, 2, 7, 18, 40, 32, 64, 64, 2);
        *record->param = (uintptr_t)b;
        break;
    case FR_MSG_DESTROY:
        if (b) {
            HandleCloseSafe(b->list);
            delete b;
        }
        *record->param = 0;
        break;
    case FR_MSG_PAINT:
    case FR_MSG_INSETS: return 0;
    case 81:
        if (b && b->mode != (u32)(uintptr_t)in) {
            b->mode = (u32)(uintptr_t)in;
            FrClearModels(record->frame);
        }
        return 0;
    case 82:
        // The mode shown, for those who look.
        if (b && out) *(u32*)out = b->mode;
        return 0;
    case FR_MSG_DRAW: {
        const u32 r = FrDefProc(record, in, out);
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (b && b->list && b->mode != 3 && d && (d->layers & 0x20)) {
            const float rect[4] = {0, 0, d->width, d->height};
            FrAddImageListQuad(record->frame, rect, b->list, b->mode == 0 ? 0 : 1, 5, nullptr);
        }
        return r;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The tab control: the game's pages, whose tab buttons draw the chat's own tab art.
u32 GmChatPageProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = GmShellOr(GmShell().pages, CtlPageProc);
        return FrDefProc(record, in, out);
    }
    if (!record->frame) return FrDefProc(record, in, out);
    TabControl* t = (TabControl*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE:
        t = new TabControl;
        t->frame = record->frame;
        *record->param = (uintptr_t)t;
        FrSetMouseFlags(record->frame, 0, ~0u);
        break;
    case FR_MSG_DESTROY:
        delete t;
        *record->param = 0;
        break;
    case 79:
        if (t && t->mode != (u32)(uintptr_t)in) {
            t->mode = (u32)(uintptr_t)in;
            FrClearModels(record->frame);
        }
        return 0;
    case 78: {
        const u32 r = FrDefProc(record, in, out);
        if (out) ((CtlPageMetrics*)out)->tabSkin = TabBtnProc;
        return r;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The six check boxes of the channels the log may hide.
u32 GmChatFiltersProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const bool observing = MsCliIsObserving();
        for (u32 i = 0; i < 6; i++) {
            HFrame box = FrCreate(frame, 0x8000, i, GmSocialBtnProc(), 0, nullptr);
            if (!box) continue;
            CtlBtnSetText(box, TextFromId(observing ? kFilters[i].observing : kFilters[i].label));
            FrSendMsg(box, 71, (void*)(uintptr_t)(CtChatLogChannelHidden(kFilters[i].channel) ? 0 : 1), nullptr);
        }
        return FrDefProc(record, in, out);
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->childId < 6 && (n->code == 7 || n->code == 8)) PrSetFlag(kFilters[n->childId].pref, n->code == 8);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        const float w = size[0] / 6;
        for (u32 i = 0; i < 6; i++)
            if (HFrame box = FrGetChild(frame, i)) FrSetRectAnchored(box, FrPoint{w * i, 0}, FrSize{w, size[1]});
        return 0;
    }
    default: return 0;
    }
}

// Pushed on both edit boxes: keys go to the window first, the text takes the window's
// colour, and a warning line stands beside the box.
u32 GmChatEditProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_KEY_DOWN: {
        FrNotifyParent(frame, 13, in, nullptr);
        if (!FrIsValid(frame)) return 1;
        break;
    }
    case 79: {
        u8 colour[5] = {};
        FrNotifyParent(frame, 12, nullptr, colour);
        if (!colour[4] || !in) break;
        // Drawn as the box draws its text (content layer 6), in the window's colour.
        const FrTextRecord* t = (const FrTextRecord*)in;
        const u32 length = t->length == 0xFFFFFFFFu ? StrLenW(t->text) : t->length;
        FrAddText(frame, t->text, length, t->rect, t->layoutFlags, -1, t->renderFlags, GmSocialColourWord(colour),
                  t->out, t->models, 6);
        return 0;
    }
    case 84: FrClearModels(frame); return 0;
    case 85: {
        const u32 text = (u32)(uintptr_t)in;
        HFrame warning = FrGetChild(frame, 0x1000000);
        if (text == TEXT_ID_NONE) {
            if (warning) FrDestroy(warning);
            return 0;
        }
        if (!warning) warning = FrCreate(frame, 288, 0x1000000, CtlTextMlProc, 0, nullptr);
        if (warning) CtlTextMlSetText(warning, TextFromId(text));
        FrInvalidateLayout(frame);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const u32 r = FrDefProc(record, in, out);
        HFrame warning = FrGetChild(frame, 0x1000000);
        if (!warning) return r;
        const float* size = (const float*)in;
        FrSize wanted{};
        FrGetLayoutSize(&wanted, warning, FrSize{400, 200});
        FrPoint centre{};
        FrMapPoint(&centre, frame, FrPoint{size[0] / 2, size[1] / 2}, 0);
        FrSize screen{};
        FrGetScreenExtent(&screen);
        const float x = centre.x < screen.w / 2 ? size[0] : -wanted.w;
        const float y = centre.y > screen.h / 2 ? -wanted.h : size[1];
        FrSetRectAnchored(warning, FrPoint{x, y}, wanted);
        return r;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
