// The matrix card dialog: an empty 9 x 9 card (columns A-I, rows 1-9) with the three cells the
// server asks for numbered 1-3, an answer field that only the keypad fills, and a keypad whose
// digits change places at every layout pass so that the typed positions say nothing about the
// answer.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gr/GrBuild.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiLogin.h"

namespace {

const char kUiMatrixCardSrc[] = "UiMatrixCard";

enum : u32 {
    ID_TITLE = 0,
    ID_CANCEL = 1,
    ID_SUBMIT = 2,
    ID_ANSWER = 3,
    ID_HINT = 4,
    ID_CARD = 5,
    ID_KEYPAD = 6,
    KEY_CLEAR = 10,
    ANSWER_CHARS = 32,
    ANSWER_MAX = 31,
    // Placement flags (FrPlaceRect).
    AT_BOTTOM = 0x1,
    AT_CENTRE = 0x2,
    AT_LEFT = 0x4,
    AT_TOP = 0x10,
    TAKE_WIDTH = 0x80,
    TAKE_HEIGHT = 0x100,
    // Size modes.
    FIXED_WIDTH = 0x1,
    FIXED_HEIGHT = 0x8,
    MATERIAL_FLAGS = 992,
    BLENDED = 7,
};

// Sizes in frame units.
const float CARD_SIZE = 256, KEY_SIZE = 32, BUTTON_WIDTH = 120;

float HalfLine(HFrame frame) { return FrGetTextLineHeight(frame) * 0.5f; }

// ---- a cell of the card ----

// A cell shows one character: plain, a label (row and column names) or a requested cell.
enum : u32 { CELL_PLAIN = 0, CELL_LABEL = 1, CELL_REQUESTED = 2 };
// Their colours in memory order (blue, green, red, alpha): none, half red, half green.
const u8 kCellColours[3][4] = {{0, 0, 0, 0}, {0, 0, 255, 127}, {0, 255, 0, 127}};

// The frame every cell draws around itself, one for all cells while the class is in use: a
// light edge one texel wide, clear inside.
HGrMaterial g_cellFrame;

HGrMaterial MakeCellFrame() {
    const ImgSize size = {16, 16};
    void* chain = ImgChainAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(chain, levels);
    u32* px = (u32*)levels[0];
    for (u32 y = 0; y < size.height; y++)
        for (u32 x = 0; x < size.width; x++) {
            const bool edge = x == 0 || y == 0 || x == size.width - 1 || y == size.height - 1;
            px[y * size.width + x] = edge ? 0xFFC8C8C8u : 0;
        }
    const u32 dims[2] = {size.width, size.height};
    HGrTexture texture =
        GrTextureCreate(chain, IMG_FORMAT_ARGB_8888, dims, 1, GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_ONE_LEVEL);
    ImgChainFree(chain);
    const u32 op = BLENDED;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}

class CardCell : public CtlInstance {
public:
    static void OnClassStart() {
        if (g_cellFrame) EdAssertFail("!cell frame", kUiMatrixCardSrc, __LINE__);
        g_cellFrame = MakeCellFrame();
    }
    static void OnClassEnd() {
        HandleCloseSafe(g_cellFrame);
        g_cellFrame = nullptr;
    }

    void OnCreate(void*) { FrCreate(frame, 0x24080, 0, CtlTextProc, 0, nullptr); }

    // 70 shows the character as a label, 71 as a requested cell.
    void OnRequest(const FrMsgRecord* r, void* in, void*) {
        if (r->message != UI_MATRIX_CELL_LABEL && r->message != UI_MATRIX_CELL_REQUESTED) return;
        state = r->message == UI_MATRIX_CELL_LABEL ? CELL_LABEL : CELL_REQUESTED;
        const wchar text[2] = {(wchar)(uintptr_t)in, 0};
        CtlTextSetText(FrGetChild(frame, 0), TextFormat(8, 7u, text, 0u));
        FrClearModels(frame);
    }

