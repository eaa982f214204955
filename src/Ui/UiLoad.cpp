// The loading screen.
#include "Ui/UiLoad.h"

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Exe/ExeLookup.h"
#include "Engine/Map/Map.h"
#include "Gr/Gr.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCli.h"
#include "Net/Dn/Dn.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiArt.h"
#include "Ui/UiInt.h"

namespace {

// Runs the loading screen: a backdrop, the map's name, a progress bar, download texts and the
// server's address. Creation raises a device setting, builds the child frames and starts download
// tracking; each tick then polls the progress and refreshes the children, which are found by their
// ids. A changed text asks for a new layout, and the arrange step places the bar and texts over
// what the form set. All state is in one shared g_ld, so only one such screen can exist at a time,
// and destruction restores the setting and resets that state.
const char kUiLoadSrc[] = "LdFrame";

enum : u32 {
    ID_HEADER = 0,
    ID_SERVER = 1,
    ID_PROGRESS = 2,
    ID_MISSION = 3,
    ID_STATE = 4,
    ID_REMAINING = 5,
    ID_BACKDROP = 6,
    ID_BAND = 8,

    FLAG_BUILT = 1,
    FLAG_CLOSING = 2,

    SETTING_LOADING = 3,
    SETTING_VALUE = 60,
    // Ids from here up count as no map.
    MAP_NONE = 877,
    REFRESH_MS = 100,
    HEADER_PICTURE = 205453,
    MAP_WORD_KIND = 2,
    MAP_WORD_NAME = 29,
    MAP_NO_BACKDROP = 855,
    CAPS_RENDER_TO_TEXTURE = 0x80000,
};

// Indexed by the map's kind; the length must match the bound in LdFrameArtFile.
const u32 kArt[27] = {134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
                      164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
                      283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352};

struct Loading {
    u32 count = 0;
    HFrame frame = 0;
    u32 flags = 0;
    u32 mapId = MAP_NONE;
    u32 lastRefresh = 0;
    u32 lastKey = 0;
    // Read from the windowed mode alone, but written back to both modes.
    u32 savedSetting = 0;
    u32 artFile = 0;
    u32 backdrop[2] = {0, 0};  // the rendered backdrop's texture size; 0 with the art
    // Whether a device existed at creation, and so whether savedSetting holds a value to restore.
    bool device = false;
    // Whether DnTrackStart was called and OnDestroy has to stop it.
    bool tracking = false;
};
Loading g_ld;

// The map's record word, or 0 for no map.
u32 MapWord(u32 map, u32 word) {
    if (map >= CONST_MAP_COUNT) return 0;
    const ConstMissionRec* r = ConstMissionGet(map);
    // Words 0 to 28 come from the value table, so the kind is values[2]; word 29 lies past it and
    // selects the name id.
    return word < 29 ? r->values[word] : r->nameId;
}

// The map seen from above, rendered once into a texture of the screen's sides rounded up to
// powers of two (at most 1024); null when the device cannot render it.
HGrTexture RenderBackdrop(u32 size[2]) {
    if (!MapIsLoaded()) {
        LogPrintf(2, "LdFrame: no map to render the backdrop of; the map's art stands for it");
        return nullptr;
    }
    // The tests that can give up stand before the first push and allocation, so their returns have
    // nothing to undo. BuildBackdrop then falls back to the art.
    if (!(GrDeviceGetSetting(nullptr, UI_SETTING_CAPS) & CAPS_RENDER_TO_TEXTURE)) return nullptr;
    const u32 screen[2] = {GrDeviceGetSetting(nullptr, UI_SETTING_WIDTH), GrDeviceGetSetting(nullptr, UI_SETTING_HEIGHT)};
    if (!screen[0] || !screen[1]) return nullptr;
    // A 75 degree field of view over the screen's diagonal (width over height at most 16:9),
    // out to 48000 units. The view starts from nothing: whatever the last drawn screen left on
    // the transform stacks (a flat screen's projection) has no view into the map, and under it
    // the map draws nothing.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_DIAGONAL, 1.3089969f, 48000,
                       (float)screen[0] / (float)screen[1]);
    Vec3 eye, target;
    const Vec3 up{0, 0, -1};
    MapGetTopViewCamera(&eye, &target);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
    // From here to AvShowAll there must be no early return, or the hidden objects would stay
    // hidden after the loading screen.
    AvHideAll();
    MapRenderTopView(&eye, &target, &up, nullptr);
    // The map's drawing has to be finished before the capture below reads the pixels.
    GrDeviceFlush(nullptr);
    // Each pop undoes one push, so later drawing finds its own camera and projection again.
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    // The images are chains: their pixels are their first level.
    void* capture = GrImageAllocate(IMG_FORMAT_ARGB_8888, screen, 1, nullptr);
    void* captureLevels[IMG_MAX_LEVELS];
    ImgChainLevels(capture, captureLevels);
    GrDeviceCaptureScreen(nullptr, IMG_FORMAT_ARGB_8888, screen, captureLevels[0]);
    // The scaled image loses the screen's proportions: 1920 x 1080 becomes 1024 x 1024.
    // BuildBackdrop gives the picture the screen's size, which stretches it back.
    LdFrameBackdropSize(screen, size);
    void* scaled = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* scaledLevels[IMG_MAX_LEVELS];
    ImgChainLevels(scaled, scaledLevels);
    const GrImageResampleArgs args{IMG_FORMAT_ARGB_8888, size, captureLevels[0], nullptr, IMG_FORMAT_ARGB_8888,
                                   screen, 1.0f};
    GrImageResample(scaledLevels[0], nullptr, &args);
    HGrTexture texture = GrTextureCreate(scaled, IMG_FORMAT_ARGB_8888, size, 1, 48);
    GrImageFree(scaled);
    GrImageFree(capture);
    AvShowAll();
    return texture;
}

