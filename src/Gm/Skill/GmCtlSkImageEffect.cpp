// The skill icon's overlay children: most show one cell of an image list over the icon; the
// adrenaline fill and the active mark animate, the fill also blinks out its timer, the
// remaining-time bar drains, the recharge clock sweeps, the key label shows the bound key, the
// download placeholder waits for the picture, and the requirement marks show what is unmet.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkill.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

// Each procedure here runs one kind of overlay child: the frame system sends it messages, and its
// small object hangs from the frame's param slot between CREATE and DESTROY. Classes that draw
// from an image list load it into a global at CLASS_FIRST and free it at CLASS_END, so drawing
// tests the list first. For the fill, the key label and the requirement marks, messages 70 or 71
// store new values and DRAW builds quads from what is stored. Tick notices move the animations and
// the clock, and a timer polls for the download. The time bar and the clock lean on optional shell
// calls; without them the child still exists but does nothing.
const char kSrc[] = "GmCtlSkImageEffect";

// Time one animation cell stays up, so the 16-cell lists take at least one second to go round.
const float kCellSeconds = 1.0f / 16;

// An image list of a class, made at the class's start and freed at its end.
struct ListRecipe {
    u32 format, kind, usage;
    // Width and height of one cell, then of the whole texture. The adrenaline list has 64 by 64
    // cells in 256 by 256, which is 4 by 4, or 16 cells.
    u32 cell[2];
    u32 texture[2];
    u32 file;
    // May be fewer than the texture has room for: the key list uses 22 cells where 24 by 24 in 128
    // by 128 would fit 25.
    u32 cells;
};

HFrameImageList LoadList(const ListRecipe& s) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(s.file, 0, name);
    return FrImageListLoad(s.format, s.kind, s.usage, s.cell, s.texture, name, s.cells);
}

// Clears the global as well as closing the handle, so a later draw finds null and skips instead of
// using a closed list.
void FreeList(HFrameImageList* list) {
    HandleCloseSafe(*list);
    *list = nullptr;
}

const ListRecipe kDisabled = {0, 7, 410, {32, 32}, {64, 64}, 157942, 4};
const ListRecipe kAdrenaline = {15, 13, 394, {64, 64}, {256, 256}, 143772, 16};
const ListRecipe kMark = {2, 7, 384, {56, 56}, {64, 64}, 265557, 1};
const ListRecipe kKey = {17, 7, 10, {24, 24}, {128, 128}, 143032, 22};
const ListRecipe kDownload = {19, 7, 410, {56, 56}, {64, 64}, 257172, 1};
const ListRecipe kHover = {21, 14, 0x100180, {64, 64}, {64, 64}, 144753, 1};
// This list and the adrenaline one must keep 16 cells, because the animation wraps its cell number
// with a mask of 15.
const ListRecipe kActive = {21, 14, 0x100180, {64, 64}, {256, 256}, 143774, 16};
const ListRecipe kReady = {21, 14, 0x100180, {64, 64}, {64, 64}, 143776, 1};
const ListRecipe kKindMarks = {0, 7, 410, {32, 32}, {128, 64}, 164476, 6};
const ListRecipe kTargetMarks = {0, 7, 410, {32, 32}, {128, 64}, 164477, 6};
const ListRecipe kWeaponMarks = {19, 7, 410, {21, 64}, {128, 128}, 158160, 9};
const ListRecipe kUnmet = {0, 7, 410, {56, 56}, {64, 64}, 158162, 1};
const ListRecipe kDrop = {2, 7, 410, {56, 56}, {64, 64}, 265562, 1};

// Null until the class's CLASS_FIRST message and again after its CLASS_END.
HFrameImageList g_disabled, g_adrenaline, g_veil, g_mark, g_key, g_download, g_hover, g_active, g_ready, g_kinds,
    g_targets, g_weapons, g_unmet, g_drop;

