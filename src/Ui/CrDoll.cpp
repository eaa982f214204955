// The creation's preview driver ("Doll"): keeps the pre-game stage's new character dressed as
// the creation context says. It sends the appearance word and, slot by slot, the items the
// server equipped, each only once its files are downloaded; its child, the download
// indicator, shows an icon per slot still loading.
#include <string.h>

#include <unordered_map>

#include "Act/UiChSummary.h"
#include "Av/Cps.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"
#include "Net/Dn/Dn.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiInt.h"
#include "Ui/UiPregame.h"

namespace {

enum : u32 {
    // The indicator is a child of the doll and the text a child of the indicator, so both can have
    // number 0. The icons take slot + 1 to stay clear of the text.
    ID_INDICATOR = 0,
    NOTICE_PLAYING = 0x10000167,
    DOWNLOAD_FLAGS = 16,
    EQUIP_SLOTS = 9,
    HEAD_SLOT = 4,
    // The indicator.
    ID_TEXT = 0,
    INDICATOR_TEXT = 684,
    TEX_ICONS = 164442,
    NO_CELL = 0xFF,
};
// The step is the icon's width plus the gap, 24 + 4 = 28. After a text 100 wide the icons stand at
// 104, 132 and so on.
const float kFade = 0.5f, kIcon = 24, kIconStep = 28, kIconGap = 4;

// The indicator's picture per equipment slot (none for the weapons).
const u8 kCells[EQUIP_SLOTS] = {NO_CELL, NO_CELL, 2, 3, 4, 5, 6, 2, 2};

// ---- the item file cache, kept for the life of the program ----

struct FileEntry {
    // The handle is held only while the file is open and its data is still arriving. Once ready is
    // set the handle is null, and the file is not checked again.
    HFile file;
    u32 ready;
};
std::unordered_map<u32, FileEntry>* g_files;

// Runs when the doll's class ends. The pointer is reset so that a later FileReady builds a new
// map.
void FreeFiles() {
    if (!g_files) return;
    for (auto& e : *g_files) HandleCloseSafe(e.second.file);
    delete g_files;
    g_files = nullptr;
}

bool PlayPending() {
    u32 pending = 0;
    // The handler of the notice answers by writing to pending; if nobody does, the 0 stands and
    // nothing is pending.
    FrPostNotice(NOTICE_PLAYING, nullptr, &pending);
    return pending != 0;
}

bool FileReady(u32 id) {
    if (!g_files) g_files = new std::unordered_map<u32, FileEntry>();
    auto it = g_files->find(id);
    // The download is queued only on the first request for an id; the entry left in the map keeps
    // later polls from queueing it again.
    if (it == g_files->end()) {
        DnApiQueueFiles(1, &id, DOWNLOAD_FLAGS);
        it = g_files->emplace(id, FileEntry{nullptr, 0}).first;
    }
    FileEntry& e = it->second;
    if (e.ready) return true;
    if (!e.file) {
        u32 error = 0;
        e.file = FileOpenId(id, FILE_OPEN_READ, &error);
        // A file that cannot be opened yet is not an error: the entry keeps a null handle and the
        // next call tries again.
        if (!e.file) return false;
    }
    if (!FileIsDataReady(e.file)) return false;
    HandleCloseSafe(e.file);
    e.file = nullptr;
    e.ready = 1;
    return true;
}

bool ItemFilesReady(u32 item) {
    if (PlayPending()) return false;
    // An item that is gone counts as ready, so that it reaches SetSlot, which logs it and empties
    // the slot instead of waiting for it forever.
    if (!ItCliItemExists(item)) return true;
    const ItCliItemData* data = ItCliGetItemData(item);
    if (!data || !data->modelFileId) return true;
    Array<u32> files;
    // A composite item is made of several files, which the manifest call lists; any other item
    // needs only its model file.
    if (data->flags & ITEM_FLAG_COMPOSITE) CpsAddToManifest(1, &data->modelFileId, &files);
    else files.Add(data->modelFileId);
    bool ready = true;
    // FileReady stands before the && on purpose: the other way round, the first missing file would
    // stop the rest from being queued until it had arrived.
    for (u32 i = 0; i < files.count; i++) ready = FileReady(files.data[i]) && ready;
    return ready;
}

// ---- the download indicator ----

struct Icon {
    // One slot still loading, in display order. The icon slides from start to target as progress
    // goes from 0 to 1, and x is where it is now.
    u32 slot;
    float start, target, progress, x;
};

HFrameImageList g_icons;

u32 IconProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_DRAW && g_icons) {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d && (d->layers & 1)) {
            const float rect[4] = {0, 0, d->width, d->height};
            // The frame's user data is the picture's cell number, set from kCells when the icon is
            // created.
            FrAddImageListQuad(record->frame, rect, g_icons, (u32)FrGetUserData(record->frame), 0, nullptr);
        }
    }
    return FrDefProc(record, in, out);
}