void BuildBackdrop(HFrame frame, u32 rendered) {
    // An old backdrop goes first, so that the id names one child.
    if (HFrame old = FrGetChild(frame, ID_BACKDROP)) FrDestroy(old);
    HFrame image = FrCreate(frame, 0x2080, ID_BACKDROP, CtlImgProc, 0, nullptr);
    FrSetZOrder(image, -1);
    FrSetCacheable(image, 0);
    // Recorded even when a rendered view is used; a nonzero backdrop size is what tells the two
    // apart.
    g_ld.artFile = LdFrameArtFile(MapWord(g_ld.mapId, MAP_WORD_KIND));
    g_ld.backdrop[0] = g_ld.backdrop[1] = 0;
    HGrMaterial material = nullptr;
    // The offsets begin half a texel inside a 1024 x 512 picture, 0.5 / 1024 across and 0.5 / 512
    // down, which keeps filtering at the border from mixing in texels beyond it.
    CtlImgSetImageMsg msg{nullptr, 1.0f - 1.5f / 1024.0f, 1.0f - 1.5f / 512.0f, 0.5f / 1024.0f, 0.5f / 512.0f,
                          1024.0f, 768.0f};
    u32 size[2] = {0, 0};
    // A rendered view needs all three: a map other than MAP_NO_BACKDROP, the creator's request and
    // a device. Failing one of them, or if rendering gives null, the art is loaded.
    HGrTexture texture = g_ld.mapId != MAP_NO_BACKDROP && rendered && g_ld.device ? RenderBackdrop(size) : nullptr;
    if (texture) {
        const u32 op = 7, arg = 402;
        material = GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 992, 0);
        // The texture handle is closed once the material is made from it, and the material once
        // the image has its message, so g_ld keeps no handle to release later.
        HandleClose(texture);
        g_ld.backdrop[0] = size[0], g_ld.backdrop[1] = size[1];
        msg = CtlImgSetImageMsg{material, 1, 1, 0, 0, (float)GrDeviceGetSetting(nullptr, UI_SETTING_WIDTH),
                                (float)GrDeviceGetSetting(nullptr, UI_SETTING_HEIGHT)};
    } else {
        material = CtlDraw().loadMaterial(UiIdName(g_ld.artFile), 16, 7, 402, 992);
        msg.material = material;
    }
    // Without a material the image frame stays, but with no picture.
    if (!material) return;
    FrSendMsg(image, 72, &msg, nullptr);
    HandleClose(material);
}

