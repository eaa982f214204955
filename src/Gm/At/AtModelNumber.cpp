// Floating numbers: a signed value over an agent drawn from digit quads of a 4 x 4 glyph
// texture in one of five colours (by kind, sign and the source agent's side), with a skill
// icon after it or a caption below it.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Gm/At/AtInt.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"

namespace {

// Turns a signed value into a textured model that the shared float code then moves and shows. The
// create message leads to Init, which copies the description, has Build lay out the digits and the
// optional icon, adds the optional caption and finishes; other messages go straight to
// AtModelProc. AtModelNumberInit has to run first, because Build reads the cell table and the
// shared materials without loading them, and the icon calls must be installed before it for the
// icon list to exist.
const char kSrc[] = "AtModelNumber.cpp";

enum : u32 {
    CHILD_CAPTION = 2,
    MATERIALS = 5,
    MAT_GAIN = 0,
    MAT_KIND_TWO = 1,
    MAT_OTHER_KIND = 2,
    MAT_LOSS_HOSTILE = 3,
    MAT_LOSS_OTHER = 4,
};
const u32 kMaterialFiles[MATERIALS] = {265565, 265566, 265569, 265567, 265568};

struct Cell {
    float u0, v0, u1, v1;
};
// Texture rectangles indexed by glyph code: 0 to 9 are the digits, 10 is the sign of a negative
// value and 11 the sign of a positive one.
Cell g_cells[12];
bool g_cellsSet;
HGrMaterial g_materials[MATERIALS];
HFrameImageList g_icons;
AtIconCalls g_iconCalls;

struct Vertex {
    float x, y, z, u, v;
};

class AtModelNumber : public AtModelFloat {
public:
    explicit AtModelNumber(HFrame f) : AtModelFloat(f) {}
    ~AtModelNumber() override {
        // AtModelNumberExit clears g_icons, so a number that outlives it skips the free instead of
        // using a closed list.
        if (iconCell != -1 && g_icons) FrImageListFreeCell(g_icons, (u32)iconCell);
    }
    u32 icon = 0;
    // -1 means no cell is held. Build asserts this, since a second cell would overwrite the index
    // needed to free the first.
    i32 iconCell = -1;
    u32 iconMode = 0;
};

// The kind outranks the sign. Within kind 0 a value of zero counts as a loss.
u32 PickMaterial(u32 kind, i32 value, u32 source) {
    if (kind == 2) return MAT_KIND_TWO;
    if (kind != 0) return MAT_OTHER_KIND;
    if (value > 0) return MAT_GAIN;
    // Validity is tested first, so the allegiance is read only for a valid agent; an invalid
    // source shares the material of allegiance 3.
    return !AtAgentValid(source) || AvGetAllegiance(source) == 3 ? MAT_LOSS_HOSTILE : MAT_LOSS_OTHER;
}

// Writes one quad 32 units high, with v1 at y 0 and v0 at y 32. k is the quad's place in the
// vertex buffer, so its indices start at 4k: k = 2 gives 8, 9, 10, 10, 9, 11.
void Quad(Vertex* v, u16* idx, u32 k, float left, float right, const Cell& c) {
    v[0] = {left, 0, 0, c.u0, c.v1};
    v[1] = {right, 0, 0, c.u1, c.v1};
    v[2] = {left, 32, 0, c.u0, c.v0};
    v[3] = {right, 32, 0, c.u1, c.v0};
    const u16 b = (u16)(4 * k);
    const u16 tri[6] = {b, (u16)(b + 1), (u16)(b + 2), (u16)(b + 2), (u16)(b + 1), (u16)(b + 3)};
    for (u32 i = 0; i < 6; i++) idx[i] = tri[i];
}

void Build(AtModelNumber* at) {
    if (at->iconCell != -1) EdAssertFail("iconCell == -1", kSrc, ED_LINE(200));
    // A sign and five digits are the longest result, which is what the 24 vertices and 36 indices
    // below are sized for.
    u32 glyphs[6];
    const u32 n = AtNumberGlyphs(at->value, glyphs);
    // Quads are 32 wide but step by 16, so neighbours overlap by half. For -125, n is 4: the quads
    // start at -32, -16, 0 and 16, the span is -32 to 48, its centre 8 and the width 64.
    const float x0 = -8.0f * (float)n;
    Vertex v[24];
    u16 idx[36];
    for (u32 k = 0; k < n; k++) {
        const float left = x0 + 16.0f * (float)k;
        Quad(v + 4 * k, idx + 6 * k, k, left, left + 32, g_cells[glyphs[k]]);
    }
    at->width = 16.0f * (float)n;
    at->height = 52;
    // The digits span x0 to x0 + 16 (n - 1) + 32.
    at->span[0] = x0;
    at->span[1] = x0 + 16.0f * (float)(n - 1) + 32;
    at->centre = (at->span[0] + at->span[1]) / 2;
    at->material = PickMaterial(at->kind, at->value, at->source);
    HGrGeoset geosets[2] = {GrGeosetCreate(4 * n, GR_FVF_POSITION | GR_FVF_TEX0, v, 6 * n, idx, 0), nullptr};
    HGrMaterial materials[2] = {g_materials[at->material], nullptr};
    u32 parts = 1;
    if (at->icon && at->iconMode == 1 && g_icons && g_iconCalls.drawSkill) {
        at->iconCell = (i32)FrImageListAllocCell(g_icons);
        g_iconCalls.drawSkill(g_icons, (u32)at->iconCell, at->icon, 0);
        float extent[2], origin[2];
        HGrMaterial cell = FrImageListGetCellUv(g_icons, (u32)at->iconCell, extent, origin);
        // The icon starts 10 units past the digits' width, at 42 in the four-glyph case. The 42
        // added to the width below is this gap plus the 32 of the icon.
        const float left = x0 + at->width + 10;
        const Cell c{origin[0], origin[1], origin[0] + extent[0], origin[1] + extent[1]};
        Vertex iv[4];
        u16 ii[6];
        Quad(iv, ii, 0, left, left + 32, c);
        geosets[1] = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, iv, 6, ii, 0);
        materials[1] = cell;
        parts = 2;
        at->width += 42;
    }
    // A part lacking its geoset or material cancels the whole model, while the handles below are
    // closed either way.
    if (geosets[0] && materials[0] && (parts == 1 || (geosets[1] && materials[1])))
        at->model = GrModelCreate(parts, geosets, materials, nullptr, nullptr);
    HandleCloseSafe(geosets[0]);
    HandleCloseSafe(geosets[1]);
    // materials[0] is borrowed from g_materials and must stay open for other numbers; only the
    // icon cell's material is closed here.
    if (parts == 2) HandleCloseSafe(materials[1]);
}

