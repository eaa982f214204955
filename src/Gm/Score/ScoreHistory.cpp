// The score history graph (child 0 "History" of the score chart): a coloured ribbon per team
// over a dark background with three dashed grid lines and a time axis labelled every 30
// seconds, drawn by the graph itself through an orthographic projection of the graph units in
// view. Scrolling moves the projection over geometry built once: the background and grid are
// rebuilt only when the size changes, the labels are cached by their seconds, and the team
// lines are refilled in place at most once per draw step.
#include <math.h>
#include <string.h>

#include <map>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Score/ScoreInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrDyn.h"
#include "Gr/GrFont.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace {

const char kSrc[] = "ScoreHistory";

enum : u32 {
    NOTICE_TABLE = 0x10000158,
    NOTICE_APPEND = 0x10000159,
    FVF = 0x101,
    LAYER_LINES = 6,
};

struct Graph {
    HFrame frame = 0;
    HGrModel background = nullptr;
    HGrModel grid = nullptr;
    HGrFont font = nullptr;
    float width = 512, height = 256;
    u32 dirty = 1;
    u32 widthPending = 1;
    u32 mode = 2;
    u32 scroll = 0;
    std::vector<HGrModel> labels;        // in view, in x order
    std::map<u32, HGrModel> labelCache;  // every label built, by seconds
    std::vector<HGrDynaset> dynasets;    // one per team
    std::vector<HGrModel> lines;         // one per team
    std::vector<u32> teams;              // team numbers in table order
    std::vector<u32> visible;            // 1 drawn
    std::vector<HGrModel> drawList;      // scratch
    std::vector<u32> samples;            // scratch
    std::vector<float> vertices;         // scratch
    std::vector<u16> indices;            // scratch
};

// A one-stage material over a texture. Textures repeat across coordinates beyond 1 by default;
// stage flag 0x400000 would draw the geometry as wireframe, which outlines the grid's bands.
HGrMaterial Material(HGrTexture texture, u32 sortOrder) {
    const u32 op = 7, argument = 0x61A;
    return GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 0x3E0, sortOrder);
}

// Colour bytes are those of a colour word 0xAARRGGBB in memory: blue, green, red, alpha.
void ColourBytes(u32 argb, u8 alpha, u8 out[4]) {
    out[0] = (u8)argb, out[1] = (u8)(argb >> 8), out[2] = (u8)(argb >> 16), out[3] = alpha;
}

HGrMaterial ColourMaterial(const u8 colour[4], u32 sortOrder) {
    HGrTexture texture = GrBuildColorTexture(colour);
    HGrMaterial m = Material(texture, sortOrder);
    HandleCloseSafe(texture);
    return m;
}

