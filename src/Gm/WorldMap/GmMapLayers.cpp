// The local map's base and flag layers: the map's own picture cut into 256-pixel tiles with
// the shade beyond the map's rectangle, or the world art of the current world; and the party
// flag with the flags of the first three active heroes.
#include <math.h>

#include <cmath>

#include <algorithm>
#include <cstring>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"
#include "MsCli/MsCli.h"

namespace {

// Flips a rectangle from map space, where y grows downward, to drawing space, where y is negated.
// The two y values also change places so that the smaller stays first: {0, 0, 512, 256} becomes
// {0, -256, 512, 0}.
void DrawingOf(const float m[4], float out[4]) {
    out[0] = m[0], out[1] = -m[3], out[2] = m[2], out[3] = -m[1];
}

}  // namespace

// Works in DXT1 blocks of 4 by 4 pixels and 8 bytes, so a 256-pixel tile is 64 by 64 blocks. The
// caller's tile buffer must hold 64 * 64 * 8 bytes.
void GmMapCutPictureTile(const u8* picture, u32 w, u32 h, u32 row, u32 col, u8* tile) {
    // Blocks the picture doesn't reach stay zero, which DXT1 decodes as black; the caller reuses
    // one buffer, so without this they would show the tile before.
    memset(tile, 0, 64 * 64 * 8);
    const u32 blocksAcross = w / 4, blocksDown = h / 4;
    const u32 firstRow = row * 64, firstCol = col * 64;
    // This test must come before the subtractions below, which are unsigned and would wrap for a
    // tile outside the picture.
    if (firstRow >= blocksDown || firstCol >= blocksAcross) return;
    // A picture 384 pixels wide has 96 blocks across, so column 1 starts at block 64 and copies
    // 32; the right half of that tile keeps its zeros.
    const u32 rows = std::min(64u, blocksDown - firstRow), cols = std::min(64u, blocksAcross - firstCol);
    for (u32 r = 0; r < rows; r++)
        memcpy(tile + (size_t)r * 64 * 8, picture + ((size_t)(firstRow + r) * blocksAcross + firstCol) * 8, (size_t)cols * 8);
}

// ---- the mission picture ----

GmMapLayerMissionPicture::GmMapLayerMissionPicture(GmMapProjection* p) : GmMapLayer(p) {
    const ConstMissionRec* rec = GmMapRecord(MsCliGetMapId());
    // Without a record, or with a zero file id, the layer has no picture and Draw shows nothing.
    const u32 fileId = rec ? rec->values[26] : 0;
    if (fileId) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(fileId, name);
        void* pixels = nullptr;
        ImgFormat format = IMG_FORMAT_NONE;
        u32 size[2] = {0, 0}, levels = 0;
        if (GrImageLoadFile(name, &pixels, nullptr, &format, size, &levels) && format == IMG_FORMAT_DXT1) {
            void* table[IMG_MAX_LEVELS];
            ImgChainLevels(pixels, table);
            const u8* art = (const u8*)table[0];
            const u32 W = size[0], H = size[1];
            // Rounds up to whole tiles: a picture 600 pixels wide gives (600 + 255) >> 8 = 3
            // tiles, the last one partly empty.
            tiles[0] = (W + 255) >> 8, tiles[1] = (H + 255) >> 8;
            std::vector<u8> tile(64 * 64 * 8);
            std::vector<HGrMaterial> materials;
            // Rows are the outer loop, so the materials lie row by row, left to right, in the
            // order handed to the grid model.
            for (u32 i = 0; i < tiles[1]; i++)
                for (u32 j = 0; j < tiles[0]; j++) {
                    GmMapCutPictureTile(art, W, H, i, j, tile.data());
                    HGrTexture t = GmMapTextureFromLevel(IMG_FORMAT_DXT1, 256, 256, tile.data(), 32);
                    materials.push_back(GmMapStageMaterial(t, 7, 410));
                    HandleClose(t);
                }
            // The rectangle covers whole tiles, not the picture's exact size, so the art isn't
            // stretched over the padding. It hangs below y = 0 because drawing space negates y.
            const float r[4] = {0, -(float)(tiles[1] * 256), (float)(tiles[0] * 256), 0};
            picture = GmMapTileGridModel(r, tiles[0], tiles[1], 256, 256, 0, materials.data());
            for (HGrMaterial m : materials) HandleClose(m);
        } else if (pixels) {
            LogPrintf(1, "GmMapLayers: the picture of map %u is not DXT1", MsCliGetMapId());
        }
        // The pixels are released whether or not their format was accepted; the tiles were cut
        // from them above, so this can't move earlier.
        if (pixels) GrImageFree(pixels);
    }
    UpdateShade();
}

