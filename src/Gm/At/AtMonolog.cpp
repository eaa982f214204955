// Speech bubbles: what an agent says, cleaned of link data and paragraph tags and passed
// through the chat filter, in a bubble whose tail points at the agent; shown for a given time
// or the text's reading time, then faded out in a second.
#include <string>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Chat/Ct.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/At/AtInt.h"
#include "Gm/Gm.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Pr/Pr.h"

namespace {

// Shows filtered text in a stretched bubble and removes it by a timed fade. Init hands the text to
// a child control; when that child notifies with code 6, TextArrived copies the text out, filters
// it, starts the reading-time timer if no duration was given, and shows the bubble. Measure and
// Draw work from that filtered copy, not from the child. The text as it arrived is kept beside it,
// so that a notice of a new filter level can filter again from the start.
const char kSrc[] = "AtMonolog.cpp";

const float kMaxWidth = 256;

enum : u32 {
    CHILD_TEXT = 3,
    NOTICE_FILTER_LEVEL = 0x1000013C,
    FILE_BUBBLE = 144538,
    TIMER_FADE = 0,
};

class AtMonolog : public AtAvoid {
public:
    explicit AtMonolog(HFrame f) : AtAvoid(f) {}
    // display is what is measured and drawn. raw is the text before filtering, which cannot be
    // recovered from display once characters are gone.
    std::u16string display, raw;
};

// Returns n when c is not found, which the callers test as the end of the text.
u32 Find(const wchar* s, u32 n, u32 from, wchar c) {
    for (u32 i = from; i < n; i++)
        if (s[i] == c) return i;
    return n;
}

// Closes the gap in place. The loop runs while i + count is at most n, so the terminator at s[n]
// moves down with the text.
void Erase(wchar* s, u32* n, u32 at, u32 count) {
    for (u32 i = at; i + count <= *n; i++) s[i] = s[i + count];
    *n -= count;
}

void Filter(std::u16string* text, u32 level, u32 truncate) {
    const size_t before = text->size();
    // The filter edits a zero-terminated buffer, so the zero becomes part of the string for the
    // call; the resize below drops it together with whatever was cut.
    text->push_back(0);
    AtMonologFilter((wchar*)text->data(), level, truncate);
    text->resize(StrLenW((const wchar*)text->data()));
    if (text->size() > before) EdAssertFail("text->size() <= before", kSrc, ED_LINE(390));
}

void Init(AtMonolog* at, const AtMonologDesc* d) {
    if (!d) EdAssertFail("d", kSrc, ED_LINE(100));
    at->agent = (u32)d->agent;
    if (d->truncate) at->flags |= AT_TRUNCATE;
    if (d->ms) {
        // The description counts in milliseconds and the timer in seconds: 2500 becomes 2.5.
        // AT_MARK records that a duration was given, so TextArrived leaves this timer alone.
        FrSetTimer(at->frame, TIMER_FADE, (float)d->ms * 0.001f);
        at->flags |= AT_MARK;
    }
    HFrame text = FrCreate(at->frame, 0x100001, CHILD_TEXT, CtlTextProc, 0, nullptr);
    if (text) {
        if (d->text) CtlTextSetText(text, d->text);
        const u32 white = 0xFFFFFFFF;
        FrSendMsg(text, 73, (void*)&white, nullptr);
    }
    FrRegisterNotice(at->frame, NOTICE_FILTER_LEVEL);
    FrEnable(at->frame, 0);
    at->flags |= AT_ABOVE_HEAD;
}

void TextArrived(AtMonolog* at) {
    HFrame text = FrGetChild(at->frame, CHILD_TEXT);
    if (!text) return;
    Array<wchar> got;
    got.Construct();
    CtlTextGetText(text, &got);
    // An empty result may carry no data, so it is replaced by an empty literal. The length is
    // taken up to the terminator and not from the array's count.
    at->display.assign(got.count ? (const char16_t*)got.data : u"", got.count ? StrLenW(got.data) : 0);
    at->raw = at->display;
    Filter(&at->display, PrGetChatFilterLevel(), at->flags & AT_TRUNCATE);
    if (!(at->flags & AT_MARK)) {
        at->display.push_back(0);
        // The reading time is that of the filtered text. The zero added for this call is taken off
        // again, so the size used by Measure and Draw does not include it.
        FrSetTimer(at->frame, TIMER_FADE, GmTextReadSeconds((const wchar*)at->display.data()));
        at->display.pop_back();
    }
    at->Show();
    FrClearLayers(at->frame, ~0u);
}

void Refilter(AtMonolog* at, u32 level) {
    // Before the text arrives there is nothing to redo, as TextArrived reads the current level
    // itself.
    if (at->display.empty() || at->raw.empty()) return;
    at->display = at->raw;
    Filter(&at->display, level, at->flags & AT_TRUNCATE);
    FrClearModels(at->frame);
}

void Measure(AtMonolog* at, const CtlMeasureMsg* m) {
    // The text wraps within at most 256 units, or less if the offer is narrower; with no text yet
    // the bubble asks for just 2 by 2.
    const float a = m->w < kMaxWidth ? m->w : kMaxWidth;
    float size[2] = {0, 0};
    if (!at->display.empty()) {
        const float rect[4] = {0, 0, a, m->h};
        CtlDraw().measureText(size, at->frame, (const wchar*)at->display.c_str(), (u32)at->display.size(), rect, 0, -1,
                              0, nullptr);
    }
    *m->wanted = FrSize{size[0] + 2, size[1] + 2};
}

struct Vertex {
    float x, y, z, u, v;
};

// Builds the bubble from a grid of 6 by 4 vertices, so that the corners and the tail keep their
// size while the cells between them stretch.
void Draw(AtMonolog* at, const FrDrawRecord* d) {
    if (!(d->layers & 1)) return;
    const float x0 = d->frame[0], y0 = d->frame[1], x1 = d->frame[2], y1 = d->frame[3];
    // The tail stays over the agent, at least 4 units inside either edge.
    float a = at->anchor[0] - at->pos[0];
    const float boxWidth = at->box[2] - at->box[0];
    if (a > boxWidth) a = boxWidth;
    if (a < 0) a = 0;
    // t is the left edge of a tail 8 units wide. In a frame 200 wide, a = 195 gives 191, which is
    // cut to 188, so the tail ends at 196. The lower limit comes last and wins in a very narrow
    // frame.
    float t = a - 4;
    if (t > (x1 - x0) - 12) t = (x1 - x0) - 12;
    if (t < 4) t = 4;
    const float xs[6] = {x0, x0 + 4, x0 + t, x0 + t + 8, x1 - 4, x1};
    const float us[6] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    // Rows run from y1 down to y0, with a fixed 4 at one end and a fixed 10 for the tail at the
    // other, the same sizes the insets message reports.
    const float ys[4] = {y1, y1 - 4, y0 + 10, y0};
    const float vs[4] = {0, 0.0625f, 0.84375f, 1};
    Vertex v[24];
    for (u32 c = 0; c < 6; c++)
        for (u32 r = 0; r < 4; r++) v[c * 4 + r] = Vertex{xs[c], ys[r], 0, us[c], vs[r]};
    // Five columns of three cells, six indices each, make 90.
    u16 idx[90];
    u32 n = 0;
    for (u32 c = 0; c < 5; c++)
        for (u32 r = 0; r < 3; r++) {
            // Vertices are numbered down each column, four at a time: c = 1, r = 2 gives corners
            // 6, 10, 11 and 7.
            const u16 a0 = (u16)(c * 4 + r), b0 = (u16)((c + 1) * 4 + r), b1 = (u16)((c + 1) * 4 + r + 1),
                      a1 = (u16)(c * 4 + r + 1);
            const u16 tri[6] = {a0, b0, b1, a0, b1, a1};
            for (u16 i : tri) idx[n++] = i;
        }
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(FILE_BUBBLE, name);
    HGrGeoset geo = GrGeosetCreate(24, GR_FVF_POSITION | GR_FVF_TEX0, v, 90, idx, 0);
    HGrTexture tex = GrTextureLoad(name, 48);
    const u32 op = 7, arg = 402;
    HGrMaterial mat = tex ? GrMaterialCreate(1, &tex, &op, &arg, nullptr, nullptr, 0x3E0, 0) : nullptr;
    // Without the geoset or the texture there is no bubble, but the text below is still added.
    HGrModel model = geo && mat ? GrModelCreate(1, &geo, &mat, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geo);
    HandleCloseSafe(mat);
    HandleCloseSafe(tex);
    if (model) {
        const float o = FrGetOpacity(at->frame);
        // The frame's opacity becomes the top byte over white, so that the bubble fades with its
        // frame: 0.5 gives 0x7FFFFFFF.
        const u32 colour = ((u32)(o * 255) << 24) | 0x00FFFFFFu;
        GrModelSetColor(model, &colour);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(model, 0);
        FrAddModels(at->frame, 1, &model, 0);
        HandleClose(model);
    }
    if (!at->display.empty()) {
        const float rect[4] = {0, 0, d->width, d->height};
        CtlDraw().addText(at->frame, (const wchar*)at->display.c_str(), (u32)at->display.size(), rect, 0, -1, 0,
                          0xFFFFFFFF, nullptr, nullptr, 6);
    }
}

}  // namespace

