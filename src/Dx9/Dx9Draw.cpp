// Draw execution of the Direct3D 9 back end.
#include "Dx9/Dx9Draw.h"

#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Dx9/Dx9Buffer.h"
#include "Dx9/Dx9Shader.h"
#include "Dx9/Dx9ShaderGen.h"
#include "Dx9/Dx9Tex.h"
#include "Exe/ExeTime.h"
#include "Gr/GrDev.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTrans.h"

// The device's cached draw state, created on demand by State(). It holds the render states last
// set through SetRs and the camera matrices of one snapshot, so that draws sharing them need
// neither repeated device calls nor repeated matrix work.
struct Dx9DrawState {
    // value[s] means something only while known[s] is true. Dx9DrawStateReset clears the known
    // flags alone and leaves old values behind.
    u32 value[D3DRS_COUNT];
    bool known[D3DRS_COUNT];
    // The id the matrices below were computed for, valid only while haveSnapshot is set. The
    // projection stored with it already has the clip plane folded in.
    u32 snapshot;
    bool haveSnapshot;
    f32 view[16], projection[16], viewProj[16];
    // The same transposed, as constants take them.
    f32 viewT[16], projectionT[16], viewProjT[16];
    GrVec3 eye;
};

namespace {

const char kDrawFile[] = "Dx9Draw.cpp";
// Marks an absent register binding, texture slot or selector, and in the pre-pass the run before
// the first draw.
const u32 kNone = 0xFFFFFFFF;

using Entry = DxDrawEntry;

// Scratch storage shared by the functions below and refilled by each batch, so its capacity is
// reused. Being file-wide, it allows only one batch to execute at a time.
std::vector<Entry> s_entries;
std::vector<f32> s_bones;  // the bone rows of a draw
// Each entry's world matrix and its part's matrix count, gathered before the draws.
std::vector<GrPartRef> s_parts;
std::vector<f32> s_worlds;
std::vector<u32> s_worldCounts;

// The models' transforms lie all over the heap: read all at once, before the draws, the
// core overlaps their reads, where the draw loop would wait for each in turn.
void GatherWorlds() {
    size_t n = s_entries.size();
    s_parts.resize(n);
    s_worlds.resize(n * 16);
    s_worldCounts.resize(n);
    for (size_t k = 0; k < n; k++) {
        const Entry& e = s_entries[k];
        // Entries without vertices are not drawn, and software-skinned ones keep an identity world
        // matrix. They still take a place in the arrays, under GR_ID_NONE, so that entry k finds
        // its matrix at s_worlds[16 * k] and its count at s_worldCounts[k].
        bool skip = !e.out.vertices || e.out.softwareSkinned;
        s_parts[k] = {skip ? GR_ID_NONE : e.draw->modelId, e.draw->part};
    }
    GrTransGetPartWorlds4x4((u32)n, s_parts.data(), (f32(*)[16])s_worlds.data(), s_worldCounts.data());
}

// Reading ahead in the draw loop: between two draws the device's own work pushes the
// entries, their records and their world matrices out of the nearest caches, so those of
// the draws a few entries on (in entry order, which the drawing order follows within a
// lane) are asked for before they are needed.
void ReadAhead(size_t i) {
    // The entry is requested six ahead and the draw record it points to three ahead, because
    // e.draw has to be read from the entry itself, which should have arrived by then. At i = 10
    // that means entry 16 and the record of entry 13.
    const size_t far = i + 6, near = i + 3;
    if (far < s_entries.size()) {
        __builtin_prefetch(&s_entries[far]);
        // An entry may straddle a cache line, so its last byte is requested as well as its first.
        // The record below is treated alike.
        __builtin_prefetch((const u8*)&s_entries[far] + sizeof(Entry) - 1);
        __builtin_prefetch(&s_worlds[16 * far]);
        __builtin_prefetch(&s_worldCounts[far]);
    }
    if (near < s_entries.size()) {
        const Entry& e = s_entries[near];
        __builtin_prefetch(e.draw);
        __builtin_prefetch((const u8*)(e.draw + 1) - 1);
    }
}

// Creates the state on first use. The value initialisation clears every known flag, so the first
// SetRs of each state reaches the device.
Dx9DrawState* State(Dx9Device* dev) {
    if (!dev->draw) {
        dev->draw = new Dx9DrawState{};
    }
    return dev->draw;
}

// Sets a render state unless the cache says the device already has that value. A state changed on
// the device by another route needs Dx9DrawStateReset afterwards, or a call that is needed would
// be skipped here.
void SetRs(Dx9Device* dev, u32 state, u32 value) {
    Dx9DrawState* d = State(dev);
    if (d->known[state] && d->value[state] == value) return;
    HRESULT hr = dev->device->SetRenderState((D3DRENDERSTATETYPE)state, value);
    if (FAILED(hr)) Dx9CheckResult(hr, kDrawFile, __LINE__);
    d->known[state] = true;
    d->value[state] = value;
}

// Copies the bits of a float unchanged, since Direct3D takes float-valued states through a DWORD
// parameter: 1.0f becomes 0x3F800000.
u32 F2U(f32 f) {
    u32 u;
    memcpy(&u, &f, 4);
    return u;
}

// Writes a constant (registers from a binding word) from `rows` rows of data.
void Write(Dx9Device* dev, const u32* regs, u32 id, const f32* data, u32 rows) {
    // The low half of the word is the first register and the high half the register count:
    // 0x0004000A means four registers from register 10. The count is cut to the rows supplied so
    // that nothing is read past the end of data.
    u32 word = regs[id];
    if (word == kNone) return;
    u32 first = word & 0xFFFF, count = word >> 16;
    if (count > rows) count = rows;
    Dx9SetVsConstants(dev, first, data, count);
}

void WriteMatrix(Dx9Device* dev, const u32* regs, u32 id, const f32 m[16]) {
    // Checked here as well as in Write, to spare the transposition when the shader does not take
    // the constant.
    if (regs[id] == kNone) return;
    f32 t[16];
    Dx9MatTranspose(t, m);
    Write(dev, regs, id, t, 4);
}

// A material constant of a draw: the part's own value, else the device's, else zero.
const f32* MaterialConstant(Dx9Device* dev, const DdiDraw* d, u32 k) {
    // Static, because the caller receives a pointer to it that must outlive the call.
    static const f32 zero[4] = {0, 0, 0, 0};
    // The first entry with the key wins. The values stay in the draw record, so the result is
    // valid as long as the batch is.
    for (u32 i = 0; i < d->constantCount; i++)
        if (d->constants[i].key == k) return (const f32*)d->constants[i].value;
    u32 count = 0;
    const GrVec4* values = nullptr;
    GrDevGetConstants(dev->coreId, &count, &values);
    if (k < count) return &values[k].x;
    return zero;
}

// Changes the projection in place when a clip plane is set. One plane at most is supported, as it
// takes over the single near-plane test of the projection.
void FoldClipPlane(Dx9Device* dev, f32 projection[16], const f32 view[16]) {
    if (dev->clipCount == 0) return;
    if (dev->clipCount != 1) EdAssertFail("", kDrawFile, __LINE__);
    Dx9FoldClipPlane(projection, view, dev->clipPlanes[0]);
}

}  // namespace