void Translate(HGrModel model, float x) {
    if (!model) return;
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    const GrVec3 at{x, 0, 0};
    GrTransTranslate(GR_STACK_WORLD, &at);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

void BuildBackground(Graph* g) {
    HandleCloseSafe(g->background);
    const u8 colour[4] = {0, 0, 0, 192};
    HGrMaterial m = ColourMaterial(colour, 4);
    const float rect[4] = {0, 0, g->width, g->height};
    g->background = GrBuildQuadModel(rect, 1, 0, m);
    HandleCloseSafe(m);
    Translate(g->background, 0);
}

// A texture takes an image block (a chain of one level), freed once the texture holds it.
HGrTexture Texture(const u32* pixels, u32 w, u32 h) {
    const ImgSize image{w, h};
    void* chain = ImgChainAlloc(IMG_FORMAT_ARGB_8888, &image, 1, nullptr);
    void* levels[16];
    ImgChainLevels(chain, levels);
    memcpy(levels[0], pixels, (size_t)w * h * 4);
    const u32 size[2] = {w, h};
    HGrTexture texture = GrTextureCreate(chain, IMG_FORMAT_ARGB_8888, size, 1, 48);
    ImgChainFree(chain);
    return texture;
}

void BuildGrid(Graph* g) {
    HandleCloseSafe(g->grid);
    u32 dash[8 * 4];
    for (u32 y = 0; y < 4; y++)
        for (u32 x = 0; x < 8; x++) dash[y * 8 + x] = x < 4 ? 0xFF808080u : 0;
    u32 tick[32 * 8] = {};
    for (u32 y = 0; y < 7; y++) tick[y * 32] = 0xFFFFFFFFu;
    for (u32 x = 0; x < 32; x++) tick[4 * 32 + x] = 0xFFFFFFFFu;
    HGrTexture dashTexture = Texture(dash, 8, 4), tickTexture = Texture(tick, 32, 8);
    HGrMaterial materials[2] = {Material(dashTexture, 5), Material(tickTexture, 5)};
    HandleCloseSafe(dashTexture);
    HandleCloseSafe(tickTexture);

    const float right = g->width + 32, span = g->height - 12;
    float lines[12 * 5];
    u16 lineIndices[18];
    for (u32 k = 1; k <= 3; k++) {
        const float y = 12 + span * (float)k / 4;
        // Each dashed line is a band 4 units high, so that it covers some area.
        const float quad[4][5] = {{0, y + 2, 0, 0, 0.875f},
                                  {right, y + 2, 0, right / 8, 0.875f},
                                  {0, y - 2, 0, 0, 0.125f},
                                  {right, y - 2, 0, right / 8, 0.125f}};
        memcpy(&lines[(k - 1) * 20], quad, sizeof quad);
        const u16 base = (u16)((k - 1) * 4), order[6] = {0, 1, 3, 0, 3, 2};
        for (u32 i = 0; i < 6; i++) lineIndices[(k - 1) * 6 + i] = (u16)(base + order[i]);
    }
    const float axis[4][5] = {{0, 15, 0, 0, 0.9375f},
                              {right, 15, 0, right / 32, 0.9375f},
                              {0, 7, 0, 0, 0.0625f},
                              {right, 7, 0, right / 32, 0.0625f}};
    const u16 axisIndices[6] = {0, 1, 3, 0, 3, 2};
    HGrGeoset geosets[2] = {GrGeosetCreate(12, FVF, lines, 18, lineIndices, 0),
                            GrGeosetCreate(4, FVF, axis, 6, axisIndices, 0)};
    g->grid = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (u32 i = 0; i < 2; i++) {
        HandleCloseSafe(geosets[i]);
        HandleCloseSafe(materials[i]);
    }
    Translate(g->grid, 0);
}

// The labels' digits stand 7 units tall. The graph's font is the built-in one, whose 7-row
// glyph design is drawn at twice its size in a 21-row line: at a size of 7 it would shrink
// them to a third, 4-unit smudges; at 10.5 each design row is one unit.
const float kLabelSize = 10.5f;

HGrModel Label(Graph* g, u32 seconds) {
    auto it = g->labelCache.find(seconds);
    if (it != g->labelCache.end()) return it->second;
    wchar text[16];
    ScoreHistoryLabelText(seconds, text);
    const float origin[3] = {0, 0, 0}, clip[4] = {0, 0, g->width, g->height};
    u8 colour[4];
    ColourBytes(0xB8EAFF, 255, colour);  // (184, 234, 255)
    HGrModel model =
        g->font ? GrFontBuildModel(g->font, text, StrLenW(text), kLabelSize, origin, clip, colour, 0) : nullptr;
    g->labelCache[seconds] = model;
    return model;
}

void Labels(Graph* g) {
    g->labels.clear();
    const u32 o = g->scroll / 32 * 32;
    u32 seconds = ScoreHistoryFirstLabel(g->scroll);
    const float end = (float)o + floorf(g->width) + 32;
    for (u32 x = o; (float)x < end; x += 32, seconds += 30) {
        HGrModel label = Label(g, seconds);
        Translate(label, (float)x);
        g->labels.push_back(label);
    }
}

void CloseLines(Graph* g) {
    for (HGrDynaset d : g->dynasets) HandleCloseSafe(d);
    for (HGrModel m : g->lines) HandleCloseSafe(m);
    g->dynasets.clear();
    g->lines.clear();
}

void BuildLine(Graph* g, u32 i) {
    g->samples.clear();
    ChCliScoreGetColumn(g->teams[i], g->mode, &g->samples);
    ScoreHistoryBuildLine(g->samples, g->scroll, g->width, g->height, &g->vertices, &g->indices);
    u32 n = 0, m = 0;
    ScoreHistoryCounts((u32)g->samples.size(), g->scroll, g->width, &n, &m);
    ED_ASSERT(g->indices.size() == m, kSrc, ED_LINE(601));
    HGrDynaset d = g->dynasets[i];
    const u32 count = (u32)g->vertices.size() / 5;
    if (void* v = GrDynasetLockVertices(d, count)) {
        if (count) memcpy(v, g->vertices.data(), g->vertices.size() * sizeof(float));
    }
    const GrVec3 lo{(float)g->scroll, 0, 0}, hi{(float)g->scroll + g->width, g->height, 0};
    GrDynasetUnlockVertices(d, &lo, &hi);
    GrDynasetSetIndices(d, (u32)g->indices.size(), g->indices.data());
}

void RebuildTeams(Graph* g) {
    CloseLines(g);
    g->teams.clear();
    g->visible.clear();
    // The table answers series 0 as 0 with the cursor moved to 1; no team has that number, so
    // it is passed over and the teams after it are still listed. Any other 0 ends the table.
    for (u32 cursor = 0;;) {
        const u32 before = cursor;
        const u32 team = ChCliScoreNextSeries(&cursor);
        if (!team) {
            if (before == 0 && cursor == 1) continue;
            break;
        }
        g->teams.push_back(team);
        g->visible.push_back(1);
    }
    for (u32 i = 0; i < g->teams.size(); i++) {
        const u32 argb = ConstColorGetTeam(g->teams[i] <= 7 ? g->teams[i] : 7);
        u8 colour[4];
        ColourBytes(argb, 192, colour);
        HGrMaterial material = ColourMaterial(colour, 6);
        HGrDynaset d = GrDynasetCreate(FVF, 0);
        HGrGeoset geometry = d;
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleCloseSafe(material);
        GrModelSetLayer(model, LAYER_LINES);
        Translate(model, 0);
        g->dynasets.push_back(d);
        g->lines.push_back(model);
        BuildLine(g, i);
    }
    g->dirty = 0;
}

void Scroll(Graph* g, u32 x) {
    g->scroll = x & ~1u;
    g->dirty = 1;
    Labels(g);
    Translate(g->background, (float)g->scroll);
    Translate(g->grid, (float)(g->scroll / 32 * 32));
}

void ReportWidth(Graph* g, u32 samples) {
    FrNotifyParent(g->frame, 6, (void*)(uintptr_t)ScoreHistoryContentWidth(samples, g->width), nullptr);
}

// The graph draws itself when the render cache reaches it, into the viewport of its visible
// part: the projection shows the graph units from the scroll offset on (the whole graph when
// nothing clips it), and the models sit where they were built or last moved.
void Draw(Graph* g, const FrCacheDrawMsg* msg) {
    if (!GrDeviceHasDefault()) return;
    const float scroll = (float)g->scroll;
    float view[4] = {scroll, 0, scroll + g->width, g->height};
    if (msg && msg->viewport[2] > msg->viewport[0] && msg->viewport[3] > msg->viewport[1]) {
        FrSize screen;
        FrGetScreenExtent(&screen);
        FrRect client;
        FrGetClientRect(&client, g->frame);
        view[0] = scroll + msg->viewport[0] * screen.w - client.x0;
        view[1] = msg->viewport[1] * screen.h - client.y0;
        view[2] = scroll + msg->viewport[2] * screen.w - client.x0;
        view[3] = msg->viewport[3] * screen.h - client.y0;
    }
    std::vector<HGrModel>& list = g->drawList;
    list.clear();
    if (g->background) list.push_back(g->background);
    if (g->grid) list.push_back(g->grid);
    for (HGrModel label : g->labels)
        if (label) list.push_back(label);
    for (u32 i = 0; i < g->lines.size(); i++)
        if (g->visible[i]) list.push_back(g->lines[i]);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_CAMERA);
    const GrVec3 origin{0, 0, 0};
    GrTransTranslate(GR_STACK_CAMERA, &origin);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPushOrtho(GR_STACK_PROJECTION, view, 1.0f);
    GrModelsSetTransformCurrent((u32)list.size(), list.data());
    GrDeviceRenderModels(nullptr, (u32)list.size(), list.data(), 0);
    GrDeviceFlush(nullptr);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_CAMERA, 1);
}