// Edits the text in place and must not lengthen it, since the buffer is only known to hold the
// original. Links and tags go first, so the chat filter and the length limit see the text as it
// will be shown: "[Sword;12] <p>hi" reaches them as "[Sword] hi".
void AtMonologFilter(wchar* s, u32 level, u32 truncate) {
    u32 n = StrLenW(s);
    const u32 before = n;
    // Link data: [name;data] keeps [name]; a malformed link ends the scan.
    for (u32 from = 0;;) {
        const u32 open = Find(s, n, from, '[');
        if (open == n) break;
        const u32 semi = Find(s, n, open + 1, ';');
        // An empty name, like empty data below, counts as malformed; later links then stay as they
        // are.
        if (semi == n || semi == open + 1) break;
        const u32 close = Find(s, n, semi + 1, ']');
        if (close == n || close == semi + 1) break;
        // Removes from the semicolon up to, but not including, the closing bracket, which now
        // stands at semi; the scan goes on just after it.
        Erase(s, &n, semi, close - semi);
        from = semi + 1;
    }
    // Paragraph tags, up to the first '<' that starts anything else.
    for (u32 at = 0;;) {
        at = Find(s, n, at, '<');
        if (at == n) break;
        // The position stays put after an erase, so a tag that directly follows is found as well.
        if (at + 2 < n && s[at + 1] == 'p' && s[at + 2] == '>') Erase(s, &n, at, 3);
        else break;
    }
    s[n] = 0;
    ChatFilterApply(s, level);
    n = StrLenW(s);
    // Keeps 28 characters and three dots, 31 in all. A text of exactly 31 characters is left
    // whole.
    if (truncate && n >= 32) {
        s[28] = s[29] = s[30] = '.';
        s[31] = 0;
        n = 31;
    }
    if (n > before) EdAssertFail("n <= before", kSrc, ED_LINE(380));
}

