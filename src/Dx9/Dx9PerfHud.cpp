// The performance overlay of both Direct3D back ends, and the Direct3D 9 device's calls for it.
#include "Dx9/Dx9PerfHud.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Dx9/Dx9Buffer.h"
#include "Dx9/Dx9Draw.h"
#include "Dx9/Dx9Shader.h"
#include "Exe/OsInput.h"
#include "Gr/FntGlyph.h"
#include "Gr/GrId.h"
#include "Gr/GrPerf.h"

namespace {

// Colours are packed as alpha, red, green, blue from the top byte down.
const u32 kWhite = 0xFFFFFFFF, kGrey = 0xFF7F7F7F, kLightGrey = 0xFFC0C0C0;
// kRow is the height of a text row both in its texture and on screen, and kTextWidth the width in
// both, so a quad shows its row at one texel per pixel.
const u32 kRow = 16, kTextWidth = 128;

// Positions are in back buffer pixels with rhw 1, so no transform is applied. Member order and
// size (20 bytes here, 28 for TextVertex) must agree with the vertex formats DxHudDraw selects.
struct LineVertex {
    f32 x, y, z, rhw;
    u32 colour;
};
struct TextVertex {
    f32 x, y, z, rhw;
    u32 colour;
    f32 u, v;
};

// Rows of text stacked in one texture, and the quads that show them. The texture is kept while
// Layout rebuilds the quads. There is no destructor, so the owner must call Release before
// dropping it.
struct Text {
    IDirect3DTexture9* texture = nullptr;
    u32 height = 0;
    std::vector<TextVertex> quads;
    void Release() {
        if (texture) texture->Release();
        texture = nullptr;
    }
    // Row r at (x, y) in colour c.
    void Quad(u32 r, f32 x, f32 y, u32 c) {
        // A row's share of the texture height: with 3 rows the texture is 64 high, so row 1 spans
        // v 0.25 to 0.5.
        f32 v0 = (f32)(kRow * r) / (f32)height, v1 = (f32)(kRow * (r + 1)) / (f32)height;
        TextVertex a{x, y, 0, 1, c, 0, v0}, b{x + kTextWidth, y, 0, 1, c, 1, v0}, d{x, y + kRow, 0, 1, c, 0, v1},
            e{x + kTextWidth, y + kRow, 0, 1, c, 1, v1};
        quads.insert(quads.end(), {a, b, d, d, b, e});
    }
};

// One graph's fixed description, its sample rings and the geometry last laid out. Width and height
// start at 0 so that the first draw counts as a resize and gives the histories their points.
struct Graph {
    u32 width = 0, height = 0;
    f32 rect[4] = {};  // left, bottom, right, top
    Text header, scale, legend, labels;
    bool scaleMade = false;
    u32 id = 0;
    f32 range[2] = {};
    std::vector<u32> colours;
    // Bit i is the state of label i.
    u32 toggles = 0;
    // Asks for a new layout at an unchanged size, which keeps the recorded histories.
    bool dirty = true;
    u32 labelCount = 0;
    // One ring of points per series, parallel to colours. The x values stay fixed after a layout;
    // new samples replace only y.
    std::vector<std::vector<LineVertex>> histories;
    // The next point to overwrite, shared by all series so that their samples stay aligned.
    u32 cursor = 0;
    std::vector<LineVertex> lines;
};

}  // namespace

// The graphs are indexed by graph id, with null for ids not in use. The vector starts with one
// empty slot and never shrinks, so HudStep can always take a remainder by its size.
struct Dx9PerfHud {
    void* device;  // the back end's device record
    u32 coreId;
    const DxHudCalls* calls;
    std::vector<Graph*> graphs{nullptr};
    u32 shown = 0;  // graph id, 0 none
    // Hiding only stops the drawing: graphs stay and incoming samples are still recorded.
    u32 visible = 1;
};

