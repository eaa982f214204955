// The multi-column list: rows of fields under fixed column proportions, an optional header,
// a vertical scroll bar, single-row selection, hover tracking and owner-drawn fields. Each
// field measures itself once and keeps its models until its size is forgotten.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlInt.h"

namespace {

enum : u32 {
    STYLE_HEADER = 0x2000,
    STYLE_BAR_LEFT = 0x4000,
    STYLE_NO_USER_SELECT = 0x8000,
    STYLE_REVERSED = 0x10000,
    STYLE_OWNER_DRAWN = 0x20000,
    STYLE_BAR_ALWAYS = 0x40000,
};
enum : u32 {
    F_DATA = 0x1,
    F_VALUE = 0x2,
    F_ICONS = 0x4,
    F_INSERT = 0x8,
    F_VALUE2 = 0x10,
    F_TEXT = 0x20,
    F_LOOK = 0x40,
};
const u32 kStateMeasured = 0x3;

struct CtlListField {
    float left = 0, bottom = 0;
    float size[2] = {0, 0};
    u32 state = 0;
    Array<HGrModel> models;
    float builtAt[2] = {0, 0};
    u32 value = 0, value2 = 0;
    u8 colour[4] = {0, 0, 0, 0};
    u32 style = 0;
    u32 flags = 0;
    u32 tag = 0;
    std::vector<wchar> text;
    i32 decoded = -1;
    std::vector<u8> data;
    u32 dataRoom = 0;
    std::vector<u32> icons;
    u32 iconRoom = 0;