// Makes the near plane of the projection coincide with a world-space plane p. Direct3D clips
// points whose clip-space z is below zero, so z is replaced by the point's signed value against p,
// and whatever lies on the negative side disappears. Depth values change with it, so draws
// compared by depth must use the same folded projection.
void Dx9FoldClipPlane(f32 projection[16], const f32 view[16], const f32 p[4]) {
    // Points are rows (clip = point x view x projection): the plane in clip coordinates is
    // the inverse of view x projection times the world plane.
    f32 vp[16], inv[16];
    Dx9MatMul(vp, view, projection);
    Dx9MatInverse(inv, vp);
    f32 q[4];
    // A product with p as a column: each row of the inverse times p gives one component of the
    // clip-space plane.
    for (u32 r = 0; r < 4; r++)
        q[r] = inv[r * 4] * p[0] + inv[r * 4 + 1] * p[1] + inv[r * 4 + 2] * p[2] + inv[r * 4 + 3] * p[3];
    f32 m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The identity with its third column replaced by q: x, y and w pass through unchanged and z
    // becomes the dot product of the clip position with q, which equals the dot product of the
    // world point with p.
    for (u32 r = 0; r < 4; r++) m[r * 4 + 2] = q[r];
    f32 out[16];
    Dx9MatMul(out, projection, m);
    memcpy(projection, out, sizeof out);
}

// Row-major product a x b. It is built in a temporary, so out may be the same array as a or b.
void Dx9MatMul(f32 out[16], const f32 a[16], const f32 b[16]) {
    f32 r[16];
    for (u32 i = 0; i < 4; i++)
        for (u32 j = 0; j < 4; j++)
            r[i * 4 + j] =
                a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    memcpy(out, r, sizeof r);
}

// Uses a temporary as well, so a matrix can be transposed in place.
void Dx9MatTranspose(f32 out[16], const f32 m[16]) {
    f32 r[16];
    for (u32 i = 0; i < 4; i++)
        for (u32 j = 0; j < 4; j++) r[j * 4 + i] = m[i * 4 + j];
    memcpy(out, r, sizeof r);
}

void Dx9MatInverse(f32 out[16], const f32 m[16]) {
    // The adjugate (transposed cofactors) over the determinant.
    auto minor = [&](u32 row, u32 col) {
        // Collects the nine elements outside the given row and column in row order, then expands
        // their 3x3 determinant along its first row.
        f32 e[9];
        u32 n = 0;
        for (u32 r = 0; r < 4; r++)
            for (u32 c = 0; c < 4; c++)
                if (r != row && c != col) e[n++] = m[r * 4 + c];
        return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
               e[2] * (e[3] * e[7] - e[4] * e[6]);
    };
    f32 inv[16];
    // Writing to [c * 4 + r] transposes the cofactors as they are made. The sign alternates with r
    // + c: element (0, 1) of m is negated and lands at index 4.
    for (u32 r = 0; r < 4; r++)
        for (u32 c = 0; c < 4; c++) inv[c * 4 + r] = ((r + c) & 1 ? -1.0f : 1.0f) * minor(r, c);
    // Row 0 of m times column 0 of the adjugate gives the determinant without computing further
    // minors.
    f32 det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A determinant of 1e-8 or less, negative and NaN ones included, gives an all-zero matrix
    // instead of a division. The comparison is negated so that NaN takes this branch too.
    if (!(det > 1e-8f)) {
        memset(out, 0, 16 * sizeof(f32));
        return;
    }
    for (u32 i = 0; i < 16; i++) out[i] = inv[i] / det;
}