namespace {

// Null gives an empty string; codes of 128 and above become '?'.
std::string Narrow(const wchar* s) {
    std::string out;
    for (; s && *s; s++) out.push_back(*s < 128 ? (char)*s : '?');
    return out;
}

// The built-in font's glyphs by code (33..126).
const std::vector<FntGlyph>& Glyphs() {
    // Parsed on first use and kept. The index is the code less FNT_BUILTIN_FIRST, so the glyphs
    // must stay in file order.
    static std::vector<FntGlyph> glyphs;
    if (glyphs.empty()) {
        for (u32 offset = 0; offset < FNT_BUILTIN_BYTES;) {
            FntGlyph g = {};
            u32 n = FntGlyphParse(g_fntBuiltinFont, FNT_BUILTIN_BYTES, offset, 0, &g);
            // A length of 0 would leave the offset where it is and loop forever.
            if (!n) break;
            glyphs.push_back(g);
            offset += n;
        }
    }
    return glyphs;
}

// One texture of text rows: white, alpha from the glyphs' coverage.
void RenderRows(Dx9PerfHud* hud, const std::vector<std::string>& rows, Text* t) {
    t->Release();
    // The height is the smallest power of two from 16 up that holds the rows: 10 rows need 160 and
    // get 256.
    u32 h = 16;
    while (h < kRow * rows.size()) h *= 2;
    t->height = h;
    t->texture = hud->calls->createTexture(hud->device, h);
    if (!t->texture) return;
    std::vector<u8> cov((size_t)kTextWidth * h, 0);
    const std::vector<FntGlyph>& glyphs = Glyphs();
    for (size_t r = 0; r < rows.size(); r++) {
        i32 x = 0;
        for (char ch : rows[r]) {
            u32 code = (u8)ch;
            // Codes without a glyph, the space among them, just move the pen 8 pixels. Testing the
            // lower bound first keeps the unsigned subtraction from wrapping.
            if (code < FNT_BUILTIN_FIRST || code - FNT_BUILTIN_FIRST >= glyphs.size()) {
                x += 8;
                continue;
            }
            const FntGlyph& g = glyphs[code - FNT_BUILTIN_FIRST];
            u32 top, w, gh;
            FntGlyphHeader(&g, g_fntBuiltinFont, FNT_BUILTIN_BYTES, &top, &w, &gh);
            // Rows 3..18 of the 21-row line hold capitals and most descenders.
            FntGlyphBlit(&g, g_fntBuiltinFont, FNT_BUILTIN_BYTES, &cov[r * kRow * kTextWidth], kTextWidth, x,
                         kTextWidth, 3, 3 + kRow);
            x += (i32)w + 2;
        }
    }
    u8 peak = 0;
    for (u8 c : cov) peak = c > peak ? c : peak;
    // A peak of at most 15 is taken as 4-bit coverage and stretched to the full range, since 15 *
    // 17 = 255. Higher peaks are used as they are.
    u32 scale = peak && peak <= 15 ? 17 : 1;
    D3DLOCKED_RECT lr;
    if (FAILED(t->texture->LockRect(0, &lr, nullptr, 0))) return;
    for (u32 y = 0; y < h; y++) {
        // The driver may pad rows, so each line is found through Pitch and not through the texture
        // width.
        u32* line = (u32*)((u8*)lr.pBits + (size_t)y * (u32)lr.Pitch);
        for (u32 x = 0; x < kTextWidth; x++) {
            u32 a = cov[(size_t)y * kTextWidth + x] * scale;
            line[x] = (a > 255 ? 255u : a) << 24 | 0xFFFFFF;
        }
    }
    t->texture->UnlockRect(0);
}

// Adds two vertices per line, which is why DxHudDraw can halve the vertex count to get the number
// of lines.
void Line(std::vector<LineVertex>* l, f32 x0, f32 y0, f32 x1, f32 y1, u32 c) {
    l->push_back({x0, y0, 0, 1, c});
    l->push_back({x1, y1, 0, 1, c});
}
void Box(std::vector<LineVertex>* l, f32 x0, f32 y0, f32 x1, f32 y1, u32 c) {
    Line(l, x0, y0, x1, y0, c);
    Line(l, x1, y0, x1, y1, c);
    Line(l, x1, y1, x0, y1, c);
    Line(l, x0, y1, x0, y0, c);
}

// Rebuilds all geometry that depends on the back buffer size or the toggles. Textures are reused,
// apart from the scale, which is made here the first time.
void Layout(Dx9PerfHud* hud, Graph* g, u32 width, u32 height) {
    // Must be compared before the new size is stored. Only a real resize clears the histories; a
    // changed toggle keeps them.
    bool resized = width != g->width || height != g->height;
    g->width = width;
    g->height = height;
    g->dirty = false;
    Dx9PerfHudGraphRect(width, height, g->rect);
    f32 left = g->rect[0], bottom = g->rect[1], right = g->rect[2], top = g->rect[3];
    if (resized) {
        // One point every 2 pixels across the graph: a width of 1024 gives (1024 - 192) / 2 = 416.
        // The test keeps narrow sizes from wrapping and leaves them with no points.
        u32 points = width > 192 ? (width - 192) / 2 : 0;
        for (size_t i = 0; i < g->histories.size(); i++) {
            // Points without a sample yet lie on the bottom edge, so the strip starts as a flat
            // line.
            g->histories[i].assign(points, LineVertex{0, bottom, 0, 1, g->colours[i]});
            for (u32 k = 0; k < points; k++) g->histories[i][k].x = left + 2.0f * (f32)k;
        }
        // The old cursor could lie beyond the new, shorter rings.
        g->cursor = 0;
    }
    g->lines.clear();
    Box(&g->lines, left, top, right, bottom, kWhite);
    for (u32 i = 1; i <= 9; i++) {
        f32 y = top + (f32)i * (bottom - top) / 10;
        Line(&g->lines, left + 1, y, right, y, kGrey);
    }
    // The labels depend only on the range, which is set once when the graph is created, so one
    // rendering serves every size.
    if (!g->scaleMade) {
        std::vector<std::string> rows;
        for (u32 i = 1; i <= 10; i++) {
            char text[32];
            Dx9PerfHudScaleLabel(g->range[0], g->range[1], i, text, sizeof text);
            rows.push_back(text);
        }
        RenderRows(hud, rows, &g->scale);
        g->scaleMade = true;
    }
    g->scale.quads.clear();
    for (u32 i = 1; i <= 10; i++) {
        // Value i / 10 of the range lies on the grid line i steps up from the bottom.
        f32 y = bottom - (f32)i * (bottom - top) / 10;
        // Row i - 1 holds the label for step i; moving up 8, half a row, centres it on its grid
        // line.
        g->scale.Quad(i - 1, floorf(right) + 1, y - 8, kWhite);
    }
    f32 x0 = (f32)width - 124, x1 = x0 + 120;
    f32 legendBottom = top + 16.0f * (f32)g->histories.size();
    Box(&g->lines, x0, top, x1, legendBottom, kWhite);
    g->legend.quads.clear();
    for (u32 i = 0; i < g->histories.size(); i++)
        g->legend.Quad(i, floorf(x0) + 2, floorf(top) + 16.0f * (f32)i, g->colours[i]);
    g->labels.quads.clear();
    g->header.quads.clear();
    // Header rows are 0 the title, 1 "Legend" and 2 "Toggles", in the order DxHudData renders
    // them. Each sits one row above its box.
    g->header.Quad(0, floorf(left) + 1, floorf(top) - 16, kWhite);
    g->header.Quad(1, floorf(x0) + 1, floorf(top) - 16, kWhite);
    if (g->labelCount) {
        // The gap of 20 leaves room for the 16-pixel "Toggles" heading between the two boxes.
        f32 boxTop = legendBottom + 20, boxBottom = boxTop + 20.0f * (f32)g->labelCount;
        Box(&g->lines, x0, boxTop, x1, boxBottom, kWhite);
        for (u32 i = 0; i < g->labelCount; i++) {
            f32 y = floorf(boxTop) + 2 + 20.0f * (f32)i;
            Box(&g->lines, x0 + 2, y, x0 + 18, y + 16, kWhite);
            // The word has 32 bits, and a shift by 32 or more is undefined, so labels past the
            // 32nd are drawn as off.
            bool on = i < 32 && (g->toggles >> i & 1);
            if (on) {
                // Two strokes form the check mark: down to the bottom edge a third of the way
                // across, then up to the top right corner.
                Line(&g->lines, x0 + 2, y + 8, x0 + 2 + 16.0f / 3, y + 16, kWhite);
                Line(&g->lines, x0 + 2 + 16.0f / 3, y + 16, x0 + 18, y, kWhite);
            }
            g->labels.Quad(i, floorf(x0) + 20, y, on ? kWhite : kLightGrey);
        }
        g->header.Quad(2, floorf(x0) + 1, floorf(boxTop) - 16, kWhite);
    }
}

}  // namespace