// Every child's object starts with its frame.
struct Plain {
    HFrame frame;
};
// The names cell and clock are shared with Adrenaline, which lets the AnimationStart and
// AnimationStep templates work on both types.
struct Animated {
    HFrame frame;
    u32 cell;
    float clock;
};
struct Adrenaline {
    HFrame frame;
    u32 cell;
    float clock;
    // Share of the fill that is shown, kept within 0 to 1 by message 70.
    float fraction;
    // Seconds left. Infinity means no countdown is running, since subtracting a tick from it
    // changes nothing.
    float remaining;
    // The value of remaining at or below which the fill next flips between shown and hidden.
    float nextToggle;
    u32 hidden;
};
struct TimeBar {
    HFrame frame;
};
struct Key {
    HFrame frame;
    u32 key;
};
struct Download {
    HFrame frame;
    u32 file;
};
struct Clock {
    HFrame frame;
    // Belongs to this object and goes back through the shell's clockDestroy; the model's handle is
    // closed separately, both in ClockFree.
    GmSkClock* sweep;
    HGrModel model;
};
struct Needs {
    HFrame frame;
    u32 kind;    // 0-5, 6 none
    u32 target;  // 0-4, 6 none
    u32 weapon;  // 0-8, 9 none
    u32 unmet;
};

// Reads the object from the frame's param slot. The result is null before Make and after Free,
// which is why the handlers test it before use.
template <class T>
T* Of(const FrMsgRecord* r) {
    return (T*)*r->param;
}

// Creates the object for CREATE and stores it in the param slot, which must still be empty. All
// fields other than frame start at zero, so callers set only those whose resting value is
// something else.
template <class T>
T* Make(const FrMsgRecord* r) {
    if (*r->param) EdAssertFail("!obj", kSrc, ED_LINE(104));
    T* o = new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, kSrc, ED_LINE(105))) T();
    o->frame = r->frame;
    *r->param = (uintptr_t)o;
    return o;
}

template <class T>
void Free(const FrMsgRecord* r) {
    // Mirrors Make: the destructor is called by hand because the object was built in place in
    // MemAlloc memory, and the slot is then zeroed so later messages find no object. Handles held
    // in fields are not released here.
    if (T* o = Of<T>(r)) {
        o->~T();
        MemFree(o);
        *r->param = 0;
    }
}

// The frame's own rectangle {0, 0, w, h}.
void WholeRect(const FrDrawRecord* d, float out[4]) { out[0] = 0, out[1] = 0, out[2] = d->width, out[3] = d->height; }

// A draw message carries a mask of the layers to rebuild, and bit 0 stands for layer 0. A null
// record counts as nothing to draw.
bool LayerZero(const void* in) { return in && (((const FrDrawRecord*)in)->layers & 1); }

// Stretches one cell over the whole frame on layer 0. It does nothing if the list is not loaded or
// layer 0 was not asked for.
void DrawCell(HFrame frame, const void* in, HFrameImageList list, u32 cell) {
    if (!list || !LayerZero(in)) return;
    float rect[4];
    WholeRect((const FrDrawRecord*)in, rect);
    FrAddImageListQuad(frame, rect, list, cell, 0, nullptr);
}

// A child that shows one fixed cell of its class's list.
u32 PlainProc(const FrMsgRecord* r, void* in, void* out, HFrameImageList* list, const ListRecipe* recipe, u32 cell) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST: *list = LoadList(*recipe); break;
    case FR_MSG_CLASS_END: FreeList(list); break;
    case FR_MSG_CREATE: Make<Plain>(r); break;
    case FR_MSG_DESTROY: Free<Plain>(r); break;
    case FR_MSG_DRAW: DrawCell(r->frame, in, *list, cell); break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the animation of children 1 and 9 ----

template <class T>
void AnimationStart(T* o) {
    // A random cell and a random part of its time keep children created together from running in
    // step.
    o->cell = RandomU32() & 15;
    o->clock = RandomFloatRange(0, kCellSeconds);
    FrRegisterNotice(o->frame, FR_NOTICE_TICK);
}

template <class T>
void AnimationStep(T* o, float seconds) {
    o->clock += seconds;
    // The clock restarts from 0 rather than keeping the excess, so a slow tick moves on by one
    // cell and never skips any. A tick of 0.5 seconds still advances just one.
    if (o->clock < kCellSeconds) return;
    o->cell = (o->cell + 1) & 15;
    o->clock = 0;
    // Mask 1 is layer 0, the one the animated cell is drawn on, so the next draw picks up the new
    // cell.
    FrClearLayers(o->frame, 1);
}

