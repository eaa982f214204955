// The props object: construction, the props and their shared model entries, models built on
// first need, variants, skins and debug displays, the per-frame visibility through the
// partition and the map's visibility tables, and what the map and the builds ask of the props.
#include <math.h>
#include <stddef.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props.h"
#include "Gr/GrTexture.h"

namespace {

const char kPropsApiFile[] = "PropsApi";
const float kCell = 1536;  // the partition's cells: 16 terrain cells

// The detail factor of props objects made from now on (game thread only).
u32 s_detail = 1;

// Debug material values by mode (Part of the display table): computed per prop.
u32 DebugMaterial(u32 mode, u32 flags) {
    // Modes 5 and 6 fall to the default and give 0; mode 5 shows through the shading that
    // ApplyDebugMode sets instead. Props take their flags from one byte of the record, so below
    // 0x80 means that PROP_NO_SIGHT is clear. With flags 0x01 the modes 0, 1 and 2 give 0, 1 and
    // 0; with flags 0x80 they give 2, 0 and 0.
    switch (mode) {
    case 0: return (flags & PROP_NO_PATH) ? 0 : 2;
    case 1: return flags < 0x80 ? 1 : 0;
    case 2: return (flags & (PROP_NO_PATH | PROP_NO_SIGHT)) ? 0 : 3;
    case 3: return 9;
    case 4: return 10;
    default: return 0;
    }
}

// The old mode has to be the one the model shows now: leaving mode 5 is the only step that takes
// the debug shading off again. The prop must already have its model, which both callers see to.
void ApplyDebugMode(IProps::Prop* prop, u32 mode, u32 old) {
    if (old == 5) ModelSetDebugShading(prop->model, 0);
    if (mode == 5) ModelSetDebugShading(prop->model, 2);
    ModelSetDebugMaterial(prop->model, DebugMaterial(mode, prop->flags));
}

// The bit pattern of the float, not its rounded value: it feeds the variant keys and carries a
// float through an integer argument.
u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

// Gives the prop's model its variant or skin on its working texture of slot 2, else slot 1.
void ApplyLook(Props* props, IProps::Prop* prop, bool skin) {
    // The model hands out handles that are closed here: the second texture at once because it is
    // not used, the first when the look is done. A model with a texture in neither slot is left as
    // it is.
    HGrTexture texture = nullptr, second = nullptr;
    u32 slot = 2;
    ModelGetTextures(prop->model, 2, &texture, &second);
    HandleCloseSafe(second);
    if (!texture) {
        slot = 1;
        ModelGetTextures(prop->model, 1, &texture, &second);
        HandleCloseSafe(second);
    }
    if (!texture) return;
    // The slot is reset before any look goes on, so a prop whose skin or variant is 0 ends with
    // the reset alone. That is how a look is taken off.
    ModelResetTexture(prop->model, slot);
    if (skin) {
        if (prop->skin) {
            const PropSkin& s = props->skins[prop->skin];
            // The last argument tells the callback which slot it was given: 1 for slot 2, 0 for
            // slot 1.
            if (s.callback) s.callback(texture, s.parameter, slot == 2 ? 1 : 0);
        }
    } else if (prop->variant) {
        const float* v = props->variants[prop->variant].values;
        GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    }
    HandleClose(texture);
}

// An index out of range asserts and yields null, so the callers test the result before they use
// it.
IProps::Prop* At(const Props* props, u32 index) {
    if (!props) EdAssertFail("props", kPropsApiFile, __LINE__);
    if (index >= props->props.size()) {
        EdAssertFail("index < count", kPropsApiFile, __LINE__);
        return nullptr;
    }
    return props->props[index];
}

// Only the ASCII letters a to z are raised. Names that differ just in the case of those letters
// get the same key and so share one model entry.
std::u16string Key(const std::u16string& name) {
    std::u16string key = name;
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z') c = (char16_t)(c - 32);
    return key;
}

// Only x and y count, as the partition is flat. PropsAddProp calls this with the best radius it
// has, and PropsBuildModel calls it again once the model's extent is known.
void Register(Props* props, IProps::Prop* prop, float radius) {
    const float centre[2] = {prop->position.x, prop->position.y};
    props->partition.MoveObjectRadius(prop, centre, radius);
}

// The cell of a world point in the partition, with the point held inside its rectangle.
void CameraCell(const Props* props, const Vec3* c, i32* column, i32* row) {
    // Columns count up from the low x edge and rows count down from the high y edge. In a
    // rectangle from x = 0 to 3072, x = 2000 lies in terrain cell 20 and so in column 1. Holding x
    // one unit below the edge keeps 3072 itself in column 1 instead of column 2. The negated
    // comparisons also catch a NaN, which becomes the low edge.
    const float* r = props->partition.rect;
    float x = c->x, y = c->y;
    if (!(x >= r[0])) x = r[0];
    if (x > r[2] - 1) x = r[2] - 1;
    if (!(y >= r[1])) y = r[1];
    if (y > r[3] - 1) y = r[3] - 1;
    *column = (i32)floorf(floorf((x - r[0]) / 96) / 16);
    *row = (i32)floorf(floorf((r[3] - y) / 96) / 16);
}

bool TableBit(const u32* table, u32 column, u32 row) {
    // At level 3 the table has an eighth of the entries a side, one bit each, with every row
    // padded to whole 32-bit words. Column 37 is bit 5 of the row's second word. Entries outside
    // the table count as not seen.
    const u32 side = MAP_VIS_ENTRIES >> 3, words = (side + 31) / 32;
    if (column >= side || row >= side) return false;
    return (table[row * words + column / 32] >> (column % 32)) & 1;
}

}  // namespace