void Destroy(Graph* g) {
    HandleCloseSafe(g->background);
    HandleCloseSafe(g->font);
    HandleCloseSafe(g->grid);
    CloseLines(g);
    for (auto& l : g->labelCache) HandleCloseSafe(l.second);
    delete g;
}

}  // namespace

u32 ScoreHistoryProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) {
        if (record->message == FR_MSG_CLASS_QUERY) *((FrClassInfo*)in)->style |= FR_STYLE_OWN_DRAW;
        return FrDefProc(record, in, out);
    }
    Graph* g = (Graph*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        g = new Graph;
        g->frame = record->frame;
        const u32 mode = in ? (u32) * (const uintptr_t*)in : 2;
        g->mode = mode <= 2 ? mode : 2;
        *record->param = (uintptr_t)g;
        g->font = GrFontCreateBuiltin();
        BuildBackground(g);
        BuildGrid(g);
        Labels(g);
        RebuildTeams(g);
        FrRegisterNotice(record->frame, FR_NOTICE_DRAW_STEP);
        FrRegisterNotice(record->frame, NOTICE_TABLE);
        FrRegisterNotice(record->frame, NOTICE_APPEND);
        break;
    }
    case FR_MSG_DESTROY:
        if (g) Destroy(g);
        *record->param = 0;
        break;
    case FR_MSG_CACHE_DRAW:
        if (g) Draw(g, (const FrCacheDrawMsg*)in);
        return 0;
    case FR_MSG_ARRANGE: {
        if (!g) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        if (w != g->width || h != g->height) {
            g->width = w, g->height = h;
            BuildGrid(g);
            BuildBackground(g);
            Scroll(g, g->scroll);
        }
        if (g->widthPending) {
            g->widthPending = 0;
            g->samples.clear();
            u32 samples = 0;
            if (!g->teams.empty()) {
                ChCliScoreGetColumn(g->teams[0], g->mode, &g->samples);
                samples = (u32)g->samples.size();
            }
            ReportWidth(g, samples);
        }
        return 0;
    }
    case FR_NOTICE_DRAW_STEP:
        if (g && g->dirty) {
            for (u32 i = 0; i < g->lines.size(); i++) BuildLine(g, i);
            g->dirty = 0;
        }
        return 1;
    case 70: {
        const u32* pair = (const u32*)in;
        if (!g || !pair) return 0;
        // The team index comes from the window's caller: one beyond the list changes nothing.
        if (pair[0] < g->visible.size()) g->visible[pair[0]] = pair[1] ? 1 : 0;
        return 0;
    }
    case 71:
        if (g) {
            const u32 mode = (u32)(uintptr_t)in;
            g->mode = mode <= 2 ? mode : g->mode;
            g->dirty = 1;
            Labels(g);
        }
        return 0;
    case 72:
        if (g) Scroll(g, (u32)(uintptr_t)in);
        return 0;
    case 73:
        // Test seam and inspection: the team numbers, visibility and scroll.
        if (g && out) {
            u32* o = (u32*)out;
            o[0] = g->scroll;
            o[1] = g->mode;
            o[2] = (u32)g->teams.size();
            o[3] = g->dirty;
        }
        return 0;
    case NOTICE_TABLE:
        if (g) RebuildTeams(g);
        return 1;
    case NOTICE_APPEND:
        if (g) {
            g->dirty = 1;
            ReportWidth(g, in ? *(const u32*)in : 0);
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
