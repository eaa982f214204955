// The base of every overlay: the agent's point projected through the camera into the view,
// the overlay's rectangle placed around it (kept inside the view sideways only), the
// translucent background, and the clicks and hovers that target the agent.
#include <cmath>
#include <unordered_map>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Gm/At/AtInt.h"
#include "Gm/Gm.h"
#include "Gr/GrBuild.h"
#include "Gr/GrTrans.h"

namespace {

const char kSrc[] = "AtBase.cpp";

enum : u32 {
    NOTICE_TARGET = 0x100000B0,
    NOTICE_HOVER = 0x10000184,
};

HGrMaterial g_light, g_dark;
std::unordered_map<HFrame, AtBase*> g_objects;

}  // namespace

u32 AtAgentValid(u32 agent) { return agent && AvIsAgentValid(agent) ? 1 : 0; }

AtBase::AtBase(HFrame f) : frame(f) { g_objects[f] = this; }

AtBase::~AtBase() {
    auto it = g_objects.find(frame);
    if (it != g_objects.end() && it->second == this) g_objects.erase(it);
}

AtBase* AtFind(HFrame frame) {
    auto it = g_objects.find(frame);
    return it == g_objects.end() ? nullptr : it->second;
}

u32 AtBase::Project() {
    if (!AtAgentValid(agent)) {
        Hide();
        return 0;
    }
    Vec3 p;
    AvGetPosition(&p, agent);
    const float height = AvGetHeight(agent);
    // The world's up axis is -z.
    if (flags & AT_ABOVE_HEAD) p.z -= height + 12;
    else if (flags & AT_CHEST) p.z -= height * 0.75f + 12;
    else p.z += 2;
    GrVec3 v{p.x, p.y, p.z};
    // Outside the view's own steps (a float's update notice) its camera is put in place.
    const u32 pushed = GmViewPushCamera();
    GrTransTransformPoints(GR_STACK_CAMERA, 0, 1, &v);
    GrTransTransformPoints(GR_STACK_PROJECTION, 0, 1, &v);
    if (pushed) GmViewPopCamera();
    bool on = false;
    float x = 0, y = 0;
    // Depth 0 is not behind the camera, but it has no finite point on the screen.
    if (v.z >= 0) {
        x = v.x / v.z;
        y = v.y / v.z;
        on = std::isfinite(x) && std::isfinite(y) && x >= -1 && x <= 1 && y >= -1 && y <= 1;
    }
    if (!on) {
        if (!(flags & AT_HIDDEN)) Hide();
        return 0;
    }
    if (flags & AT_HIDDEN) Show();
    FrPoint in{x, y}, at;
    FrFromNormalized(&at, FrGetParent(frame), in);
    anchor[0] = at.x;
    anchor[1] = at.y;
    return 1;
}

void AtBase::Place(float w, float h) {
    float x0 = anchor[0] - w / 2 + offset[0], x1 = anchor[0] + w / 2 + offset[0];
    const float y0 = anchor[1] - h / 2 + offset[1], y1 = anchor[1] + h / 2 + offset[1];
    float size[2];
    GmViewGetSize(size);
    const float W = size[0];
    // Only sideways: the top and bottom of the view are the overlay's own business.
    if (x1 > W - 1) {
        x0 -= x1 - (W - 1);
        x1 = W - 1;
    } else if (x0 < 1) {
        x1 += 1 - x0;
        x0 = 1;
    }
    box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
    pos[0] = x0;
    pos[1] = y0;
}

void AtBase::ApplyPosition() { FrSetPos(frame, FrPoint{pos[0], pos[1]}); }

void AtBase::Hide() {
    flags |= AT_HIDDEN;
    FrShow(frame, 0);
}

void AtBase::Show() {
    flags &= ~AT_HIDDEN;
    FrShow(frame, 1);
}

