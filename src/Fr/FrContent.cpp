// Content layers: each frame's retained models in ten layers, redrawn only where marked
// dirty; opacity multiplied down the tree and applied as model alpha; fades; the caret
// layer's blinking; the dimming backdrop under modal frames.
#include <cmath>
#include <list>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Fr/FrInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrContent", __LINE__)

struct FrBackdrop {
    float age = 0;
    HGrModel model = nullptr;
    bool running = true;
    std::list<FrBackdrop*>::iterator at;
};

namespace {

enum : u32 {
    kLayers = 10,
    kAllLayers = 0xFFFFFFFFu,
    kCaretLayer = 7,
    kFrameViewportLayers = 0x20F,
    kMaxRebuilds = 4,
    kClientViewportLayers = 0x1F0,
};

struct ContentState {
    std::list<FrameRecord*> dirty;
    std::list<FrameRecord*> fades;
    std::list<FrameRecord*> destroys;
    std::list<FrBackdrop*> backdrops;
    u32 backdropCount = 0;
    HGrMaterial dimMaterial = nullptr;
    u32 rebuildMask = 0;
    FrameRecord* focused = nullptr;
    float blinkClock = 0;
    u32 blinkPhase = 1;
    // Between the render calls and the frame's end the device still holds the models it was
    // handed: models let go of then are closed after the frame ends.
    bool rendering = false;
    std::vector<HGrModel> closeLater;
    // Bumped whenever a frame is shown or hidden or its opacity changes: every remembered
    // answer of ShownInTree and Effective is then worked out again when next asked.
    u32 memoGen = 1;
};
ContentState s_content;
// The frames walked by ShownInTree and Effective (the game thread's only).
std::vector<FrameRecord*> s_path;

void Close(HGrModel m) {
    if (s_content.rendering) s_content.closeLater.push_back(m);
    else HandleClose(m);
}

float ContentWidth(const FrRect& r) { return r.x1 - r.x0; }
float ContentHeight(const FrRect& r) { return r.y1 - r.y0; }

void MarkDirty(FrameRecord* f, u32 mask) {
    FrContentPart& c = f->content;
    c.dirty |= mask;
    if (c.inDirty) s_content.dirty.erase(c.dirtyAt);
    c.dirtyAt = s_content.dirty.insert(s_content.dirty.end(), f);
    c.inDirty = true;
}

// A frame was hidden or shown by its own state: every frame whose visibility in the tree
// changes with it is marked dirty and goes to the end of the dirty list, each frame before its
// children, the children in creation order. That is the frame and its subtree, less the
// subtrees of frames hidden by their own state (hidden before and after), and nothing when an
// ancestor hides the frame (its whole subtree stays hidden). The walk up to the nearest hidden
// ancestor and the walk down the subtree take turns and end with the subtree (what the walk
// up has not ruled out by then is marked all the same, as it does no harm), so that hiding
// or showing every frame of a deep chain one after the other takes time in proportion to the
// number of frames. Leaving out frames hidden before and after changes nothing anyone sees:
// a hidden frame holds no models and is sent no message when its turn comes.
void TreeVisibilityChanged(FrameRecord* f) {
    std::vector<FrameRecord*> order, stack{f};
    const FrameRecord* up = f->rel.parent;
    while (!stack.empty()) {
        if (up) {
            if (up->state & FR_STATE_HIDING_MASK) return;
            up = up->rel.parent;
        }
        FrameRecord* r = stack.back();
        stack.pop_back();
        order.push_back(r);
        for (auto it = r->rel.created.rbegin(); it != r->rel.created.rend(); ++it)
            if (!((*it)->state & FR_STATE_HIDING_MASK)) stack.push_back(*it);
    }
    for (FrameRecord* r : order) MarkDirty(r, kAllLayers);
}

void ForgetRemembered() { s_content.memoGen++; }

// Fills in the remembered answers of the frame and of its ancestors up to the nearest one
// whose answers are current, so that asking every frame of a tree takes time in proportion
// to the number of frames, however deep the nesting.
void Remember(FrameRecord* f) {
    u32 gen = s_content.memoGen;
    s_path.clear();
    for (FrameRecord* r = f; r && r->content.memoGen != gen; r = r->rel.parent) s_path.push_back(r);
    for (size_t i = s_path.size(); i-- > 0;) {
        FrameRecord* r = s_path[i];
        FrContentPart& c = r->content;
        const FrameRecord* p = r->rel.parent;
        bool hidden = (r->state & FR_STATE_HIDING_MASK) != 0;
        c.memoShown = !hidden && (!p || p->content.memoShown);
        // Opacity multiplies down the tree but not into a popup or an overlay.
        bool lifted = (r->style & (FR_STYLE_POPUP | FR_STYLE_OVERLAY)) != 0;
        c.memoOpacity = c.opacity * (lifted || !p ? 1.0f : p->content.memoOpacity);
        c.memoGen = gen;
    }
}

void LeaveList(FrameRecord* f) {
    FrContentPart& c = f->content;
    if (c.listKind == 1) s_content.fades.erase(c.listAt);
    if (c.listKind == 2) s_content.destroys.erase(c.listAt);
    c.listKind = 0;
}

void EnterList(FrameRecord* f, u32 kind) {
    LeaveList(f);
    std::list<FrameRecord*>& l = kind == 1 ? s_content.fades : s_content.destroys;
    f->content.listAt = l.insert(l.end(), f);
    f->content.listKind = kind;
}

void CloseModels(std::vector<HGrModel>& models) {
    if (models.empty()) return;
    FrCacheResetCommands();
    for (size_t i = models.size(); i-- > 0;) Close(models[i]);
    models.clear();
}

void CloseAll(FrameRecord* f) {
    for (auto& layer : f->content.layers) CloseModels(layer);
    if (f->content.backdrop && f->content.backdrop->model) {
        FrCacheResetCommands();
        Close(f->content.backdrop->model);
        f->content.backdrop->model = nullptr;
    }
}

bool ContentVisibleInTree(FrameRecord* r) {
    Remember(r);
    return r->content.memoShown;
}

void SetLayerVisible(FrameRecord* f, u32 layer, u32 visible) {
    if (f->content.layers.size() <= layer) return;
    for (HGrModel m : f->content.layers[layer]) GrModelSetVisible(m, visible);
}

u8 AlphaOf(float a) { return (u8)std::lround(a * 255.0f); }

float Effective(FrameRecord* f) {
    Remember(f);
    float a = f->content.memoOpacity;
    return a >= 1 ? 1.0f : a <= 0 ? 0.0f : a;
}

// Applies the effective opacity a to the frame, then to its subtree (not into popups and
// overlays), each frame before its children; the subtree is walked with a stack of its own.
void ContentApply(FrameRecord* f, float a) {
    struct Pending {
        HFrame frame;
        float above;  // the opacity of the parent, or a itself for the first frame
        bool first;
    };
    std::vector<Pending> stack{{f->handle, a, true}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        if (!FrIsValid(p.frame)) continue;
        FrameRecord* r = FrResolve(p.frame);
        float own = p.first ? p.above : p.above * r->content.opacity;
        u8 alpha = AlphaOf(own);
        bool transparent = (r->state & FR_STATE_TRANSPARENT) != 0;
        if ((alpha == 0) != transparent) FrSetStateFlags(r, 0, 0, FR_STATE_TRANSPARENT);
        if (!FrIsValid(p.frame)) continue;
        if (r->state & FR_STATE_REPORT_OPACITY) {
            float rec = own;
            FrMsgSend(r, FR_MSG_OPACITY, &rec, nullptr);
            if (!FrIsValid(p.frame)) continue;
        } else {
            for (auto& layer : r->content.layers)
                for (HGrModel m : layer) GrModelSetAlpha(m, alpha);
        }
        for (auto it = r->rel.created.rbegin(); it != r->rel.created.rend(); ++it)
            if (!((*it)->style & (FR_STYLE_POPUP | FR_STYLE_OVERLAY))) stack.push_back({(*it)->handle, own, false});
    }
}

void FadeStart(FrameRecord* f) {
    FrContentPart& c = f->content;
    if (c.fadeDuration > 0 && c.fadeTo != c.fadeFrom)
        c.fadeElapsed = c.fadeDuration * (c.opacity - c.fadeFrom) / (c.fadeTo - c.fadeFrom);
    else c.fadeElapsed = c.fadeDuration;
}

// ---- the backdrop ----

HGrMaterial DimMaterial() {
    if (!s_content.dimMaterial) s_content.dimMaterial = FrColourMaterial(0xFF000000u, 7, 0x12, 0x3E0, 10);
    return s_content.dimMaterial;
}

u8 BackdropAlpha(float t) {
    float x = std::fmax(0.0f, (0.25f - t) * 4.0f);
    return (u8)std::lround((0.2f - 0.2f * x * x) * 255.0f);
}

void BackdropRebuild(FrameRecord* f) {
    FrBackdrop* b = f->content.backdrop;
    if (b->model) {
        FrCacheResetCommands();
        HandleClose(b->model);
        b->model = nullptr;
    }
    const FrRect& screen = FrGetRoot()->rect.frame;
    const FrRect& cl = f->rect.client;
    float ox = FrRoundCoord(cl.x0), oy = FrRoundCoord(cl.y0);
    const float rect[4] = {screen.x0 - ox, screen.y0 - oy, screen.x1 - ox, screen.y1 - oy};
    const float a[2] = {0, 0}, z[2] = {1, 1};
    b->model = FrModelQuad(rect, DimMaterial(), a, z);
    GrModelSetAlpha(b->model, BackdropAlpha(b->age));
}

void BackdropFree(FrameRecord* f) {
    FrBackdrop* b = f->content.backdrop;
    if (!b) return;
    if (b->model) {
        FrCacheResetCommands();
        Close(b->model);
    }
    if (b->running) s_content.backdrops.erase(b->at);
    delete b;
    f->content.backdrop = nullptr;
    if (--s_content.backdropCount == 0 && s_content.dimMaterial) {
        HandleClose(s_content.dimMaterial);
        s_content.dimMaterial = nullptr;
    }
}

// ---- drawing ----

void AttachTransforms(FrameRecord* f, u32 mask) {
    std::vector<HGrModel> outer, inner;
    for (u32 l = 0; l < f->content.layers.size(); l++) {
        if (!(mask & (1u << l))) continue;
        auto& dst = (kFrameViewportLayers & (1u << l)) ? outer : inner;
        dst.insert(dst.end(), f->content.layers[l].begin(), f->content.layers[l].end());
    }
    if ((mask & 1) && f->content.backdrop && f->content.backdrop->model) outer.push_back(f->content.backdrop->model);
    if (!outer.empty()) {
        FrSetParentClipTransforms(f->handle);
        GrModelsSetTransformCurrent((u32)outer.size(), outer.data());
    }
    if (!inner.empty()) {
        FrSetClipTransforms(f->handle);
        GrModelsSetTransformCurrent((u32)inner.size(), inner.data());
    }
}

void Rebuild(FrameRecord* f) {
    FrContentPart& c = f->content;
    const FrRect& cl = f->rect.client;
    const FrRect& fr = f->rect.frame;
    FrDrawRecord rec{};
    rec.width = ContentWidth(cl);
    rec.height = ContentHeight(cl);
    rec.client[2] = rec.width;
    rec.client[3] = rec.height;
    rec.frame[0] = fr.x0 - cl.x0;
    rec.frame[1] = fr.y0 - cl.y0;
    rec.frame[2] = fr.x1 - cl.x0;
    rec.frame[3] = fr.y1 - cl.y0;
    FrNonclientGetParts(f, &rec.pressed, &rec.hot);
    if (!ContentVisibleInTree(f) || fr.x1 <= fr.x0 || fr.y1 <= fr.y0) {
        CloseAll(f);
        return;
    }
    for (u32 l = 0; l < c.layers.size(); l++)
        if (c.dirty & (1u << l)) CloseModels(c.layers[l]);
    s_content.rebuildMask = c.dirty;
    rec.layers = c.dirty;
    c.dirty = 0;
    HFrame h = f->handle;
    if (s_content.rebuildMask & 1) {
        if (c.backdrop) BackdropRebuild(f);
        FrBackgroundRecord bg{0, 0, {rec.frame[0], rec.frame[1], rec.frame[2], rec.frame[3]}, 0, nullptr};
        FrMsgSend(f, FR_MSG_PAINT, &bg, nullptr);
    }
    if (FrIsValid(h)) FrMsgSend(f, FR_MSG_DRAW, &rec, nullptr);
    if (FrIsValid(h)) {
        AttachTransforms(f, rec.layers);
        if (c.dirty) LogPrintf(1, "Frame: Cyclical model invalidation detected (layers:%u)", c.dirty);
    }
    s_content.rebuildMask = 0;
}

FrameRecord* ContentCheck(HFrame frame) {
    if (!frame) FR_FAIL();
    return FrResolve(frame);
}

}  // namespace