u32 AtMonologProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_QUERY && in) *((FrClassInfo*)in)->style |= 1;
        return 0;
    }
    AtMonolog* at = static_cast<AtMonolog*>(AtFind(r->frame));
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (in) *((FrClassInfo*)in)->style |= 1;
        return 0;
    case FR_MSG_CREATE:
        at = new AtMonolog(r->frame);
        Init(at, (const AtMonologDesc*)*(const uintptr_t*)in);
        return 0;
    case FR_MSG_DESTROY: delete at; return 0;
    default: break;
    }
    // Without an object there is no state to work on, so the message is dropped here and the cases
    // below can use it freely.
    if (!at) return 0;
    switch (r->message) {
    case FR_MSG_DRAW: Draw(at, (const FrDrawRecord*)in); return 0;
    case FR_MSG_INSETS: {
        FrRect* insets = (FrRect*)out;
        if (insets) *insets = FrRect{4, 10, 4, 4};
        return 1;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == CHILD_TEXT && n->code == 6) TextArrived(at);
        return 0;
    }
    case FR_MSG_MEASURE: Measure(at, (const CtlMeasureMsg*)in); return 0;
    case FR_MSG_TIMER:
        // Fades from 1 to 0 over one second and destroys the frame at the end, which in turn
        // deletes the object.
        if (in && ((const FrTimerMsg*)in)->id == TIMER_FADE) FrFade(r->frame, FR_FADE_DESTROY, 1, 0, 1);
        return 0;
    case NOTICE_FILTER_LEVEL:
        if (in) Refilter(at, *(const u32*)in);
        return 0;
    default: return AtBaseHandle(at, r, in, out);
    }
}
