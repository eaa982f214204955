// The location tag of the world map: a frame centred on a location's map point holding the
// stacked location icon (its layers shown by image children, highlighted under the mouse,
// pulsing while something remains to be done) and, in the full style, the location's name.
// A press on the icon reports to the world map.
#include <algorithm>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

// Runs two nested frames: the tag, with the icon as child 0 and the name as child 1, and the icon,
// with one image child per layer. The tag decides whether an icon is wanted and creates or
// destroys it, and the icon rebuilds its layers when the mouse, the style or a game notice changes
// them. Refresh compares the new layers with the shown ones, touches only the children that differ
// and starts or stops the pulse timers. Presses travel from the icon to the tag and from there to
// the tag's parent.
const char kTagSrc[] = "GmMapCtlLocationTag.cpp";
// Layer i is shown by child 0x1000000 + i; the icon's code finds its children by this sum alone.
constexpr u32 kLayerChild = 0x1000000;

// The layers vector mirrors the image children one to one, so both must change together. The
// measured size is the last one reported to the layout.
struct Icon {
    HFrame frame = 0;
    u32 map = GM_MAP_NONE;
    std::vector<GmMapIconLayer> layers;
    u32 style = 0;
    FrSize measured{0, 0};
};

// Child 0 is the icon and may come and go; child 1 is the name and is made only when the tag is
// created.
struct Tag {
    HFrame frame = 0;
    u32 map = GM_MAP_NONE;
};

template <class T>
T* Object(const FrMsgRecord* r) {
    return r->param ? (T*)*r->param : nullptr;
}

// ---- the icon ----

FrSize Measure(const Icon* icon) {
    FrSize s{0, 0};
    for (const GmMapIconLayer& l : icon->layers) {
        GmMapLayerImage image;
        GmMapDescribeLayer(icon->map, l, &image);
        // Each description brings a material handle that has to be closed, even here where only
        // the sizes are used.
        HandleCloseSafe(image.material);
        // The insets do not count: a width of 64 with insets 6 and 10 measures 48. The icon is as
        // large as its largest layer, and zero with no layers.
        s.w = std::max(s.w, image.size[0] - image.insets[0] - image.insets[2]);
        s.h = std::max(s.h, image.size[1] - image.insets[1] - image.insets[3]);
    }
    return s;
}

// Needs both the child and layers[index] in place, since it describes the layer from the vector
// and sends the result to the child.
void UpdateChild(Icon* icon, u32 index) {
    const HFrame child = FrGetChild(icon->frame, kLayerChild + index);
    const GmMapIconLayer& l = icon->layers[index];
    GmMapLayerImage image;
    GmMapDescribeLayer(icon->map, l, &image);
    CtlImgSetImageMsg msg{image.material, image.uvScale[0], image.uvScale[1], image.uvOffset[0], image.uvOffset[1],
                          image.size[0], image.size[1]};
    FrSendMsg(child, 72, &msg, nullptr);
    const uintptr_t none[2] = {0, 0};
    FrSendMsg(child, 73, (void*)none, nullptr);
    HandleCloseSafe(image.material);
    // A pulsing layer waits at 0.2, where the first fade of Pulse begins; any other goes to full
    // opacity, which also restores one that has just stopped pulsing.
    if (l.pulse) FrSetOpacity(child, 0.2f);
    else FrFade(child, 4, 1, 1, 0);
}

bool AnyPulse(const std::vector<GmMapIconLayer>& layers) {
    for (const GmMapIconLayer& l : layers)
        if (l.pulse) return true;
    return false;
}