    void OnDraw(void* in) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d) return;
        const float* rect = d->frame;
        const float origin[2] = {0, 0}, extent[2] = {1, 1};
        if (state != CELL_PLAIN && (d->layers & 1)) {
            HGrMaterial colour = GrBuildColorMaterial(kCellColours[state], MATERIAL_FLAGS, 0);
            FrAddMaterialQuad(frame, rect, colour, extent, origin, 0, nullptr);
            HandleClose(colour);
        }
        if (g_cellFrame && (d->layers & 2)) FrAddMaterialQuad(frame, rect, g_cellFrame, extent, origin, 1, nullptr);
    }

    u32 state = CELL_PLAIN;
};

u32 CardCellProc(const FrMsgRecord* record, void* in, void* out) { return CtlInstanceProc<CardCell>(record, in, out); }

// ---- the card ----

// Ten cells to a row, id order, the first row at the top.
void ArrangeCells(const Array<HFrame>* cells, const FrMsgRecord*, void* in) {
    const float* size = (const float*)in;
    const float w = size[0] * 0.1f, h = size[1] * 0.1f;
    float x = 0, y = size[1] - h;
    for (u32 i = 0; i < cells->count; i++) {
        FrSetRectAnchored(cells->data[i], FrPoint{x, y}, FrSize{w, h});
        x += w;
        if (i % 10 == 9) {
            x = 0;
            y -= h;
        }
    }
}

class Card : public CtlInstance {
public:
    static void OnClassQuery(FrClassInfo* info) { *info->base = CtlDefProc; }

    void OnCreate(void* in) {
        const u32* challenge = in ? *(const u32* const*)in : nullptr;
        HFrame list = FrCreate(frame, 128, 0, CtlFrameListProc, 0, nullptr);
        FrSendMsg(list, 82, (void*)ArrangeCells, nullptr);
        for (u32 row = 0; row < 10; row++)
            for (u32 column = 0; column < 10; column++)
                CtlFrameListAddItem(list, 256, row * 10 + column, CardCellProc, 0);
        for (u32 k = 1; k <= 9; k++) {
            FrSendMsg(UiMatrixCardCell(frame, k, 0), UI_MATRIX_CELL_LABEL, (void*)(uintptr_t)(u'0' + k), nullptr);
            FrSendMsg(UiMatrixCardCell(frame, 0, k), UI_MATRIX_CELL_LABEL, (void*)(uintptr_t)(u'A' + k - 1), nullptr);
        }
        // A cell asked twice shows the later number.
        for (u32 k = 0; challenge && k < 3; k++) {
            if (challenge[k] >= UI_MATRIX_CELLS) EdAssertFail("cell < 81", kUiMatrixCardSrc, __LINE__);
            HFrame cell = UiMatrixCardCell(frame, challenge[k] / 9 + 1, challenge[k] % 9 + 1);
            FrSendMsg(cell, UI_MATRIX_CELL_REQUESTED, (void*)(uintptr_t)(u'1' + k), nullptr);
        }
    }
};

u32 CardProc(const FrMsgRecord* record, void* in, void* out) { return CtlInstanceProc<Card>(record, in, out); }

// ---- the keypad ----

class Keypad : public CtlInstance {
public:
    static void OnClassQuery(FrClassInfo* info) { *info->base = CtlDefProc; }

    void OnCreate(void*) {
        for (u32 digit = 0; digit < 10; digit++) {
            const wchar text[2] = {(wchar)(u'0' + digit), 0};
            FrCreate(frame, 0x20000, digit, UiCtlBtnProc, (uintptr_t)TextFormat(8, 7u, text, 0u), nullptr);
        }
        FrCreate(frame, 0x20000, KEY_CLEAR, UiCtlBtnProc, (uintptr_t)TextFromId(61655), nullptr);
    }

