// Draw execution of a Direct3D 8 device.
#include "Dx8/DxDraw.h"

#include <string.h>

#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Dx8/DxBuffer.h"
#include "Dx8/DxDev.h"
#include "Dx8/DxFvf.h"
#include "Dx8/DxShader.h"
#include "Dx8/DxTex.h"
#include "Dx9/Dx9Draw.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTrans.h"

namespace {

const char kDrawFile[] = "DxDraw.cpp";
const u32 kNone = 0xFFFFFFFF;
const f32 kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// These carry the same numbers as Direct3D's D3DRS_ and D3DVBF_ constants with these endings.
enum : u32 {
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_INDEXEDVERTEXBLENDENABLE = 167,
    RS_COLORWRITEENABLE = 168,
    VBF_0WEIGHTS = 256,
};

// Filled by DxDrawPrepass for one batch at a time and kept between batches so that its storage is
// reused. Being shared by all devices, it rules out running two batches at once.
std::vector<DxDrawEntry> s_entries;

// Skips a state that already has the value. The known flag is needed because a cached 0 could also
// mean never set. The cache sees only writes made through here, and DxDrawStateReset must clear it
// when the device is reset.
void SetRs(DxDevice* dev, u32 state, u32 value) {
    DxDrawDev& d = dev->draw;
    if (state < 256 && d.known[state] && d.value[state] == value) return;
    DX_CHECK(dev->device->SetRenderState(state, value));
    if (state < 256) {
        d.known[state] = true;
        d.value[state] = value;
    }
}

void SetMatrix(DxDevice* dev, u32 which, const f32 m[16]) {
    D3DMATRIX d;
    memcpy(&d, m, sizeof d);
    DX_CHECK(dev->device->SetTransform((D3DTRANSFORMSTATETYPE)which, &d));
}

// Rows of a matrix into the constant mirror, transposed (column vectors).
void MirrorMatrix(DxDevice* dev, u32 reg, const f32 m[16], u32 rows) {
    f32 t[16];
    Dx9MatTranspose(t, m);
    // Each row is four floats, 16 bytes. Three rows are enough for a matrix whose last column is
    // 0, 0, 0, 1, because after transposing that column is the fourth row.
    memcpy(dev->shader.constants[reg], t, rows * 16);
}

// Changes only the copy in memory; DxUploadVertexConstants later sends what the bound shader
// needs.
void Mirror(DxDevice* dev, u32 reg, f32 x, f32 y, f32 z, f32 w) {
    f32* c = dev->shader.constants[reg];
    c[0] = x, c[1] = y, c[2] = z, c[3] = w;
}

// Holds pointers into the device's light slots, so it is good for one draw and must not be kept.
struct Lights {
    u32 dirCount = 0, pointCount = 0;
    const DxLightSlot* dirs[8];
    const DxLightSlot* points[8];
    f32 ambient[3] = {0, 0, 0};
};

void SelectLights(DxDevice* dev, u32 mask, u32 materialFlags, Lights* l) {
    // Slots are visited from the highest down, so when more than eight lights of a kind are chosen
    // the higher slots win. Mask 0x3 takes slot 1, then slot 0.
    for (u32 slot = DX_LIGHT_SLOTS; slot-- > 0;) {
        if (!(mask >> slot & 1)) continue;
        const DxLightSlot& s = dev->light.lights[slot];
        // Ambient is added for each chosen slot, also for lights that the limit of eight or
        // material flag 0x1000 leaves out below.
        for (u32 c = 0; c < 3; c++) l->ambient[c] += s.ambient[c];
        if (s.type == 0) {
            if (!(materialFlags & 0x1000) && l->dirCount < 8) l->dirs[l->dirCount++] = &s;
        } else if (l->pointCount < 8) {
            l->points[l->pointCount++] = &s;
        }
    }
}

// The light constants of a shader draw, in the mirror.
void LightConstants(DxDevice* dev, const Lights& l, const f32 origin[3]) {
    Mirror(dev, 17, l.ambient[0], l.ambient[1], l.ambient[2], 1);
    // Eight lights of each kind fit the register layout exactly: directions c18 to c25, their
    // colours c26 to c33, point positions c34 to c41, their colours c42 to c49. Raising a limit
    // would run into the next block.
    for (u32 n = 0; n < l.dirCount; n++) {
        const DxLightSlot* s = l.dirs[n];
        Mirror(dev, 18 + n, s->vector[0], s->vector[1], s->vector[2], 0);
        Mirror(dev, 26 + n, s->diffuse[0], s->diffuse[1], s->diffuse[2], 1);
    }
    for (u32 n = 0; n < l.pointCount; n++) {
        const DxLightSlot* s = l.points[n];
        Mirror(dev, 34 + n, s->vector[0], s->vector[1], s->vector[2], Dx9PointLightScale(s->rangeEnd, s->vector, origin));
        Mirror(dev, 42 + n, s->diffuse[0], s->diffuse[1], s->diffuse[2], s->rangeEnd);
    }
}

// The haze values the generated shaders read.
void HazeConstants(DxDevice* dev) {
    // Uses the same registers and formulas as DxDevApplyHaze but writes to the shader mirror, so
    // the two must be changed together. A zero span or height is skipped to avoid dividing by
    // zero, and the mirror keeps its earlier values.
    u32 c = dev->hazeColour;
    Mirror(dev, 66, (f32)(c >> 16 & 255) / 255, (f32)(c >> 8 & 255) / 255, (f32)(c & 255) / 255, 1);
    f32 span = dev->hazeEnd - dev->hazeStart;
    if (span != 0) Mirror(dev, 67, dev->hazeStart, dev->hazeEnd, 1 / span, dev->hazeEnd / span);
    f32 h = dev->heightHigh - dev->heightLow;
    if (dev->heightHazeOn && h != 0) Mirror(dev, 68, dev->heightLow, 1 / (2 * h), 1 / h, dev->heightHigh / h);
}

u32 Binds(DxDevice* dev) {
    // A running total; callers take the difference of two readings to count the binds in between.
    DxTexDevice* v = DxTexView(dev);
    return v->state ? v->state->binds : 0;
}

// The bump-environment matrices of the stages that bump-map.
void BumpMatrices(DxDevice* dev, u32 modelId, const DxPassOutputs& po, u32 stages) {
    u32 index[DXSHADER_MAX_RECORDS];
    bool any = false;
    for (u32 s = 0; s < stages; s++) {
        // Stages that do not bump-map are marked with kNone, so their state is left alone below.
        // When no stage needs a matrix, none is fetched.
        index[s] = (po.stageFlags[s] & 0x800000) ? po.transformSlots[s] : kNone;
        any |= index[s] != kNone;
    }
    if (!any) return;
    const f32(*m)[4] = nullptr;
    GrTransGetBumpMatrices(modelId, stages, index, &m);
    if (!m) return;
    for (u32 s = 0; s < stages; s++) {
        if (index[s] == kNone) continue;
        for (u32 k = 0; k < 4; k++) {
            // The runtime takes values within [-1, 1].
            f32 v = m[s][k] < -1 ? -1 : m[s][k] > 1 ? 1 : m[s][k];
            u32 bits;
            memcpy(&bits, &v, 4);
            // 7 to 10 are the four D3DTSS_BUMPENVMAT entries in order, and each takes the float as
            // its bit pattern.
            DX_CHECK(dev->device->SetTextureStageState(s, 7 + k, bits));
        }
    }
}

// Turns an exception thrown inside the draw call into the driver-internal error code, so the batch
// loop ends in the same way as for an error the runtime returns.
HRESULT GuardedDraw(DxDevice* dev, bool indexed, u32 first, u32 vertexCount, u32 firstIndex, u32 primitives) {
    try {
        return indexed ? dev->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, firstIndex, primitives)
                       : dev->device->DrawPrimitive(D3DPT_TRIANGLELIST, first, primitives);
    } catch (...) {
        LogPrintf(2, indexed ? "Exception inside DrawIndexedPrimitive." : "Exception inside DrawPrimitive.");
        return D3DERR_DRIVERINTERNALERROR;
    }
}

}  // namespace