// Turns a count of 100 ns units into seconds that wrap every 28800 s, or eight hours. The
// remainder is taken in integers, before the conversion, because a full file time would leave a
// 32-bit float no usable fraction. A time 15000000 units past a wrap gives 1.5.
f32 Dx9TimeConstant(u64 fileTime) { return (f32)((double)(fileTime % 288000000000ull) * 1e-7); }

// A light with a finite range gets a 32nd of it, so a range end of 320 gives 10. From 1e19 up the
// range counts as unlimited and the distance from the light to the part's origin is used instead,
// never less than 1.
f32 Dx9PointLightScale(f32 rangeEnd, const f32 light[3], const f32 origin[3]) {
    if (rangeEnd < 1e19f) return rangeEnd / 32;
    f32 dx = light[0] - origin[0], dy = light[1] - origin[1], dz = light[2] - origin[2];
    f32 d = sqrtf(dx * dx + dy * dy + dz * dz);
    return d > 1 ? d : 1;
}

// The origin is the translation of the part's first matrix, elements 12 to 14 of its last row,
// since points are rows. A part without matrices yields zero.
void Dx9PartOrigin(u32 modelId, u32 part, f32 origin[3]) {
    u32 count = 0;
    const f32(*mats)[16] = nullptr;
    GrTransGetPartMatrices4x4(modelId, part, &count, &mats);
    for (u32 c = 0; c < 3; c++) origin[c] = count ? mats[0][12 + c] : 0;
}

// Forgets what the device was last told, so the next SetRs of every state is issued and the camera
// is fetched again. It is needed whenever the device's render states may no longer match the
// cache.
void Dx9DrawStateReset(Dx9Device* dev) {
    Dx9DrawState* d = State(dev);
    memset(d->known, 0, sizeof d->known);
    d->haveSnapshot = false;
}

// Clears the pointer too, so a later State() call builds a fresh cache. Deleting a null pointer is
// harmless, so the state need not have been created.
void Dx9DrawStateDestroy(Dx9Device* dev) {
    delete dev->draw;
    dev->draw = nullptr;
}