class CrDownload : public UiCtlInstance {
public:
    Array<Icon> icons;

    static void OnClassStart() {
        // A 128 by 64 texture holds 4 by 2 cells of 32, which covers the highest cell in kCells,
        // 6.
        const u32 cell[2] = {32, 32}, texture[2] = {128, 64};
        g_icons = FrImageListLoad(17, 7, 18, cell, texture, UiIdName(TEX_ICONS), 8);
    }
    static void OnClassEnd() {
        HandleCloseSafe(g_icons);
        g_icons = nullptr;
    }

    HFrame Text() const { return FrGetChild(frame, ID_TEXT); }

    void OnCreate(void*) override {
        HFrame text = FrCreate(frame, 0x22000, ID_TEXT, CtlTextProc, (uintptr_t)TextFromId(INDICATOR_TEXT), nullptr);
        // The text stays in place but invisible while no icon is listed, and its width still
        // counts in Layout.
        FrSetOpacity(text, 0);
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
    }
    void OnDestroy() override { icons.FreeStorage(); }

    i32 Find(u32 slot) const {
        for (u32 i = 0; i < icons.count; i++)
            if (icons.data[i].slot == slot) return (i32)i;
        return -1;
    }

    void Waiting(u32 slot) {
        if (slot >= EQUIP_SLOTS || kCells[slot] == NO_CELL || Find(slot) >= 0) return;
        // Tested before the icon is added, so that the text fades in only with the first one.
        if (!icons.count)
            if (HFrame text = Text()) FrFade(text, FR_FADE_FROM_START, 0, 1, kFade);
        icons.Add(Icon{slot, 0, 0, 0, 0});
        // An icon that Done is still fading out keeps its child number, so it must go before a new
        // one can take the same number.
        if (HFrame old = FrGetChild(frame, slot + 1)) FrDestroy(old);
        HFrame icon = FrCreate(frame, 0, slot + 1, IconProc, 0, nullptr);
        FrSetUserData(icon, kCells[slot]);
        FrFade(icon, FR_FADE_FROM_START, 0, 1, kFade);
        Layout();
    }

    void Done(u32 slot) {
        i32 at = Find(slot);
        if (at < 0) return;
        if (HFrame icon = FrGetChild(frame, slot + 1)) FrFade(icon, FR_FADE_FROM_START | FR_FADE_DESTROY, 1, 0, kFade);
        // The entry leaves the list at once while its frame fades out and destroys itself, so the
        // remaining icons start closing the gap immediately.
        icons.RemoveAt((u32)at);
        Layout();
        if (!icons.count)
            if (HFrame text = Text()) FrFade(text, FR_FADE_FROM_START, 1, 0, kFade);
    }

    void Layout() {
        FrSize text{};
        if (HFrame t = Text()) FrGetPreferredSize(&text, t);
        float x = text.w + kIconGap;
        for (u32 i = 0; i < icons.count; i++, x += kIconStep) {
            Icon& e = icons.data[i];
            // Starting from the current place, not the old target, keeps an icon from jumping when
            // the list changes in the middle of a slide.
            e.start = e.x;
            e.target = x;
            e.progress = 0;
        }
        Place();
    }

    void Place() {
        for (u32 i = 0; i < icons.count; i++) {
            const Icon& e = icons.data[i];
            if (HFrame icon = FrGetChild(frame, e.slot + 1))
                FrSetRectAnchored(icon, FrPoint{e.x, 0}, FrSize{kIcon, kIcon});
        }
    }

    void OnDrawNotice(void* in) override {
        const float dt = in ? *(const float*)in : 0;
        for (u32 i = 0; i < icons.count; i++) {
            Icon& e = icons.data[i];
            // The step passed in is added up and stopped at 1, so a slide takes one unit of it
            // whatever the distance. From 0 to a target of 104, a progress of 0.25 puts the icon
            // at 26.
            e.progress = e.progress + dt < 1 ? e.progress + dt : 1;
            e.x = e.start + (e.target - e.start) * e.progress;
        }
        if (icons.count) Place();
    }