void AtBase::Reposition() {
    if (!Project()) return;
    HFrame first = FrGetChild(frame, 0);
    const HFrame c = first ? first : frame;
    FrSize s;
    FrGetLayoutSize(&s, c, FrSize{0, 0});
    Place(s.w + 3, s.h + 3);
    if (!first) return;
    // The first line stays centred on the anchor; the rest of the frame hangs below it.
    FrSize whole;
    FrGetLayoutSize(&whole, frame, FrSize{0, 0});
    pos[1] -= whole.h - s.h;
}

void AtBase::State(AtState* out) const {
    *out = AtState{};
    for (int i = 0; i < 4; i++) out->box[i] = box[i];
    out->pos[0] = pos[0], out->pos[1] = pos[1];
    out->offset[0] = offset[0], out->offset[1] = offset[1];
    out->flags = flags;
    out->agent = agent;
    out->scale = 1;
}

u32 AtGetState(HFrame frame, AtState* out) {
    AtBase* at = AtFind(frame);
    if (!at) return 0;
    at->State(out);
    return 1;
}

void AtBaseInit() {
    if (g_light || g_dark) EdAssertFail("!g_light && !g_dark", kSrc, ED_LINE(60));
    const u8 light[4] = {0, 0, 0, 64}, dark[4] = {0, 0, 0, 128};
    g_light = GrBuildColorMaterial(light, 0x3E0, 0);
    g_dark = GrBuildColorMaterial(dark, 0x3E0, 0);
}

void AtBaseExit() {
    if (!g_light || !g_dark) EdAssertFail("g_light && g_dark", kSrc, ED_LINE(70));
    HandleClose(g_light);
    HandleClose(g_dark);
    g_light = g_dark = nullptr;
}

HGrMaterial AtBaseMaterial(u32 dark) { return dark ? g_dark : g_light; }

u32 AtBaseHandle(AtBase* at, const FrMsgRecord* r, void* in, void* out) {
    (void)out;
    if (!at) return 0;
    switch (r->message) {
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!(at->flags & AT_BACKGROUND) || !(d->layers & 1)) return 0;
        const HGrMaterial m = AtBaseMaterial(at->flags & AT_DARK_BACKGROUND);
        if (!m) return 0;
        const float rect[4] = {0, 0, d->width, d->height}, scale[2] = {1, 1}, origin[2] = {0, 0};
        FrAddMaterialQuad(r->frame, rect, m, scale, origin, 0, nullptr);
        return 0;
    }
    case FR_MSG_HIT_CLIENT: {
        struct Hit {
            float x, y, w, h;
            u32* result;
        };
        const Hit* h = (const Hit*)in;
        u32 hit = 0;
        if (at->flags & AT_INTERACTIVE) {
            HFrame second = FrGetChild(r->frame, 1);
            HFrame first = FrGetChild(r->frame, 0);
            if (!second || !FrIsShown(second) || !first) {
                hit = 1;
            } else {
                // Only the band of the first line and 10 units around it answer.
                FrSize s;
                FrGetLayoutSize(&s, first, FrSize{0, 0});
                hit = h->y > h->h - (s.h + 10) && h->x < s.w + 10 ? 1 : 0;
            }
        }
        *h->result = hit;
        return 1;
    }
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!(at->flags & AT_INTERACTIVE) || !AtAgentValid(at->agent) || m->button != 0 || !m->over) return 0;
        u32 record[2] = {(m->modifiers & 1) ? 3u : 2u, at->agent};
        FrPostNotice(NOTICE_TARGET, record, nullptr);
        return 1;
    }
    case FR_MSG_MOUSE_OVER: {
        if (!(at->flags & AT_INTERACTIVE) || !AtAgentValid(at->agent)) return 0;
        u32 agent = in ? at->agent : 0;
        FrPostNotice(NOTICE_HOVER, &agent, nullptr);
        return 1;
    }
    default: return 0;
    }
}

u32 AtBaseProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return 0;
    return AtBaseHandle(AtFind(r->frame), r, in, out);
}