    const wchar* Shown() const { return decoded < 0 ? nullptr : text.data() + decoded; }
};
typedef std::vector<CtlListField*> Row;

struct CtlListObject {
    float width = 0, height = 0;
    float contentWidth = 0, contentHeight = 0;
    HFrameImageList images = nullptr;
    u32 page = 1;
    u32 first = 0;
    std::vector<Row> rows;
    float leftOffset = 0;
    i32 selected = -1;
    i32 hover[2] = {-1, -1};
    u32 visible = 0;
    std::vector<float> fractions;
    HFrame frame = 0;
    // The text fields by the decoding tag they wait under, so that each decoded text finds its
    // field at once however many rows the list holds.
    std::unordered_map<u32, CtlListField*> byTag;
};

u32 g_nextTag = 0x40000000u;

void ReleaseModels(CtlListField* f) {
    for (u32 i = 0; i < f->models.count; i++) HandleCloseSafe(f->models.data[i]);
    f->models.Truncate(0);
}

void Untag(CtlListObject* d, CtlListField* f) {
    auto it = d->byTag.find(f->tag);
    if (it != d->byTag.end() && it->second == f) d->byTag.erase(it);
}

void FreeField(CtlListObject* d, CtlListField* f) {
    Untag(d, f);
    ReleaseModels(f);
    CtlDelete(f);
}

void Decode(CtlListObject* d, CtlListField* f) {
    Untag(d, f);
    f->tag = g_nextTag++;
    d->byTag[f->tag] = f;
    CtlDraw().setText(d->frame, f->text.data(), f->tag);
}

void SetParts(CtlListObject* obj, CtlListField* f, const CtlListFieldDesc* d, bool fresh) {
    if (d->flags & F_DATA) {
        ED_ASSERT(fresh || d->dataSize <= f->dataRoom, "CtlList", ED_LINE(1210));
        const u8* p = (const u8*)d->data;
        f->data.assign(p, p + (p ? d->dataSize : 0));
        if (fresh) f->dataRoom = d->dataSize;
    }
    if (d->flags & F_VALUE) f->value = d->value;
    if (d->flags & F_ICONS) {
        ED_ASSERT(fresh || d->iconCount <= f->iconRoom, "CtlList", ED_LINE(1220));
        f->icons.assign(d->icons, d->icons + (d->icons ? d->iconCount : 0));
        if (fresh) f->iconRoom = d->iconCount;
    }
    if (d->flags & F_VALUE2) f->value2 = d->value2;
    if (d->flags & F_LOOK) {
        memcpy(f->colour, d->colour, 4);
        f->style = d->style;
    }
    f->flags = fresh ? d->flags : (f->flags | d->flags);
    if ((d->flags & F_TEXT) && d->text) {
        f->text.assign(d->text, d->text + StrLenW(d->text) + 1);
        f->decoded = -1;
        Decode(obj, f);
    }
    f->state &= ~kStateMeasured;
    ReleaseModels(f);
}

CtlListField* CtlListNewField(CtlListObject* obj, const CtlListFieldDesc* d) {
    CtlListField* f = CtlNew<CtlListField>("CtlList", ED_LINE(1190));
    f->models.InitGrow32();
    SetParts(obj, f, d, true);
    return f;
}

CtlListObject* Obj(HFrame frame) {
    CtlListObject* d = nullptr;
    FrSendMsg(frame, 0x7FFFFFFF, nullptr, &d);
    ED_ASSERT(d, "CtlList", ED_LINE(140));
    return d;
}

u32 Header(const CtlListObject* d) { return FrTestStyle(d->frame, STYLE_HEADER) ? 1 : 0; }
bool Reversed(const CtlListObject* d) { return FrTestStyle(d->frame, STYLE_REVERSED) != 0; }
HFrame Bar(const CtlListObject* d) { return FrGetChild(d->frame, 0); }

CtlListMetrics Metrics(HFrame frame) {
    CtlListMetrics m{};
    FrSendMsg(frame, 78, nullptr, &m);
    return m;
}

float LineHeight(HFrame frame) { return CtlDraw().textLineHeight(frame); }

float ColumnWidth(const CtlListObject* d, u32 c) { return d->fractions[c] * d->contentWidth; }

bool Selectable(const CtlListObject* d, i32 row) {
    if (row < (i32)Header(d) || row >= (i32)d->rows.size()) return false;
    return !(d->rows[(size_t)row][0]->value & 1);
}

// ---- measuring ----

struct OwnerMeasure {
    i32 row, column;
    FrSize offered;
    float* size;
};

void MeasureField(CtlListObject* d, i32 row, u32 column, CtlListField* f) {
    if ((f->state & kStateMeasured) == kStateMeasured) return;
    HFrame frame = d->frame;
    float width = ColumnWidth(d, column);
    if (FrTestStyle(frame, STYLE_OWNER_DRAWN)) {
        float size[2] = {0, 0};
        OwnerMeasure m{row, (i32)column, FrSize{width, d->contentHeight}, size};
        FrNotifyParent(frame, 11, &m, nullptr);
        f->size[0] = size[0], f->size[1] = size[1];
    } else if (!f->Shown()) {
        f->size[0] = 0, f->size[1] = 3;
    } else {
        float lh = LineHeight(frame);
        float rect[4] = {0, 0, width, 100000};
        float cursor[2] = {(float)f->icons.size() * lh, 0};
        FrTextOut out{0x8, nullptr, nullptr, nullptr, cursor};
        float size[2] = {0, 0};
        const wchar* t = f->Shown();
        CtlDraw().measureText(size, frame, t, StrLenW(t), rect, (f->value & 2) ? 0x10 : 0, -1, 0, &out);
        f->size[0] = size[0];
        f->size[1] = std::max(size[1], lh);
    }
    f->state |= kStateMeasured;
}

float RowHeight(CtlListObject* d, u32 row) {
    float h = 0;
    Row& r = d->rows[row];
    for (u32 c = 0; c < r.size(); c++) {
        MeasureField(d, (i32)row, c, r[c]);
        h = std::max(h, r[c]->size[1]);
    }
    return h;
}

void ForgetAll(CtlListObject* d) {
    for (Row& r : d->rows)
        for (CtlListField* f : r) {
            f->state &= ~kStateMeasured;
            ReleaseModels(f);
        }
}

u32 DataRows(const CtlListObject* d) { return (u32)d->rows.size() - Header(d); }

u32 MaxFirst(const CtlListObject* d) {
    u32 n = DataRows(d);
    return n > d->page ? n - d->page : 0;
}

void SyncBar(CtlListObject* d) {
    HFrame bar = Bar(d);
    if (!bar) return;
    u32 position = Reversed(d) ? MaxFirst(d) - std::min(d->first, MaxFirst(d)) : d->first;
    CtlSendMsg78Param(bar, position);
}

// Page size, rows that fit from the first visible one, and the first row clamped.
void Recount(CtlListObject* d, const CtlListMetrics& m) {
    u32 h = Header(d);
    u32 n = (u32)d->rows.size();
    float room = d->contentHeight;
    if (h && n) room -= RowHeight(d, 0);
    u32 page = 0;
    float used = 0;
    for (u32 i = n; i-- > h;) {
        float need = used + (page ? m.rowGap : 0) + RowHeight(d, i);
        if (need > room + 0.00001f) break;
        used = need;
        page++;
    }
    d->page = std::max(page, 1u);
    d->first = std::min(d->first, MaxFirst(d));
    u32 visible = 0;
    used = 0;
    if (h && n) {
        used = RowHeight(d, 0);
        visible = 1;
    }
    for (u32 i = h + d->first; i < n; i++) {
        float need = used + (i > h + d->first ? m.rowGap : 0) + RowHeight(d, i);
        if (need > d->contentHeight + 0.25f) break;
        used = need;
        visible++;
    }
    d->visible = visible;
    HFrame bar = Bar(d);
    if (bar) {
        CtlSendMsg77Param(bar, d->page);
        SyncBar(d);
    }
}

void SetRange(CtlListObject* d) {
    HFrame bar = Bar(d);
    if (!bar) return;
    u32 n = DataRows(d);
    u32 range[2] = {0, n ? n - 1 : 0};
    FrSendMsg(bar, 79, range, nullptr);
}

void Arrange(CtlListObject* d, float W, float H) {
    HFrame frame = d->frame;
    CtlListMetrics m = Metrics(frame);
    if (W != d->width || H != d->height) ForgetAll(d);
    d->width = W, d->height = H;
    u32 columns = (u32)d->fractions.size();
    float full = W - (float)columns * m.columnGap - m.left - m.right;
    float before = d->contentWidth;
    d->contentHeight = H - m.top - m.bottom;
    HFrame bar = Bar(d);
    // The bar shows when the page it holds is smaller than its range; once the page is
    // counted again for the width that leaves, a changed answer settles it once more.
    bool always = FrTestStyle(frame, STYLE_BAR_ALWAYS) != 0;
    bool shown = always || (bar && CtlScrollCanScroll(bar));
    float room = 0;
    FrSize s{0, 0};
    if (bar) {
        FrGetLayoutSize(&s, bar, FrSize{0, H});
        room = s.w + LineHeight(frame) / 4;
    }
    for (int pass = 0; pass < 2; pass++) {
        d->contentWidth = shown ? full - room : full;
        if (d->contentWidth != before) ForgetAll(d);
        before = d->contentWidth;
        Recount(d, m);
        bool need = always || (bar && CtlScrollCanScroll(bar));
        if (need == shown) break;
        shown = need;
    }
    if (bar) {
        bool left = FrTestStyle(frame, STYLE_BAR_LEFT) != 0;
        FrShow(bar, shown);
        d->leftOffset = shown && left ? room : 0;
    }
}

// ---- placing the visible rows ----

struct Placed {
    u32 row;
    float bottom, height;
};

void PlaceRows(CtlListObject* d, const CtlListMetrics& m, float drawHeight, std::vector<Placed>* out) {
    u32 h = Header(d), n = (u32)d->rows.size();
    if (d->visible + d->first > n) {
        Array<char> path;
        path.InitGrow32();
        char buf[16];
        for (HFrame f = d->frame; f; f = FrGetParent(f)) {
            int k = snprintf(buf, sizeof buf, ",%d", (int)FrGetChildId(f));
            for (int i = 0; i < k; i++) path.Add(buf[i]);
        }
        path.Add(0);
        LogPrintf(2, "Field out of bounds %s", path.data);
        EdAssertFail("Field out of bounds", "CtlList", ED_LINE(1720));
    }
    std::vector<u32> order;
    if (h && n) order.push_back(0);
    for (u32 i = h + d->first; i < n && order.size() < d->visible; i++) order.push_back(i);
    if (Reversed(d)) {
        float y = m.bottom;
        for (u32 row : order) {
            float rh = RowHeight(d, row);
            out->push_back({row, FrRoundCoord(y), rh});
            y += rh + m.rowGap;
        }
    } else {
        float y = drawHeight - m.top;
        for (size_t i = 0; i < order.size(); i++) {
            float rh = RowHeight(d, order[i]);
            out->push_back({order[i], FrRoundCoord(y - rh), rh});
            y -= rh;
            if (!(h && i == 0)) y -= m.rowGap;
        }
    }
}

float ColumnX(const CtlListObject* d, const CtlListMetrics& m, u32 column) {
    float x = m.left + d->leftOffset;
    for (u32 c = 0; c < column; c++) x += ColumnWidth(d, c) + m.columnGap;
    return FrRoundCoord(x);
}

// ---- drawing ----

struct OwnerDraw {
    i32 row, column;
    float rect[4];
    float size[2];
    Array<HGrModel>* models;
};

void PaintField(CtlListObject* d, u32 row, u32 column, CtlListField* f, const float rect[4]) {
    HFrame frame = d->frame;
    if (FrTestStyle(frame, STYLE_OWNER_DRAWN)) {
        OwnerDraw o{(i32)row, (i32)column, {rect[0], rect[1], rect[2], rect[3]}, {f->size[0], f->size[1]}, &f->models};
        FrNotifyParent(frame, 9, &o, nullptr);
        return;
    }
    const wchar* text = f->Shown();
    if (!text) {
        float line[4] = {rect[0], rect[1] + 1, rect[2], rect[1] + 2};
        HGrModel model = nullptr;
        CtlAddColourQuad(frame, line, 0xFF000000u, 6, &model);
        if (model) f->models.Add(model);
        return;
    }
    float lh = LineHeight(frame);
    float cursor[2] = {(float)f->icons.size() * lh, 0};
    FrTextOut out{0x8, nullptr, nullptr, nullptr, cursor};
    u32 layoutFlags = (f->value & 2) ? 0x10 : 0;
    if (f->flags & F_LOOK) {
        u32 colour;
        memcpy(&colour, f->colour, 4);
        CtlDraw().addText(frame, text, StrLenW(text), rect, layoutFlags, (i32)f->style, 0, colour, &out, &f->models, 6);
    } else {
        u32 run = (i32)row == d->selected ? 91 : Selectable(d, (i32)row) ? 89 : 90;
        FrTextRecord rec{text, 0xFFFFFFFFu, {rect[0], rect[1], rect[2], rect[3]}, layoutFlags, 0, 0, &out, &f->models};
        FrSendMsg(frame, run, &rec, nullptr);
    }
    if (d->images) {
        for (size_t i = 0; i < f->icons.size(); i++) {
            float x = rect[0] + (float)i * lh;
            if (x + lh > rect[2]) break;
            float square[4] = {x, rect[3] - lh, x + lh, rect[3]};
            HGrModel model = nullptr;
            CtlDraw().addImageListQuad(frame, square, d->images, f->icons[i], 6, &model);
            if (model) f->models.Add(model);
        }
    }
}

void Draw(CtlListObject* d, const CtlDrawMsg* msg) {
    HFrame frame = d->frame;
    CtlListMetrics m = Metrics(frame);
    ED_ASSERT(std::fabs(msg->height - (d->contentHeight + m.top + m.bottom)) <= 0.001f, "CtlList", ED_LINE(1460));
    std::vector<Placed> placed;
    PlaceRows(d, m, msg->height, &placed);
    std::vector<bool> shown(d->rows.size(), false);
    for (const Placed& p : placed) shown[p.row] = true;
    for (size_t r = 0; r < d->rows.size(); r++)
        if (!shown[r])
            for (CtlListField* f : d->rows[r]) ReleaseModels(f);
    for (const Placed& p : placed) {
        Row& row = d->rows[p.row];
        if ((i32)p.row == d->selected && (msg->layers & 0x10)) {
            float x = ColumnX(d, m, 0);
            float rect[4] = {x, p.bottom, x + d->contentWidth, p.bottom + p.height};
            CtlDraw().sendDrawText(frame, 1, 0, rect, 4, nullptr);
            if (!FrIsValid(frame)) return;
        }
        if (!(msg->layers & 0x40)) continue;
        for (u32 c = 0; c < row.size(); c++) {
            CtlListField* f = row[c];
            float x = ColumnX(d, m, c);
            float rect[4] = {x, p.bottom, x + ColumnWidth(d, c), p.bottom + p.height};
            f->left = x, f->bottom = p.bottom;
            if (f->models.count && (f->state & kStateMeasured) == kStateMeasured) {
                float move[3][4] = {{1, 0, 0, x - f->builtAt[0]}, {0, 1, 0, p.bottom - f->builtAt[1]}, {0, 0, 1, 0}};
                for (u32 i = 0; i < f->models.count; i++) CtlDraw().modelSetTransform(f->models.data[i], move);
                CtlDraw().addModels(frame, f->models.count, f->models.data, 6);
                continue;
            }
            ReleaseModels(f);
            f->builtAt[0] = x, f->builtAt[1] = p.bottom;
            PaintField(d, p.row, c, f, rect);
            if (!FrIsValid(frame)) return;
        }
    }
}

// ---- rows ----

void Notify(HFrame frame, u32 code, void* in) { FrNotifyParent(frame, code, in, nullptr); }

void ClearRowModels(CtlListObject* d, i32 row) {
    if (row < 0 || row >= (i32)d->rows.size()) return;
    for (CtlListField* f : d->rows[(size_t)row]) ReleaseModels(f);
}

void Changed(CtlListObject* d) {
    FrUpdateLayout(d->frame);
    if (!FrIsValid(d->frame)) return;
    FrInvalidateLayout(d->frame);
    CtlClearModels(d->frame);
}

// Counts the rows that fit from the first visible one again at once, after the rows or the
// first visible one changed: a hit test before the next layout pass then places only rows
// that exist.
void Refit(CtlListObject* d) { Recount(d, Metrics(d->frame)); }

void ScrollTo(CtlListObject* d, u32 first) {
    d->first = std::min(first, MaxFirst(d));
    Refit(d);
    SyncBar(d);
    FrInvalidateLayout(d->frame);
    CtlClearModels(d->frame);
}

void ShowRow(CtlListObject* d, i32 row) {
    u32 h = Header(d);
    if (row < (i32)h) return;
    u32 data = (u32)row - h;
    u32 fit = d->visible > h ? d->visible - h : 1;
    if (data < d->first) ScrollTo(d, data);
    else if (data >= d->first + fit) ScrollTo(d, data + 1 - fit);
}

void SelectRow(CtlListObject* d, i32 row, bool notify) {
    if (!Selectable(d, row)) row = -1;
    ClearRowModels(d, d->selected);
    ClearRowModels(d, row);
    d->selected = row;
    CtlClearModels(d->frame);
    if (row >= 0) ShowRow(d, row);
    if (notify) Notify(d->frame, 17, (void*)(intptr_t)row);
}

void AddRow(CtlListObject* d, const CtlListFieldDesc* descs, bool header) {
    u32 n = (u32)d->rows.size();
    u32 at = n;
    if (!header && (descs[0].flags & F_INSERT)) at = std::min(descs[0].row, n);
    if (!header) ED_ASSERT(!(Header(d) && at == 0), "CtlList", ED_LINE(1015));
    Row row;
    for (u32 c = 0; c < d->fractions.size(); c++) row.push_back(CtlListNewField(d, &descs[c]));
    d->rows.insert(d->rows.begin() + at, row);
    d->hover[0] = d->hover[1] = -1;
    if (d->selected >= (i32)at) d->selected++;
    SetRange(d);
    // The first visible row stays: in a reversed list that keeps the bar's place from the end.
    SyncBar(d);
    Changed(d);
}

void RemoveRow(CtlListObject* d, i32 index) {
    HFrame frame = d->frame;
    if (index == -1) index = d->selected;
    ED_ASSERT(index >= 0 && index < (i32)d->rows.size(), "CtlList", ED_LINE(1080));
    ED_ASSERT(!(Header(d) && index == 0), "CtlList", ED_LINE(1081));
    d->hover[0] = d->hover[1] = -1;
    bool held = false;
    for (CtlListField* f : d->rows[(size_t)index]) {
        if ((f->flags & F_DATA) || (f->flags & F_VALUE2)) held = true;
        FreeField(d, f);
    }
    d->rows.erase(d->rows.begin() + index);
    d->first = std::min(d->first, MaxFirst(d));
    SetRange(d);
    Refit(d);
    // The selection names the same row again, or none while the parent hears of the removal.
    bool reselect = d->selected == index;
    if (d->selected > index) d->selected--;
    else if (reselect) d->selected = -1;
    if (held) Notify(frame, 7, (void*)(intptr_t)index);
    if (!FrIsValid(frame)) return;
    if (reselect) {
        i32 to = -1;
        for (i32 i = index - 1; i >= 0 && to < 0; i--)
            if (Selectable(d, i)) to = i;
        for (i32 i = index; i < (i32)d->rows.size() && to < 0; i++)
            if (Selectable(d, i)) to = i;
        if (to >= 0) SelectRow(d, to, true);
        else Notify(frame, 17, (void*)(intptr_t)-1);
    }
    if (FrIsValid(frame)) Changed(d);
}

void MoveRow(CtlListObject* d, const u32* fromTo) {
    i32 from = (i32)fromTo[0], to = (i32)fromTo[1], n = (i32)d->rows.size();
    ED_ASSERT(from >= 0 && from < n && to >= 0 && to < n, "CtlList", ED_LINE(1130));
    ED_ASSERT(!Header(d) || (from != 0 && to != 0), "CtlList", ED_LINE(1131));
    if (from == to) return;
    Row row = d->rows[(size_t)from];
    d->rows.erase(d->rows.begin() + from);
    d->rows.insert(d->rows.begin() + to, row);
    i32& s = d->selected;
    if (s == from) s = to;
    else if (from < s && s <= to) s--;
    else if (to <= s && s < from) s++;
    Changed(d);
}

bool Matches(const CtlListField* f, const CtlListFieldDesc* q) {
    if (q->flags & F_TEXT) {
        if (!f->Shown() || !q->text || f->text.empty() || StrCmpW(f->text.data(), q->text) != 0) return false;
    }
    if ((q->flags & F_VALUE) && f->value != q->value) return false;
    if ((q->flags & F_ICONS) &&
        (f->icons.size() != q->iconCount || (q->iconCount && memcmp(f->icons.data(), q->icons, q->iconCount * 4))))
        return false;
    if ((q->flags & F_DATA) &&
        (f->data.size() != q->dataSize || (q->dataSize && memcmp(f->data.data(), q->data, q->dataSize))))
        return false;
    if ((q->flags & F_VALUE2) && f->value2 != q->value2) return false;
    if ((q->flags & F_LOOK) && (memcmp(f->colour, q->colour, 4) || f->style != q->style)) return false;
    return true;
}

void CopyOut(const CtlListObject* d, CtlListFieldDesc* q) {
    i32 row = (i32)q->row == -1 ? d->selected : (i32)q->row;
    if (row < 0 || row >= (i32)d->rows.size() || q->column >= d->fractions.size()) {
        q->row = (u32)-1;
        return;
    }
    const CtlListField* f = d->rows[(size_t)row][q->column];
    if ((q->flags & F_TEXT) && q->text && q->textSize) {
        const wchar* t = f->Shown();
        StrCopyW((wchar*)q->text, t ? t : u"", q->textSize);
    }
    if (q->flags & F_VALUE) q->value = f->value;
    if ((q->flags & F_ICONS) && q->icons) {
        u32 n = std::min<u32>(q->iconCount, (u32)f->icons.size());
        if (n) memcpy((u32*)q->icons, f->icons.data(), n * 4);
        q->iconCount = n;
    }
    if ((q->flags & F_DATA) && q->data) {
        u32 n = std::min<u32>(q->dataSize, (u32)f->data.size());
        if (n) memcpy((void*)q->data, f->data.data(), n);
        q->dataSize = n;
    }
    if (q->flags & F_VALUE2) q->value2 = f->value2;
    if (q->flags & F_LOOK) {
        memcpy(q->colour, f->colour, 4);
        q->style = f->style;
    }
}

void Forget(CtlListObject* d, const i32* at) {
    i32 column = at[0], row = at[1];
    for (i32 r = 0; r < (i32)d->rows.size(); r++) {
        if (row != -1 && r != row) continue;
        for (i32 c = 0; c < (i32)d->rows[(size_t)r].size(); c++) {
            if (column != -1 && c != column) continue;
            CtlListField* f = d->rows[(size_t)r][(size_t)c];
            f->state &= ~kStateMeasured;
            ReleaseModels(f);
        }
    }
    Changed(d);
}

// ---- input ----

i32 NextSelectable(const CtlListObject* d, i32 from, i32 step) {
    for (i32 i = from + step; i >= 0 && i < (i32)d->rows.size(); i += step)
        if (Selectable(d, i)) return i;
    return -1;
}

void Key(CtlListObject* d, u32 key) {
    i32 to = -1;
    if (key == 28 || key == 30) to = NextSelectable(d, d->selected, 1);
    else if (key == 29 || key == 31) to = NextSelectable(d, d->selected < 0 ? (i32)d->rows.size() : d->selected, -1);
    else return;
    if (to < 0 || to == d->selected || FrTestStyle(d->frame, STYLE_NO_USER_SELECT)) return;
    SelectRow(d, to, true);
}

struct PressNote {
    i32 row, column;
    u32 value2;
    FrPoint parent, field;
    FrSize size;
    u32 held, modifiers;
};
struct HoverNote {
    i32 row, column;
    u32 value2;
    FrPoint point, field;
};

FrPoint ToParent(HFrame frame, FrPoint p) {
    HFrame parent = FrGetParent(frame);
    FrPoint out = p;
    if (parent) FrMapPoint(&out, frame, p, parent);
    return out;
}

void FieldRect(CtlListObject* d, i32 column, i32 row, float rect[4]) {
    CtlListMetrics m = Metrics(d->frame);
    std::vector<Placed> placed;
    PlaceRows(d, m, d->height, &placed);
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    for (const Placed& p : placed)
        if ((i32)p.row == row) {
            rect[0] = ColumnX(d, m, (u32)column);
            rect[1] = p.bottom;
            rect[2] = rect[0] + ColumnWidth(d, (u32)column);
            rect[3] = p.bottom + p.height;
        }
}

void Hover(CtlListObject* d, i32 column, i32 row, FrPoint point) {
    if (column == d->hover[0] && row == d->hover[1]) return;
    HFrame frame = d->frame;
    if (d->hover[1] >= 0 && d->hover[1] < (i32)d->rows.size()) {
        float rect[4];
        FieldRect(d, d->hover[0], d->hover[1], rect);
        HoverNote n{d->hover[1], d->hover[0], d->rows[(size_t)d->hover[1]][(size_t)d->hover[0]]->value2, point,
                    FrPoint{point.x - rect[0], point.y - rect[1]}};
        Notify(frame, 19, &n);
        if (!FrIsValid(frame)) return;
    }
    d->hover[0] = column, d->hover[1] = row;
    if (row >= 0) {
        float rect[4];
        FieldRect(d, column, row, rect);
        HoverNote n{row, column, d->rows[(size_t)row][(size_t)column]->value2, point,
                    FrPoint{point.x - rect[0], point.y - rect[1]}};
        Notify(frame, 18, &n);
    }
}

void Press(CtlListObject* d, const FrMouseMsg* m) {
    HFrame frame = d->frame;
    i32 hit[2];
    CtlListHitTest(frame, FrPoint{m->x, m->y}, hit);
    if (hit[1] >= 0 && Selectable(d, hit[1]) && !FrTestStyle(frame, STYLE_NO_USER_SELECT)) {
        SelectRow(d, hit[1], true);
        if (!FrIsValid(frame)) return;
    }
    if (hit[1] < 0) return;
    FrPoint parent = ToParent(frame, FrPoint{m->x, m->y});
    if (m->button == 0 && m->doublePress) {
        struct {
            i32 row, column;
            FrPoint point;
        } n{hit[1], hit[0], parent};
        Notify(frame, 6, &n);
    } else if (m->held == 1) {
        float rect[4];
        FieldRect(d, hit[0], hit[1], rect);
        PressNote n{hit[1],
                    hit[0],
                    d->rows[(size_t)hit[1]][(size_t)hit[0]]->value2,
                    parent,
                    FrPoint{m->x - rect[0], m->y - rect[1]},
                    FrSize{rect[2] - rect[0], rect[3] - rect[1]},
                    m->held,
                    m->modifiers};
        Notify(frame, 8, &n);
    }
}

void OnBar(CtlListObject* d, const FrNotifyRecord* n) {
    u32 code = n->code;
    bool reversed = Reversed(d);
    if (reversed && code >= 6 && code <= 9) code ^= 1;
    i64 first = d->first;
    switch (code) {
    case 6: first += 1; break;
    case 7: first -= 1; break;
    case 8: first += (i64)d->visible - 1; break;
    case 9: first -= (i64)d->visible + 1; break;
    case 10: {
        i64 p = (i64)(u32)(uintptr_t)n->in;
        first = reversed ? (i64)DataRows(d) - d->page - p : p;
        break;
    }
    default: return;
    }
    ScrollTo(d, (u32)std::clamp<i64>(first, 0, MaxFirst(d)));
}

void Destroy(CtlListObject* d) {
    for (size_t r = d->rows.size(); r-- > 0;)
        for (CtlListField* f : d->rows[r]) FreeField(d, f);
    d->rows.clear();
    HandleCloseSafe(d->images);
    d->images = nullptr;
}

u32 Request(CtlListObject* d, const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    switch (r->message) {
    case 70: AddRow(d, (const CtlListFieldDesc*)in, false); break;
    case 71: {
        u32 h = Header(d);
        while (d->rows.size() > h) {
            for (CtlListField* f : d->rows.back()) FreeField(d, f);
            d->rows.pop_back();
        }
        d->selected = -1;
        d->hover[0] = d->hover[1] = -1;
        d->first = 0;
        u32 range[2] = {0, 0};
        if (Bar(d)) FrSendMsg(Bar(d), 79, range, nullptr);
        Refit(d);
        Changed(d);
        break;
    }
    case 72: RemoveRow(d, (i32)(uintptr_t)in); break;
    case 73: Forget(d, (const i32*)in); break;
    case 74: {
        CtlListFieldDesc* q = (CtlListFieldDesc*)in;
        ED_ASSERT(q->column < d->fractions.size(), "CtlList", ED_LINE(1300));
        q->row = (u32)-1;
        for (u32 i = Header(d); i < d->rows.size(); i++)
            if (Matches(d->rows[i][q->column], q)) {
                q->row = i;
                break;
            }
        break;
    }
    case 75: {
        const FrPoint* p = (const FrPoint*)in;
        CtlListHitTest(frame, *p, (i32*)(p + 1));
        break;
    }
    case 76: CopyOut(d, (CtlListFieldDesc*)in); break;
    case 77: *(u32*)out = (u32)d->rows.size(); break;
    case 79: *(u32*)out = d->first; break;
    case 80: *(i32*)out = d->selected; break;
    case 81:
    case 83: {
        const CtlListRowPoint* p = (const CtlListRowPoint*)in;
        i32 row = p->row == -1 ? d->selected : p->row;
        if (row < 0 || row >= (i32)d->rows.size()) break;
        CtlListRowPoint n{row, ToParent(frame, p->point)};
        Notify(frame, r->message == 81 ? 10 : 16, &n);
        break;
    }
    case 82: MoveRow(d, (const u32*)in); break;
    case 84:
        HandleCloseSafe(d->images);
        d->images = in ? HandleDuplicate((HFrameImageList)in) : nullptr;
        ForgetAll(d);
        CtlClearModels(frame);
        break;
    case 85: {
        const CtlListFieldDesc* q = (const CtlListFieldDesc*)in;
        ED_ASSERT(q->row < d->rows.size() && q->column < d->fractions.size(), "CtlList", ED_LINE(1390));
        SetParts(d, d->rows[q->row][q->column], q, false);
        Changed(d);
        break;
    }
    case 86: {
        u32 row = (u32)(uintptr_t)in;
        ED_ASSERT(row < d->rows.size(), "CtlList", ED_LINE(1400));
        ScrollTo(d, row);
        break;
    }
    case 87:
        if (Bar(d)) FrPushProc(Bar(d), (FrProc)in, 0);
        break;
    case 88: SelectRow(d, (i32)(uintptr_t)in, false); break;
    case 89:
    case 90:
    case 91: CtlDrawTextRecord(frame, (const FrTextRecord*)in); break;
    default: return FrDefProc(r, in, out);
    }
    return 0;
}

void Create(const FrMsgRecord* r, void* in) {
    HFrame frame = r->frame;
    CtlListObject* d = CtlNew<CtlListObject>("CtlList", ED_LINE(300));
    d->frame = frame;
    *r->param = (uintptr_t)d;
    FrSetMouseFlags(frame, 36, 0);
    FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
    FrCreate(frame, 0, 0, CtlScrollProc, 0, nullptr);
    // The bar runs the full height along the right edge, or the left one with that style.
    FrAddLayoutEntry(frame, 0, FrTestStyle(frame, STYLE_BAR_LEFT) ? 0x900u : 0xA00u, (u32)-1);
    const CtlListColumns* cols = in ? *(const CtlListColumns* const*)in : nullptr;
    if (!cols) {
        d->fractions.push_back(1);
    } else {
        ED_ASSERT(cols->count > 0, "CtlList", ED_LINE(330));
        float left = 1;
        for (u32 c = 0; c + 1 < cols->count; c++) {
            float f = cols->fractions[c];
            ED_ASSERT(f > -1.1920929e-7f && f <= left, "CtlList", ED_LINE(336));
            d->fractions.push_back(f);
            left -= f;
        }
        d->fractions.push_back(std::max(left, 0.0f));
    }
    if (r->style & STYLE_HEADER) {
        ED_ASSERT(!(r->style & STYLE_REVERSED), "CtlList", ED_LINE(345));
        ED_ASSERT(cols && cols->header, "CtlList", ED_LINE(346));
        std::vector<CtlListFieldDesc> header(cols->header, cols->header + d->fractions.size());
        for (CtlListFieldDesc& h : header) {
            h.flags |= F_INSERT;
            if (!(h.flags & F_VALUE)) {
                h.flags |= F_VALUE;
                h.value = 1;
            } else {
                h.value |= 1;
            }
            h.row = 0;
        }
        AddRow(d, header.data(), true);
    }
}

}  // namespace