GmMapLayerMissionPicture::~GmMapLayerMissionPicture() {
    HandleCloseSafe(shade);
    HandleCloseSafe(picture);
}

// Keeps one shade model and rebuilds it only when the view leaves the rectangle it was last built
// for.
void GmMapLayerMissionPicture::UpdateShade() {
    const float z = projection->GetZoom();
    // Dividing the view's pixel size by the zoom gives its extent in map units. A view of 800 by
    // 600 at zoom 2, centred on (1000, 500), spans 400 by 300 and gives V = {800, -650, 1200,
    // -350}.
    Vec2 e{projection->view.x / z, projection->view.y / z}, c = projection->centre.current;
    const float V[4] = {c.x - e.x / 2, -(c.y + e.y / 2), c.x + e.x / 2, -(c.y - e.y / 2)};
    // While the view stays inside the remembered rectangle the shade already covers it, so zooming
    // in about the same centre costs nothing. A change of the clamp rectangle alone doesn't cause
    // a rebuild.
    if (shade && V[0] >= shadeRect[0] && V[1] >= shadeRect[1] && V[2] <= shadeRect[2] && V[3] <= shadeRect[3]) return;
    memcpy(shadeRect, V, sizeof V);
    float clampRect[4], A[4];
    projection->GetClampRect(clampRect);
    DrawingOf(clampRect, A);
    if (shade) GmMapEdgeShadeUpdate(shade, A, V, 32);
    else shade = GmMapEdgeShade(A, V, 32);
}

void GmMapLayerMissionPicture::Draw() {
    if (!picture) return;
    projection->PushView();
    HGrModel both[2] = {picture, shade};
    // The shade is second in the array, so a count of 1 leaves it out when it is null.
    GmMapRender(shade ? 2 : 1, both);
    projection->PopView();
}

// ---- the world art ----

GmMapLayerWorldArt::GmMapLayerWorldArt(GmMapProjection* p) : GmMapLayer(p) {
    // A world row of 9 or above falls back to row 0.
    view.Construct(p->worldRow < 9 ? p->worldRow : 0, 0);
    view.SetBounds(p->mapRect);
    float clampRect[4];
    p->GetClampRect(clampRect);
    view.SetArtRect(clampRect);
    view.SetDotsEnabled(GmMapDotsWanted(MsCliGetInstanceType(), MsCliGetMapFlags()));
    view.SetFade(1);
    view.SetOpacity(1);
    u32 quest = 0, map = GM_MAP_NONE;
    MapPoint at;
    // Picks up a quest that was already active before this layer existed; later changes arrive
    // through OnNotice.
    if (ChCliGetActiveQuest(&quest, &at, &map)) SetQuest((i32)quest, Vec2{at.x, at.y});
}

GmMapLayerWorldArt::~GmMapLayerWorldArt() { view.Destruct(); }

void GmMapLayerWorldArt::SetQuest(i32 key, Vec2 world) {
    // A position the server left unset (or sent as no number) is no point.
    const bool set = std::isfinite(world.x) && std::isfinite(world.y);
    // The key is passed on even when the position is unset, so a later notice can still be matched
    // against it. Of the two points, only the second is ever filled here.
    view.SetQuestMarker(key, GmMapNoPoint(), set ? GmMapWorldToMap(projection->mapRect, world) : GmMapNoPoint());
}