    // Three keys to a row, the rows one step apart from the top down; the clear key takes the
    // last two places of the fourth row. The rows fill the keypad from its top edge to its
    // bottom edge, so that no key lies over the buttons below it. Every pass deals the digits
    // new places.
    void OnArrange(void* in) {
        const float height = ((const float*)in)[1], a = HalfLine(frame), step = a + KEY_SIZE;
        u32 slots[10];
        UiMatrixKeypadSlots(slots);
        auto rowY = [&](u32 row) { return height - KEY_SIZE - step * (float)row; };
        for (u32 digit = 0; digit < 10; digit++)
            if (HFrame key = FrGetChild(frame, digit))
                FrSetRectAnchored(key, FrPoint{step * (float)(slots[digit] % 3), rowY(slots[digit] / 3)},
                                  FrSize{KEY_SIZE, KEY_SIZE});
        if (HFrame clear = FrGetChild(frame, KEY_CLEAR))
            FrSetRectAnchored(clear, FrPoint{step, rowY(3)}, FrSize{KEY_SIZE + a + KEY_SIZE, KEY_SIZE});
    }

    void OnMeasure(void* in) {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const float a = HalfLine(frame);
        if (m && m->wanted) *m->wanted = FrSize{2 * a + 3 * KEY_SIZE, 3 * a + 4 * KEY_SIZE};
    }

    void OnNotify(void* in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code != 6) return;
        if (n->childId < 10) FrNotifyParent(frame, 6, (void*)(uintptr_t)n->childId, nullptr);
        else if (n->childId == KEY_CLEAR) FrNotifyParent(frame, 7, nullptr, nullptr);
    }
};

u32 KeypadProc(const FrMsgRecord* record, void* in, void* out) { return CtlInstanceProc<Keypad>(record, in, out); }

// ---- the dialog ----

void Place(HFrame dialog, u32 id, u32 flags, FrRect* area, u32 mode = 0, float w = 0, float h = 0) {
    HFrame child = FrGetChild(dialog, id);
    if (!child) return;
    FrPlaceSize size{};
    size.mode = mode;
    size.w = w;
    size.h = h;
    FrLayoutPlace(child, flags, area, &size);
}

class Dialog : public CtlInstance {
public:
    static void OnClassQuery(FrClassInfo* info) { *info->base = CtlDefProc; }

    void OnCreate(void* in) {
        const u32* challenge = in ? *(const u32* const*)in : nullptr;
        HFrame title = FrCreate(frame, 256, ID_TITLE, CtlTextProc, (uintptr_t)TextFromId(58760), nullptr);
        FrSetTextStyle(title, 7);
        FrCreate(frame, 0x20100, ID_CANCEL, UiCtlBtnProc, (uintptr_t)TextFromId(24), nullptr);
        HFrame submit = FrCreate(frame, 0x20100, ID_SUBMIT, UiCtlBtnProc, (uintptr_t)TextFromId(31), nullptr);
        FrEnable(submit, 0);
        // Only the keypad types the answer.
        HFrame answer = FrCreate(frame, 0x1000100, ID_ANSWER, UiCtlEditProc, 0, nullptr);
        FrSendMsg(answer, 75, (void*)(uintptr_t)1, nullptr);
        FrSendMsg(answer, 74, (void*)(uintptr_t)ANSWER_CHARS, nullptr);
        FrCreate(frame, 256, ID_HINT, CtlTextProc, (uintptr_t)TextFromId(58761), nullptr);
        FrCreate(frame, 768, ID_CARD, CardProc, (uintptr_t)challenge, nullptr);
        FrCreate(frame, 768, ID_KEYPAD, KeypadProc, 0, nullptr);
    }

    // The title across the top, the card below it on the left; right of the card, from the
    // bottom up: cancel, submit, the keypad, the answer and the hint.
    void OnArrange(void* in) {
        const float* size = (const float*)in;
        const float a = HalfLine(frame);
        FrRect area{0, 0, size[0], size[1]};
        FrRectInset(AT_LEFT, &area, a);
        Place(frame, ID_TITLE, TAKE_HEIGHT | AT_TOP | AT_LEFT, &area);
        FrRectInset(AT_BOTTOM, &area, a);
        Place(frame, ID_CARD, TAKE_WIDTH | AT_TOP | AT_LEFT, &area, FIXED_WIDTH | FIXED_HEIGHT, CARD_SIZE, CARD_SIZE);
        FrRectInset(AT_LEFT, &area, a);
        for (u32 id : {(u32)ID_CANCEL, (u32)ID_SUBMIT})
            Place(frame, id, TAKE_HEIGHT | AT_LEFT | AT_BOTTOM, &area, FIXED_WIDTH, BUTTON_WIDTH);
        FrRectInset(AT_TOP, &area, a);
        Place(frame, ID_KEYPAD, TAKE_HEIGHT | AT_CENTRE | AT_BOTTOM, &area);
        Place(frame, ID_ANSWER, TAKE_HEIGHT | AT_LEFT | AT_BOTTOM, &area, FIXED_WIDTH, BUTTON_WIDTH);
        Place(frame, ID_HINT, TAKE_HEIGHT | AT_LEFT | AT_BOTTOM, &area);
    }