float Seconds(const void* in) { return in ? *(const float*)in : 0.0f; }

// ---- child 1: the adrenaline fill ----

void AdrenalineTick(Adrenaline* o, float seconds) {
    // Runs before the countdown test, so the picture keeps moving when no time is set or when it
    // has run out.
    AnimationStep(o, seconds);
    // Stops here once the time has reached 0. An infinite time passes, but stays above nextToggle
    // and so never blinks.
    if (!(o->remaining > 0)) return;
    o->remaining -= seconds;
    if (o->remaining > 0) {
        if (o->remaining > o->nextToggle) return;
        o->hidden ^= 1;
        // The gap to the next flip is an eighth of the time left, held between 1/16 and 1/3 of a
        // second, so blinking speeds up towards the end. At 4 seconds the eighth is 0.5, cut to
        // 0.333, and the next flip comes at 3.667; at 1 second it is 0.125, giving 0.875; at 0.3
        // it is raised to 0.0625, giving 0.2375.
        float step = o->remaining * 0.125f;
        if (step < 1.0f / 16) step = 1.0f / 16;
        if (step > 0.33333334f) step = 0.33333334f;
        o->nextToggle = o->remaining - step > 0 ? o->remaining - step : 0;
    } else {
        // Time is up: the fill stays hidden until message 71 sets a new time.
        o->hidden = 1;
    }
    FrClearLayers(o->frame, 1);
}

void AdrenalineDraw(Adrenaline* o, const FrDrawRecord* d) {
    if (!g_adrenaline) return;
    float extent[2], origin[2];
    HGrMaterial material = FrImageListGetCellUv(g_adrenaline, o->cell, extent, origin);
    if (!material) return;
    const float x0 = 0, y0 = 0, x1 = d->width, y1 = d->height;
    // The height where the two quads meet. With a fraction of 0.25 and a height of 56, the filled
    // one covers y 0 to 14 and the empty one 14 to 56. When hidden the border is 0, so the empty
    // quad takes the whole frame.
    const float h = o->hidden ? 0 : (y1 - y0) * o->fraction;
    const float empty[4] = {x0, h, x1, y1}, full[4] = {x0, y0, x1, h};
    // The filled quad's texture extent shrinks with the fraction, so the picture is cropped and
    // not squashed. The empty quad has no vertical extent and therefore stretches a single line of
    // the cell, the one at its origin, over its area.
    const float emptyExtent[2] = {extent[0], 0}, fullExtent[2] = {extent[0], extent[1] * o->fraction};
    FrAddMaterialQuad(o->frame, empty, material, emptyExtent, origin, 0, nullptr);
    FrAddMaterialQuad(o->frame, full, material, fullExtent, origin, 0, nullptr);
    // The handle from FrImageListGetCellUv is this function's to close, once both quads have been
    // added.
    HandleClose(material);
}

// ---- child 3: the remaining-time bar ----

enum : u32 { BAR_MAXIMUM = 10000 };

// The bar is created as child 0 and looked up each time instead of being stored. Callers must
// allow for null, as TimeBarCreate may have made none.
HFrame Bar(const TimeBar* o) { return FrGetChild(o->frame, 0); }

void TimeBarCreate(TimeBar* o) {
    const GmShellCalls& shell = GmShell();
    if (!shell.flashBar) return;
    HFrame bar = FrCreate(o->frame, 256, 0, shell.flashBar, 0, nullptr);
    if (!bar) return;
    FrSendMsg(bar, 74, (void*)(uintptr_t)BAR_MAXIMUM, nullptr);
    FrSendMsg(bar, 72, nullptr, nullptr);
    FrRegisterNotice(o->frame, FR_NOTICE_TICK);
}