// The graph takes 60 percent of the height, centred, and leaves the right side for scale and
// legend. At 1024 x 768, e is 460, so the result is left 4, bottom 614, right 836, top 154. The
// signed cast lets a narrow width go negative instead of wrapping.
void Dx9PerfHudGraphRect(u32 width, u32 height, f32 rect[4]) {
    u32 e = height * 60 / 100, top = (height - e) / 2;
    rect[0] = 4;
    rect[2] = (f32)((i32)width - 192) + 4;
    rect[3] = (f32)top;
    rect[1] = (f32)(top + e);
}

void Dx9PerfHudScaleLabel(f32 min, f32 max, u32 i, char* out, u32 size) {
    // Decimals are dropped when the span is a multiple of ten, because each tenth is then a whole
    // step: 0 to 100 labels step 3 "30", while 0 to 1 labels it "0.30".
    bool whole = fmodf(max - min, 10) < 0.01f;
    snprintf(out, size, whole ? "%0.0f" : "%0.2f", (double)(min + (max - min) * (f32)i / 10));
}

// ---- the overlay of either back end ----

void DxHudShow(Dx9PerfHud** overlay, u32 show, void* device, u32 coreId, const DxHudCalls* calls) {
    // The overlay is created by the first show only; later ones make the kept overlay visible
    // again, with its histories.
    if (show) {
        if (!*overlay) *overlay = new Dx9PerfHud{device, coreId, calls};
        else (*overlay)->visible = 1;
    } else if (*overlay) {
        (*overlay)->visible = 0;
    }
}