// Run by CreateOrReset after the device was made or reset: nothing remembered about render states,
// camera, clip planes or lights holds any longer.
void DxDrawStateReset(DxDevice* dev) {
    DxDrawDev& d = dev->draw;
    memset(d.known, 0, sizeof d.known);
    d.haveSnapshot = false;
    d.planesFor = kNone;
    d.shaderDrawn = false;
    dev->light.enabled = 0;
    dev->light.constantMask = 0;
}

void DxDrawStateDestroy(DxDevice* dev) { DxDrawStateReset(dev); }

// Makes the next draw fetch the camera again even if its snapshot id is the same.
void DxDrawForgetCamera(DxDevice* dev) { dev->draw.haveSnapshot = false; }

u32 DxExecuteDrawBatch(DxDevice* dev, const DdiDrawBatch* batch) {
    if (!dev->device) {
        EdAssertFail("", kDrawFile, __LINE__);
        return DDI_ERR_NO_DEVICE;
    }
    if (u32 r = DxDevSceneBegin(dev)) return r;
    if (dev->lost) return DDI_ERR_DEVICE_LOST;
    DxDrawDev& ds = dev->draw;
    SetRs(dev, D3DRS_AMBIENT, batch->ambient);
    DxBufDevice* view = DxBufView(dev);
    // Produces the vertex and index output of the batch's draws before the first one is issued,
    // and gives the index where the walk starts.
    i32 i = DxDrawPrepass(batch, &s_entries, [&](const DdiDraw* draw, u32 blockFlags, DxBufferOutput* out) {
        if (draw->h.opcode == DDI_OP_DRAW_DYNAMIC) DxBufOutputDynaset(view, draw, out);
        else DxBufOutputGeoset(view, blockFlags, draw, out);
    });
    if (s_entries.empty()) return DDI_OK;
    // The flag stays set until DxDevPresent clears it, so after a failure further batches are
    // refused for the rest of the frame.
    if (dev->rtFailed) return DDI_ERR_RENDER_TARGET;

    // From here to the end of the loop the only way out is break, so that the code after it can
    // unbind the buffers and clear batchActive.
    dev->batchActive = 1;
    u32 draws = 0, bindsBefore = Binds(dev), pass0Binds = 0;
    const DdiDrawGroup* curGroup = nullptr;
    DxPassWalk walk;
    const u32& pass = walk.pass;
    bool passShader = false;
    DxPassOutputs po{};
    bool newPass = false;
    for (;;) {
        if (dev->lost || !dev->device) break;
        bool boundary;
        if (!walk.Step(s_entries, &i, &boundary)) break;
        DxDrawEntry& e = s_entries[(size_t)i];
        bool skinned = e.out.vertices && DxBufHardwareSkinned(e.out.vertexFormat, e.out);
        // A pass is set up again at a boundary, or when an entry's skinning does not match the
        // mode the pass is in. Entries without vertices draw nothing and do not force a change of
        // mode.
        if (boundary || (e.out.vertices && skinned != passShader)) {
            // A hardware-skinned entry needs the pass in shader mode, any other the pass as
            // the material has it.
            if (!DxApplyPass(dev, e.state->stageBlockId, pass, skinned, &po)) {
                walk.Failed();
                i = e.next;
                continue;
            }
            walk.cur = e.state;
            walk.final = po.final;
            passShader = skinned || po.vertexProgram != kNone;
            newPass = true;
        }
        i32 next = e.next;
        // newPass is left as it is, so the textures of a pass that starts with an empty entry are
        // bound by the next entry that does draw.
        if (!e.out.vertices) {
            i = next;
            continue;
        }
        const DdiDraw* d = e.draw;
        u32 blockFlags = e.state->blockFlags, matFlags = d->materialFlags, format = e.out.vertexFormat;
        // Textures.
        if (newPass || e.group != curGroup) {
            // The record count is one more than the number of texture stages, so a pass needs at
            // least two records.
            if (po.recordCount <= 1) EdAssertFail("", kDrawFile, __LINE__);
            u32 count = 0;
            const u32* ids = nullptr;
            GrMatGetTextureIds(e.group->textureSetId, &count, &ids);
            u32 stages = po.recordCount - 1, mapped[DXSHADER_MAX_RECORDS];
            for (u32 s = 0; s < stages; s++) {
                // Stages name a slot of the group's texture set, not a texture, which lets groups
                // share a pass with different textures. kNone leaves the stage without one.
                u32 slot = po.texSlots[s];
                if (slot != kNone && slot >= count) EdAssertFail("", kDrawFile, __LINE__);
                mapped[s] = slot == kNone ? kNone : ids[slot];
            }
            u32 before = Binds(dev);
            DxTexBindStages(dev, stages, mapped, e.group->groupDepth);
            if (pass == 0) pass0Binds += Binds(dev) - before;
            curGroup = e.group;
        }
        Lights lights;
        // Vertices that carry their own diffuse colour are not lit, even if the block asks for
        // lighting.
        bool lit = (blockFlags & 0x80000) && !(format & DXFVF_DIFFUSE);
        if (lit) SelectLights(dev, d->lightMask, matFlags, &lights);
        // Camera.
        if (!ds.haveSnapshot || ds.snapshot != d->snapshotId) {
            GrVec3 eye;
            GrTransGetCamera(d->snapshotId, ds.view, ds.projection, &eye);
            ds.eye[0] = eye.x, ds.eye[1] = eye.y, ds.eye[2] = eye.z;
            // On these adapters the plane is worked into the projection instead of being set on
            // the device, which is possible for one plane only. It must happen before viewProj is
            // computed, so that both matrices contain it.
            if ((dev->adapter.compat & 0x1) && dev->clipCount) {
                if (dev->clipCount != 1) EdAssertFail("", kDrawFile, __LINE__);
                Dx9FoldClipPlane(ds.projection, ds.view, dev->clipPlanes[0]);
            }
            Dx9MatMul(ds.viewProj, ds.view, ds.projection);
            ds.snapshot = d->snapshotId;
            ds.haveSnapshot = true;
            SetMatrix(dev, D3DTS_VIEW, ds.view);
            SetMatrix(dev, D3DTS_PROJECTION, ds.projection);
        }
        // World.
        f32 world[16];
        memcpy(world, kIdentity, sizeof world);
        u32 matrices = 0;
        const f32(*mats)[16] = nullptr;
        // Software-skinned vertices are already in place, so they keep the identity as their world
        // matrix. Others take the part's first matrix.
        if (!e.out.softwareSkinned) {
            GrTransGetPartMatrices4x4(d->modelId, d->part, &matrices, &mats);
            if (!matrices) EdAssertFail("", kDrawFile, __LINE__);
            memcpy(world, mats[0], sizeof world);
        }
        // Texture transforms of the stages.
        u32 stages = po.recordCount - 1, selectors[DXSHADER_MAX_RECORDS], projective[DXSHADER_MAX_RECORDS];
        bool transforms = false;
        for (u32 s = 0; s < stages; s++) {
            selectors[s] = po.transformSlots[s];
            projective[s] = (po.stageFlags[s] & 0x1000000) != 0;
            transforms |= selectors[s] != kNone;
        }
        const f32(*texMats)[16] = nullptr;
        // texMats stays null when no stage has a transform, and the later uses test for that.
        if (transforms) GrTransGetTexTransforms(d->modelId, stages, selectors, projective, &texMats);
        if (blockFlags & 0x4000) BumpMatrices(dev, d->modelId, po, stages);

        // Engine values that vertex and pixel programs read.
        u32 tf = d->colour;
        if (blockFlags & 0x40000) Mirror(dev, 70, 0, 0, 0, 0);
        else
            Mirror(dev, 70, (f32)(tf >> 16 & 255) / 255, (f32)(tf >> 8 & 255) / 255, (f32)(tf & 255) / 255,
                   (f32)(tf >> 24) / 255);
        Mirror(dev, 69, ds.eye[0], ds.eye[1], ds.eye[2], 1);
        HazeConstants(dev);
        DxUploadPixelConstants(dev, blockFlags, po.view, d->constants, d->constantCount);
        if (passShader) {
            const u32 *index = nullptr, *transform = nullptr;
            DxPassKeyWords(dev, e.state->stageBlockId, pass, po.recordCount, &index, &transform);
            DxShaderKeyInput in;
            in.materialFlags = matFlags;
            in.format = format;
            in.lighting = lit;
            in.hazeEnabled = dev->hazeOn != 0;
            in.heightHaze = dev->heightHazeOn != 0;
            in.dirLights = lights.dirCount;
            in.pointLights = lights.pointCount;
            in.recordCount = po.recordCount;
            in.texIndex = index;
            in.texTransform = transform;
            in.programId = po.vertexProgram;
            const DxShaderEntry* entry = DxBindVertexShader(dev, in, po.textured != 0);
            if (lit) {
                f32 origin[3] = {0, 0, 0};
                // The part's origin is needed only to scale point lights, so it is not looked up
                // for directional ones.
                if (lights.pointCount) Dx9PartOrigin(d->modelId, d->part, origin);
                LightConstants(dev, lights, origin);
            }
            dev->light.constantMask = d->lightMask;
            f32 wv[16], wvp[16];
            Dx9MatMul(wv, world, ds.view);
            Dx9MatMul(wvp, wv, ds.projection);
            // These matrices fill c0 to c16 without gaps, c17 being the ambient light. The texture
            // matrices take four registers each from c50; the limit of four stages ends them at
            // c65, just before the haze colour in c66.
            MirrorMatrix(dev, 0, wvp, 4);
            MirrorMatrix(dev, 4, world, 3);
            MirrorMatrix(dev, 7, ds.view, 3);
            MirrorMatrix(dev, 10, wv, 3);
            MirrorMatrix(dev, 13, ds.viewProj, 4);
            for (u32 s = 0; s < stages && s < 4; s++)
                if (texMats && selectors[s] != kNone) MirrorMatrix(dev, 50 + 4 * s, texMats[s], 4);
            // Must follow all the mirror writes above, because it sends the values the mirror
            // holds at this point.
            DxUploadVertexConstants(dev, entry, d->constants, d->constantCount);
            if (!e.out.softwareSkinned && matrices) {
                // The palette past the mirror's cached registers: c75 on, three rows a bone.
                u32 bones = matrices < 7 ? matrices : 7;
                // Seven bones of three registers take c75 to c95, the last of the 96 constants.
                // They go straight to the device for each such draw, with no comparison against
                // earlier values.
                f32 rows[7][12];
                for (u32 m = 0; m < bones; m++) {
                    f32 t[16];
                    Dx9MatTranspose(t, mats[m]);
                    memcpy(rows[m], t, sizeof rows[m]);
                }
                DX_CHECK(dev->device->SetVertexShaderConstant(DXSHAD_PALETTE_REGISTER, rows, 3 * bones));
            }
            // With a vertex shader Direct3D expects clip planes in clip space, so the world planes
            // are multiplied by the inverse transpose of viewProj. planesFor saves repeating this
            // for draws with the same snapshot.
            if (!(dev->adapter.compat & 0x1) && dev->clipCount && ds.planesFor != d->snapshotId) {
                f32 inv[16], it[16];
                Dx9MatInverse(inv, ds.viewProj);
                Dx9MatTranspose(it, inv);
                DxDevApplyClipPlanes(dev, d->snapshotId, it);
                ds.planesFor = d->snapshotId;
            }
            ds.shaderDrawn = true;
        } else {
            DxSetVertexShader(dev, format);
            SetRs(dev, D3DRS_LIGHTING, lit ? 1 : 0);
            // An unlit draw keeps the enabled lights as they are, since D3DRS_LIGHTING is off and
            // they have no effect. A lit one switches only the slots that differ: enabled 0x5 and
            // mask 0x6 turn slot 0 off and slot 1 on.
            u32 want = lit ? d->lightMask : dev->light.enabled;
            for (u32 slot = 0; slot < DX_LIGHT_SLOTS; slot++)
                if ((want ^ dev->light.enabled) >> slot & 1)
                    DX_CHECK(dev->device->LightEnable(slot, (want >> slot & 1) ? 1 : 0));
            dev->light.enabled = want;
            SetMatrix(dev, D3DTS_WORLD, world);
            for (u32 s = 0; s < stages; s++)
                if (texMats && selectors[s] != kNone) SetMatrix(dev, D3DTS_TEXTURE0 + s, texMats[s]);
            bool blend = (format & DXFVF_LASTBETA_UBYTE4) != 0;
            // With indexed blending and zero weights, each vertex uses the one matrix its index
            // names at full weight.
            SetRs(dev, D3DRS_VERTEXBLEND, blend ? (u32)VBF_0WEIGHTS : 0);
            SetRs(dev, RS_INDEXEDVERTEXBLENDENABLE, blend ? 1 : 0);
            // Fixed-function drawing takes clip planes in world space, so after a shader draw they
            // are set again without a matrix.
            if (!(dev->adapter.compat & 0x1) && ds.shaderDrawn) {
                DxDevApplyClipPlanes(dev, kNone, nullptr);
                ds.planesFor = kNone;
                ds.shaderDrawn = false;
            }
        }
        // Colour writes, texture factor, fog, multisampling.
        SetRs(dev, RS_COLORWRITEENABLE, (blockFlags & 0x1800020) ? 0u : (blockFlags & 0x40) ? 8u : 0xFu);
        if (blockFlags & 0x40000) SetRs(dev, D3DRS_TEXTUREFACTOR, 0);
        else if (blockFlags & 0x20000) SetRs(dev, D3DRS_TEXTUREFACTOR, d->colour);
        SetRs(dev, D3DRS_FOGENABLE, (matFlags & 0x100) || !dev->hazeOn ? 0u : 1u);
        if (dev->msType) SetRs(dev, RS_MULTISAMPLEANTIALIAS, (matFlags & 0x200) ? 0u : 1u);
        // Depth.
        bool keepsDepth = (blockFlags & 0x4000000) && (DxPassEndStageFlags(dev, e.state->stageBlockId, pass) & 0x80000);
        u32 zfunc;
        // The first pass settles depth with less-or-equal, and later passes use equal so that they
        // touch only the pixels it won. Without a depth buffer the test always passes, unless
        // material flag 0x4 has asked for equal first.
        if (matFlags & 0x4) zfunc = D3DCMP_EQUAL;
        else if (dev->noDepth) zfunc = D3DCMP_ALWAYS;
        else if (keepsDepth) zfunc = D3DCMP_EQUAL;
        else if (pass == 0 || (blockFlags & 0x44000000) || (matFlags & 0x40)) zfunc = D3DCMP_LESSEQUAL;
        else zfunc = D3DCMP_EQUAL;
        SetRs(dev, D3DRS_ZFUNC, zfunc);
        // Flags in 0x3800000 stop depth writes. Flag 0x4000000 alone stops them too; together with
        // 0x400000 they stay on unless the material has a bit of 0xE0000.
        bool zwrite = !dev->noDepth && !keepsDepth &&
                      !((blockFlags & 0x3800000) ||
                        ((blockFlags & 0x4000000) && (!(blockFlags & 0x400000) || (matFlags & 0xE0000))));
        if (blockFlags & 0x100) zwrite = false;
        SetRs(dev, D3DRS_ZWRITEENABLE, zwrite ? 1u : 0u);
        SetRs(dev, D3DRS_ZENABLE, (blockFlags & 0x80) ? 0u : 1u);
        // Geometry.
        DxBufSetStream(view, e.out.vertices);
        u32 firstVertex, vertexTotal;
        DxBufRange(e.out.vertices, &firstVertex, &vertexTotal);
        HRESULT hr;
        if (e.out.indices) {
            // The first vertex is passed as the base that the runtime adds to each index, so
            // indices can stay relative to their own vertices. Both branches draw triangle lists,
            // so 36 indices make 12 triangles.
            DxBufSetIndices(view, e.out.indices, firstVertex);
            u32 firstIndex, indexCount;
            DxBufRange(e.out.indices, &firstIndex, &indexCount);
            hr = GuardedDraw(dev, true, 0, e.out.vertexCount, firstIndex, indexCount / 3);
        } else {
            hr = GuardedDraw(dev, false, firstVertex, 0, 0, e.out.vertexCount / 3);
        }
        draws++;
        newPass = false;
        if (dev->softwareVp) {
            // Software vertex processing may change the coordinate indices behind our back.
            const DxStateMirror& m = dev->shader.mirror;
            for (u32 s = 0; s < DXSHADER_STAGES; s++) {
                // A stage whose coordinate index the mirror has not recorded is expected to hold
                // its own number, Direct3D's default.
                u32 want = (m.tssMask[s] >> DXTSS_TEXCOORDINDEX & 1) ? m.tss[s][DXTSS_TEXCOORDINDEX] : s, got = 0;
                if (SUCCEEDED(dev->device->GetTextureStageState(s, DXTSS_TEXCOORDINDEX, &got)) && got != want)
                    DX_CHECK(dev->device->SetTextureStageState(s, DXTSS_TEXCOORDINDEX, want));
            }
        }
        if (hr == D3DERR_DRIVERINTERNALERROR) {
            // Sets rtFailed, which ends the batch with DDI_ERR_RENDER_TARGET after the clean-up
            // below.
            DxDevMarkRenderTargetFailed(dev);
            break;
        }
        i = next;
    }
    if (dev->device) {
        // The device holds references to bound buffers, so they are unbound here.
        // DxBufForgetBindings must go with it, or the buffer code would take them as still bound
        // and skip setting them in the next batch.
        dev->device->SetStreamSource(0, nullptr, 0);
        dev->device->SetIndices(nullptr, 0);
        DxBufForgetBindings(view);
    }
    dev->batchActive = 0;
    if (dev->device) DxTexUnbindAll(dev);
    // Snapshot ids are trusted only within one batch, so the next one reads its camera afresh.
    ds.haveSnapshot = false;
    GrPerfAdd(2, draws);
    GrPerfAdd(6, pass0Binds);
    GrPerfAdd(7, Binds(dev) - bindsBefore);
    return dev->rtFailed ? DDI_ERR_RENDER_TARGET : DDI_OK;
}