// Centres the bar at 85% of the width, with the height its own layout asks for. The y offset is 4%
// of the height, rounded down to a whole pixel: in a 64 by 64 frame with a pixel unit of 1 the bar
// is 54.4 wide, starts at x 4.8, and 2.56 becomes y 2.
void TimeBarArrange(TimeBar* o, const float* size) {
    HFrame bar = Bar(o);
    if (!bar || !size) return;
    const float w = size[0], h = size[1], p = FrGetPixelUnit();
    FrSize layout;
    FrGetLayoutSize(&layout, bar, FrSize{w, h});
    const float width = 0.85f * w;
    FrSetRectAnchored(bar, FrPoint{w / 2 - width / 2, floorf(0.04f * h / p) * p}, FrSize{width, layout.h});
}

// Takes {remaining, total} and turns it into a bar value and a drain rate. With a maximum of
// 10000, 5 of 10 seconds gives the value 5000 and the rate -1000. A total of 0 empties the bar and
// stops it.
void TimeBarSet(TimeBar* o, const float* pair) {
    HFrame bar = Bar(o);
    if (!bar || !pair) return;
    u32 value = 0, maximum = 0;
    // The old value has to be read before message 72 replaces it, because the flash below depends
    // on comparing the two.
    FrSendMsg(bar, 70, nullptr, &value);
    FrSendMsg(bar, 71, nullptr, &maximum);
    const float remaining = pair[0], total = pair[1];
    u32 next = 0;
    float rate = 0;
    bool flash = false;
    // An endless time fills the bar and leaves the rate at 0, so it does not drain. It is tested
    // first because dividing infinity by the total would give no usable share.
    if (isinf(remaining) && remaining > 0) {
        next = maximum;
        flash = true;
    } else if (total != 0) {
        const float v = floorf(remaining / total * (float)maximum);
        // Clamped before the conversion, as a negative or too large float does not convert to a
        // valid u32. A remaining time above the total just shows a full bar.
        next = v <= 0 ? 0 : v >= (float)maximum ? maximum : (u32)v;
        rate = -(float)maximum / total;
        flash = true;
    }
    // Flashes only when the bar goes up, as on a fresh or extended time; a repeated or lower value
    // passes quietly.
    if (flash && value < next) FrSendMsg(bar, 80, nullptr, nullptr);
    FrSendMsg(bar, 72, (void*)(uintptr_t)next, nullptr);
    FrSendMsg(bar, 73, &rate, nullptr);
}

// ---- child 6: the key label ----

void KeySet(Key* o, u32 key) {
    if (key > GM_SK_KEY_NONE) EdAssertFail("key <= 117", kSrc, ED_LINE(257));
    // Setting the same key again is free: the models are kept and nothing is redrawn.
    if (key == o->key) return;
    o->key = key;
    FrClearModels(o->frame);
}

// ---- child 7: the download placeholder ----

void DownloadTimer(Download* o) {
    if (FileArchiveHasIdStream(nullptr, o->file, 0)) FrFade(o->frame, FR_FADE_DESTROY, 1.0f, 0, 1.5f);
    else FrSetTimer(o->frame, 0, 1.0f);
}

// ---- child 12: the recharge clock ----

void ClockCreate(Clock* o) {
    const GmShellCalls& shell = GmShell();
    if (!shell.clockCreate) return;
    o->sweep = shell.clockCreate(0);
    const float unit[4] = {0, 0, 1, 1};
    // The model is made for a unit square, and ClockDraw stretches it to the frame's size at each
    // draw.
    o->model = shell.clockModel(o->sweep, unit);
}

// Converts {remaining, total} to the elapsed time the shell's clock wants: 3 left of 10 becomes 7
// elapsed. It also turns the ticks on, which ClockTick turns off when a sweep ends, so each new
// time starts the clock again.
void ClockSet(Clock* o, const float* pair) {
    if (!o->sweep || !pair) return;
    const float remaining = pair[0];
    // A total the caller got wrong (none, or not a number) gives a clock that is already over.
    const float total = pair[1] >= 0 ? pair[1] : 0;
    // A remaining time longer than the total starts the sweep at 0 instead of at a negative time.
    const float elapsed = total - remaining > 0 ? total - remaining : 0;
    GmShell().clockSet(o->sweep, elapsed, total);
    FrRegisterNotice(o->frame, FR_NOTICE_TICK);
}