// ---- construction ----

Props::~Props() {
    // The partition's links are embedded in the props, so it is emptied before they are deleted.
    // The entries are shared between props and owned by the map of entries, so each is deleted
    // once, after the props that point to it.
    partition.Clear();
    for (IProps::Prop* prop : props) {
        HandleCloseSafe(prop->model);
        delete prop;
    }
    for (auto& entry : entries) delete entry.second;
    partition.Destroy();
}

Props* PropsCreate(const float rect[4]) {
    auto* props = new Props();
    // Index 0 of both tables is a placeholder for none. The searches start at 1, and a prop with
    // variant or skin 0 has no look.
    props->variants.push_back({});
    props->skins.push_back({});
    props->fadeDistance = PropsGetFadeDistance();
    props->partition.Init((u32)offsetof(IProps::Prop, link));
    // The partition holds at most 255 cells a side: a larger map keeps its far part out of it.
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    // The limit is 255 x 1536 = 391680 units. x is cut at its high end but y at its low end,
    // because rows count down from the high y edge; both cuts leave cell (0, 0) where it was.
    if (r[2] - r[0] > 255 * kCell) r[2] = r[0] + 255 * kCell;
    if (r[3] - r[1] > 255 * kCell) r[1] = r[3] - 255 * kCell;
    props->partition.Setup(r, 16);
    props->frameModels.growStep = 64;
    return props;
}

void PropsDestroy(Props* props) {
    if (!props) EdAssertFail("props", kPropsApiFile, __LINE__);
    delete props;
}

bool PropsAddProp(Props* props, const PropFileRecord& record, const wchar* name) {
    // Written as a negated range so that a NaN scale is refused too. A refused record leaves the
    // props object unchanged, and the next prop takes the index it would have had.
    if (!(record.scale > 0 && record.scale < 10000) || !isfinite(record.position.x) || !isfinite(record.position.y) ||
        !isfinite(record.position.z)) {
        LogPrintf(2, "Props: prop %u cannot be placed (scale %g)", (u32)props->props.size(), record.scale);
        return false;
    }
    auto* prop = new IProps::Prop();
    prop->index = (u32)props->props.size();
    prop->position = record.position;
    prop->forward = record.forward;
    prop->up = record.up;
    prop->scale = record.scale;
    prop->flags = record.flags;
    // Props of one model share an entry, so an extent read for one of them serves all. The entry
    // keeps the name as the first prop spelled it, not the upper-cased key.
    std::u16string key = Key(name);
    auto found = props->entries.find(key);
    PropModelEntry* entry;
    if (found == props->entries.end()) {
        entry = new PropModelEntry();
        entry->name = name;
        props->entries.emplace(key, entry);
    } else {
        entry = found->second;
    }
    prop->entry = entry;
    props->props.push_back(prop);
    // The radius comes from the record, else from the model extent times the scale, else it is
    // 200. An entry's radius is 0 until a model of that name has been built; with 120 there and a
    // scale of 1.5 the result is 180.
    float radius = record.radius != 0 ? record.radius : entry->radius != 0 ? entry->radius * record.scale : 200;
    // These props go on their own list, which PropsUpdate appends to its results without asking
    // the visibility tables.
    if (prop->flags & PROP_ALWAYS) props->always.push_back(prop);
    else Register(props, prop, radius);
    return true;
}