void Init(AtModelNumber* at, const AtModelNumberDesc* d) {
    if (!d) EdAssertFail("d", kSrc, ED_LINE(100));
    at->offset[1] = -20;
    at->agent = (u32)d->agent;
    // The skill is the server's: one the skill table does not know shows no icon.
    at->icon = (u32)d->icon;
    if (d->icon >= CONST_SKILL_COUNT) {
        LogPrintf(2, "AtModelNumber: skill %u is not in the skill table; no icon", at->icon);
        at->icon = 0;
    }
    at->iconMode = (u32)d->iconMode;
    at->width = at->height = 0;
    at->kind = (u32)d->kind;
    at->source = (u32)d->source;
    at->value = (i32)(u32)d->value;
    at->time = 0;
    at->curveSet = at->value > 0 ? 0 : 1;
    // Build reads the kind, source, value and icon fields, so they are copied first. It also sets
    // the width that the caption is centred against.
    Build(at);
    if (at->icon && at->iconMode == 2) {
        // Bytes {0, 255, 255, 255} and {128, 128, 255, 255} in memory order (blue first).
        const u32 colour = AtAgentValid(at->source) && AvGetAllegiance(at->source) != 3 ? 0xFFFFFF00u : 0xFFFF8080u;
        HFrame caption = FrCreate(at->frame, 0x184200, CHILD_CAPTION, CtlTextProc, 0, nullptr);
        if (caption) {
            FrSendMsg(caption, 74, (void*)&colour, nullptr);
            if (d->caption) CtlTextSetText(caption, d->caption);
            FrSendMsg(caption, 75, (void*)(uintptr_t)16, nullptr);
            FrSetTextStyle(caption, (u32)d->captionStyle);
            FrSize s;
            FrGetLayoutSize(&s, caption, FrSize{0, 0});
            // Half the difference in widths centres the caption: 100 wide against 64 gives x =
            // -18. The width then grows to the wider of the two.
            FrSetRectAnchored(caption, FrPoint{-(s.w - at->width) / 2, -20}, s);
            if (s.w > at->width) at->width = s.w;
            at->height += s.h;
        }
    }
    at->Finish();
}

}  // namespace