    // The title and the card flowed with the same insets, then room for the column beside the
    // card and the gaps.
    void OnMeasure(void* in) {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return;
        const float a = HalfLine(frame);
        FrRect area{0, 0, m->w, m->h};
        FrSize running{0, 0};
        FrLayoutInsetStep(AT_LEFT, &area, a, &running);
        if (HFrame title = FrGetChild(frame, ID_TITLE))
            FrLayoutFlowStep(title, TAKE_HEIGHT | AT_TOP | AT_LEFT, &area, &running, nullptr);
        FrLayoutInsetStep(AT_BOTTOM, &area, a, &running);
        if (HFrame card = FrGetChild(frame, ID_CARD)) {
            FrPlaceSize fixed{};
            fixed.mode = FIXED_WIDTH | FIXED_HEIGHT;
            fixed.w = fixed.h = CARD_SIZE;
            FrLayoutFlowStep(card, TAKE_WIDTH | AT_TOP | AT_LEFT, &area, &running, &fixed);
        }
        *m->wanted = FrSize{running.w + a + BUTTON_WIDTH, running.h + 4 * a};
    }

    void OnNotify(void* in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        HFrame answer = FrGetChild(frame, ID_ANSWER);
        switch (n->childId) {
        case ID_CANCEL:
            if (n->code == 6) FrNotifyParent(frame, 6, nullptr, nullptr);
            break;
        case ID_SUBMIT:
            if (n->code == 6) {
                wchar text[ANSWER_CHARS + 1];
                CtlEditGetText(answer, ANSWER_CHARS + 1, text);
                HFrame self = frame;
                FrNotifyParent(self, 7, text, nullptr);
                if (FrIsValid(self)) {
                    CtlEditSetText(answer, u"");
                    RefreshSubmit();
                }
            }
            break;
        case ID_ANSWER:
            if (n->code == 6) RefreshSubmit();
            break;
        case ID_KEYPAD:
            if (n->code == 6 && (uintptr_t)n->in < 10) {
                wchar text[ANSWER_CHARS + 2];
                CtlEditGetText(answer, ANSWER_CHARS + 1, text);
                u32 length = StrLenW(text);
                if (length + 1 <= ANSWER_MAX) {
                    text[length] = (wchar)(u'0' + (uintptr_t)n->in);
                    text[length + 1] = 0;
                    CtlEditSetText(answer, text);
                }
                RefreshSubmit();
            } else if (n->code == 7) {
                CtlEditSetText(answer, u"");
                RefreshSubmit();
            }
            break;
        default: break;
        }
    }

    void RefreshSubmit() {
        wchar first[2] = {0, 0};
        CtlEditGetText(FrGetChild(frame, ID_ANSWER), 2, first);
        FrEnable(FrGetChild(frame, ID_SUBMIT), first[0] != 0);
    }
};

}  // namespace

HFrame UiMatrixCardCell(HFrame card, u32 row, u32 column) {
    if (row > 9 || column > 9) EdAssertFail("row, column <= 9", kUiMatrixCardSrc, ED_LINE(40));
    return FrGetChild(FrGetChild(card, 0), row * 10 + column);
}

void UiMatrixKeypadSlots(u32 slots[10]) {
    for (u32 i = 0; i < 10; i++) slots[i] = i;
    for (u32 i = 0; i < 10; i++) {
        u32 j = RandomRange(0, 10);
        u32 t = slots[i];
        slots[i] = slots[j];
        slots[j] = t;
    }
}

u32 UiMatrixCardDlgProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlInstanceProc<Dialog>(record, in, out);
}