void Refresh(Icon* icon) {
    std::vector<GmMapIconLayer> fresh;
    // The hover state picks a sheet's cell (0 or 1); the frame's state bit is 0x40.
    GmMapIconLayers(icon->map, icon->style, FrIsMouseOver(icon->frame) ? 1 : 0, &fresh);
    if (fresh.size() >= kLayerChild) EdAssertFail("layers < 0x1000000", kTagSrc, ED_LINE(640));
    // Taken before the layers are overwritten, because the timers below depend on the change from
    // old to new.
    const bool pulsed = AnyPulse(icon->layers);
    const size_t keep = std::min(fresh.size(), icon->layers.size());
    for (size_t i = 0; i < keep; i++)
        if (!(fresh[i] == icon->layers[i])) {
            icon->layers[i] = fresh[i];
            UpdateChild(icon, (u32)i);
        }
    for (size_t i = icon->layers.size(); i < fresh.size(); i++) {
        if (FrGetChild(icon->frame, kLayerChild + (u32)i)) EdAssertFail("no child", kTagSrc, ED_LINE(652));
        const HFrame child = FrCreate(icon->frame, 0x300, kLayerChild + (u32)i, CtlImgProc, 0, nullptr);
        // The depth follows the index, so the stacking keeps the order of the layer list.
        FrSetZOrder(child, (i32)i);
        // The layer is stored first because UpdateChild reads it back from the vector.
        icon->layers.push_back(fresh[i]);
        UpdateChild(icon, (u32)i);
    }
    // The surplus children go while the vector still has its old length, which tells how many
    // there are.
    for (size_t i = fresh.size(); i < icon->layers.size(); i++) {
        const HFrame child = FrGetChild(icon->frame, kLayerChild + (u32)i);
        if (!child) EdAssertFail("child", kTagSrc, ED_LINE(661));
        FrDestroy(child);
    }
    icon->layers.resize(fresh.size());
    const bool pulses = AnyPulse(icon->layers);
    // Timers change only when pulsing starts or ends, so a refresh in the middle, such as a hover,
    // does not restart the rhythm. Either timer may be the one waiting, so both are stopped.
    if (pulsed && !pulses) {
        FrKillTimer(icon->frame, 0);
        FrKillTimer(icon->frame, 1);
    } else if (!pulsed && pulses) {
        // The random delay keeps icons that start together from pulsing in step.
        FrSetTimer(icon->frame, 0, RandomFloat() * 1.3f);
    }
    const FrSize m = Measure(icon);
    // The layout is redone only for a real change of size; the margin absorbs rounding.
    if (std::abs(m.w - icon->measured.w) > 0.01f || std::abs(m.h - icon->measured.h) > 0.01f) {
        icon->measured = m;
        FrUpdateLayout(icon->frame);
    }
}

// Two timers take turns. Timer 0 raises the opacity from 0.2 to 0.5 over 0.2 and sets timer 1,
// which lowers it again over 1.3 and sets timer 0, a cycle of 1.5 in all. Each delay equals the
// fade it waits for.
void Pulse(Icon* icon, u32 timer) {
    for (size_t i = 0; i < icon->layers.size(); i++) {
        if (!icon->layers[i].pulse) continue;
        const HFrame child = FrGetChild(icon->frame, kLayerChild + (u32)i);
        if (!child) continue;
        if (timer == 0) FrFade(child, 0, 0.2f, 0.5f, 0.2f);
        else FrFade(child, 0, 0.5f, 0.2f, 1.3f);
    }
    if (timer == 0) FrSetTimer(icon->frame, 1, 0.2f);
    else FrSetTimer(icon->frame, 0, 1.3f);
}

// Leaves no layers to compare with, so the next Refresh creates every child anew, even for layers
// that come out equal.
void RemoveLayers(Icon* icon) {
    for (size_t i = 0; i < icon->layers.size(); i++)
        if (HFrame child = FrGetChild(icon->frame, kLayerChild + (u32)i)) FrDestroy(child);
    icon->layers.clear();
}

// ---- the tag ----

bool IconWanted(u32 map) {
    const ConstMissionRec* rec = GmMapRecord(map);
    if (GmMapGetLocationState(map) & GM_MAP_LOCATION_LABEL) return true;
    // Without the label state, an icon appears only in hard mode, and only for a record that
    // passes both value tests.
    return rec && rec->values[3] == 2 && (rec->values[4] & 0x10000000) && PyCliIsHardMode();
}

// Can be called again at any time: it acts only when the wanted state and the existing child
// disagree.
void PlaceIcon(Tag* tag) {
    const HFrame icon = FrGetChild(tag->frame, 0);
    const bool wanted = IconWanted(tag->map);
    if (wanted && !icon) {
        const HFrame made = FrCreate(tag->frame, 0x300, 0, GmMapLocationIconProc, tag->map, nullptr);
        FrSetZOrder(made, 0);
        const u32 state = GmMapGetLocationState(tag->map);
        const ConstMissionRec* rec = GmMapRecord(tag->map);
        // The name is given as a tip only where InitTag makes no label, that is when the location
        // is not in the SHOWN state.
        if ((state & GM_MAP_LOCATION_LABEL) && !(state & GM_MAP_LOCATION_SHOWN) && rec && GmShell().tipText) {
            const CodedString* name = TextFromId(rec->nameId);
            FrSetTip(made, 0, GmShell().tipText, name, StrSizeW(name));
        }
    } else if (!wanted && icon) {
        FrDestroy(icon);
    }
}