void AtSetIconCalls(const AtIconCalls* calls) { g_iconCalls = calls ? *calls : AtIconCalls{}; }

// Writes the sign glyph, then the digits from the most significant, and returns the count: -125
// gives 10, 1, 2, 5 and returns 4. Zero is a single digit without a sign.
u32 AtNumberGlyphs(i32 value, u32 glyphs[6]) {
    if (value == 0) {
        glyphs[0] = 0;
        return 1;
    }
    // The magnitude as unsigned: the most negative value has no positive counterpart.
    u32 m = value < 0 ? 0u - (u32)value : (u32)value;
    m %= 100000;
    const u32 digits = m < 10 ? 1 : m < 100 ? 2 : m < 1000 ? 3 : m < 10000 ? 4 : 5;
    // From 100000 up only the last five digits remain, and their leading zeros are kept: 100042
    // leaves m = 42 but shows 00042.
    const u32 shown = (value < 0 ? 0u - (u32)value : (u32)value) >= 100000 ? 5 : digits;
    glyphs[0] = value < 0 ? 10 : 11;
    for (u32 k = shown; k > 0; k--) {
        glyphs[k] = m % 10;
        m /= 10;
    }
    return shown + 1;
}

u32 AtModelNumberInit() {
    AtModelFloatTablesInit();
    if (!g_cellsSet) {
        for (u32 j = 0; j < 12; j++) {
            // Cells run left to right, then by row, so cell 6 starts at u 0.5, v 0.25.
            const float u = (float)(j % 4) * 0.25f, v = (float)(j / 4) * 0.25f;
            g_cells[j] = Cell{u, v, u + 0.25f, v + 0.25f};
        }
        g_cellsSet = true;
    }
    if (!g_icons && g_iconCalls.createList) g_icons = g_iconCalls.createList(1, 1);
    for (u32 i = 0; i < MATERIALS; i++) {
        // What already exists is skipped, so a repeated call only fills gaps.
        if (g_materials[i]) continue;
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(kMaterialFiles[i], name);
        HGrTexture t = GrTextureLoad(name, 32);
        const u32 op = 7, arg = 18;
        g_materials[i] = GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, 0x3E0, 11);
        HandleCloseSafe(t);
    }
    return 1;
}

void AtModelNumberExit() {
    for (HGrMaterial& m : g_materials) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    if (g_icons) HandleClose(g_icons);
    g_icons = nullptr;
}

u32 AtModelNumberProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_CREATE) {
        AtModelNumber* at = new AtModelNumber(r->frame);
        // The input points to a slot that holds the description's address, hence the double
        // dereference.
        Init(at, (const AtModelNumberDesc*)*(const uintptr_t*)in);
        return 0;
    }
    return AtModelProc(r, in, out);
}
