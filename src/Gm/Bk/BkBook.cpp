// The turning book: a two-page spread leafed by dragging a page edge, clicking a page corner
// or choosing a line of the contents; the turning model with its smoothed edge, and the two
// page frames that take turns showing the open spread and the one being turned in.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Time.h"
#include "Engine/Map/PostProc.h"
#include "Gm/Bk/BkInt.h"

namespace {

// Runs a book whose pages turn under the mouse or by request. Presses, drags, releases and jumps
// set a target page and a target for the moving edge; each tick then eases the edge and, once it
// arrives, moves the current page one step towards the target. After that step the two page frames
// are given their roles, the open spread and the one being turned in, together with the edge
// position from which the page geometry is computed. The page count has to be set before any jump,
// since jumps are checked against it.
const char kSrc[] = "BkBook";
const float kWidth = 512, kHeight = 450;

// While set, the hook receives the sound ids instead of the shell, so nothing is played.
void (*g_soundHook)(u32) = nullptr;

void Sound(u32 fileId) {
    if (g_soundHook) g_soundHook(fileId);
    else GmShellPlaySound(fileId);
}

bool LeftSide(u32 region) { return region == 0 || region == 2 || region == 4; }

void CheckPage(const BookTurnModel* m, i32 page) {
    if (page < 0 || (u32)page >= m->pageCount) EdAssertFail("page < page count", kSrc, ED_LINE(30));
}

}  // namespace

void BkSetTurnSoundHook(void (*hook)(u32)) { g_soundHook = hook; }

// Moves x one time step towards target and keeps the velocity for the next call. The snap matters
// to BkTurnStep, which compares edge and target for equality: within 1 unit, x becomes exactly the
// target.
void BkSmooth(float T, float dt, float* x, float target, float* velocity, bool snap) {
    SmoothDamp s{T, *x, target, *velocity};
    SmoothDampStep(&s, dt);
    *x = s.current;
    *velocity = s.velocity;
    if (snap && std::fabs(*x - target) < 1) *x = target;
}

// The corners are listed before the halves that contain them, and the first match wins: (500, 400)
// is corner 3, not half 5. Upper bounds are excluded, so x = 512 lies outside and gives 6.
u32 BkTurnRegion(float x, float y) {
    struct Box {
        float x0, y0, x1, y1;
    };
    static const Box kRegions[6] = {{0, 0, 64, 64},       {448, 0, 512, 64}, {0, 386, 64, 450},
                                    {448, 386, 512, 450}, {0, 0, 256, 450},  {256, 0, 512, 450}};
    for (u32 r = 0; r < 6; r++)
        if (x >= kRegions[r].x0 && x < kRegions[r].x1 && y >= kRegions[r].y0 && y < kRegions[r].y1) return r;
    return 6;
}

// While a drag is on, dragRegion is not 6 and the edge merely follows the pointer; pages change
// after the release. From current 2 to target 4, the edge runs to 0, current becomes 3 and the
// edge restarts at 512 for page 4; on its second arrival current is 4 and turning is -1.
void BkTurnStep(BookTurnModel* m, float dt) {
    if (m->edge != m->edgeTarget) BkSmooth(m->smoothing, dt, &m->edge, m->edgeTarget, &m->velocity, true);
    // A turn let go short of its mark rests again once its edge is back.
    if (m->current == m->target && m->dragRegion == 6 && m->edge == m->edgeTarget) m->turning = -1;
    if (m->current == m->target || m->dragRegion != 6 || m->edge != m->edgeTarget) return;
    if (m->current < m->target) {
        m->current++;
        if (m->current == m->target) m->turning = -1;
        else {
            m->edge = kWidth;
            m->turning = m->current + 1;
            m->edgeTarget = 0;
            if (m->flags & 1) Sound(BK_SOUND_TURN);
        }
    } else {
        m->current--;
        if (m->current == m->target) m->turning = -1;
        else {
            m->edge = 0;
            m->turning = m->current - 1;
            m->edgeTarget = kWidth;
            if (m->flags & 1) Sound(BK_SOUND_TURN);
        }
    }
    CheckPage(m, m->current);
}