void ColourLabel(Tag* tag) {
    const HFrame label = FrGetChild(tag->frame, 1);
    if (!label) return;
    const u32 quest = GmMapGetQuestMapId();
    // Map 17 is also marked when the quest leads to map 837. In other cases colour 0 is sent,
    // which takes back an earlier green.
    const u32 colour = tag->map == quest || (tag->map == 17 && quest == 837) ? 0xFF00FF00u : 0u;
    FrSendMsg(label, 74, (void*)&colour, nullptr);
}

void InitTag(Tag* tag) {
    if (tag->map > 876) EdAssertFail("map <= 876", kTagSrc, ED_LINE(120));
    FrSetMouseFlags(tag->frame, 0, ~0u);
    const u32 state = GmMapGetLocationState(tag->map);
    if (state & GM_MAP_LOCATION_SHOWN) {
        const HFrame label = FrCreate(tag->frame, 0x300, 1, CtlTextProc, 0, nullptr);
        FrSetZOrder(label, 1);
        FrSetTextStyle(label, state & GM_MAP_LOCATION_LABEL ? 8 : 7);
        CtlTextSetText(label, TextFromId(ConstMissionGet(tag->map)->nameId));
    }
    PlaceIcon(tag);
    ColourLabel(tag);
    // These are the codes the tag's procedure handles: the first places the icon again, the other
    // two colour the label again.
    for (u32 code : {0x10000117u, 0x1000014Du, 0x1000014Au}) FrRegisterNotice(tag->frame, code);
}

// A missing child counts as zero size, so the measuring code need not test for the label.
FrSize LayoutSize(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}

}  // namespace