// Executes one batch in two stages: the pre-pass turns its records into linked entries with their
// buffers, then a loop walks those entries pass by pass, binding only what differs from the draw
// before. The device must exist. Bindings made here are undone at the end, so nothing carries over
// to the next batch except the render-state cache.
u32 Dx9ExecuteDrawBatch(Dx9Device* dev, const DdiDrawBatch* batch) {
    if (!dev->device) EdAssertFail("", kDrawFile, __LINE__);
    if (u32 r = Dx9DevSceneBegin(dev)) return r;
    if (dev->lost) return DDI_ERR_DEVICE_LOST;
    Dx9DrawState* ds = State(dev);
    SetRs(dev, D3DRS_AMBIENT, batch->ambient);

    // Pre-pass: entries, their buffers and the drawing order.
    i32 orderHead = DxDrawPrepass(batch, &s_entries, [&](const DdiDraw* draw, u32 blockFlags, DxBufferOutput* out) {
        // Runs once per draw record, in record order, and fills the vertices, indices and format
        // that the lanes and the draw loop rely on.
        if (draw->h.opcode == DDI_OP_DRAW_DYNAMIC) BufOutputDynaset(dev, draw, out);
        else BufOutputGeoset(dev, blockFlags, draw, out);
    });
    if (s_entries.empty()) return DDI_OK;
    // Once restart has been set by a driver error, nothing is drawn and the caller gets the same
    // result as the batch that failed.
    if (dev->restart) return DDI_ERR_RENDER_TARGET;
    // Has to follow the pre-pass, as the arrays are sized and indexed by the finished entry list.
    GatherWorlds();

    dev->batchActive = 1;
    u32 draws = 0;
    Dx9Textures* tex = dev->textures;
    u32 bindsBefore = tex ? tex->binds : 0, pass0Binds = 0;
    const DdiDrawGroup* curGroup = nullptr;
    DxPassWalk walk;
    // A reference, so that the pass number moves on here whenever walk.Step advances it.
    u32& pass = walk.pass;
    Dx9PassOutputs po{};
    bool newPass = false;
    // The vertex shader binding of the draw before: a draw in the same pass and group with
    // the same material flags, vertex format and lights, neither with constants of its own,
    // binds the same shader with the same registers; with the same colour too, it sets the
    // same render states and the same colour and haze constants.
    u32 regs[54];
    // The element ranges of the vertices and indices drawn last (no allocation is made or
    // freed while the draws run).
    const DxBufferAlloc* rangeOf[2] = {};
    u32 rangeFirst[2] = {}, rangeCount[2] = {};
    // Looks up an allocation's element range only when it differs from the last one. k is 0 for
    // vertices and 1 for indices.
    auto range = [&](u32 k, const DxBufferAlloc* a, u32* first, u32* count) {
        if (rangeOf[k] != a) {
            BufRange(a, &rangeFirst[k], &rangeCount[k]);
            rangeOf[k] = a;
        }
        *first = rangeFirst[k];
        *count = rangeCount[k];
    };
    // Describes the draw whose shader binding regs currently holds. valid stays false after a draw
    // with constants of its own, so the next draw cannot reuse that binding.
    struct {
        bool valid;
        const DdiDrawGroup* group;
        u32 matFlags, format, pointLights, dirLights, colour;
    } bound = {};
    i32 i = orderHead;
    for (;;) {
        // Tested before every draw because work inside the loop may lose the device. The code
        // after the loop checks the device pointer again for the same reason.
        if (dev->lost || !dev->device) break;
        bool boundary;
        if (!walk.Step(s_entries, &i, &boundary)) break;
        // A boundary is either a new state block or the same run starting over with its next pass.
        // In both cases the stage pass has to be applied before anything is drawn, and it also
        // reports through walk.final whether more passes follow.
        if (boundary) {
            const Entry& e = s_entries[(size_t)i];
            if (!Dx9ApplyStagePass(dev, e.state->stageBlockId, pass, &po, &walk.final)) {
                walk.Failed();
                i = e.next;
                continue;
            }
            // Step compares entries against cur, so without this every following entry would count
            // as another boundary.
            walk.cur = e.state;
            newPass = true;
        }
        ReadAhead((size_t)i);
        const Entry& e = s_entries[(size_t)i];
        i32 next = e.next;
        // Nothing to draw. newPass is left as it is, so the next entry with vertices still binds
        // the textures and shader of the pass.
        if (!e.out.vertices) {
            i = next;
            continue;
        }
        const DdiDraw* d = e.draw;
        u32 blockFlags = e.state->blockFlags, matFlags = d->materialFlags;
        // Textures.
        if (newPass || e.group != curGroup) {
            u32 count = 0;
            const u32* ids = nullptr;
            GrMatGetTextureIds(e.group->textureSetId, &count, &ids);
            u32 stages = po.stageCount < DX9_TEX_STAGES ? po.stageCount : DX9_TEX_STAGES;
            u32 mapped[DX9_TEX_STAGES];
            for (u32 s = 0; s < stages; s++) {
                u32 slot = po.texSlots[s];
                if (slot != kNone && slot >= count) {
                    // Precompiled passes name their textures in downloaded data: a texture the
                    // material does not have is none.
                    if (!po.downloaded) EdAssertFail("", kDrawFile, __LINE__);
                    slot = kNone;
                }
                // Translates the pass's texture slot into the material's texture id: with ids {7,
                // 9}, slot 1 gives texture 9.
                mapped[s] = slot == kNone ? kNone : ids[slot];
            }
            u32 before = dev->textures ? dev->textures->binds : 0;
            TexBindStages(dev, stages, mapped, e.group->groupDepth);
            if (pass == 0) pass0Binds += dev->textures->binds - before;
            curGroup = e.group;
        }
        // Lights.
        u32 dirCount = 0, ptCount = 0;
        f32 ambient[4] = {0, 0, 0, 0};
        const Dx9Light* dirs[8];
        const Dx9Light* pts[8];
        // Vertices that carry their own diffuse colour are not lit, even if the state block asks
        // for lighting.
        bool lit = (blockFlags & 0x80000) && !(e.out.vertexFormat & D3DFVF_DIFFUSE);
        if (lit) {
            // Goes from the highest slot down to 0, so when more than seven lights of a kind are
            // selected, the higher slots are kept. The ambient part of every selected light is
            // added, even if the light itself is then left out.
            for (u32 slot = DX9_LIGHT_SLOTS; slot-- > 0;) {
                if (!(d->lightMask >> slot & 1)) continue;
                const Dx9Light& l = dev->lights[slot];
                for (u32 c = 0; c < 3; c++) ambient[c] += l.ambient[c];
                // A shader key counts at most seven lights of each kind (three bits): an
                // eighth would wrap the count to none.
                if (l.type == 0) {
                    if (!(matFlags & 0x1000) && dirCount < 7) dirs[dirCount++] = &l;
                } else if (ptCount < 7) {
                    pts[ptCount++] = &l;
                }
            }
        }
        bool same = bound.valid && !newPass && e.group == bound.group && !d->constantCount &&
                    bound.matFlags == matFlags && bound.format == e.out.vertexFormat && bound.pointLights == ptCount &&
                    bound.dirLights == dirCount;
        // The colour is compared apart from the rest because it needs no new shader, only new
        // render states and constants.
        bool sameColour = same && bound.colour == d->colour;
        if (!same) {
            // Cleared before the attempt, so a failed bind leaves no stale binding for the next
            // draw to reuse.
            bound.valid = false;
            if (!Dx9BindVertexShader(dev, e.state->stageBlockId, matFlags, e.out.vertexFormat, pass, ptCount, dirCount,
                                     d->constants, d->constantCount, regs)) {
                i = next;
                // The pass's textures are already bound, and with bound.valid false the next draw
                // binds its shader anyway, so the flag is no longer needed.
                newPass = false;
                continue;
            }
            bound = {d->constantCount == 0, e.group, matFlags, e.out.vertexFormat, ptCount, dirCount, d->colour};
        }
        // Needed when the shader was reused and bound not refilled. For colours red, blue, blue,
        // the third draw must compare with blue, not red.
        bound.colour = d->colour;
        // Written for every lit draw, even when same holds: that test compares the number of
        // lights, not which ones they are, and the point light scale depends on the part's
        // position.
        if (lit) {
            Write(dev, regs, GR_CONST_LIGHT_AMBIENT, ambient, 1);
            const f32 zero[4] = {0, 0, 0, 0};
            // Zeroes the first directional light, so a shader that reads it does not see the light
            // of an earlier draw.
            if (!dirCount) {
                Write(dev, regs, GR_CONST_LIGHT_DIR_DIR0, zero, 1);
                Write(dev, regs, GR_CONST_LIGHT_DIR_DIFFUSE0, zero, 1);
            }
            for (u32 k = 0; k < dirCount; k++) {
                const f32 dir[4] = {dirs[k]->vector[0], dirs[k]->vector[1], dirs[k]->vector[2], 0};
                Write(dev, regs, GR_CONST_LIGHT_DIR_DIR0 + k, dir, 1);
                Write(dev, regs, GR_CONST_LIGHT_DIR_DIFFUSE0 + k, dirs[k]->diffuse, 1);
            }
            f32 origin[3] = {0, 0, 0};
            if (ptCount) Dx9PartOrigin(d->modelId, d->part, origin);
            for (u32 k = 0; k < ptCount; k++) {
                // The spare fourth components carry data: the scale goes with the position and the
                // range end with the diffuse colour.
                const f32 pos[4] = {pts[k]->vector[0], pts[k]->vector[1], pts[k]->vector[2],
                                    Dx9PointLightScale(pts[k]->rangeEnd, pts[k]->vector, origin)};
                const f32 dif[4] = {pts[k]->diffuse[0], pts[k]->diffuse[1], pts[k]->diffuse[2], pts[k]->rangeEnd};
                Write(dev, regs, GR_CONST_LIGHT_PT_POS0 + k, pos, 1);
                Write(dev, regs, GR_CONST_LIGHT_PT_DIFFUSE0 + k, dif, 1);
            }
        }
        // The colour is packed as ARGB and unpacked to red, green, blue, alpha: 0x80FF0000 becomes
        // (1, 0, 0, 0.502).
        const f32 modelColour[4] = {(f32)(d->colour >> 16 & 255) / 255.0f, (f32)(d->colour >> 8 & 255) / 255.0f,
                                    (f32)(d->colour & 255) / 255.0f, (f32)(d->colour >> 24) / 255.0f};
        if (!sameColour) {
            // Pass flag 0x4 turns off all colour writes, 0x8 leaves only alpha, and otherwise all
            // four channels are written.
            SetRs(dev, D3DRS_COLORWRITEENABLE, (po.flags & 0x4) ? 0u : (po.flags & 0x8) ? 8u : 0xFu);
            if (blockFlags & 0x40000) SetRs(dev, D3DRS_TEXTUREFACTOR, 0);
            else if (blockFlags & 0x20000) SetRs(dev, D3DRS_TEXTUREFACTOR, d->colour);
            Write(dev, regs, GR_CONST_MODEL_COLOR, modelColour, 1);
            SetRs(dev, D3DRS_FOGENABLE, (matFlags & 0x100) || !dev->hazeOn ? 0u : 1u);
            if (dev->msType) SetRs(dev, 161 /* multisample antialias */, (matFlags & 0x200) ? 0u : 1u);
            // Depth.
            u32 zfunc;
            // The order sets the precedence: material flag 0x4 asks for EQUAL even without a depth
            // buffer. Passes after the first normally use EQUAL too, so they touch only pixels
            // where the earlier pass left its depth.
            if (matFlags & 0x4) zfunc = D3DCMP_EQUAL;
            else if (dev->noDepth) zfunc = D3DCMP_ALWAYS;
            else if (pass == 0 || (po.flags & 0x10) || (matFlags & 0x40)) zfunc = D3DCMP_LESSEQUAL;
            else zfunc = D3DCMP_EQUAL;
            SetRs(dev, D3DRS_ZFUNC, zfunc);
            bool zwrite;
            if (dev->noDepth) zwrite = false;
            else
                zwrite = !((blockFlags & 0x3800000) ||
                           ((blockFlags & 0x4000000) && (!(blockFlags & 0x400000) || (matFlags & 0xE0000))));
            if ((blockFlags & 0x100) || (po.flags & 0x40)) zwrite = false;
            SetRs(dev, D3DRS_ZWRITEENABLE, zwrite ? 1u : 0u);
            SetRs(dev, D3DRS_ZENABLE, (blockFlags & 0x80) || (po.flags & 0x20) ? 0u : 1u);
            // With block flag 0x40000000, each later pass is drawn slightly nearer: pass 2 gets
            // -2/65535, about -0.00003. Pass 0 has no bias.
            f32 bias = pass && (blockFlags & 0x40000000) ? -(f32)pass / 65535.0f : 0.0f;
            SetRs(dev, D3DRS_DEPTHBIAS, F2U(bias));
            // Haze.
            Write(dev, regs, GR_CONST_HAZE_COLOR, dev->hazeColourF, 1);
            Write(dev, regs, GR_CONST_HAZE_PARAMS, dev->haze, 1);
            Write(dev, regs, GR_CONST_HAZE_HEIGHT, dev->heightHaze, 1);
        }
        // Camera.
        bool sameCamera = same && ds->haveSnapshot && ds->snapshot == d->snapshotId;
        // sameCamera is worked out first, because this block overwrites the snapshot id it
        // compares. A cached camera is not enough to skip the constants: after a shader change
        // they must be written again, to that shader's registers.
        if (!ds->haveSnapshot || ds->snapshot != d->snapshotId) {
            GrTransGetCamera(d->snapshotId, ds->view, ds->projection, &ds->eye);
            // Must come before the products and transpositions, so that the projection and
            // view-projection constants both contain the clip plane.
            FoldClipPlane(dev, ds->projection, ds->view);
            Dx9MatMul(ds->viewProj, ds->view, ds->projection);
            Dx9MatTranspose(ds->viewT, ds->view);
            Dx9MatTranspose(ds->projectionT, ds->projection);
            Dx9MatTranspose(ds->viewProjT, ds->viewProj);
            ds->snapshot = d->snapshotId;
            ds->haveSnapshot = true;
        }
        if (!sameCamera) {
            Write(dev, regs, GR_CONST_VIEW, ds->viewT, 4);
            Write(dev, regs, GR_CONST_PROJECTION, ds->projectionT, 4);
            Write(dev, regs, GR_CONST_VIEW_PROJ, ds->viewProjT, 4);
        }
        // World, and what is made of it, as far as the shader takes them.
        f32 world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        bool wantWorld = regs[GR_CONST_WORLD] != kNone || regs[GR_CONST_WORLD_VIEW] != kNone ||
                         regs[GR_CONST_WORLD_VIEW_PROJ] != kNone;
        // A software-skinned draw keeps the identity, so its vertex positions pass to the view
        // matrix unchanged.
        if (!e.out.softwareSkinned && (wantWorld || regs[GR_CONST_BONES] != kNone)) {
            // A draw that reads its world matrix must have had at least one matrix gathered for
            // its part.
            if (!s_worldCounts[(size_t)i]) EdAssertFail("", kDrawFile, __LINE__);
            memcpy(world, &s_worlds[16 * (size_t)i], sizeof world);
            if (regs[GR_CONST_BONES] != kNone) {
                u32 count = 0;
                const f32(*mats)[16] = nullptr;
                GrTransGetPartMatrices4x4(d->modelId, d->part, &count, &mats);
                s_bones.resize(12 * (size_t)count);
                for (u32 m = 0; m < count; m++) {
                    f32 t[16];
                    Dx9MatTranspose(t, mats[m]);
                    // After transposition the first three rows hold the rotation, scale and
                    // translation, so 48 of the 64 bytes are kept and each bone takes three
                    // registers. Twenty bones make 240 floats in 60 rows, and Write cuts that to
                    // what the shader declares.
                    memcpy(&s_bones[12 * (size_t)m], t, 48);
                }
                Write(dev, regs, GR_CONST_BONES, s_bones.data(), 3 * count);
            }
        }
        WriteMatrix(dev, regs, GR_CONST_WORLD, world);
        const f32 eye[4] = {ds->eye.x, ds->eye.y, ds->eye.z, 1};
        if (!sameCamera) Write(dev, regs, GR_CONST_CAMERA_POSITION, eye, 1);
        if (regs[GR_CONST_WORLD_VIEW] != kNone) {
            f32 wv[16];
            Dx9MatMul(wv, world, ds->view);
            WriteMatrix(dev, regs, GR_CONST_WORLD_VIEW, wv);
        }
        if (regs[GR_CONST_WORLD_VIEW_PROJ] != kNone) {
            f32 wvp[16];
            Dx9MatMul(wvp, world, ds->viewProj);
            WriteMatrix(dev, regs, GR_CONST_WORLD_VIEW_PROJ, wvp);
        }
        if (po.psBindings) {
            const f32 zero[4] = {0, 0, 0, 0};
            // The bindings are pairs of a constant id and a register word whose low half is the
            // register. An id that none of the cases below handles leaves v null and its register
            // untouched.
            for (size_t b = 0; b + 1 < po.psBindings->size(); b += 2) {
                u32 cid = (*po.psBindings)[b], reg = (*po.psBindings)[b + 1] & 0xFFFF;
                const f32* v = nullptr;
                f32 dir[4] = {0, 0, 0, 0};
                if (cid == GR_CONST_LIGHT_AMBIENT) v = ambient;
                else if (cid == GR_CONST_LIGHT_DIR_DIFFUSE0) v = dirCount ? dirs[0]->diffuse : zero;
                else if (cid == GR_CONST_LIGHT_DIR_DIR0) {
                    if (dirCount) memcpy(dir, dirs[0]->vector, 12);
                    v = dir;
                } else if (cid == GR_CONST_MODEL_COLOR) v = modelColour;
                else if (cid == GR_CONST_HAZE_COLOR) v = dev->hazeColourF;
                else if (cid >= GR_CONST_ENGINE_COUNT) v = MaterialConstant(dev, d, cid - GR_CONST_ENGINE_COUNT);
                if (v) Dx9SetPsConstants(dev, reg, v, 1);
            }
        }
        if (regs[GR_CONST_TIME] != kNone) {
            f32 time = Dx9TimeConstant(ExeTimeGetFileTime());
            const f32 times[4] = {time, time, time, time};
            Write(dev, regs, GR_CONST_TIME, times, 1);
        }
        if (po.flags & 0x800) {
            u32 n = po.stageCount < DX9_TEX_STAGES ? po.stageCount : DX9_TEX_STAGES;
            u32 selectors[DX9_TEX_STAGES], projective[DX9_TEX_STAGES];
            for (u32 s = 0; s < n; s++) {
                // The low byte of a selector names the transform. Bit 16 of the stage's coordinate
                // source marks it projective, and is read only for stages that have a source.
                selectors[s] = po.selectors[s] == kNone ? kNone : (po.selectors[s] & 0xFF);
                projective[s] = s < po.coordCount && po.sources[s] != kNone && (po.sources[s] >> 16 & 1);
            }
            const f32(*mats)[16] = nullptr;
            GrTransGetTexTransforms(d->modelId, n, selectors, projective, &mats);
            for (u32 s = 0; s < n; s++) {
                // Stages without a selector are left out, so their matrix entry is never read.
                if (selectors[s] == kNone) continue;
                f32 t[16];
                Dx9MatTranspose(t, mats[s]);
                Write(dev, regs, GR_CONST_TEX_TRANS0 + s, t, 4);
            }
        }
        if (po.flags & 0x400) {
            // The bump-environment matrices of the stages that bump: the model's matrices of
            // their transform slots.
            u32 n = po.stageCount < DX9_TEX_STAGES ? po.stageCount : DX9_TEX_STAGES;
            u32 index[DX9_TEX_STAGES];
            for (u32 s = 0; s < n; s++)
                index[s] = po.selectors[s] != kNone && (po.selectors[s] & 0x100) ? (po.selectors[s] & 0xFF) : kNone;
            const f32(*m)[4] = nullptr;
            GrTransGetBumpMatrices(d->modelId, n, index, &m);
            for (u32 s = 0; m && s < n; s++) {
                if (index[s] == kNone) continue;
                for (u32 k = 0; k < 4; k++) {
                    // The four matrix elements are consecutive stage states, hence the + k, and
                    // each is passed as the bits of a float.
                    HRESULT hr = dev->device->SetTextureStageState(
                        s, (D3DTEXTURESTAGESTATETYPE)(D3DTSS_BUMPENVMAT00 + k), F2U(m[s][k]));
                    if (FAILED(hr)) Dx9CheckResult(hr, kDrawFile, __LINE__);
                }
            }
        }
        // Geometry: the stream and indices of the draw before stay bound (only this loop binds
        // them while the draws run).
        if (e.out.vertices != rangeOf[0]) BufSetStream(dev, e.out.vertices);
        u32 firstVertex, vertexTotal;
        range(0, e.out.vertices, &firstVertex, &vertexTotal);
        HRESULT hr;
        if (e.out.indices) {
            if (e.out.indices != rangeOf[1]) BufSetIndices(dev, e.out.indices);
            u32 firstIndex, indexCount;
            range(1, e.out.indices, &firstIndex, &indexCount);
            // The first vertex goes in as the base that Direct3D adds to every index, so the
            // indices count from the draw's own first vertex. 36 indices make 12 triangles.
            hr = dev->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (i32)firstVertex, 0, e.out.vertexCount,
                                                   firstIndex, indexCount / 3);
        } else {
            hr = dev->device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, e.out.vertexCount / 3);
        }
        draws++;
        newPass = false;
        // An internal driver error ends the batch and is reported through restart. Other results
        // do not stop the loop.
        if (hr == D3DERR_DRIVERINTERNALERROR) {
            dev->restart = 1;
            break;
        }
        i = next;
    }
    if (dev->device) {
        dev->device->SetStreamSource(0, nullptr, 0, 0);
        dev->device->SetIndices(nullptr);
        // The buffer code's record of bound streams is dropped together with the bindings, so the
        // next batch sets them again.
        BufForgetBindings(dev);
    }
    dev->batchActive = 0;
    if (dev->device) {
        TexUnbindAll(dev);
        Dx9Shaders* sh = Dx9ShaderState(dev);
        dev->device->SetPixelShader(nullptr);
        dev->device->SetVertexShader(nullptr);
        // The recorded shaders are cleared along with the device's, or the record would still name
        // shaders that are no longer set.
        sh->ps = nullptr;
        sh->vs = nullptr;
    }
    // Snapshot ids are trusted only within a batch, so the next one fetches its camera again even
    // under the same id.
    ds->haveSnapshot = false;
    GrPerfAdd(2, draws);
    GrPerfAdd(6, pass0Binds);
    GrPerfAdd(7, (dev->textures ? dev->textures->binds : 0) - bindsBefore);
    (void)tex;
    return dev->restart ? DDI_ERR_RENDER_TARGET : DDI_OK;
}