// Ends any drag and heads for page, which must be below pageCount. With atOnce the book is at rest
// there immediately and without a sound; direction 2 means neither way, for which
// BkPageFrameGeometry gives a turning frame nothing to show.
void BkTurnJump(BookTurnModel* m, u32 page, bool atOnce) {
    CheckPage(m, (i32)page);
    m->target = (i32)page;
    m->dragRegion = 6;
    const i32 distance = std::abs((i32)page - m->current);
    if (atOnce) {
        m->edge = m->edgeTarget = 0;
        m->current = (i32)page;
        m->turning = -1;
        m->direction = 2;
    } else if (m->current != (i32)page) {
        const bool rest = m->edge == m->edgeTarget;
        const bool forward = m->current < (i32)page;
        // A leaf already on its way keeps its edge position, so the movement goes on from there
        // without a jump.
        if (rest) m->edge = forward ? kWidth : 0;
        m->edgeTarget = forward ? 0 : kWidth;
        m->direction = forward ? 1 : 0;
        m->turning = forward ? m->current + 1 : m->current - 1;
    }
    m->flags &= ~1u;
    if (!atOnce) {
        // Up to two pages play a turn sound now, and flag bit 0 makes BkTurnStep repeat it for
        // each further leaf. A longer way gets a single riffle.
        if (distance < 3) {
            m->flags |= 1;
            Sound(BK_SOUND_TURN);
        } else {
            Sound(BK_SOUND_RIFFLE);
        }
    }
    m->smoothing = 0.1f;
}

// Leafs through at most three pages: from 0 to 10 it jumps silently to 7 and turns the rest, and
// from 10 to 0 it jumps to 3 first. The tests also keep page - 3 and page + 3 inside the book.
void BkTurnGoTo(BookTurnModel* m, u32 page) {
    if ((i32)page > m->current + 3) BkTurnJump(m, page - 3, true);
    else if ((i32)page < m->current - 3) BkTurnJump(m, page + 3, true);
    BkTurnJump(m, page, false);
}

// Starts a drag if no page change is pending and there is a page on that side to turn to. The edge
// starts at the pressed side and eases towards the pointer.
void BkTurnPress(BookTurnModel* m, float x, float y, u32 now) {
    if (m->current != m->target) return;
    const u32 region = BkTurnRegion(x, y);
    if (region == 6) return;
    const bool left = LeftSide(region);
    if (!left && (u32)(m->current + 1) >= m->pageCount) return;
    if (left && m->current <= 0) return;
    m->edge = left ? 0 : kWidth;
    m->turning = left ? m->current - 1 : m->current + 1;
    m->smoothing = 0.15f;
    m->edgeTarget = std::clamp(x, 0.0f, kWidth);
    m->direction = left ? 0 : 1;
    m->dragRegion = region;
    m->dragTime = now;
}

void BkTurnDrag(BookTurnModel* m, float x, float) {
    if (m->dragRegion != 6) m->edgeTarget = std::clamp(x, 0.0f, kWidth);
}

// Decides whether the leaf goes over or falls back. It sets just the targets; current changes in
// BkTurnStep when the edge arrives.
void BkTurnRelease(BookTurnModel* m, float x, float y, u32 now) {
    if (m->dragRegion == 6) return;
    u32 region = BkTurnRegion(x, y);
    if (region == 6) region = x >= 256 ? 5 : 4;
    const bool corner = m->dragRegion <= 3 && region == m->dragRegion;
    // Pressing and releasing in the same corner counts as a click and completes the turn.
    // Otherwise a backward turn needs x above 179.2 and a forward one x below 332.8, a little
    // short of the middle in each case.
    const bool complete =
        corner || (m->direction == 0 && x > 0.35f * kWidth) || (m->direction == 1 && x < 0.65f * kWidth);
    if (complete) {
        m->edgeTarget = m->direction == 1 ? 0 : kWidth;
        m->target = m->direction == 1 ? m->current + 1 : m->current - 1;
    } else {
        m->target = m->current;
        m->edgeTarget = m->direction == 1 ? kWidth : 0;
    }
    CheckPage(m, m->target);
    // The unsigned difference stays right when the millisecond counter wraps.
    Sound(complete && now - m->dragTime < 1000 ? BK_SOUND_TURN : BK_SOUND_LET_GO);
    m->dragRegion = 6;
}