// Creates the graph at its first record, then stores one sample per series at the shared cursor.
void DxHudData(Dx9PerfHud* h, const DdiPerfHudData* rec) {
    if (!h) return;
    u32 id = rec->graphId;
    if (id >= h->graphs.size()) h->graphs.resize(id + 1, nullptr);
    // A reference into the vector, so it must be taken after the resize above, which may move the
    // slots.
    Graph*& g = h->graphs[id];
    if (!g) {
        const wchar* title;
        u32 series = 0, labelCount = 0, toggles = 0;
        const wchar* const* names;
        const u32* colours;
        const wchar* const* labels;
        f32 range[2];
        GrPerfGraphGetData(id, &title, &series, &names, &colours, range, &labelCount, &labels, &toggles);
        // The slot stays null, so the next record for this id asks for the description again.
        if (!series) return;
        g = new Graph;
        g->id = id;
        g->colours.assign(colours, colours + series);
        g->range[0] = range[0];
        g->range[1] = range[1];
        g->toggles = toggles;
        g->labelCount = labelCount;
        std::vector<std::string> rows;
        for (u32 i = 0; i < series; i++) rows.push_back(Narrow(names[i]));
        RenderRows(h, rows, &g->legend);
        if (labelCount) {
            rows.clear();
            for (u32 i = 0; i < labelCount; i++) rows.push_back(Narrow(labels[i]));
            RenderRows(h, rows, &g->labels);
        }
        RenderRows(h, {Narrow(title), "Legend", "Toggles"}, &g->header);
        g->histories.resize(series);
        GrIdMark(h->coreId, 7, id);
    }
    // Rings have no points until Layout has run, and DxHudDraw lays out only the graph being
    // shown. Samples for a graph not yet drawn are therefore dropped.
    if (g->histories.empty() || g->cursor >= g->histories[0].size()) return;
    f32 span = g->range[1] - g->range[0];
    for (size_t i = 0; i < g->histories.size(); i++) {
        // Maps the sample to 0..1 of the range, clamped, with an empty range giving 0. For range 0
        // to 100, top 154 and bottom 614, a sample of 25 gives y = 154 + 460 * 0.75 = 499.
        f32 d = span != 0 ? (rec->samples[i] - g->range[0]) / span : 0;
        d = d < 0 ? 0 : d > 1 ? 1 : d;
        g->histories[i][g->cursor].y = g->rect[3] + (g->rect[1] - g->rect[3]) * (1 - d);
    }
    // Advances once per record, after all series are written. At the right end it wraps and
    // overwrites the oldest points.
    if (++g->cursor >= g->histories[0].size()) g->cursor = 0;
}