// Hands the view this frame's rectangle and player position before its own update runs, so that it
// works from current values.
void GmMapLayerWorldArt::Update(float seconds) {
    float r[4];
    projection->ViewRect(r);
    view.SetDetailRect(r);
    view.SetViewRect(r);
    view.SetPlayerPos(projection->GetPlayerMapPos());
    view.Update(seconds);
}

void GmMapLayerWorldArt::OnNotice(u32 code, void* in) {
    const u32* words = (const u32*)in;
    switch (code) {
    case 0x1000008d: {
        const Vec2 p = projection->player;
        // Half the side of the square loaded around the player, which makes it about 104.17 units
        // across.
        const float h = 52.083332f;
        const float r[4] = {p.x - h, p.y - h, p.x + h, p.y + h};
        view.LoadDetailArea(r);
        break;
    }
    case 0x100000ca: view.RefreshFrontier(); break;
    case 0x10000148:
    case 0x1000014b:
    case 0x1000014d:
    case 0x1000014e: {
        if (!words) break;
        u32 active = 0;
        MapPoint at;
        u32 map;
        const bool has = ChCliGetActiveQuest(&active, &at, &map);
        // A notice about another quest is dropped while one is active. With no active quest, the
        // payload's own key is taken.
        if (has && words[0] != active) break;
        float x, y;
        // Words 1 and 2 carry the raw bits of two floats, so they are copied bitwise; a plain
        // conversion would turn the bit pattern into a huge number.
        memcpy(&x, &words[1], 4);
        memcpy(&y, &words[2], 4);
        SetQuest((i32)words[0], Vec2{x, y});
        break;
    }
    case 0x1000014a: view.ClearQuestMarker(); break;
    case 0x1000014c:
        // Clears the marker only if the notice names the quest now shown, whereas the case above
        // clears it whatever the quest.
        if (words && (i32)words[0] == view.questKey) view.ClearQuestMarker();
        break;
    default: break;
    }
}

// ---- hero flags ----

namespace {

// The texture holds four columns and two rows: i picks the column and alternate the lower row.
// Flag 2 spans u from 0.5 to 0.75. The quad is 32 units wide around its origin, and PlaceFlag
// scales it.
HGrGeoset FlagQuad(u32 i, u32 alternate) {
    const float r = alternate ? 0.5f : 0, u0 = (float)i / 4, u1 = (float)(i + 1) / 4;
    const GmMapVertexC v[4] = {{-16, 16, 0, 0xFFFFFFFF, u0, r},
                               {16, 16, 0, 0xFFFFFFFF, u1, r},
                               {-16, -16, 0, 0xFFFFFFFF, u0, r + 0.5f},
                               {16, -16, 0, 0xFFFFFFFF, u1, r + 0.5f}};
    static const u16 kQuad[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GM_MAP_FVF_CT, v, 6, kQuad, 0);
}

Vec2 HeroFlag(const ChCliActiveHero* h) { return h ? Vec2{h->moveX, h->moveY} : GmMapNoPoint(); }

}  // namespace

GmMapLayerHeroFlags::GmMapLayerHeroFlags(GmMapProjection* p) : GmMapLayer(p) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(256682, name);
    const u32 cell[2] = {32, 32}, texture[2] = {128, 64};
    HFrameImageList list = FrImageListLoad(IMG_FORMAT_DXT3, 7, 18, cell, texture, name, 8);
    u32 cursor = 0;
    const ChCliActiveHero* heroes[3] = {};
    // Slots with no active hero stay null, and HeroFlag turns a null into an unset point, which
    // hides the flag.
    for (u32 i = 0; i < 3; i++) heroes[i] = ChCliHeroEnumActive(&cursor);
    MapPoint party;
    ChCliGetMapPing(&party);
    for (u32 i = 0; i < 4; i++) {
        float extent[2], origin[2];
        HGrMaterial m = list ? FrImageListGetCellUv(list, i, extent, origin) : nullptr;
        HGrGeoset g = FlagQuad(i, 0);
        // This first geometry is a placeholder in the plain style; SetFlag replaces it for each
        // flag that has a position.
        flags[i].model = GrModelCreate(1, &g, &m, nullptr, nullptr);
        HandleClose(g);
        HandleCloseSafe(m);
        SetFlag(i, i == 0 ? Vec2{party.x, party.y} : HeroFlag(heroes[i - 1]));
    }
    HandleCloseSafe(list);
}