// ---- the part's life ----

void FrContentPartCreated(FrameRecord* f) { MarkDirty(f, kAllLayers); }

void FrContentSetUp(FrameRecord* f) {
    if (!(f->style & 0x10) || f->content.backdrop) return;
    FrBackdrop* b = new FrBackdrop;
    b->at = s_content.backdrops.insert(s_content.backdrops.end(), b);
    f->content.backdrop = b;
    s_content.backdropCount++;
}

void FrContentPartDestroyed(FrameRecord* f) {
    FrContentPart& c = f->content;
    CloseAll(f);
    c.layers.clear();
    BackdropFree(f);
    LeaveList(f);
    if (c.inDirty) s_content.dirty.erase(c.dirtyAt);
    c.inDirty = false;
    if (s_content.focused == f) s_content.focused = nullptr;
}

void FrContentSetRendering(u32 on) {
    s_content.rendering = on != 0;
    if (on) return;
    for (HGrModel m : s_content.closeLater) HandleClose(m);
    s_content.closeLater.clear();
}

void FrContentReset() {
    FrContentSetRendering(0);
    if (s_content.dimMaterial) HandleClose(s_content.dimMaterial);
    u32 gen = s_content.memoGen;
    s_content = ContentState{};
    s_content.memoGen = gen + 1;
}