void PropsBuildModel(Props* props, u32 index) {
    IProps::Prop* prop = At(props, index);
    if (!prop || prop->model) return;
    // Each filled slot holds a handle of this function's own, a loaded or a duplicated one, so the
    // loop after the creation can close them all without taking the map's cube map or the shared
    // post-processing target away from their owners.
    HGrTexture slots[6] = {};
    if (!prop->textureName.empty()) slots[3] = GrTextureLoad(prop->textureName.c_str(), 0);
    if (prop->flags & PROP_CUBE_MAP) {
        if (HGrTextureCube cube = MapGetCubeMapAt(&prop->position)) slots[4] = (HGrTexture)HandleDuplicate(cube);
    }
    if ((prop->flags & PROP_POST) && props->postTarget) slots[5] = (HGrTexture)HandleDuplicate(props->postTarget);
    const f32 at[3] = {prop->position.x, prop->position.y, prop->position.z};
    prop->model = ModelCreate(prop->entry->name.c_str(), at, (prop->flags & PROP_LIT) ? 0x40 : 0, slots);
    // Starts a sequence that PropsPlaySequence stored while there was no model yet; 0 counts as
    // none.
    if (prop->sequence) ModelPlaySequence(prop->model, prop->sequence, prop->sequenceFlags);
    // A skin takes precedence: the variant is applied only to a prop without one.
    if (prop->skin) ApplyLook(props, prop, true);
    else if (prop->variant) ApplyLook(props, prop, false);
    if (prop->flags & (PROP_ALWAYS | PROP_HAS_ID)) ModelSetImpostorDistance(prop->model, INFINITY);
    // A new model has no debug display yet, so the normal mode is passed as the old one.
    if (props->debugMode != PROPS_DEBUG_NORMAL) ApplyDebugMode(prop, props->debugMode, PROPS_DEBUG_NORMAL);
    for (HGrTexture t : slots) HandleCloseSafe(t);
    PropModelEntry* entry = prop->entry;
    // The extent is read once per entry, from the first model built, and before the scale is set,
    // so it stays in model units. Each prop multiplies it by its own scale when it registers.
    if (!(entry->flags & 1)) {
        ModelGetExtent(prop->model, 0, &entry->radius, &entry->top, &entry->bottom);
        entry->flags |= 1;
        if (ModelGetFlags(prop->model) & 0x40) entry->flags |= 2;
    }
    const f32 forward[3] = {prop->forward.x, prop->forward.y, prop->forward.z};
    const f32 up[3] = {prop->up.x, prop->up.y, prop->up.z};
    ModelSetPosition(prop->model, at, forward, up);
    if (prop->scale != 1.0f) ModelSetScale(prop->model, prop->scale);
    // The true extent replaces the radius that PropsAddProp had to assume, which may have been the
    // fallback of 200.
    Register(props, prop, entry->radius * prop->scale);
    ModelSetCategory(prop->model, 3);
}

// ---- frame ----

void PropsEnableOpacityFade(Props* props, bool on) {
    if (!props) EdAssertFail("props", kPropsApiFile, __LINE__);
    props->fadeDisabled = on ? 0 : 1;
}

void PropsSetDetailLevel(u32 factor) { s_detail = factor ? factor : 1; }

float PropsGetFadeDistance() {
    // Factor 1 gives 21504 units, which is 14 partition cells; from factor 2 on (43008) the cap of
    // 36864, or 24 cells, applies.
    float d = (float)s_detail * 21504.0f;
    return d < 36864.0f ? d : 36864.0f;
}