void ClockTick(Clock* o, float seconds) {
    // A nonzero result from clockAdvance means the sweep is still going; only its end gets past
    // this line.
    if (!o->sweep || GmShell().clockAdvance(o->sweep, seconds)) return;
    // Must come before the notification: if the parent answers by setting a new time, the
    // registration ClockSet makes then survives. The object is not touched after the parent has
    // been told.
    FrUnregisterNotice(o->frame, FR_NOTICE_TICK);
    FrNotifyParent(o->frame, 6, nullptr, nullptr);
}

void ClockDraw(Clock* o, const FrDrawRecord* d) {
    if (o->model) GmCtlSkImageAddStretched(o->frame, o->model, d, 0);
}

// Releases what the fields own and must run before Free, which gives back only the object's
// memory.
void ClockFree(Clock* o) {
    HandleCloseSafe(o->model);
    if (o->sweep) GmShell().clockDestroy(o->sweep);
}

// ---- child 13: the requirement marks ----

void NeedsSet(Needs* o, const u32* state, u32* changed) {
    if (!state) EdAssertFail("state", kSrc, ED_LINE(315));
    if (state[2] > 9) EdAssertFail("weaponState <= 9", kSrc, ED_LINE(316));
    const u32 differs = state[0] != o->kind || state[1] != o->target || state[2] != o->weapon || state[3] != o->unmet;
    // Written before the early return, so the caller also gets a 0 when nothing changed.
    if (changed) *changed = differs;
    if (!differs) return;
    o->kind = state[0], o->target = state[1], o->weapon = state[2], o->unmet = state[3];
    // Clears all models rather than one layer, since the marks are spread over layers 0 and 5.
    FrClearModels(o->frame);
}

void NeedsDraw(Needs* o, const FrDrawRecord* d) {
    if ((d->layers & 1) && o->unmet && g_unmet) {
        float rect[4];
        WholeRect(d, rect);
        FrAddImageListQuad(o->frame, rect, g_unmet, 0, 0, nullptr);
    }
    // Bit 0x20 is layer 5, which holds the marks; the unmet picture above goes on layer 0. Each is
    // rebuilt only when its own bit is set.
    if (!(d->layers & 0x20)) return;
    const float x0 = 0, y0 = 0, x1 = d->width, y1 = d->height;
    if (x1 < x0 || y1 < y0) EdAssertFail("a valid rectangle", kSrc, ED_LINE(332));
    // Mark sizes as shares of a 56-unit icon: 32/56 is 0.5714 and 64/56 is 1.1429. Marks therefore
    // keep their proportions at other frame sizes.
    const float w = x1 - x0, h = y1 - y0, four = 0.5714286f, eight = 1.1428572f;
    if (o->kind != 6) {
        // Maps the kind to its cell, as the picture is not in the order of the values: kind 0 uses
        // cell 3 and kind 1 uses cell 0.
        static const u32 kCells[6] = {3, 0, 1, 2, 4, 5};
        if (o->kind > 5) EdAssertFail("kind <= 5", kSrc, ED_LINE(336));
        const float rect[4] = {x1 - four * w, y1 - four * h, x1, y1};
        if (g_kinds) FrAddImageListQuad(o->frame, rect, g_kinds, kCells[o->kind], 5, nullptr);
    }
    if (o->weapon != 9) {
        static const u32 kCells[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
        // In a 56 by 56 frame this is 21 wide and 64 high, matching the 21 by 64 cell. It runs
        // from y -8 to 56, so it reaches 8 units outside the frame.
        const float rect[4] = {0, y1 - eight * h, 0.375f * w, y1};
        if (g_weapons) FrAddImageListQuad(o->frame, rect, g_weapons, kCells[o->weapon], 5, nullptr);
        // The weapon and target marks share a corner, so a weapon mark suppresses the target mark.
        return;
    }
    if (o->target != 6) {
        static const u32 kCells[5] = {3, 0, 1, 2, 4};
        if (o->target > 4) EdAssertFail("targetState <= 4", kSrc, ED_LINE(347));
        const float rect[4] = {0, y1 - four * h, four * w, y1};
        if (g_targets) FrAddImageListQuad(o->frame, rect, g_targets, kCells[o->target], 5, nullptr);
    }
}

}  // namespace