void FrContentStateChanged(FrameRecord* f, u32 state, u32 changed) {
    u32 old = state ^ changed;
    if (((old & FR_STATE_HIDING_MASK) != 0) != ((state & FR_STATE_HIDING_MASK) != 0)) {
        ForgetRemembered();
        TreeVisibilityChanged(f);
    }
    if (changed & FR_STATE_FOCUS) {
        u32 on = (state & FR_STATE_FOCUS) != 0;
        SetLayerVisible(f, kCaretLayer, on);
        s_content.blinkPhase = 1;
        s_content.blinkClock = 0;
        if (on) s_content.focused = f;
        else if (s_content.focused == f) s_content.focused = nullptr;
    }
}

// ---- models ----

void FrContentAddModels(FrameRecord* f, u32 count, const HGrModel* models, u32 layer, u32 take) {
    if (!count || !models || layer >= kLayers) FR_FAIL();
    if (!(s_content.rebuildMask & (1u << layer))) FR_FAIL();
    FrContentPart& c = f->content;
    if (c.layers.size() <= layer) c.layers.resize(layer + 1);
    auto& dst = c.layers[layer];
    for (u32 i = 0; i < count; i++) dst.push_back(take ? models[i] : HandleDuplicate(models[i]));
    if (!(f->state & FR_STATE_REPORT_OPACITY)) {
        u8 alpha = AlphaOf(Effective(f));
        if (alpha != 255)
            for (u32 i = 0; i < count; i++) GrModelSetAlpha(models[i], alpha);
    }
    FrCacheResetCommands();
    if (layer == kCaretLayer && !(s_content.focused == f && s_content.blinkPhase == 1))
        for (HGrModel m : dst) GrModelSetVisible(m, 0);
}