void PropsUpdate(Props* props, const Vec3* camera, const Vec3* target, float range) {
    if (!props) EdAssertFail("props", kPropsApiFile, __LINE__);
    props->camera = *camera;
    props->view = target->Sub(*camera);
    float length = sqrtf(props->view.Dot(props->view));
    props->distance = length;
    // With the camera on its target there is no direction, and the zero vector avoids a division
    // by zero.
    props->direction = length > 0 ? props->view.MulScalar(1.0f / length) : Vec3{0, 0, 0};
    float reach = range < props->fadeDistance ? range : props->fadeDistance;
    // The search radius in whole cells, rounded up: a reach of 21504 gives 14, one of 21505 gives
    // 15.
    i32 m = (i32)ceilf(reach / kCell);
    props->visible.clear();
    props->reflection.clear();
    Partition& part = props->partition;
    // The result must start empty, since marks[i] below belongs to result.data[i] and both grow in
    // step.
    part.result.count = 0;
    // The cells around the camera that the map's visibility tables (level 3: 1536 units an
    // entry) see, marked 1 when seen, 2 when seen down to the water.
    i32 column = 0, row = 0;
    CameraCell(props, camera, &column, &row);
    i32 c0 = column - m < 0 ? 0 : column - m, r0 = row - m < 0 ? 0 : row - m;
    i32 c1 = column + m, r1 = row + m;
    // Clipped to the partition's active rectangle, whose upper bounds are exclusive in the loops
    // below.
    if (c0 < (i32)part.active[0]) c0 = (i32)part.active[0];
    if (r0 < (i32)part.active[1]) r0 = (i32)part.active[1];
    if (c1 > (i32)part.active[2]) c1 = (i32)part.active[2];
    if (r1 > (i32)part.active[3]) r1 = (i32)part.active[3];
    const u32* seen = MapVisGetTable(0, 3, nullptr);
    const u32* water = MapVisGetTable(1, 3, nullptr);
    // The tables' window starts at a chunk boundary 12 chunks before the camera's chunk, but
    // never before the map: its origin decides the table coordinates.
    u32 origin[2];
    MapVisGetOrigin(origin);
    // Adding 12 turns the window's start back into a chunk position: an origin of 64 gives 2 + 12
    // = 14. Where the window was stopped at the map's edge the origin is 0 and this gives 12,
    // whichever chunk the camera is in.
    const i32 windowOrigin[2] = {(i32)(origin[0] / 32) + 12, (i32)(origin[1] / 32) + 12};
    std::vector<u32> marks;
    for (i32 r = r0; r < r1; r++)
        for (i32 c = c0; c < c1; c++) {
            PartitionCell* cell = part.Cell((u32)c, (u32)r);
            // Cells without props are passed over before the costlier table lookup.
            if (!cell->tags.HasNodes()) continue;
            const u32 range4[4] = {(u32)c, (u32)r, (u32)c + 1, (u32)r + 1};
            u32 table[4];
            PartitionWindowRect(range4, windowOrigin, 3, table);
            u32 mark = (TableBit(seen, table[0], table[1]) ? 1u : 0u) | (TableBit(water, table[0], table[1]) ? 2u : 0u);
            if (!mark) continue;
            part.result.Add(cell);
            marks.push_back(mark);
        }
    // A new query number makes the stamps of earlier updates stale at once, with no need to clear
    // them prop by prop.
    u32 query = ++part.counter;
    for (u32 i = 0; i < part.result.count; i++) {
        PartitionCell* cell = part.result.data[i];
        for (IPartition::Tag* tag = cell->tags.First(); tag; tag = cell->tags.Next(tag)) {
            auto* prop = (IProps::Prop*)tag->object;
            // A prop can be tagged in several cells, and the stamp lets it into the list once. The
            // two lists need separate stamps: a prop in one cell marked 1 and another marked 2
            // belongs in both.
            if ((marks[i] & 1) && prop->link.stamp != query) {
                prop->link.stamp = query;
                props->visible.push_back(prop);
            }
            if ((marks[i] & 2) && prop->link.spare != query) {
                prop->link.spare = query;
                props->reflection.push_back(prop);
            }
        }
    }
    for (IProps::Prop* prop : props->always) {
        props->visible.push_back(prop);
        props->reflection.push_back(prop);
    }
}

// ---- props ----

u32 PropsGetCount(const Props* props) { return (u32)props->props.size(); }

// Null until the model is built, even though the entry knows the name from the start.
const wchar* PropsGetName(const Props* props, u32 index) {
    IProps::Prop* prop = At(props, index);
    return prop && prop->model ? prop->entry->name.c_str() : nullptr;
}

HModel PropsGetModel(const Props* props, u32 index) {
    IProps::Prop* prop = At(props, index);
    return prop && prop->model ? (HModel)HandleDuplicate(prop->model) : nullptr;
}

i32 PropsFindById(const Props* props, u32 id) {
    if (!props) EdAssertFail("props", kPropsApiFile, __LINE__);
    auto found = props->ids.find(id);
    return found == props->ids.end() ? -1 : (i32)found->second;
}

u32 PropsPlaySequence(Props* props, u32 index, u32 sequence, u32 flags) {
    IProps::Prop* prop = At(props, index);
    if (!prop) return 0;
    // The request is stored first, so a prop without a model starts the sequence when
    // PropsBuildModel runs. The result is 1 only if a model took it now.
    prop->sequence = sequence;
    prop->sequenceFlags = flags;
    if (!prop->model) return 0;
    ModelPlaySequence(prop->model, sequence, flags);
    return 1;
}