// The band along the screen's lower edge: the backdrop art's 128 units high strip, laid over
// a rectangle of the screen's width and the band's height from the bottom.
u32 BorderProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF); break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        // Draws in one layer only; other passes go straight on to the default procedure.
        if (!(d->layers & 1)) break;
        const float size[2] = {d->width, 128};
        UiArtAddBackdrop(record->frame, size, 0);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

void BuildLoadingUi(HFrame frame) {
    u32 nameId = MapWord(g_ld.mapId, MAP_WORD_NAME);
    HFrame mission = FrCreate(frame, 0x24000, ID_MISSION, CtlTextProc,
                              (uintptr_t)(nameId ? TextFromId(nameId) : nullptr), u"Mission");
    FrSetTextStyle(mission, 8);
    FrSetZOrder(mission, 1);
    HFrame bar = FrCreate(frame, 0x2100, ID_PROGRESS, UiCtlProgressBarProc, 0, nullptr);
    FrSetZOrder(bar, 1);
    FrSendMsg(bar, 82, (void*)(uintptr_t)1, nullptr);
    // Both texts start with the idle words, which stay until OnTick makes its first refresh.
    for (u32 id : {(u32)ID_STATE, (u32)ID_REMAINING}) {
        HFrame text = FrCreate(frame, id == ID_STATE ? 0x80100 : 0x8100, id, CtlTextProc, (uintptr_t)TextFromId(680),
                               nullptr);
        FrSetZOrder(text, 1);
        FrSendMsg(text, 75, (void*)(uintptr_t)8, nullptr);
    }
    FrCreate(frame, 0x80, ID_BAND, BorderProc, 0, nullptr);
    HFrame header = FrCreate(frame, 0x100, ID_HEADER, CtlImgProc, 0, nullptr);
    if (HGrMaterial m = CtlDraw().loadMaterial(UiIdName(HEADER_PICTURE), 48, 7, 274, 992)) {
        CtlImgSetImageMsg msg{m, 1.0f, 1.0f, 0.0f, 0.0f, 8.0f, 32.0f};
        FrSendMsg(header, 72, &msg, nullptr);
        HandleClose(m);
    }
    // Applied last, when the named children such as Mission exist for the form to place.
    FrApplyLayout(frame, u"Loading");
}

// The record's words are the map id, whether to render the backdrop, and a value handed to
// DnTrackStart. A null record means no map, the art and 0.
void OnCreate(HFrame frame, const u32* record) {
    if (g_ld.count) EdAssertFail("one loading screen", kUiLoadSrc, ED_LINE(150));
    g_ld.count = 1;
    FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
    g_ld.device = GrDeviceHasDefault() != 0;
    if (g_ld.device) {
        // Must be read before the two writes below replace it.
        g_ld.savedSetting = GrDeviceGetModeSetting(nullptr, UI_MODE_WINDOWED, SETTING_LOADING);
        GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, SETTING_LOADING, SETTING_VALUE);
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, SETTING_LOADING, SETTING_VALUE);
    }
    HFrame server = FrCreate(frame, 0, ID_SERVER, CtlTextProc, 0, u"ServerIp");
    // Hidden until OnTick has an address to show.
    FrShow(server, 0);
    FrSetZOrder(server, 2);
    FrSetTextStyle(server, 2);
    g_ld.frame = frame;
    g_ld.mapId = record ? record[0] : MAP_NONE;
    if (g_ld.mapId >= MAP_NONE) g_ld.mapId = MAP_NONE;
    g_ld.flags = FLAG_BUILT;
    // Reads g_ld.mapId and g_ld.device, so both must be set by now.
    BuildBackdrop(frame, record ? record[1] : 0);
    FrRegisterNotice(frame, FR_NOTICE_TICK);
    // A progress key of 0 therefore counts as unchanged, and nothing is refreshed until the key
    // differs from 0.
    g_ld.lastKey = 0;
    g_ld.lastRefresh = 0;
    // Without an open archive OnTick stops after the server address, and the bar and texts stay as
    // built.
    g_ld.tracking = DnArchiveIsOpen() != 0;
    if (g_ld.tracking) {
        DnCancelAll();
        DnTrackStart(record ? record[2] : 0, 1);
    }
    BuildLoadingUi(frame);
}