    void OnArrange(void*) override { Place(); }

    // The doll sends 70 when an equipment slot starts waiting for files and 71 when it is done,
    // with the slot number in the pointer itself.
    static bool HookMessage(u32 m) { return m == 70 || m == 71; }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        if (r->message == 70) Waiting((u32)(uintptr_t)in);
        else Done((u32)(uintptr_t)in);
        return 0;
    }
};

u32 CrDownloadProc(const FrMsgRecord* record, void* in, void* out) {
    return UiCtlInstanceProc<CrDownload>(record, in, out);
}

// ---- the doll ----

class CrDoll : public UiCtlInstance {
public:
    CrContext* context = nullptr;
    // 2 and 3 are outside the ranges of sex and campaign, so the first UpdateAppearance always
    // counts as a change.
    u32 lastSex = 2, lastProfession = 0, lastCampaign = 3;
    u32 waiting = 0;  // equipment slots waiting for their item's files
    u32 showHead = 0;

    static void OnClassEnd() { FreeFiles(); }

    HFrame Pregame() const { return context ? CrContextGetPregameFrame(context) : 0; }
    HFrame Indicator() const { return FrGetChild(frame, ID_INDICATOR); }

    // Puts an item into an equipment slot of the pre-game character; item 0 empties the slot.
    void SendPair(u32 item, u32 slot) {
        if (HFrame pregame = Pregame()) {
            u32 pair[2] = {item, slot};
            FrSendMsg(pregame, UI_PREGAME_PAIR, pair, nullptr);
        }
    }

    void SendAppearance() {
        HFrame pregame = Pregame();
        if (!pregame) return;
        UiChSummary s;
        s.appearance = CrContextGetAppearance(context);
        // The context counts campaigns from 0 and the summary from 1, so campaign 2 is sent as 3.
        s.campaign = CrContextGetCampaign(context) + 1;
        FrSendMsg(pregame, UI_PREGAME_APPEARANCE, &s, nullptr);
    }

    void SetSlot(u32 equip, u32 item) {
        // Done before the tests below may turn the item into 0: an item that is loaded but hidden
        // in this step must end its wait too.
        if (item) {
            waiting &= ~(1u << equip);
            if (HFrame indicator = Indicator()) FrSendMsg(indicator, 71, (void*)(uintptr_t)equip, nullptr);
        }
        const u32 state = CrContextGetState(context);
        // Equipment slots 0 and 1 show only in the body step, and the head gear only there and
        // with its flag set. The item is not forgotten, since ApplyAll asks for it again at the
        // next change of step.
        if ((equip == 0 || equip == 1) && state != CR_STATE_BODY) item = 0;
        if (equip == HEAD_SLOT && (state != CR_STATE_BODY || !CrContextTestFlags(context, CR_FLAG_SHOW_HEAD))) item = 0;
        if (item && !ItCliItemExists(item)) {
            LogPrintf(2, "Invalid item id %u set on slot %u", item, equip);
            item = 0;
        }
        SendPair(item, equip);
    }

    void ApplySlot(u32 slot) {
        const u32 equip = CrCreationToEquipSlot(slot);
        // A slot whose colour request is unanswered keeps its present look; the item notice that
        // follows the answer brings it back here.
        if (equip == CR_NO_EQUIP_SLOT || CrContextIsSlotBusy(context, slot)) return;
        const u32 item = CrContextGetSlotItem(context, slot);
        if (item && !ItemFilesReady(item)) {
            // The slot is emptied while the files load, so the old item does not stay on the
            // character. OnDrawNotice then retries every slot in the waiting mask.
            SendPair(0, equip);
            waiting |= 1u << equip;
            if (HFrame indicator = Indicator()) FrSendMsg(indicator, 70, (void*)(uintptr_t)equip, nullptr);
            return;
        }
        SetSlot(equip, item);
    }

    void ApplyAll() {
        for (u32 slot = 0; slot < CR_SLOTS; slot++) ApplySlot(slot);
    }

    void ApplyShowHead() {
        const u32 now = CrContextTestFlags(context, CR_FLAG_SHOW_HEAD) ? 1 : 0;
        // The flags notice also comes for the PvP flag, so only a real change of this bit goes
        // further. Creation slot 0 is the head.
        if (now == showHead) return;
        showHead = now;
        ApplySlot(0);
    }