GmMapLayerHeroFlags::~GmMapLayerHeroFlags() {
    for (GmMapFlag& f : flags) HandleCloseSafe(f.model);
}

// Flag 0 is the party's and 1 to 3 are the heroes'. An unset point hides the model but is still
// stored, since OnZoom reads it to skip the flag.
void GmMapLayerHeroFlags::SetFlag(u32 i, Vec2 p) {
    GmMapFlag& f = flags[i];
    f.position = p;
    const bool shown = GmMapPointIsSet(p);
    GrModelSetVisible(f.model, shown);
    if (!shown) return;
    u32 alternate = 0;
    ChCliMarker rec;
    for (u32 cursor = 0; !alternate && ChCliMarkerEnum(&cursor, &rec);) {
        // Only markers the player may see count; otherwise the flag's look would give away a
        // marker on unexplored ground.
        if (!GmMapMarkerVisible(projection->mapRect, rec.x, rec.y, rec.flags)) continue;
        const float dx = rec.x - p.x, dy = rec.y - p.y;
        // The limit is 384 squared, in world units. Offsets of 300 and 200 give 130000, which is
        // below 147456, so the alternate style is used and the loop ends.
        alternate = dx * dx + dy * dy < 147456 ? 1 : 0;
    }
    f.alternate = alternate;
    HGrGeoset g = FlagQuad(i, alternate);
    GrModelSetPartGeoset(f.model, 0, g);
    HandleClose(g);
    PlaceFlag(i);
}

void GmMapLayerHeroFlags::PlaceFlag(u32 i) {
    const Vec2 m = GmMapWorldToMap(projection->mapRect, flags[i].position);
    // The inverse zoom cancels the view's scaling: at zoom 2 the 32-unit quad covers 16 map units,
    // which is 32 pixels again.
    GmMapPlaceModel(flags[i].model, m.x, -m.y, 1 / projection->GetZoom());
}

void GmMapLayerHeroFlags::OnNotice(u32 code, void* in) {
    if (!in) return;
    const u32* words = (const u32*)in;
    if (code == 0x1000009d) {
        Vec2 p;
        memcpy(&p.x, &words[1], 4);
        memcpy(&p.y, &words[2], 4);
        u32 index = 0, count = 0, cursor = 0;
        while (const ChCliActiveHero* h = ChCliHeroEnumActive(&cursor)) {
            count++;
            // The index counts from 1 because flag 0 belongs to the party, which also leaves 0
            // free to mean not found.
            if (!index && h->agent == words[0]) index = count;
        }
        // An agent not yet among the active heroes takes the next place: with two active it gets
        // flag 3, with three it would get 4 and is dropped below.
        if (!index) index = count + 1;
        if (index <= 3) SetFlag(index, p);
    } else if (code == 0x1000009e) {
        Vec2 p;
        memcpy(&p.x, &words[0], 4);
        memcpy(&p.y, &words[1], 4);
        SetFlag(0, p);
    }
}

// Only the placement depends on the zoom. The alternate style rests on world distances and needs
// no new test.
void GmMapLayerHeroFlags::OnZoom() {
    for (u32 i = 0; i < 4; i++)
        if (GmMapPointIsSet(flags[i].position)) PlaceFlag(i);
}

void GmMapLayerHeroFlags::Draw() {
    projection->PushView();
    HGrModel models[4] = {flags[0].model, flags[1].model, flags[2].model, flags[3].model};
    GmMapRender(4, models);
    projection->PopView();
}