void OnDestroy(HFrame frame) {
    if (!g_ld.count) EdAssertFail("a loading screen", kUiLoadSrc, ED_LINE(175));
    // Needs a device at creation, when the setting was saved, and one now to write it to.
    if (g_ld.device && GrDeviceHasDefault()) {
        GrDeviceSetSetting(nullptr, UI_MODE_FULLSCREEN, SETTING_LOADING, g_ld.savedSetting);
        GrDeviceSetSetting(nullptr, UI_MODE_WINDOWED, SETTING_LOADING, g_ld.savedSetting);
    }
    if (g_ld.tracking) DnTrackStop();
    FrUnregisterNotice(frame, FR_NOTICE_TICK);
    // Comes last because the steps above still read the saved setting and the flags.
    g_ld = Loading{};
}

void OnTick(HFrame frame) {
    // The contents stand still while the screen fades out.
    if (g_ld.flags & FLAG_CLOSING) return;
    HFrame server = FrGetChild(frame, ID_SERVER);
    // The address is asked for on each tick until the text is shown, and not after that. A first
    // byte of 0 is taken as no address yet.
    if (server && !FrIsShown(server)) {
        ExeAddress address;
        MsCliGetServerBlock((u8*)&address);
        if (((const u8*)&address)[0]) {
            wchar text[32];
            ExeAddrFormat(&address, text, 32, 0);
            FrSetText(server, TextFormat(8, 7u, text, 0u), 0);
            FrShow(server, 1);
        }
    }
    if (!g_ld.tracking) return;
    u32 key = 0, percent = 0, state = 0, bytes = 0, rate = 0;
    i32 remaining = -1;
    DnGetProgress(&key, &percent, &state, &bytes, &rate, &remaining);
    u32 now = TimeGetMs();
    // The unsigned difference survives the clock's wrap: 50 minus 0xFFFFFFCE is 100. A key that
    // changes too early is not stored, so a later tick still sees it as new.
    if (now - g_ld.lastRefresh < REFRESH_MS || key == g_ld.lastKey) return;
    g_ld.lastKey = key;
    g_ld.lastRefresh = now;
    if (HFrame bar = FrGetChild(frame, ID_PROGRESS)) FrSendMsg(bar, 75, (void*)(uintptr_t)percent, nullptr);
    if (HFrame text = FrGetChild(frame, ID_STATE)) FrSetText(text, LdFrameStateText(state, bytes, rate), 0);
    if (HFrame text = FrGetChild(frame, ID_REMAINING))
        FrSetText(text, remaining < 0 ? TextFromId(1) : TextFormat(686, 1u, (u32)remaining, 0u), 0);
    // New words take new widths: the texts are placed again beside each other under the bar.
    FrInvalidateLayout(frame);
}

// The screen's own arrangement, over what its form places: the progress bar across the middle
// four fifths near the top, the download state under its left end and the files left under
// its right end (hidden when the two would meet), the header picture over the top band.
// Distances are given from the top; the frames count from the bottom.
void OnArrange(HFrame frame, const float* area) {
    const float w = area[0], h = area[1];
    HFrame bar = FrGetChild(frame, ID_PROGRESS);
    if (!bar) return;
    FrSize barSize{};
    // The bar is offered four fifths of the width but may take another size, so the left edge is
    // worked out from the result. For a width of 1000 and a bar of 800, it is 100.
    FrGetLayoutSize(&barSize, bar, FrSize{0.8f * w, h});
    const float left = (w - barSize.w) / 2, top = h / 48;
    // Turns a distance from the top into a position from the bottom. With a height of 768 and a
    // bar 20 high, top is 16 and the bar sits at 768 - 16 - 20 = 732.
    FrSetRectAnchored(bar, FrPoint{left, h - top - barSize.h}, barSize);
    const float below = top + barSize.h + 4;
    FrSize state{};
    if (HFrame text = FrGetChild(frame, ID_STATE)) {
        FrGetLayoutSize(&state, text, FrSize{w, h});
        FrSetRectAnchored(text, FrPoint{left, h - below - state.h}, state);
    }
    if (HFrame text = FrGetChild(frame, ID_REMAINING)) {
        FrSize remaining{};
        FrGetLayoutSize(&remaining, text, FrSize{w, h});
        // With left 100, a bar of 800, a state text of 500 and a remaining text of 350, the state
        // ends at 600 and the other would start at 550, so it is hidden. Each arrange decides
        // again, so it returns when there is room.
        const bool meets = left + state.w > left + barSize.w - remaining.w;
        FrShow(text, meets ? 0 : 1);
        if (!meets) FrSetRectAnchored(text, FrPoint{left + barSize.w - remaining.w, h - below - remaining.h}, remaining);
    }
    if (HFrame header = FrGetChild(frame, ID_HEADER)) {
        // The band is 100 / 768 of the height, so 100 units on a screen 768 high.
        const FrSize band{w, 0.13020833f * h};
        FrSetRectAnchored(header, FrPoint{0, h - band.h}, band);
    }
}

}  // namespace