u32 GmMapLocationIconProc(const FrMsgRecord* r, void* in, void* out) {
    Icon* icon = r->frame ? Object<Icon>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE: {
        icon = new Icon();
        *r->param = (uintptr_t)icon;
        icon->frame = r->frame;
        const u32 map = in ? (u32)*(const uintptr_t*)in : GM_MAP_NONE;
        if (map > 876) EdAssertFail("map <= 876", kTagSrc, ED_LINE(450));
        icon->map = map;
        // The sheets are acquired before the first Refresh and released once in the destroy case,
        // so the two calls must stay paired.
        GmMapIconSheetsAcquire();
        if (GmMapGetLocationState(map) & GM_MAP_LOCATION_TRAVEL) FrSetStdCursor(r->frame, 1);  // the hand
        Refresh(icon);
        for (u32 code : {0x100000CAu, 0x10000117u, 0x1000014Cu, 0x10000151u, 0x10000152u}) FrRegisterNotice(r->frame, code);
        return 0;
    }
    case FR_MSG_DESTROY:
        if (icon) {
            delete icon;
            *r->param = 0;
            GmMapIconSheetsRelease();
        }
        return 0;
    default: break;
    }
    // Messages can come before creation or after destruction; without an object they take the
    // default path.
    if (!icon) return FrDefProc(r, in, out);
    const ConstMissionRec* rec = GmMapRecord(icon->map);
    switch (r->message) {
    case FR_MSG_HIT_CLIENT: {
        // The default procedure answers first and the answer is then overridden. Category 2 forces
        // it to 0, as does a nonzero style unless the record has one of the two flag bits.
        FrDefProc(r, in, out);
        u32* result = *(u32**)((u8*)in + 16);
        const u32 flags = rec ? rec->values[4] : 0;
        const u32 category = GmShell().mapCategory ? GmShell().mapCategory(icon->map) : 0;
        if (category == 2 || (icon->style && !(flags & (0x8000000 | 0x10000)))) *result = 0;
        return 0;
    }
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // A double press is reported as 7 and a single one as 6; the tag passes both on.
        if (m->button == 0) FrNotifyParent(r->frame, (m->doublePress & 1) ? 7 : 6, nullptr, nullptr);
        return 0;
    }
    case FR_MSG_MOUSE_OVER:
    case 0x10000117: Refresh(icon); break;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        for (size_t i = 0; i < icon->layers.size(); i++) {
            GmMapLayerImage image;
            GmMapDescribeLayer(icon->map, icon->layers[i], &image);
            HandleCloseSafe(image.material);
            // Each layer's origin lands on the middle of the frame: with a width of 40 and an
            // origin of 16, the image is placed at x = 4. Layers of different sizes so share one
            // centre.
            const HFrame child = FrGetChild(r->frame, kLayerChild + (u32)i);
            if (child)
                FrSetRectAnchored(child, FrPoint{size[0] / 2 - image.origin[0], size[1] / 2 - image.origin[1]},
                                  FrSize{image.size[0], image.size[1]});
        }
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = Measure(icon);
        return 0;
    }
    case FR_MSG_TIMER: Pulse(icon, ((const FrTimerMsg*)in)->id); return 0;
    case 70: *(u32*)out = icon->map; return 0;
    case 71: {
        const u32 style = (u32)(uintptr_t)in;
        if (style != icon->style) {
            icon->style = style;
            Refresh(icon);
            // Refresh asks for a layout only when the measured size changes, but another style can
            // move the layers at the same size.
            FrInvalidateLayout(r->frame);
        }
        return 0;
    }
    case 0x100000CA:
        if (rec && rec->values[10]) {
            RemoveLayers(icon);
            Refresh(icon);
        }
        return 0;
    case 0x1000014C: {
        // With no data the bit becomes 0xFFFFFFFF. A refresh follows only for this map's own bit,
        // and only if that bit is now set.
        const u32 bit = in ? *(const u32*)in : 0xFFFFFFFF;
        if (rec && bit == rec->values[14] && ChCliTestProgressBit(4, bit)) Refresh(icon);
        return 0;
    }
    case 0x10000151:
    case 0x10000152:
        // Only the icon of the map the player is on reacts to these two notices.
        if (MsCliGetMapId() == icon->map) Refresh(icon);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 GmMapCtlLocationTagProc(const FrMsgRecord* r, void* in, void* out) {
    Tag* tag = r->frame ? Object<Tag>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CREATE:
        tag = new Tag();
        *r->param = (uintptr_t)tag;
        tag->frame = r->frame;
        tag->map = in ? (u32)*(const uintptr_t*)in : GM_MAP_NONE;
        InitTag(tag);
        return 0;
    case FR_MSG_DESTROY:
        delete tag;
        if (r->param) *r->param = 0;
        return 0;
    default: break;
    }
    if (!tag) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The icon's press is sent on with its code unchanged, so the parent receives it as coming
        // from the tag.
        if (n->childId == 0 && (n->code == 6 || n->code == 7)) FrNotifyParent(r->frame, n->code, n->in, n->out);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (!size[0] || !size[1]) return 0;
        FrRect area{0, 0, size[0], size[1]};
        for (u32 id : {1u, 0u})
            if (HFrame child = FrGetChild(r->frame, id)) FrLayoutPlace(child, 259, &area, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const FrSize label = LayoutSize(FrGetChild(r->frame, 1), m->w, m->h);
        const HFrame iconFrame = FrGetChild(r->frame, 0);
        if (iconFrame) {
            // The label's height counts twice so that the icon stays centred on the map point: a
            // label of 12 and an icon of 32 give 56, with 12 free above to balance the name below.
            const FrSize icon = LayoutSize(iconFrame, m->w, m->h);
            *m->wanted = FrSize{std::max(icon.w, label.w), 2 * label.h + icon.h};
        } else {
            *m->wanted = label;
        }
        return 0;
    }
    case 70: *(u32*)out = tag->map; return 0;
    case 71: {
        const u32 style = (u32)(uintptr_t)in;
        if (style > 1) EdAssertFail("style 0 or 1", kTagSrc, ED_LINE(300));
        // Style 1 hides the name and keeps the icon, which receives the same style to choose its
        // layers.
        if (HFrame label = FrGetChild(r->frame, 1)) FrShow(label, style == 0);
        if (HFrame icon = FrGetChild(r->frame, 0)) FrSendMsg(icon, 71, (void*)(uintptr_t)style, nullptr);
        return 0;
    }
    case 0x10000117: PlaceIcon(tag); return 0;
    case 0x1000014A:
    case 0x1000014D: ColourLabel(tag); return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