void FrContentInvalidate(FrameRecord* f, u32 kind, u32 mask) {
    switch (kind) {
    case 0:
    case 2: MarkDirty(f, kAllLayers); break;
    case 1:
    case 3: AttachTransforms(f, kAllLayers); break;
    case 4: MarkDirty(f, mask); break;
    default: FR_FAIL();
    }
}

u32 FrContentCollectLayer(FrameRecord* f, u32 layer, std::vector<HGrModel>* out) {
    FrContentPart& c = f->content;
    if (layer >= c.layers.size()) return 0;
    if (layer == 0 && c.backdrop && c.backdrop->model) out->push_back(c.backdrop->model);
    out->insert(out->end(), c.layers[layer].begin(), c.layers[layer].end());
    return 1;
}

void FrContentUpdate(float dt) {
    // A frame that marks itself dirty while drawing is drawn again in the same pass, but at
    // most a few times: after that it waits for the next pass, so the pass always ends.
    std::unordered_map<FrameRecord*, u32> rebuilt;
    std::vector<HFrame> deferred;
    while (!s_content.dirty.empty()) {
        FrameRecord* f = s_content.dirty.front();
        s_content.dirty.pop_front();
        f->content.inDirty = false;
        if (++rebuilt[f] > kMaxRebuilds) {
            deferred.push_back(f->handle);
            continue;
        }
        Rebuild(f);
    }
    for (HFrame h : deferred)
        if (FrIsValid(h)) MarkDirty(FrResolve(h), 0);
    while (!s_content.destroys.empty()) {
        FrameRecord* f = s_content.destroys.front();
        LeaveList(f);
        FrFrameDestroy(f);
    }
    s_content.blinkClock += dt;
    if (s_content.blinkClock > 0.5f) {
        if (s_content.focused) SetLayerVisible(s_content.focused, kCaretLayer, s_content.blinkPhase == 0);
        s_content.blinkPhase = 1 - s_content.blinkPhase;
        s_content.blinkClock = 0;
    }
    std::vector<HFrame> fading;
    for (FrameRecord* f : s_content.fades) fading.push_back(f->handle);
    for (HFrame h : fading) {
        if (!FrIsValid(h)) continue;
        FrameRecord* f = FrResolve(h);
        FrContentPart& c = f->content;
        if (c.listKind != 1) continue;
        c.fadeElapsed += dt;
        ForgetRemembered();
        c.opacity = c.fadeDuration == 0
                        ? c.fadeTo
                        : c.fadeFrom + (c.fadeTo - c.fadeFrom) * std::fmin(c.fadeElapsed / c.fadeDuration, 1.0f);
        ContentApply(f, Effective(f));
        if (!FrIsValid(h) || c.fadeElapsed < c.fadeDuration) continue;
        if (c.fadeMode & FR_FADE_FOCUS) {
            FrSetFocus(h);
            if (!FrIsValid(h)) continue;
        }
        if (c.fadeMode & FR_FADE_DESTROY) EnterList(f, 2);
        else LeaveList(f);
    }
    for (auto it = s_content.backdrops.begin(); it != s_content.backdrops.end();) {
        FrBackdrop* b = *it;
        b->age += dt;
        if (b->model) GrModelSetAlpha(b->model, BackdropAlpha(b->age));
        if (b->age >= 0.25f) {
            b->running = false;
            it = s_content.backdrops.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- public calls ----

void FrAddModels(HFrame frame, u32 count, const HGrModel models[], u32 layer) {
    FrContentAddModels(ContentCheck(frame), count, models, layer, 0);
}

void FrClearModels(HFrame frame) { MarkDirty(ContentCheck(frame), kAllLayers); }

void FrClearLayers(HFrame frame, u32 mask) {
    FrameRecord* f = ContentCheck(frame);
    if (!mask) FR_FAIL();
    MarkDirty(f, mask);
}

void FrGetDrawnTexts(HFrame frame, Array<const wchar*>* out) {
    for (const auto& layer : ContentCheck(frame)->content.layers)
        for (HGrModel m : layer)
            if (const wchar* text = GrModelGetText(m)) out->Add(text);
}

u32 FrSendDrawText(HFrame frame, u32 part, u32 value, const float rect[4], u32 layer, HGrModel* model) {
    FrameRecord* f = ContentCheck(frame);
    FrBackgroundRecord rec{part, value, {rect[0], rect[1], rect[2], rect[3]}, layer, model};
    return FrMsgSend(f, FR_MSG_PAINT, &rec, nullptr);
}

void FrFade(HFrame frame, u32 mode, float from, float to, float seconds) {
    FrameRecord* f = ContentCheck(frame);
    if (!(from >= 0 && from <= 1 && to >= 0 && to <= 1 && seconds >= 0)) FR_FAIL();
    FrContentPart& c = f->content;
    if (mode & FR_FADE_FROM_START) {
        c.opacity = from;
        ForgetRemembered();
    }
    c.fadeMode = mode;
    c.fadeFrom = from;
    c.fadeTo = to;
    c.fadeDuration = seconds;
    FadeStart(f);
    EnterList(f, 1);
}

float FrGetOpacity(HFrame frame) { return ContentCheck(frame)->content.opacity; }

void FrSetOpacity(HFrame frame, float opacity) {
    FrameRecord* f = ContentCheck(frame);
    if (!(opacity >= 0 && opacity <= 1)) FR_FAIL();
    if (opacity == f->content.opacity) return;
    f->content.opacity = opacity;
    ForgetRemembered();
    if (f->content.listKind == 1) FadeStart(f);
    ContentApply(f, Effective(f));
}

void FrSetOpacityNotify(HFrame frame, u32 on) {
    FrameRecord* f = ContentCheck(frame);
    if (on) FrSetStateFlags(f, FR_STATE_REPORT_OPACITY, 0, 0);
    else FrSetStateFlags(f, 0, FR_STATE_REPORT_OPACITY, 0);
}