// A kind outside the table gets the first picture, as does no map, whose kind is read as 0.
u32 LdFrameArtFile(u32 kind) { return kind < 27 ? kArt[kind] : kArt[0]; }

void LdFrameBackdropSize(const u32 screen[2], u32 out[2]) {
    for (u32 i = 0; i < 2; i++) {
        // Doubles from 1 until the side is covered or reaches 1024: 640 x 480 gives 1024 x 512,
        // and 1920 stops at 1024.
        u32 side = 1;
        while (side < screen[i] && side < 1024) side <<= 1;
        out[i] = side;
    }
}

const CodedString* LdFrameStateText(u32 state, u32 bytes, u32 rate) {
    switch (state) {
    case 0: return TextFromId(680);
    case 2: {
        // Rounds to the nearest K, so 1536 gives 2; the 64-bit sum cannot overflow for a rate near
        // the top of the range.
        u32 kbRate = (u32)(((u64)rate + 512) / 1024);
        if (bytes < 1024000) return TextFormat(681, 1u, bytes / 1024, 2u, kbRate, 0u);
        u32 k = bytes / 1024;
        // Gives thousands of K with one decimal, cut and not rounded: 1600000 bytes are 1562 K,
        // shown as 1 and 5.
        return TextFormat(682, 1u, k / 1000, 2u, (k / 100) % 10, 3u, kbRate, 0u);
    }
    case 3: return TextFromId(683);
    case 4: return TextFromId(684);
    case 5: return TextFromId(685);
    default:
        LogPrintf(2, "LdFrame: download state %u unknown; shown as idle", state);
        return TextFromId(680);
    }
}

u32 LdFrameGetState(LdFrameState* out) {
    // With no loading screen the caller's structure is left untouched.
    if (!g_ld.count) return 0;
    *out = LdFrameState{g_ld.frame, g_ld.flags, g_ld.mapId, g_ld.artFile, g_ld.savedSetting,
                        {g_ld.backdrop[0], g_ld.backdrop[1]}};
    return 1;
}

u32 LdFrameProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        u32 result = FrDefProc(record, in, out);
        // The message carries a pointer to a word that holds the record's address, hence the two
        // steps.
        OnCreate(frame, in ? (const u32*)*(const uintptr_t*)in : nullptr);
        return result;
    }
    case FR_MSG_DESTROY:
        OnDestroy(frame);
        break;
    case FR_NOTICE_TICK: OnTick(frame); return 0;
    case FR_MSG_ARRANGE: {
        // The default procedure places the form first; in the other order it would overwrite the
        // positions that OnArrange sets.
        const u32 result = FrDefProc(record, in, out);
        if (in) OnArrange(frame, (const float*)in);
        return result;
    }
    case 70:
        // Stops the updates in OnTick before the fade begins. The frame is not destroyed here, so
        // the setting and the tracking stay until FR_MSG_DESTROY.
        g_ld.flags |= FLAG_CLOSING;
        FrFade(frame, 1, 1.0f, 0.0f, 1.5f);
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