namespace {
// Walks the slots in a circle from the shown one to the next graph in use. The starting slot is
// tested last, so a lone graph stays shown, and with no graphs at all `shown` is left unchanged.
void HudStep(Dx9PerfHud* h, bool back) {
    u32 n = (u32)h->graphs.size(), start = h->shown, i = start;
    do {
        i = back ? (i == 0 ? n - 1 : i - 1) : (i + 1) % n;
        if (h->graphs[i]) {
            h->shown = i;
            return;
        }
    } while (i != start);
}
// Leaves the pointer in the graphs vector alone; the caller must clear that slot or drop the whole
// overlay.
void DestroyGraph(Graph* g) {
    g->header.Release();
    g->scale.Release();
    g->legend.Release();
    g->labels.Release();
    delete g;
}
}  // namespace

void DxHudReleaseGraph(Dx9PerfHud* h, u32 id) {
    if (!h || id >= h->graphs.size() || !h->graphs[id]) return;
    DestroyGraph(h->graphs[id]);
    // Cleared before stepping so that the search cannot land on the deleted graph. If `shown` is
    // still this id afterwards, no graph is left and it becomes 0.
    h->graphs[id] = nullptr;
    if (h->shown == id) HudStep(h, false);
    if (h->shown == id) h->shown = 0;
}

void DxHudTab(Dx9PerfHud* h, bool shift) {
    if (h) HudStep(h, shift);
}

void DxHudToggleKey(Dx9PerfHud* h, u32 key) {
    if (!h || !h->shown || !h->graphs[h->shown]) return;
    u32 bit;
    // Digits give bits 0 to 9 and lower-case letters bits 10 to 31: 'c' is 2 + 10 = 12. Upper-case
    // letters are ignored.
    if (key >= '0' && key <= '9') bit = key - '0';
    else if (key >= 'a' && key <= 'v') bit = key - 'a' + 10;
    else return;  // 'w'..'z' would name toggles beyond the word
    Graph* g = h->graphs[h->shown];
    g->toggles ^= 1u << bit;
    g->dirty = true;
    // Passes on the whole word, not just the changed bit.
    GrPerfGraphSetBackEndWord(g->id, g->toggles);
}

// Tab moves to the next graph, or the previous one with Shift. Toggle keys arrive as WM_SYSCHAR,
// that is, typed with Alt held.
void DxHudKey(Dx9PerfHud* h, u32 message, u32 key) {
    if (message == WM_CHAR && key == '\t') DxHudTab(h, OsKeyIsDown(OS_KEY_SHIFT) != 0);
    else if (message == WM_SYSCHAR) DxHudToggleKey(h, key);
}