// Mode 1 is the open spread, two full pages of 256. Otherwise the result is the lifted part of the
// next spread, with the fold halfway between the moving edge and the side it came from.
BkFrameGeometry BkPageFrameGeometry(float x, u32 mode, u32 direction) {
    BkFrameGeometry g{};
    if (mode == 1) {
        g.left = {true, 0.5f, 256, 0};
        g.right = {true, 256, 256, 0};
        return g;
    }
    if (direction > 1) return g;
    float h, leftX, rightX, fold;
    if (direction == 1) {
        // At x = 256 this gives h = 128: the left page shows from 256.5 and the right one from the
        // fold at 384, shifted by -128. At x = 0 both are 256 wide and the turn is complete.
        h = MathRoundF((kWidth - x) / 2);
        leftX = MathRoundF(x) + 0.5f;
        rightX = MathRoundF(x + h);
        fold = x + h;
    } else {
        h = MathRoundF(x / 2);
        leftX = 0.5f;
        rightX = h;
        fold = h;
    }
    g.left = {h > 8, leftX, h, 0};
    g.right = {h > 8, rightX, h, -(256 - h)};
    const float a = std::min(h, 128.0f);
    g.strips = true;
    g.stripX[0] = fold - a + 0.5f;
    g.stripX[1] = fold - 0.5f;
    g.stripWidth = a;
    g.mirror = direction == 1 ? 1 : 0;
    // The shading fades out near both ends of the turn: x = 460 gives (512 - 480) / 64 = 0.5 and x
    // = 52 gives 32 / 64 = 0.5. From 84 to 428 it is 1.
    float o = 1;
    if (x + 20 > 448) o = (kWidth - (x + 20)) / 64;
    else if (x - 20 < 64) o = (x - 20) / 64;
    g.opacity = std::clamp(o, 0.0f, 1.0f);
    return g;
}

// ---- the kind frame ----

namespace {

enum : u32 { CHILD_CLOSE = 2, CHILD_CONTENTS = 3, CURSOR_FILE = 134684 };

// The index of a slot is the child id of its page frame. front is 1 for the open spread and 0 for
// the one being turned in; page -1 means none.
struct Slot {
    u32 front;
    i32 page;
};
struct TurningBook {
    BookTurnModel model;
    Slot slots[2] = {{1, -1}, {0, -1}};
};

// Gives a role to the frame already showing that page, so a finished turn swaps roles and does not
// send the page again. If frame 1 was turning in page 3, it becomes the front frame when current
// reaches 3, and frame 0 gets -1.
void AssignSlots(HFrame f, TurningBook* b) {
    const i32 d = b->model.turning, c = b->model.current;
    i32 fs = -1, gs = -1;
    for (i32 s = 0; s < 2; s++) {
        if (fs < 0 && b->slots[s].page == d) fs = s;
        else if (gs < 0 && b->slots[s].page == c) gs = s;
    }
    if (fs >= 0 && gs < 0) gs = 1 - fs;
    else if (fs < 0 && gs < 0) fs = 0, gs = 1;
    else if (fs < 0) fs = 1 - gs;
    const Slot wanted[2] = {{0, d}, {1, c}};
    const i32 which[2] = {fs, gs};
    for (u32 k = 0; k < 2; k++) {
        Slot& s = b->slots[which[k]];
        const bool changed = s.page != wanted[k].page;
        s = wanted[k];
        if (changed)
            if (HFrame page = FrGetChild(f, (u32)which[k])) FrSendMsg(page, 71, (void*)(intptr_t)s.page, nullptr);
    }
    for (u32 s = 0; s < 2; s++)
        if (HFrame page = FrGetChild(f, s)) {
            // The open spread lies below, so the leaf being turned covers it.
            FrSetZOrder(page, b->slots[s].front ? -1 : 0);
            struct {
                float edge;
                u32 mode, direction;
            } geometry{b->model.edge, b->slots[s].front, b->model.direction};
            FrSendMsg(page, 70, &geometry, nullptr);
        }
}

// Sends the page numbers even when they are unchanged, which AssignSlots does not do; the same
// number may now stand for other contents.
void ShowPages(HFrame f, TurningBook* b) {
    for (u32 s = 0; s < 2; s++)
        if (HFrame page = FrGetChild(f, s)) FrSendMsg(page, 71, (void*)(intptr_t)b->slots[s].page, nullptr);
}

void Create(HFrame f) {
    BkArtLoadSet(0);
    FrCreate(f, 0, 0, BkPageFrameProc, 0, nullptr);
    if (HFrame second = FrCreate(f, 0, 1, BkPageFrameProc, 0, nullptr)) FrSetZOrder(second, -1);
    if (HFrame close = FrCreate(f, 0x800000, CHILD_CLOSE, BkTabButtonProc, 0, nullptr)) FrSetZOrder(close, 1);
    if (HFrame contents = FrCreate(f, 0x1000000, CHILD_CONTENTS, BkTabButtonProc, 0, nullptr)) FrSetZOrder(contents, 1);
    FrRegisterNotice(f, FR_NOTICE_TICK);
    wchar cursor[FILE_ID_NAME_CHARS];
    FileMakeIdName(CURSOR_FILE, cursor);
    FrSetCursorImage(f, cursor, FrPoint{7, 14});
}

void OnNotify(HFrame f, TurningBook* b, const FrNotifyRecord* n) {
    const u32 page = (u32)(uintptr_t)n->in;
    if (n->childId <= 1) {
        switch (n->code) {
        case 6: FrNotifyParent(f, BK_CODE_ACTION, nullptr, nullptr); break;
        case 9:
        case 12: FrNotifyParent(f, BK_CODE_BIND, n->in, nullptr); break;
        case 10: FrNotifyParent(f, BK_CODE_TAKE_OUT, (void*)(intptr_t)b->slots[n->childId].page, nullptr); break;
        case 13:
            // A page past the end is ignored here, before the jump's assertion could meet it.
            if (page < b->model.pageCount) BkTurnGoTo(&b->model, page);
            break;
        default: break;
        }
    } else if (n->childId == CHILD_CLOSE && n->code == 6) {
        FrNotifyParent(f, BK_CODE_CLOSE, nullptr, nullptr);
    } else if (n->childId == CHILD_CONTENTS && n->code == 6 && b->model.pageCount) {
        BkTurnGoTo(&b->model, 0);
    }
}

}  // namespace