    void UpdateAppearance() {
        const u32 sex = CrContextGetSex(context), profession = CrContextGetProfession(context),
                  campaign = CrContextGetCampaign(context);
        const bool changed = sex != lastSex || profession != lastProfession || campaign != lastCampaign;
        if (changed) {
            lastSex = sex, lastProfession = profession, lastCampaign = campaign;
            // All nine slots are emptied before the new appearance is sent, so items chosen for
            // the old body are not left on the new one. A change of face, hair or height skips
            // this and sends only the word.
            for (u32 equip = 0; equip < EQUIP_SLOTS; equip++) SendPair(0, equip);
        }
        SendAppearance();
        if (changed) ApplyAll();
    }

    void OnCreate(void* in) override {
        // The argument points to a variable holding the context pointer, not to the context
        // itself.
        context = in ? *(CrContext* const*)in : nullptr;
        GrTextureSetFrameBudget(0);
        FrCreate(frame, 0, ID_INDICATOR, CrDownloadProc, 0, u"Download");
        for (u32 code : {(u32)CR_NOTICE_FEATURE_CHANGED, (u32)CR_NOTICE_SEX_CHANGED, (u32)CR_NOTICE_SLOT_ITEM_CHANGED,
                         (u32)CR_NOTICE_FLAGS_CHANGED, (u32)CR_NOTICE_STATE_CHANGED, (u32)FR_NOTICE_DRAW_STEP})
            FrRegisterNotice(frame, code);
        // Without a context the frame and its indicator still exist, but the handlers that need
        // the context return early.
        if (!context) return;
        SendAppearance();
        showHead = CrContextTestFlags(context, CR_FLAG_SHOW_HEAD) ? 1 : 0;
        ApplyAll();
        FrApplyLayout(frame, u"CharCreate-Doll");
    }

    // Sets the texture frame budget back to 1 after the 0 that OnCreate put in place.
    void OnDestroy() override { GrTextureSetFrameBudget(1); }

    void OnShow(void* in) override {
        if (HFrame pregame = Pregame()) FrSendMsg(pregame, UI_PREGAME_SELECT_NEW, in, nullptr);
    }

    void OnDrawNotice(void*) override {
        // While play is pending no slot can become ready, so the whole step is skipped, the
        // composite update included.
        if (!context || PlayPending()) return;
        for (u32 slot = 0; slot < CR_SLOTS; slot++) {
            const u32 equip = CrCreationToEquipSlot(slot);
            if (equip == CR_NO_EQUIP_SLOT || !(waiting & (1u << equip))) continue;
            // The item is asked for again on each pass, because the server may have replaced or
            // removed it since the wait began.
            const u32 item = CrContextGetSlotItem(context, slot);
            if (item && !ItemFilesReady(item)) continue;
            SetSlot(equip, item);
            if (!item) {
                // The item went before its files came: the slot waits no more.
                waiting &= ~(1u << equip);
                if (HFrame indicator = Indicator()) FrSendMsg(indicator, 71, (void*)(uintptr_t)equip, nullptr);
            }
        }
        // The pre-game stage steps the composites and the model clock on the same notice; the
        // composites' dirty list is only rebuilt once either way.
        CpsUpdate();
    }

    static bool HookMessage(u32 m) {
        return m == CR_NOTICE_FEATURE_CHANGED || m == CR_NOTICE_SEX_CHANGED || m == CR_NOTICE_SLOT_ITEM_CHANGED ||
               m == CR_NOTICE_FLAGS_CHANGED || m == CR_NOTICE_STATE_CHANGED;
    }
    i64 OnHook(const FrMsgRecord* r, void* in, void*) {
        if (!context) return 0;
        switch (r->message) {
        case CR_NOTICE_FEATURE_CHANGED:
        case CR_NOTICE_SEX_CHANGED: UpdateAppearance(); break;
        // The number in the notice is a creation slot, which ApplySlot translates to the equipment
        // slot.
        case CR_NOTICE_SLOT_ITEM_CHANGED: ApplySlot((u32)(uintptr_t)in); break;
        case CR_NOTICE_FLAGS_CHANGED: ApplyShowHead(); break;
        // Which items show depends on the step, so all slots are applied again when it changes.
        case CR_NOTICE_STATE_CHANGED: ApplyAll(); break;
        default: break;
        }
        return 0;
    }
};

}  // namespace

u32 CrDollProc(const FrMsgRecord* record, void* in, void* out) { return UiCtlInstanceProc<CrDoll>(record, in, out); }