void DxHudDraw(Dx9PerfHud* h) {
    if (!h || !h->visible) return;
    // Nothing chosen yet: take the first graph in use.
    if (!h->shown) HudStep(h, false);
    if (!h->shown || h->shown >= h->graphs.size() || !h->graphs[h->shown]) return;
    Graph* g = h->graphs[h->shown];
    const DxHudCalls* c = h->calls;
    u32 width, height;
    // Asked at every draw, so the layout follows a changed back buffer.
    if (!c->backBufferSize(h->device, &width, &height)) return;
    if (width != g->width || height != g->height || g->dirty) Layout(h, g, width, height);

    // Everything goes through one buffer: the lines, the histories, then the text quads.
    std::vector<u8> bytes;
    // Returns the byte offset at which the block starts, later used as the stream offset of its
    // draw.
    auto append = [&](const void* p, size_t n) {
        size_t at = bytes.size();
        bytes.insert(bytes.end(), (const u8*)p, (const u8*)p + n);
        return (u32)at;
    };
    u32 linesAt = append(g->lines.data(), g->lines.size() * sizeof(LineVertex));
    std::vector<u32> historyAt;
    for (auto& hist : g->histories) historyAt.push_back(append(hist.data(), hist.size() * sizeof(LineVertex)));
    Text* texts[4] = {&g->scale, &g->header, &g->legend, &g->labels};
    u32 textAt[4];
    // Line and text vertices differ in size, so zero bytes are added until each text block starts
    // at a multiple of 28: after 100 bytes it starts at 112.
    for (u32 i = 0; i < 4; i++) {
        while (bytes.size() % sizeof(TextVertex)) bytes.push_back(0);
        textAt[i] = append(texts[i]->quads.data(), texts[i]->quads.size() * sizeof(TextVertex));
    }
    if (bytes.empty()) return;
    IDirect3DVertexBuffer9* vb = c->createBuffer(h->device, (u32)bytes.size());
    if (!vb) return;
    void* p = nullptr;
    if (SUCCEEDED(vb->Lock(0, 0, &p, D3DLOCK_DISCARD))) {
        memcpy(p, bytes.data(), bytes.size());
        vb->Unlock();
    }
    c->begin(h->device);
    c->format(h->device, DXHUD_LINE_FVF);
    if (!g->lines.empty())
        c->draw(h->device, vb, D3DPT_LINELIST, linesAt, sizeof(LineVertex), (u32)g->lines.size() / 2);
    // A strip of n points has n - 1 segments. Fewer than two points would give a count of zero or
    // a wrapped one.
    for (size_t i = 0; i < g->histories.size(); i++)
        if (g->histories[i].size() >= 2)
            c->draw(h->device, vb, D3DPT_LINESTRIP, historyAt[i], sizeof(LineVertex), (u32)g->histories[i].size() - 1);
    c->format(h->device, DXHUD_TEXT_FVF);
    for (u32 i = 0; i < 4; i++) {
        if (texts[i]->quads.empty()) continue;
        c->texture(h->device, texts[i]->texture);
        // Each row is six vertices, hence two triangles.
        c->draw(h->device, vb, D3DPT_TRIANGLELIST, textAt[i], sizeof(TextVertex), (u32)texts[i]->quads.size() / 3);
    }
    // Hands over the buffer made for this draw; the Direct3D 9 End releases it.
    c->end(h->device, vb);
}

void DxHudDestroy(Dx9PerfHud** overlay) {
    Dx9PerfHud* h = *overlay;
    if (!h) return;
    for (Graph* g : h->graphs)
        if (g) DestroyGraph(g);
    delete h;
    *overlay = nullptr;
}

u32 DxHudShown(Dx9PerfHud* h) { return h ? h->shown : 0; }

u32 DxHudToggles(Dx9PerfHud* h, u32 id) {
    return h && id < h->graphs.size() && h->graphs[id] ? h->graphs[id]->toggles : 0;
}

// Returns the number of points and a pointer to the first x. Points are whole LineVertex records,
// so a reader must step five 4-byte values to reach the next. The pointer lasts until a resize or
// the graph's release.
u32 DxHudHistory(Dx9PerfHud* h, u32 id, u32 series, const f32** points) {
    *points = nullptr;
    if (!h || id >= h->graphs.size() || !h->graphs[id] || series >= h->graphs[id]->histories.size()) return 0;
    const auto& v = h->graphs[id]->histories[series];
    *points = v.empty() ? nullptr : &v[0].x;
    return (u32)v.size();
}

// ---- the Direct3D 9 device's calls ----