// Finds the key's cell in the 22-cell key list. Codes 49 to 57 and 96 to 104 share cells 0 to 8,
// 48 and 95 share cell 9, and 32 to 43 take cells 10 to 21. For other codes the result is
// GM_SK_KEY_NONE and the label draws nothing.
u32 GmCtlSkImageKeyCell(u32 key) {
    if (key >= 49 && key <= 57) return key - 49;
    if (key == 48 || key == 95) return 9;
    if (key >= 96 && key <= 104) return key - 96;
    if (key >= 32 && key <= 43) return key - 32 + 10;
    return GM_SK_KEY_NONE;
}

// Asks a child for its state, but only after checking that its procedure is one that answers
// 0x7FFFFF01 with a GmSkEffectState. The requirement marks answer the same message with four plain
// words and have their own function below.
u32 GmCtlSkImageEffectState(HFrame child, GmSkEffectState* out) {
    if (!child || !out) return 0;
    if (FrHasProc(child, GmCtlSkImageAdrenalineProc) || FrHasProc(child, GmCtlSkImageActiveProc) ||
        FrHasProc(child, GmCtlSkImageKeyProc))
        return FrSendMsg(child, 0x7FFFFF01, nullptr, out);
    return 0;
}

u32 GmCtlSkImageNeedsState(HFrame child, u32 out[4]) {
    if (!child || !out || !FrHasProc(child, GmCtlSkImageNeedsProc)) return 0;
    return FrSendMsg(child, 0x7FFFFF01, nullptr, out);
}

u32 GmCtlSkImageDisabledProc(const FrMsgRecord* r, void* in, void* out) {
    return PlainProc(r, in, out, &g_disabled, &kDisabled, 3);
}
u32 GmCtlSkImageMarkProc(const FrMsgRecord* r, void* in, void* out) {
    return PlainProc(r, in, out, &g_mark, &kMark, 0);
}
u32 GmCtlSkImageHoverProc(const FrMsgRecord* r, void* in, void* out) {
    return PlainProc(r, in, out, &g_hover, &kHover, 0);
}
u32 GmCtlSkImageInUseProc(const FrMsgRecord* r, void* in, void* out) {
    return PlainProc(r, in, out, &g_disabled, &kDisabled, 1);
}
u32 GmCtlSkImageReadyProc(const FrMsgRecord* r, void* in, void* out) {
    return PlainProc(r, in, out, &g_ready, &kReady, 0);
}
u32 GmCtlSkImageDropProc(const FrMsgRecord* r, void* in, void* out) {
    return PlainProc(r, in, out, &g_drop, &kDrop, 0);
}

u32 GmCtlSkImageVeilProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST: {
        const u32 cell[2] = {56, 56};
        // This list is built by hand: one cell is allocated and a separately loaded picture is put
        // into it. If the picture fails to load, the list still exists and its cell is left unset.
        g_veil = FrImageListCreate(15, 7, 410, cell, 1);
        FrImageListAllocCell(g_veil);
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdStreamName(122685, 0, name);
        if (HGrTexture picture = GrTextureLoad(name, 0x10)) {
            const u32 origin[2] = {0, 0};
            FrImageListSetCell(g_veil, 0, picture, origin, 0, 0);
            HandleClose(picture);
        }
        break;
    }
    case FR_MSG_CLASS_END: FreeList(&g_veil); break;
    case FR_MSG_CREATE: Make<Plain>(r); break;
    case FR_MSG_DESTROY: Free<Plain>(r); break;
    case FR_MSG_DRAW:
        if (g_veil && LayerZero(in)) {
            float rect[4];
            WholeRect((const FrDrawRecord*)in, rect);
            // The quad's model is asked for so that its colour can be changed on this quad alone.
            // The handle received must be closed here.
            HGrModel model = nullptr;
            FrAddImageListQuad(r->frame, rect, g_veil, 0, 0, &model);
            if (model) {
                const u32 colour = 0x80FFFFFF;
                GrModelSetColor(model, &colour);
                HandleClose(model);
            }
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkImageAdrenalineProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST: g_adrenaline = LoadList(kAdrenaline); break;
    case FR_MSG_CLASS_END: FreeList(&g_adrenaline); break;
    case FR_MSG_CREATE: {
        Adrenaline* o = Make<Adrenaline>(r);
        o->fraction = 1.0f;
        // No countdown until message 71 arrives, so a new fill is steadily visible.
        o->remaining = INFINITY;
        AnimationStart(o);
        break;
    }
    case FR_MSG_DESTROY: Free<Adrenaline>(r); break;
    case FR_MSG_DRAW:
        if (Adrenaline* o = Of<Adrenaline>(r); o && LayerZero(in)) AdrenalineDraw(o, (const FrDrawRecord*)in);
        break;
    case FR_NOTICE_TICK:
        if (Adrenaline* o = Of<Adrenaline>(r)) AdrenalineTick(o, Seconds(in));
        return 0;
    case 70:
        if (Adrenaline* o = Of<Adrenaline>(r); o && in) {
            float f = *(const float*)in;
            f = f < 0 ? 0 : f > 1 ? 1 : f;
            // Layer 0 is rebuilt only on a real change, so sending the same share repeatedly costs
            // no redraw.
            if (f != o->fraction) {
                o->fraction = f;
                FrClearLayers(r->frame, 1);
            }
        }
        return 1;
    case 71:
        if (Adrenaline* o = Of<Adrenaline>(r); o && in) {
            const float s = *(const float*)in;
            o->remaining = s > 0 ? s : 0;
            // Blinking is kept for the last 4 seconds: with 10 seconds set, the fill stays steady
            // for 6. With 3 set, the first tick already falls below the mark and flips it.
            o->nextToggle = o->remaining < 4.0f ? o->remaining : 4.0f;
            o->hidden = 0;
        }
        return 1;
    case 0x7FFFFF01:
        if (Adrenaline* o = Of<Adrenaline>(r); o && out)
            *(GmSkEffectState*)out = GmSkEffectState{o->fraction, o->cell, o->remaining, o->hidden};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkImageActiveProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST: g_active = LoadList(kActive); break;
    case FR_MSG_CLASS_END: FreeList(&g_active); break;
    case FR_MSG_CREATE: AnimationStart(Make<Animated>(r)); break;
    case FR_MSG_DESTROY: Free<Animated>(r); break;
    case FR_MSG_DRAW:
        if (Animated* o = Of<Animated>(r)) DrawCell(r->frame, in, g_active, o->cell);
        break;
    case FR_NOTICE_TICK:
        if (Animated* o = Of<Animated>(r)) AnimationStep(o, Seconds(in));
        return 0;
    case 0x7FFFFF01:
        // Uses the adrenaline fill's layout with fixed values for what this child lacks: a full
        // share, no time and never hidden.
        if (Animated* o = Of<Animated>(r); o && out) *(GmSkEffectState*)out = GmSkEffectState{1.0f, o->cell, 0, 0};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkImageTimeBarProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: TimeBarCreate(Make<TimeBar>(r)); break;
    case FR_MSG_DESTROY: Free<TimeBar>(r); break;
    case FR_MSG_ARRANGE:
        if (TimeBar* o = Of<TimeBar>(r)) TimeBarArrange(o, (const float*)in);
        break;
    case 70:
        // Message 70 is passed on to the bar unchanged as its message 81.
        if (TimeBar* o = Of<TimeBar>(r); o && in)
            if (HFrame bar = Bar(o)) FrSendMsg(bar, 81, in, nullptr);
        return 1;
    case 71:
        if (TimeBar* o = Of<TimeBar>(r)) TimeBarSet(o, (const float*)in);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkImageKeyProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST: g_key = LoadList(kKey); break;
    case FR_MSG_CLASS_END: FreeList(&g_key); break;
    case FR_MSG_CREATE: Make<Key>(r)->key = GM_SK_KEY_NONE; break;
    case FR_MSG_DESTROY: Free<Key>(r); break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Asks for at most one 24 by 24 cell and never more than is offered: 20 by 40 on offer
        // gives 20 by 24.
        if (m && m->wanted) *m->wanted = FrSize{m->w < 24 ? m->w : 24, m->h < 24 ? m->h : 24};
        return 0;
    }
    case FR_MSG_DRAW:
        if (Key* o = Of<Key>(r)) {
            const u32 cell = GmCtlSkImageKeyCell(o->key);
            if (cell != GM_SK_KEY_NONE) DrawCell(r->frame, in, g_key, cell);
        }
        break;
    case 70:
        if (Key* o = Of<Key>(r)) KeySet(o, (u32)(uintptr_t)in);
        return 1;
    case 0x7FFFFF01:
        // The second field, which holds the cell for the animated children, carries the bound key
        // here.
        if (Key* o = Of<Key>(r); o && out) *(GmSkEffectState*)out = GmSkEffectState{0, o->key, 0, 0};
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkImageDownloadProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST: g_download = LoadList(kDownload); break;
    case FR_MSG_CLASS_END: FreeList(&g_download); break;
    case FR_MSG_CREATE: {
        Download* o = Make<Download>(r);
        // The creation data points to a pointer-sized value holding the file id, which must not be
        // 0.
        o->file = in ? (u32) * (const uintptr_t*)in : 0;
        if (!o->file) EdAssertFail("fileId", kSrc, ED_LINE(520));
        FrSetTimer(r->frame, 0, 1.0f);
        break;
    }
    case FR_MSG_DESTROY: Free<Download>(r); break;
    case FR_MSG_DRAW: DrawCell(r->frame, in, g_download, 0); break;
    case FR_MSG_TIMER:
        if (Download* o = Of<Download>(r); o && in && ((const FrTimerMsg*)in)->id == 0) DownloadTimer(o);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkImageClockProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: ClockCreate(Make<Clock>(r)); break;
    case FR_MSG_DESTROY:
        if (Clock* o = Of<Clock>(r)) ClockFree(o);
        Free<Clock>(r);
        break;
    case FR_MSG_DRAW:
        if (Clock* o = Of<Clock>(r); o && LayerZero(in)) ClockDraw(o, (const FrDrawRecord*)in);
        break;
    case FR_NOTICE_TICK:
        if (Clock* o = Of<Clock>(r)) ClockTick(o, Seconds(in));
        return 0;
    case 70:
        if (Clock* o = Of<Clock>(r)) ClockSet(o, (const float*)in);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmCtlSkImageNeedsProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CLASS_FIRST:
        g_kinds = LoadList(kKindMarks);
        g_targets = LoadList(kTargetMarks);
        g_weapons = LoadList(kWeaponMarks);
        g_unmet = LoadList(kUnmet);
        break;
    case FR_MSG_CLASS_END:
        for (HFrameImageList* l : {&g_kinds, &g_targets, &g_weapons, &g_unmet}) FreeList(l);
        break;
    case FR_MSG_CREATE: {
        Needs* o = Make<Needs>(r);
        // The values 6, 6 and 9 mean no mark. Since unmet starts at 1, a new child shows the unmet
        // picture until a state is set.
        o->kind = 6, o->target = 6, o->weapon = 9, o->unmet = 1;
        break;
    }
    case FR_MSG_DESTROY: Free<Needs>(r); break;
    case FR_MSG_DRAW:
        if (Needs* o = Of<Needs>(r); o && in) NeedsDraw(o, (const FrDrawRecord*)in);
        break;
    case 70: {
        // The result is delivered through out and the return value is a constant 1, so a caller
        // has to supply out.
        if (!out) EdAssertFail("out", kSrc, ED_LINE(572));
        Needs* o = Of<Needs>(r);
        *(u32*)out = o ? o->unmet : 0;
        return 1;
    }
    case 71:
        if (Needs* o = Of<Needs>(r)) NeedsSet(o, (const u32*)in, (u32*)out);
        return 1;
    case 0x7FFFFF01:
        if (Needs* o = Of<Needs>(r); o && out) {
            u32* w = (u32*)out;
            w[0] = o->kind, w[1] = o->target, w[2] = o->weapon, w[3] = o->unmet;
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