u32 BkTurningBookProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame f = r->frame;
    TurningBook* b = f ? BkObj<TurningBook>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        BkCreateObj<TurningBook>(r);
        Create(f);
        return FrDefProc(r, in, out);
    case FR_MSG_DESTROY: BkDestroyObj<TurningBook>(r); return FrDefProc(r, in, out);
    case FR_MSG_MOUSE_DOWN:
    case FR_MSG_MOUSE_MOVE:
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!b || !m || m->button != 0) break;
        if (r->message == FR_MSG_MOUSE_DOWN) BkTurnPress(&b->model, m->x, m->y, TimeGetMs());
        else if (r->message == FR_MSG_MOUSE_UP) BkTurnRelease(&b->model, m->x, m->y, TimeGetMs());
        else if (m->held) BkTurnDrag(&b->model, m->x, m->y);
        return 1;
    }
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; b && n && n->frame != f && n->code >= 6) {
            OnNotify(f, b, n);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        for (u32 s = 0; s < 2; s++) BkPlace(FrGetChild(f, s), 0, 0, kWidth, kHeight);
        // The tabs hang outside the 512-wide book and overlap it by 6: this one spans 506 to 570,
        // the other -58 to 6.
        BkPlace(FrGetChild(f, CHILD_CLOSE), 506, 380, 64, 36);
        BkPlace(FrGetChild(f, CHILD_CONTENTS), -58, 380, 64, 36);
        return 1;
    case FR_MSG_MEASURE:
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{kWidth, kHeight};
        return 1;
    case FR_NOTICE_TICK:
        if (b && BkContextExists() && BkContextGet()->bookId != BK_NO_BOOK) {
            // The model moves first, so the frames get this tick's pages and edge. A tick without
            // data counts as zero time.
            BkTurnStep(&b->model, in ? *(const float*)in : 0);
            AssignSlots(f, b);
        }
        return 1;
    case BK_OPEN:
        if (!b) return 1;
        b->model.pageCount = BkContextGet()->pageCount;
        BkTurnJump(&b->model, 0, true);
        AssignSlots(f, b);
        ShowPages(f, b);
        return 1;
    case BK_REOPEN:
        if (!b) return 1;
        b->model.pageCount = BkContextGet()->pageCount;
        // The changed item may be a book of fewer pages: one whose spread is gone opens on its
        // contents.
        if (b->model.current >= (i32)b->model.pageCount || b->model.target >= (i32)b->model.pageCount ||
            b->model.turning >= (i32)b->model.pageCount) {
            BkTurnJump(&b->model, 0, true);
            AssignSlots(f, b);
        }
        ShowPages(f, b);
        return 1;
    case BK_REFRESH:
        if (b) ShowPages(f, b);
        return 1;
    case 0x7FFFFF40:
        // For tests: the model.
        if (b && out) *(BookTurnModel*)out = b->model;
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