// ---- the pre-pass, shared with the Direct3D 8 back end ----

namespace {

// Lanes of the pre-pass: draws of one run grouped by vertex format.
struct Lanes {
    std::vector<DxDrawEntry>* entries;
    // Indices of the first and last entry of each lane, -1 when empty. The entries in between are
    // linked through their next fields.
    i32 head[4], tail[4];
    u32 code[4];
    bool used[4];
    void Reset() {
        for (u32 i = 0; i < 4; i++) head[i] = tail[i] = -1, used[i] = false;
    }
    // Takes the first of lanes 0 to 2 that is free or already holds this format. Lane 3 collects
    // everything else, mixed formats included. Formats A, B, A, C, D, E give the lanes A A, B, C
    // and D E.
    void Add(i32 e, u32 c) {
        u32 lane = 3;
        for (u32 i = 0; i < 3; i++)
            if (!used[i] || code[i] == c) {
                lane = i;
                break;
            }
        used[lane] = true;
        code[lane] = c;
        if (tail[lane] < 0) head[lane] = e;
        else (*entries)[(size_t)tail[lane]].next = e;
        tail[lane] = e;
    }
    // Appends the lanes, in order, to the drawing order.
    void Close(i32* orderHead, i32* orderTail) {
        // Only links are joined, no entry moves, so entry indices stay valid. The last tail keeps
        // next at -1, which marks the end until another run is appended.
        for (u32 i = 0; i < 4; i++) {
            if (head[i] < 0) continue;
            if (*orderTail < 0) *orderHead = head[i];
            else (*entries)[(size_t)*orderTail].next = head[i];
            *orderTail = tail[i];
        }
        Reset();
    }
};

}  // namespace