namespace {

// The pointer must be the Dx9Device that Dx9PerfHudShow passed in.
Dx9Device* Dev(void* device) { return (Dx9Device*)device; }

bool BackBufferSize(void* device, u32* width, u32* height) {
    IDirect3DSurface9* bb = nullptr;
    if (FAILED(Dev(device)->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return false;
    D3DSURFACE_DESC d;
    bb->GetDesc(&d);
    // GetBackBuffer added a reference; a held back buffer would make a later device reset fail.
    bb->Release();
    *width = d.Width;
    *height = d.Height;
    return true;
}

// Managed textures survive a device reset, so the text is not rendered again after one.
IDirect3DTexture9* CreateTexture(void* device, u32 height) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(Dev(device)->device->CreateTexture(kTextWidth, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t,
                                                  nullptr)))
        return nullptr;
    return t;
}

// Locking with D3DLOCK_DISCARD needs a dynamic buffer. Default-pool buffers must be gone before a
// reset, which holds because this one lives for a single draw.
IDirect3DVertexBuffer9* CreateBuffer(void* device, u32 size) {
    IDirect3DVertexBuffer9* vb = nullptr;
    if (FAILED(Dev(device)->device->CreateVertexBuffer(size, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                                       &vb, nullptr)))
        return nullptr;
    return vb;
}

void Begin(void* device) {
    Dx9Device* dev = Dev(device);
    Dx9Shaders* sh = Dx9ShaderState(dev);
    dev->device->BeginScene();
    dev->device->SetVertexShader(nullptr);
    // The shader records must follow the direct device call above, or later code could take the
    // old shader for still bound.
    sh->vs = nullptr;
    sh->format = ~0u;
    Dx9SetSimpleState(dev);
    DxHudPlainStates(dev->device);
    // The overlay has changed states outside the draw code, so its caches no longer match the
    // device.
    Dx9DrawStateReset(dev);
}

void Format(void* device, u32 fvf) {
    Dx9Device* dev = Dev(device);
    if (fvf == DXHUD_LINE_FVF) {
        // Lines: the vertex colour alone.
        const u32 plain[] = {
            (1u << D3DTSS_COLOROP) | (1u << D3DTSS_COLORARG2) | (1u << D3DTSS_ALPHAOP) | (1u << D3DTSS_ALPHAARG2), 3, 0,
            3, 0};
        // The 5 counts the words of `plain`, mask included. In the order of the mask bits, 3
        // selects argument 2 and 0 makes that argument the diffuse colour, for colour and alpha
        // alike.
        Dx9ApplyTextureStageStates(dev, 0, 5, plain);
        dev->device->SetTexture(0, nullptr);
    } else {
        // Text follows the lines, so their stage states have to be replaced before the textured
        // quads.
        Dx9SetSimpleState(dev);
    }
    dev->device->SetFVF(fvf);
}

void Texture(void* device, IDirect3DTexture9* texture) { Dev(device)->device->SetTexture(0, texture); }

void Draw(void* device, IDirect3DVertexBuffer9* vb, D3DPRIMITIVETYPE type, u32 offset, u32 stride, u32 count) {
    // The byte offset goes into the stream binding, so each draw starts at vertex 0.
    Dev(device)->device->SetStreamSource(0, vb, offset, stride);
    Dev(device)->device->DrawPrimitive(type, 0, count);
}

void End(void* device, IDirect3DVertexBuffer9* vb) {
    Dx9Device* dev = Dev(device);
    dev->device->SetTexture(0, nullptr);
    dev->device->SetStreamSource(0, nullptr, 0, 0);
    dev->device->EndScene();
    // Stream 0 was set directly on the device, so recorded bindings would be stale.
    BufForgetBindings(dev);
    vb->Release();
}

// Filled by position: the order must match the members of DxHudCalls.
const DxHudCalls kCalls = {BackBufferSize, CreateTexture, CreateBuffer, Begin, Format, Texture, Draw, End};

}  // namespace

void Dx9PerfHudShow(Dx9Device* dev, u32 show) { DxHudShow(&dev->overlay, show, dev, dev->coreId, &kCalls); }
void Dx9PerfHudData(Dx9Device* dev, const DdiPerfHudData* rec) { DxHudData(dev->overlay, rec); }
void Dx9PerfHudReleaseGraph(Dx9Device* dev, u32 id) { DxHudReleaseGraph(dev->overlay, id); }
void Dx9PerfHudKey(Dx9Device* dev, u32 message, u32 key) { DxHudKey(dev->overlay, message, key); }

void Dx9PerfHudDraw(Dx9Device* dev) {
    // The calls use dev->device unchecked, so a lost or absent device is stopped here.
    if (!dev->lost && dev->device) DxHudDraw(dev->overlay);
}

// Also nulls dev->overlay, after which data, key and draw calls do nothing until the next show.
void Dx9PerfHudDestroy(Dx9Device* dev) { DxHudDestroy(&dev->overlay); }