void PropsSetVariant(Props* props, u32 index, const float values[5]) {
    IProps::Prop* prop = At(props, index);
    if (!prop) return;
    u32 key = 0;
    for (int i = 0; i < 5; i++) key ^= Bits(values[i]);
    u32 found = 0;
    for (u32 i = 1; i < props->variants.size() && !found; i++) {
        const PropVariant& v = props->variants[i];
        // The key only rules out mismatches quickly. XOR ignores order, so (1, 2, 0, 0, 0) and (2,
        // 1, 0, 0, 0) have equal keys and the values themselves must be compared.
        if (v.key != key) continue;
        bool same = true;
        for (int k = 0; k < 5; k++) same = same && v.values[k] == values[k];
        if (same) found = i;
    }
    if (!found) {
        PropVariant v;
        v.key = key;
        memcpy(v.values, values, sizeof v.values);
        found = (u32)props->variants.size();
        props->variants.push_back(v);
    }
    // The same variant again is no change, which spares the texture work.
    if (found == prop->variant) return;
    prop->variant = (u16)found;
    if (prop->model) ApplyLook(props, prop, false);
}

void PropsSetSkin(Props* props, u32 index, uintptr_t parameter, PropSkinProc callback) {
    IProps::Prop* prop = At(props, index);
    if (!prop) return;
    u32 found = 0;
    if (parameter) {
        // The parameter alone identifies a skin: a known one keeps the callback it was first
        // given. Parameter 0 leaves index 0, which takes the skin off.
        for (u32 i = 1; i < props->skins.size() && !found; i++)
            if (props->skins[i].parameter == parameter) found = i;
        if (!found) {
            found = (u32)props->skins.size();
            props->skins.push_back({parameter, callback});
        }
    }
    prop->skin = (u16)found;
    // Applied even when the index is unchanged, so setting the same skin again runs its callback
    // afresh.
    if (prop->model) ApplyLook(props, prop, true);
}

void PropsResetTextureSlot(Props* props, u32 index, u32 slot) {
    IProps::Prop* prop = At(props, index);
    if (!prop || !prop->model || slot > 5) return;
    HGrTexture texture = nullptr, second = nullptr;
    // The texture is fetched only to learn whether the slot has one, and both handles are closed
    // before the reset.
    ModelGetTextures(prop->model, slot, &texture, &second);
    HandleCloseSafe(second);
    if (!texture) return;
    HandleClose(texture);
    ModelResetTexture(prop->model, slot);
}

u32 PropsCycleDebugMode(Props* props) {
    if (!props) EdAssertFail("props", kPropsApiFile, __LINE__);
    u32 old = props->debugMode;
    u32 mode = old >= PROPS_DEBUG_NORMAL ? 0 : old + 1;
    props->debugMode = mode;
    // Props without a model are passed over; PropsBuildModel gives them the current mode later.
    for (IProps::Prop* prop : props->props)
        if (prop->model) ApplyDebugMode(prop, mode, old);
    return old;
}

bool PropsQueryAltitude(Props* props, u32 index, u32 surface, const Vec3* point, float query, float* altitude) {
    *altitude = 0;
    IProps::Prop* prop = At(props, index);
    if (!prop || !prop->model) return false;
    const f32 p[3] = {point->x, point->y, point->z};
    // The model counts its surfaces from 1 here, hence the added 1, and takes the query value as
    // its bit pattern.
    return ModelQueryAltitude(prop->model, p, surface + 1, Bits(query), altitude);
}

// ---- the builds' inputs ----

void PropsCollectSightData(const Props* props, std::vector<PropSightRecord>* out) {
    for (const IProps::Prop* prop : props->props) {
        // The name pointer belongs to the shared entry, so the records must not outlive the props
        // object.
        out->push_back({prop->entry->name.c_str(), prop->position, prop->forward, prop->up, prop->scale, prop->id,
                        prop->flags, prop->index});
    }
}

void PropsGetPathShapes(const Props* props, std::vector<PropObstacle>* shapes, std::vector<Vec2>* wallLines) {
    if (!shapes || !wallLines) EdAssertFail("shapes && wallLines", kPropsApiFile, __LINE__);
    // Both lists are appended to, not replaced, so the caller can gather several sources in one
    // pair.
    shapes->insert(shapes->end(), props->shapes.begin(), props->shapes.end());
    wallLines->insert(wallLines->end(), props->wallLines.begin(), props->wallLines.end());
}

const u16* PropsGetPathData(const Props* props, u32* count) {
    *count = (u32)props->owners.size();
    // The table stays owned by the props object; the pointer holds only while that object lives
    // and its owners are unchanged.
    return props->owners.data();
}