void CtlListHitTest(HFrame frame, FrPoint point, i32 out[2]) {
    CtlListObject* d = Obj(frame);
    CtlListMetrics m = Metrics(frame);
    out[0] = out[1] = -1;
    std::vector<Placed> placed;
    PlaceRows(d, m, d->height, &placed);
    for (const Placed& p : placed) {
        if (point.y < p.bottom || point.y >= p.bottom + p.height) continue;
        for (u32 c = 0; c < d->fractions.size(); c++) {
            float x = ColumnX(d, m, c);
            if (point.x >= x && point.x < x + ColumnWidth(d, c)) {
                out[0] = (i32)c;
                out[1] = (i32)p.row;
                return;
            }
        }
    }
}

void CtlListSelect(HFrame frame, i32 row, u32 notify) {
    CtlListObject* d = Obj(frame);
    if (notify && FrTestStyle(frame, STYLE_NO_USER_SELECT)) return;
    SelectRow(d, row, notify != 0);
}

u32 CtlListProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    CtlListObject* d = r->param ? CtlGet<CtlListObject>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        ED_ASSERT(*r->param == 0, "CtlList", ED_LINE(299));
        Create(r, in);
        break;
    case FR_MSG_CREATED: {
        CtlListMetrics m = Metrics(frame);
        if (m.scrollSkin && Bar(d)) FrPushProc(Bar(d), m.scrollSkin, 0);
        break;
    }
    case FR_MSG_DESTROY:
        if (d) Destroy(d);
        CtlDelete(d);
        *r->param = 0;
        break;
    case 0x7FFFFFFF: *(CtlListObject**)out = d; return 0;
    case FR_MSG_ARRANGE: Arrange(d, ((const float*)in)[0], ((const float*)in)[1]); break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        CtlListMetrics m = Metrics(frame);
        // The rows are measured at the column widths of the offered width, not at those of
        // the last arrangement (none yet for a list being placed the first time).
        if (msg->w > 0) {
            float content = msg->w - (float)d->fractions.size() * m.columnGap - m.left - m.right;
            HFrame bar = Bar(d);
            if (bar && FrIsShown(bar)) {
                FrSize s{0, 0};
                FrGetLayoutSize(&s, bar, FrSize{0, msg->h});
                content -= s.w + LineHeight(frame) / 4;
            }
            if (content != d->contentWidth) {
                ForgetAll(d);
                d->contentWidth = content;
            }
        }
        float h = m.top + m.bottom;
        for (u32 i = 0; i < d->rows.size(); i++) h += RowHeight(d, i) + (i ? m.rowGap : 0);
        *msg->wanted = FrSize{msg->w, h};
        break;
    }
    case FR_MSG_DRAW: Draw(d, (const CtlDrawMsg*)in); break;
    case FR_MSG_TEXT_ARRIVED: {
        const FrTextArrived* a = (const FrTextArrived*)in;
        auto it = d->byTag.find(a->slot);
        CtlListField* f = it == d->byTag.end() ? nullptr : it->second;
        if (f && (f->flags & F_TEXT) && !f->text.empty()) {
            ED_ASSERT(f->decoded < 0, "CtlList", ED_LINE(1555));
            f->decoded = (i32)f->text.size();
            const wchar* t = a->text ? a->text : u"";
            f->text.insert(f->text.end(), t, t + StrLenW(t) + 1);
            f->state &= ~kStateMeasured;
            ReleaseModels(f);
            Changed(d);
        }
        break;
    }
    case FR_NOTICE_LANGUAGE:
        for (Row& row : d->rows)
            for (CtlListField* f : row)
                if ((f->flags & F_TEXT) && !f->text.empty()) {
                    if (f->decoded >= 0) f->text.resize((size_t)f->decoded);
                    f->decoded = -1;
                    f->state &= ~kStateMeasured;
                    ReleaseModels(f);
                    Decode(d, f);
                }
        break;
    case FR_MSG_TEXT_STYLE:
        ForgetAll(d);
        CtlClearModels(frame);
        break;
    case FR_MSG_KEY_DOWN: Key(d, ((const CtlKeyMsg*)in)->key); break;
    case FR_MSG_MOUSE_DOWN: Press(d, (const FrMouseMsg*)in); break;
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->held) break;
        i32 hit[2];
        CtlListHitTest(frame, FrPoint{m->x, m->y}, hit);
        Hover(d, hit[0], hit[1], FrPoint{m->x, m->y});
        break;
    }
    case FR_MSG_MOUSE_OVER:
        if (!in) Hover(d, -1, -1, FrPoint{0, 0});
        break;
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if ((m->button == 0 || m->button == 2) && d->selected >= 0) {
            CtlListRowPoint p{-1, FrPoint{m->x, m->y}};
            FrSendMsg(frame, m->button == 0 ? 81 : 83, &p, nullptr);
        }
        break;
    }
    case FR_MSG_WHEEL: {
        i32 delta = (i32)((const FrMouseMsg*)in)->button;
        bool back = delta > 0;
        if (Reversed(d)) back = !back;
        if (back) ScrollTo(d, d->first ? d->first - 1 : 0);
        else ScrollTo(d, d->first + 1);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == 0) OnBar(d, n);
        break;
    }
    case 36:
    case 37:
    case 38:
    case 40: {
        const FrDragMsg* m = (const FrDragMsg*)in;
        i32 hit[2];
        CtlListHitTest(frame, FrPoint{m->x, m->y}, hit);
        float rect[4] = {0, 0, 0, 0};
        if (hit[1] >= 0) FieldRect(d, 0, hit[1], rect);
        struct {
            i32 row;
            u32 value2;
            FrPoint parent, field;
        } n{hit[1], hit[1] >= 0 ? d->rows[(size_t)hit[1]][0]->value2 : 0, ToParent(frame, FrPoint{m->x, m->y}),
            FrPoint{m->x - rect[0], m->y - rect[1]}};
        static const u32 kCodes[5] = {12, 13, 14, 0, 15};
        Notify(frame, kCodes[r->message - 36], &n);
        break;
    }
    default:
        if (r->message >= FR_MSG_FIRST_REQUEST && d) return Request(d, r, in, out);
        break;
    }
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}