// Walks the batch's records once, remembering the latest state and group, and makes an entry of
// each draw. Entries stay in record order, while their next links give the drawing order, whose
// head is returned, or -1 if there are no draws.
i32 DxDrawPrepass(const DdiDrawBatch* batch, std::vector<DxDrawEntry>* entries,
                  const std::function<void(const DdiDraw*, u32, DxBufferOutput*)>& output) {
    entries->clear();
    const u8* at = (const u8*)batch + batch->h.size;
    const u8* end = (const u8*)batch + batch->batchBytes;
    const DdiBatchState* state = nullptr;
    const DdiDrawGroup* group = nullptr;
    Lanes lanes;
    lanes.entries = entries;
    lanes.Reset();
    i32 orderHead = -1, orderTail = -1;
    u32 run = kNone;
    bool first = true;
    while (at < end) {
        const auto* rec = (const DdiCommand*)at;
        // A record must hold at least its header and end within the batch. The lower bound also
        // guarantees that the walk moves forward.
        if (rec->size < sizeof(DdiCommand) || rec->size > (u32)(end - at)) EdAssertFail("", kDrawFile, __LINE__);
        bool lastRecord = at + rec->size >= end;
        switch (rec->opcode) {
        case DDI_OP_BATCH_STATE:
            // A state or group record applies to the draws after it, so it cannot end the batch.
            if (lastRecord) EdAssertFail("", kDrawFile, __LINE__);
            state = (const DdiBatchState*)rec;
            break;
        case DDI_OP_DRAW_GROUP:
            if (lastRecord) EdAssertFail("", kDrawFile, __LINE__);
            group = (const DdiDrawGroup*)rec;
            break;
        case DDI_OP_DRAW_DYNAMIC:
        case DDI_OP_DRAW_GEOSET: {
            const auto* draw = (const DdiDraw*)rec;
            if (!state || !group) EdAssertFail("", kDrawFile, __LINE__);
            DxDrawEntry e{draw, group, state, {}, -1};
            // Comes before push_back, which copies the filled output into the list, and before
            // Add, which needs the vertex format.
            output(draw, state->blockFlags, &e.out);
            // Draws are regrouped by format only within a run. Closing the lanes when the run
            // number changes keeps the runs in their recorded order.
            if (!first && draw->run != run) lanes.Close(&orderHead, &orderTail);
            first = false;
            run = draw->run;
            entries->push_back(e);
            lanes.Add((i32)entries->size() - 1, e.out.vertexFormat);
            break;
        }
        default: EdAssertFail("", kDrawFile, __LINE__);
        }
        at += rec->size;
    }
    // The last run has no successor to close its lanes, so it is appended here.
    lanes.Close(&orderHead, &orderTail);
    return orderHead;
}

// Decides what follows once the caller has moved on to *i, and returns false when the order is
// exhausted. For a two-pass run of entries 4 and 7, reaching the entry after 7 sends *i back to 4
// with pass 1. Once final is set, the next boundary starts a new run at pass 0. The caller updates
// cur and final after applying the pass.
bool DxPassWalk::Step(const std::vector<DxDrawEntry>& entries, i32* i, bool* boundary) {
    *boundary = *i < 0 || entries[(size_t)*i].state != cur;
    if (!*boundary) return true;
    // Checked before the end of the list, so the last run also gets its remaining passes.
    if (cur && !final) {
        // The run again with its next pass.
        *i = runStart;
        pass++;
    } else {
        if (*i < 0) return false;
        runStart = *i;
        pass = 0;
    }
    return true;
}
