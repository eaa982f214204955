// The pre-game screen: the stage with the account's characters, its pages (login, character
// selection, card page), the equipment files loaded on demand, and the requests of the game
// screen state and of character creation.
#include "Ui/UiPregame.h"

#include <math.h>
#include <string.h>
#include <new>

#include "Act/Act.h"
#include "Act/UiChModel.h"
#include "Act/UiChSummary.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Chat/Ct.h"
#include "Const/ConstChar.h"
#include "Gm/Gm.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Snd/Snd.h"
#include "Ui/Ui.h"
#include "Ui/UiChSelect.h"
#include "Ui/UiGame.h"
#include "Ui/UiInt.h"
#include "Ui/UiLogin.h"

namespace {

const char kUiPregameSrc[] = "UiPregame";

// TIMER_LOADS rechecks the equipment files being waited for, TIMER_MUSIC waits for MUSIC_FILE.
// NAME_CHARS is the size of the name buffers and the limit given to StrCopyW.
enum : u32 {
    TIMER_LOADS = 1,
    TIMER_MUSIC = 2,
    MUSIC_FILE = 134812,
    START_SOUND = 96693,
    NAME_CHARS = 20,
};

// One slot of the stage. A null model marks an empty slot, which still counts in the indexes. A
// filled slot owns one reference to its model, given back by ReleaseEntry.
struct Entry {
    UiChModel* model;
    wchar name[NAME_CHARS];
};

// Equipment that waits for its files. The character is named by its index in entries, so
// RemoveEntry has to lower the indexes above the removed one. The summary is the load's own copy.
struct PendingLoad {
    u32 entry;
    UiChSummary summary;
};

// The in record of the selection's notification 7 (a character entry, with its model).
struct EntryNotice {
    const ActCharacterEntry* entry;
    UiChModel* model;
};

// The whole state of the screen, living from Create to Destroy. The four slot fields are indexes
// into entries, with -1 for none.
struct Pregame {
    HFrame frame = 0;
    Array<Entry> entries;
    // Changed through Select, so that highlight and camera follow. RemoveEntry alone lowers it
    // directly, when the same character merely moves down a place.
    i32 selected = -1;
    // The selection that ShowPage puts aside while the selection page is hidden.
    i32 savedSelection = -1;
    // The slot of the character being created, filled by PrepareNewSlot and emptied by
    // SelectionAgain.
    i32 newSlot = -1;
    // The slot the card page was opened for. PrepareNewSlot does nothing while it is -1.
    i32 cardSlot = -1;
    // Owns its loads, which DropLoad destroys and frees. TIMER_LOADS is kept running while the
    // array is not empty.
    Array<PendingLoad*> pending;
    UiPregameScene scene;
};
// The single instance, null when the screen does not exist; the functions at the end of the file
// test for that.
Pregame* g_pregame;

HFrame Page(Pregame* p, u32 id) { return FrGetChild(p->frame, id); }

bool Alive(HFrame f) { return f && FrIsValid(f) && !FrIsDestroying(f); }

// Gives null for -1, for an index past the end and for an empty slot, so callers can pass the slot
// fields unchecked.
UiChModel* ModelOf(Pregame* p, i32 index) {
    return index >= 0 && (u32)index < p->entries.count ? p->entries.data[index].model : nullptr;
}

// The character the camera frames: the selection, else the new slot.
UiChModel* Framed(Pregame* p) {
    UiChModel* m = ModelOf(p, p->selected);
    return m ? m : ModelOf(p, p->newSlot);
}

void SetCamera(Pregame* p, u32 state) { UiSceneSetState(&p->scene, state, Framed(p)); }

void SetHotKeys(HFrame frame, bool on) {
    for (u32 key = 28; key <= 31; key++) {
        if (on) FrAddHotKey(frame, key, 4);
        else FrRemoveHotKey(frame, key, 4);
    }
}

void DestroyPage(Pregame* p, u32 id) {
    if (HFrame f = Page(p, id)) FrDestroy(f);
}

// ---- selection ----

void Select(Pregame* p, i32 index, bool tell) {
    // -1 is allowed and clears the selection. Callers with an index from outside must check its
    // range first, as SelectionAgain and ShowPage do.
    if (index < -1 || index >= (i32)p->entries.count) EdAssertFail("index", kUiPregameSrc, ED_LINE(105));
    if (index == p->selected) return;
    p->selected = index;
    // After clearing the selection, Framed falls back to the new slot, so highlight and camera go
    // to the character being created if there is one.
    UiScenePlaceHighlight(&p->scene, Framed(p));
    UiSceneFraming(&p->scene, Framed(p), 0);
    if (tell && index >= 0) {
        if (HFrame page = Page(p, UI_PREGAME_SELECTION)) FrSendMsg(page, 72, p->entries.data[index].name, nullptr);
    }
}

void ShowSelection(Pregame* p) {
    FrPostNotice(UI_NOTICE_SELECTION_SHOWN, nullptr, nullptr);
    SetHotKeys(p->frame, true);
    FrCreate(p->frame, 128, UI_PREGAME_SELECTION, UiChSelectProc, 0, u"UiCharSelect");
    SetCamera(p, UI_SCENE_SELECTION);
}

// ---- equipment ----

// The files of the summary's composite items that the archive does not hold yet.
u32 MissingFiles(const UiChSummary& s) {
    // Besides counting, each call queues the files for download, so Dress starts the loading
    // merely by asking. The result 0 means that the equipment can be put on now.
    Array<u32> composites, files;
    for (u32 i = 0; i < s.GetItemCount(); i++) {
        u32 id, colour;
        s.GetItem(i, &id, &colour, nullptr);
        if (CpsIsItemComposite(id)) composites.Add(id);
    }
    // Without composite items the manifest is not asked, files stays empty and the result is 0.
    if (composites.count) CpsAddToManifest(composites.count, composites.data, &files);
    if (files.count) DnApiQueueFiles(files.count, files.data, 16);
    u32 missing = 0;
    for (u32 i = 0; i < files.count; i++)
        if (!FileArchiveHasIdStream(nullptr, files.data[i], 0)) missing++;
    return missing;
}

// Dress uses the full pass when no file is missing; OnLoadsTimer passes compositesOnly once the
// awaited files have come.
void PutOnItems(UiChModel* model, const UiChSummary& s, bool compositesOnly) {
    u32 profession = s.GetProfession();
    for (u32 i = 0; i < s.GetItemCount(); i++) {
        u32 id, colour;
        s.GetItem(i, &id, &colour, nullptr);
        u32 kind = CpsGetCompositeClass(id);
        // In the full pass, classes 17 and 19 are left out unless the summary asks to show all.
        if (!compositesOnly && !s.showAll && (kind == 17 || kind == 19)) continue;
        if (CpsIsItemComposite(id)) model->PutOnItem(id, colour);
        else if (!compositesOnly && kind == 17 && CpsCompositeMatches(id, profession, 17)) model->PutOnItem(id, colour);
    }
}

// Puts the equipment on at once if its files are there. Otherwise the character wears starter
// items while a pending load waits for the timer.
void Dress(Pregame* p, u32 index, const UiChSummary& s) {
    UiChModel* model = ModelOf(p, (i32)index);
    if (!model) EdAssertFail("model", kUiPregameSrc, ED_LINE(160));
    if (!MissingFiles(s)) {
        PutOnItems(model, s, false);
        return;
    }
    // Tested before the load is added: only the first load starts the timer, which OnLoadsTimer
    // then renews.
    if (!p->pending.count) FrSetTimer(p->frame, TIMER_LOADS, 1);
    // Built by placement new in MemAlloc memory, so it must be ended as DropLoad does, with a
    // destructor call and MemFree, not with delete.
    PendingLoad* load = new (MemAlloc(sizeof(PendingLoad), 0, kUiPregameSrc, ED_LINE(166))) PendingLoad();
    load->entry = index;
    // Encoding and decoding gives the load a copy of its own, needed because the summary passed by
    // AddEntry is a local that is gone when the timer fires.
    Array<u8> blob;
    s.Encode(&blob);
    load->summary.Decode(blob.count, blob.data, nullptr);
    p->pending.Add(load);
    u32 campaign = s.campaign;
    // A summary without a campaign takes that of its profession, and a profession above 10 counts
    // as 0. If the result is still 0, campaign 1 is used: profession 12 asks for profession 0, and
    // an answer of 0 gives SetStarterItems(1, 0).
    if (!campaign) campaign = ConstCharProfessionCampaign(s.GetProfession() <= 10 ? s.GetProfession() : 0);
    model->SetStarterItems(campaign ? campaign : 1, 0);
}

// Removing the load shifts those behind it, so both callers walk the array from its end.
void DropLoad(Pregame* p, u32 at) {
    PendingLoad* load = p->pending.data[at];
    load->~PendingLoad();
    MemFree(load);
    p->pending.RemoveAt(at);
}

// A negative entry drops the loads of all characters. The timer is stopped once none are left.
void DropLoadsOf(Pregame* p, i32 entry) {
    for (u32 i = p->pending.count; i-- > 0;)
        if (entry < 0 || p->pending.data[i]->entry == (u32)entry) DropLoad(p, i);
    if (!p->pending.count) FrKillTimer(p->frame, TIMER_LOADS);
}

void OnLoadsTimer(Pregame* p) {
    for (u32 i = p->pending.count; i-- > 0;) {
        PendingLoad* load = p->pending.data[i];
        // A load with files still missing stays for the next tick; the call has queued its files
        // again.
        if (MissingFiles(load->summary)) continue;
        if (UiChModel* model = ModelOf(p, (i32)load->entry)) {
            // The starter items that Dress put on must come off before the real equipment goes on.
            model->ClearItems();
            PutOnItems(model, load->summary, true);
        }
        DropLoad(p, i);
    }
    // The timer is set again on each tick while loads remain, and left alone when the last one is
    // done.
    if (p->pending.count) FrSetTimer(p->frame, TIMER_LOADS, 1);
}

// ---- entries ----

void AddEntry(Pregame* p, const EntryNotice* n) {
    Entry e{};
    // A notice without a character still adds an entry, so the empty slot keeps its index and
    // PrepareNewSlot can use it later.
    if (!n || !n->model || !n->entry) {
        p->entries.Add(e);
        return;
    }
    e.model = n->model;
    // The slot takes a reference of its own, which ReleaseEntry gives back.
    e.model->AddRef();
    StrCopyW(e.name, n->entry->name, NAME_CHARS);
    // The entry is stored before Dress is called, because Dress finds the model by its index.
    p->entries.Add(e);
    u32 index = p->entries.count - 1;
    e.model->SetPlacement(p->scene.spot, p->scene.spotForward, 3);
    UiChSummary summary;
    // A summary that cannot be decoded is only logged; the character keeps its slot.
    if (!summary.Decode(n->entry->summaryBytes, n->entry->summary, nullptr)) {
        char name[64];
        // 20 UTF-16 units need at most 60 bytes in UTF-8, so the 64-byte buffer holds any name.
        StrUtf8FromW(name, e.name, sizeof name);
        LogPrintf(2, "Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
                  name);
    }
    // The top two bits give 0 to 3, of which 3 is not accepted: 0xC0000000 yields 3, and the model
    // gets a null appearance.
    u32 race = (summary.appearance >> 30) & 3;
    e.model->SetAppearance(race > 2 ? nullptr : &summary);
    Dress(p, index, summary);
}

// Empties the slot but leaves it in the array, so the other indexes stay valid. A second call on
// the same slot does nothing.
void ReleaseEntry(Entry* e) {
    if (e->model) e->model->Release();
    e->model = nullptr;
}

// Loads go first, then the selection while the models still exist, since Select hands a model to
// the scene. Only then are the models released.
void RemoveAllEntries(Pregame* p) {
    DropLoadsOf(p, -1);
    Select(p, -1, false);
    for (u32 i = 0; i < p->entries.count; i++) ReleaseEntry(&p->entries.data[i]);
    p->entries.Truncate(0);
    p->newSlot = p->cardSlot = -1;
}

void RemoveEntry(Pregame* p, const wchar* name) {
    for (u32 i = 0; name && i < p->entries.count; i++) {
        if (StrCmpW(p->entries.data[i].name, name, -1) != 0) continue;
        DropLoadsOf(p, (i32)i);
        // Loads of later characters follow their entries down: with entry 2 removed, a load for
        // entry 4 now belongs to entry 3. The removed character's own loads are already gone.
        for (u32 k = 0; k < p->pending.count; k++)
            if (p->pending.data[k]->entry > i) p->pending.data[k]->entry--;
        // Clearing the selection before the release keeps the scene from being left on a released
        // model. A selection further up moves down by one and keeps its character.
        if (p->selected == (i32)i) Select(p, -1, false);
        else if (p->selected > (i32)i) p->selected--;
        ReleaseEntry(&p->entries.data[i]);
        p->entries.RemoveAt(i);
        return;
    }
}

// The rename record: the old name, then the new one.
struct RenameRecord {
    wchar oldName[NAME_CHARS];
    wchar newName[NAME_CHARS];
};

void Rename(Pregame* p, const RenameRecord* r) {
    // Only the first entry with the old name is renamed; its model, loads and selection are not
    // touched. A null record does nothing.
    for (u32 i = 0; r && i < p->entries.count; i++)
        if (StrCmpW(p->entries.data[i].name, r->oldName, -1) == 0) {
            StrCopyW(p->entries.data[i].name, r->newName, NAME_CHARS);
            return;
        }
}

void Notify(Pregame* p, u32 code, void* in);

// The character to play, handed to the game screen with its summary.
void Play(Pregame* p, const UiChPlayRecord* r) {
    if (!r) return;
    UiGameChosenCharacter c{};
    memcpy(c.id, r->key, 16);
    StrCopyW(c.name, r->name, NAME_CHARS);
    c.mode = r->statusOverride;
    // The size is cut to that of the record's buffer, so a reader of the summary stays inside it.
    c.summaryBytes = r->appearanceBytes <= sizeof r->appearance ? r->appearanceBytes : sizeof r->appearance;
    // The summary is not copied: it points into the page's record, and c itself is a local, so
    // both are good only during the Notify call.
    c.summary = r->appearance;
    Notify(p, 12, &c);
}

void SelectByName(Pregame* p, const wchar* name) {
    // A null or unknown name leaves the selection as it is. The page is not told, since the
    // request comes from it.
    for (u32 i = 0; name && i < p->entries.count; i++)
        if (StrCmpW(p->entries.data[i].name, name, -1) == 0) {
            Select(p, (i32)i, false);
            return;
        }
}

// ---- pages ----

void OpenCardPage(Pregame* p, u32 index) {
    // The index is unsigned, so a -1 sent by the page turns into 0xFFFFFFFF and is caught here
    // too.
    if (index >= p->entries.count) EdAssertFail("index < count", kUiPregameSrc, ED_LINE(283));
    // The selection page is only hidden and disabled, so that SelectionAgain can bring it back
    // with its own choice intact.
    if (HFrame page = Page(p, UI_PREGAME_SELECTION)) {
        FrEnable(page, 0);
        FrShow(page, 0);
    }
    p->cardSlot = (i32)index;
    FrCreate(p->frame, 128, UI_PREGAME_CARDS, UiPvpChoiceProc, 0, nullptr);
    SetCamera(p, UI_SCENE_OVERVIEW);
    Select(p, -1, false);
}

// Makes room and a model for a character to be created. It needs the slot set by OpenCardPage, and
// it has to run before the appearance and item requests, which assert that the new model exists.
void PrepareNewSlot(Pregame* p) {
    if (p->cardSlot < 0) return;
    for (u32 id : {(u32)UI_PREGAME_CARDS, (u32)UI_PREGAME_SELECTION})
        if (HFrame page = Page(p, id)) {
            FrEnable(page, 0);
            FrShow(page, 0);
        }
    // A repeated call hides the pages again but keeps the model already made.
    if (p->newSlot >= 0) return;
    i32 slot = p->cardSlot;
    // If the card page's slot is taken, the first empty one is used: with slots 0 and 1 filled,
    // slot 2 empty and cardSlot 1, the new character gets slot 2. Having no empty slot is an
    // error.
    if (p->entries.data[slot].model) {
        slot = -1;
        for (u32 i = 0; i < p->entries.count && slot < 0; i++)
            if (!p->entries.data[i].model) slot = (i32)i;
        if (slot < 0) EdAssertFail("free slot", kUiPregameSrc, ED_LINE(307));
    }
    p->newSlot = slot;
    UiChModel* model = UiChModel::Create();
    model->SetPlacement(p->scene.spot, p->scene.spotForward, 3);
    Entry& e = p->entries.data[slot];
    // There is no AddRef here, unlike in AddEntry: the slot takes over the model that Create
    // returned, and ReleaseEntry ends that hold.
    e.model = model;
    e.name[0] = 0;
    Select(p, -1, false);
}

// Goes back one step. With the card page still there, the new character is thrown away and the
// cards return; otherwise the selection page and its camera come back.
void SelectionAgain(Pregame* p) {
    if (HFrame cards = Page(p, UI_PREGAME_CARDS)) {
        FrShow(cards, 1);
        FrEnable(cards, 1);
        if (p->newSlot >= 0) {
            // The loads must go while newSlot still names the slot. The field is cleared before
            // Select, so that Framed no longer finds the released model.
            DropLoadsOf(p, p->newSlot);
            ReleaseEntry(&p->entries.data[p->newSlot]);
            p->newSlot = -1;
            Select(p, -1, false);
        }
        return;
    }
    SetHotKeys(p->frame, true);
    HFrame page = Page(p, UI_PREGAME_SELECTION);
    if (page) {
        // The page keeps its own choice and is asked for it by message 70. It stays -1 if the page
        // does not answer, and is checked here because Select asserts on a bad index.
        i32 chosen = -1;
        FrSendMsg(page, 70, nullptr, &chosen);
        if (chosen >= -1 && chosen < (i32)p->entries.count) Select(p, chosen, false);
        FrShow(page, 1);
        FrEnable(page, 1);
    }
    SetCamera(p, UI_SCENE_SELECTION);
}

void BackFromCards(Pregame* p) {
    // The card page has to go first, or SelectionAgain would find it and show it again.
    DestroyPage(p, UI_PREGAME_CARDS);
    p->cardSlot = -1;
    SelectionAgain(p);
}

// Clears the characters, shuts down chat and resets the session before the login page is created,
// so a new login starts with an empty stage.
void LogOut(Pregame* p, u32 flag) {
    DropLoadsOf(p, -1);
    SetHotKeys(p->frame, false);
    DestroyPage(p, UI_PREGAME_SELECTION);
    RemoveAllEntries(p);
    CtShutdown();
    GcResetSession();
    FrCreate(p->frame, flag ? 0x81 : 0x80, UI_PREGAME_LOGIN, ActFrLoginProc, 0, nullptr);
    SetCamera(p, UI_SCENE_OVERVIEW);
    FrPostNotice(UI_NOTICE_SELECTION_LEFT, nullptr, nullptr);
}

// The card page counts before the selection page, and that before the login page. A login page
// that is being destroyed no longer counts as the login screen, only as the pre-game screen.
u32 PageKind(Pregame* p) {
    if (Alive(Page(p, UI_PREGAME_CARDS))) return UI_SCREEN_CARD_SELECT;
    if (Alive(Page(p, UI_PREGAME_SELECTION))) return UI_SCREEN_CHARACTER_SELECT;
    HFrame login = Page(p, UI_PREGAME_LOGIN);
    if (login && FrIsValid(login)) return FrIsDestroying(login) ? UI_SCREEN_PREGAME : UI_SCREEN_LOGIN;
    return UI_SCREEN_PREGAME;
}

// Uses the same order as PageKind but also returns a page that is hidden, which ShowPage needs to
// show it again.
HFrame CurrentPage(Pregame* p) {
    for (u32 id : {(u32)UI_PREGAME_CARDS, (u32)UI_PREGAME_SELECTION, (u32)UI_PREGAME_LOGIN})
        if (HFrame f = Page(p, id)) return f;
    return 0;
}

void ShowPage(Pregame* p, u32 show) {
    HFrame page = CurrentPage(p);
    if (!page) return;
    if (page == Page(p, UI_PREGAME_SELECTION)) {
        // Hiding the selection page also clears the stage's selection and remembers it for the
        // next show.
        if (!show) {
            p->savedSelection = p->selected;
            Select(p, -1, false);
        } else if (p->savedSelection >= -1 && p->savedSelection < (i32)p->entries.count) {
            // Restored only if the index still exists: a saved 3 with three entries left is out of
            // range, and nothing is selected.
            Select(p, p->savedSelection, false);
        }
    }
    FrShow(page, show);
}

void Notify(Pregame* p, u32 code, void* in) { FrNotifyParent(p->frame, code, in, nullptr); }

// Each page numbers its codes on its own, so the child id is tested first. Some codes are handled
// here, the others passed to the parent under its numbers: 6 from the login page becomes 11, 6
// from the selection page 7.
void OnPageNotify(Pregame* p, const FrNotifyRecord* n) {
    switch (n->childId) {
    case UI_PREGAME_LOGIN:
        if (n->code == 6) Notify(p, 11, n->in);
        else if (n->code == 7) Notify(p, 6, n->in);
        else if (n->code == 8) Notify(p, 9, nullptr);
        break;
    case UI_PREGAME_SELECTION:
        switch (n->code) {
        case 6: Notify(p, 7, nullptr); break;
        case 7: AddEntry(p, (const EntryNotice*)n->in); break;
        // The slot index is the pointer value itself, not something it points to.
        case 8: OpenCardPage(p, (u32)(uintptr_t)n->in); break;
        case 9: RemoveAllEntries(p); break;
        case 10: RemoveEntry(p, (const wchar*)n->in); break;
        case 11: LogOut(p, 0); break;
        case 12: Notify(p, 10, n->in); break;
        case 13: Rename(p, (const RenameRecord*)n->in); break;
        case 14: Play(p, (const UiChPlayRecord*)n->in); break;
        case 15: SelectByName(p, (const wchar*)n->in); break;
        case 16: Notify(p, 13, n->in); break;
        default: break;
        }
        break;
    case UI_PREGAME_CARDS:
        if (n->code == 6) BackFromCards(p);
        else if (n->code == 7) Notify(p, 14, n->in);
        break;
    default: break;
    }
}

// ---- the new character's measurements ----

void NewSpan(Pregame* p, float out[2]) {
    // Projects the new character's spot at its first two heights and returns the two vertical
    // positions, lower value first. Without a new character both are 0.
    out[0] = out[1] = 0;
    UiChModel* model = ModelOf(p, p->newSlot);
    if (!model) return;
    float h[3];
    model->GetHeights(h);
    Vec3 eye, lookAt;
    UiScenePlace(&p->scene, 1, &eye, &lookAt);
    // Both matrix stacks are pushed before they are changed and popped below, so the measurement
    // leaves them as they were. A return added in between would break that.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    FrSetViewProjection(p->frame, 2, p->scene.fov.target, 48000);
    // Up is negative z, which is why the heights are subtracted: with the spot at z 100, a height
    // of 70 lies at z 30.
    const GrVec3 up{0, 0, -1};
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &lookAt, &up);
    float y[2];
    for (u32 k = 0; k < 2; k++) {
        GrVec3 point{p->scene.spot.x, p->scene.spot.y, p->scene.spot.z - h[k]}, view, clip;
        GrMatrixTransformPoint(&view, GrTransGetTop(GR_STACK_CAMERA), &point);
        GrMatrixTransformPoint(&clip, GrTransGetTop(GR_STACK_PROJECTION), &view);
        // The perspective division uses z, and a z of 0 gives 0 instead of a division by zero.
        y[k] = clip.z != 0 ? clip.y / clip.z : 0;
    }
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    // Sorts the pair: 0.4 and -0.3 come out as -0.3 and 0.4.
    out[0] = y[0] < y[1] ? y[0] : y[1];
    out[1] = y[0] < y[1] ? y[1] : y[0];
}

// ---- creation and destruction ----

void Create(HFrame frame, const wchar* email) {
    if (g_pregame) EdAssertFail("!s_pregame", kUiPregameSrc, ED_LINE(452));
    Pregame* p = new (MemAlloc(sizeof(Pregame), 0, kUiPregameSrc, ED_LINE(453))) Pregame();
    // The instance and its frame are set before any page is created, because UiPregameProc finds
    // its state through them and ignores notifications until they match.
    g_pregame = p;
    p->frame = frame;
    p->entries.growStep = 5;
    SndStopAll(500);
    FrSetCacheable(frame, 0);
    FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
    FrSetMouseFlags(frame, 38, 0);
    UiSceneCreate(&p->scene);
    // With an email the screen starts at the login page, without one directly at the character
    // selection.
    if (email) FrCreate(frame, 128, UI_PREGAME_LOGIN, ActFrLoginProc, (uintptr_t)email, nullptr);
    else ShowSelection(p);
    HFrame status = FrCreate(frame, 0, UI_PREGAME_DNSTAT, DnStatProc, 0, u"DnStat");
    FrSetZOrder(status, 1);
    FrApplyLayout(frame, u"UiPregame");
    // The music may not be in the archive yet. It is queued here, and TIMER_MUSIC plays it when it
    // has arrived.
    const u32 music = MUSIC_FILE;
    DnApiQueueFiles(1, &music, 17);
    SndPlay(UiIdName(START_SOUND), 65);
    FrSetTimer(frame, TIMER_MUSIC, 0);
    FrRegisterNotice(frame, UI_NOTICE_TRAVEL_CANCELLED);
    FrRegisterNotice(frame, UI_NOTICE_LEAVE);
}

// Does nothing without an instance. The loads are dropped first, as that needs the frame for its
// timer; the models are released by hand because Entry has no destructor.
void Destroy() {
    Pregame* p = g_pregame;
    if (!p) return;
    DropLoadsOf(p, -1);
    for (u32 i = 0; i < p->entries.count; i++) ReleaseEntry(&p->entries.data[i]);
    UiSceneDestroy(&p->scene);
    p->~Pregame();
    MemFree(p);
    g_pregame = nullptr;
}

// The payload of the mouse messages. The wheel message carries its signed turn in button.
struct MouseMsg {
    u32 button;
    u32 doublePress;
    float x, y;
    u32 over;
    u32 held;
    u32 modifiers;
};

}  // namespace

// The first switch handles what may come without an instance, creation and destruction included.
// The second works on the state, and is reached only by messages for the frame that owns it.
u32 UiPregameProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->style |= 0x40; break;
    // The parameter points to a pointer to the email. A null at either level opens the selection
    // page.
    case FR_MSG_CREATE: Create(frame, in ? *(const wchar* const*)in : nullptr); break;
    case FR_MSG_DESTROY: Destroy(); break;
    default: break;
    }
    Pregame* p = g_pregame;
    if (!p || p->frame != frame) return FrDefProc(record, in, out);
    switch (record->message) {
    case FR_MSG_ENABLED:
        for (u32 id = 0; id < 3; id++)
            if (HFrame page = Page(p, id)) FrEnable(page, (u32)(uintptr_t)in);
        break;
    case FR_MSG_MOUSE_DOWN:
        // The stage ignores mouse and wheel while the store screen is shown.
        if (UiGetScreenKind() != UI_SCREEN_STORE) {
            const MouseMsg* m = (const MouseMsg*)in;
            UiSceneMouseDown(&p->scene, m->button, m->held);
        }
        break;
    case 43:
        if (UiGetScreenKind() != UI_SCREEN_STORE) {
            const MouseMsg* m = (const MouseMsg*)in;
            // The two lowest bits of held each drive a drag of their own, so with both set the
            // scene gets both calls.
            if (m->held & 1) UiSceneDrag(&p->scene, 0, m->x, m->y);
            if (m->held & 2) UiSceneDrag(&p->scene, 1, m->x, m->y);
        }
        break;
    case FR_MSG_WHEEL:
        // The cast to i32 keeps the direction: 0xFFFFFF88 becomes -120.
        if (UiGetScreenKind() != UI_SCREEN_STORE) UiSceneWheel(&p->scene, (float)(i32)((const MouseMsg*)in)->button);
        break;
    case FR_MSG_NOTIFY: OnPageNotify(p, (const FrNotifyRecord*)in); break;
    case FR_MSG_CACHE_DRAW: {
        const FrCacheDrawMsg* m = (const FrCacheDrawMsg*)in;
        UiSceneDraw(&p->scene, frame, m ? m->dt : 0, ModelOf(p, p->selected));
        break;
    }
    case FR_MSG_ARRANGE: UiSceneFraming(&p->scene, Framed(p), 0); break;
    case FR_MSG_TIMER: {
        const FrTimerMsg* t = (const FrTimerMsg*)in;
        if (t->id == TIMER_LOADS) {
            OnLoadsTimer(p);
        } else if (t->id == TIMER_MUSIC) {
            // Until the file is in the archive the timer is set again; once the music has been
            // started it is not.
            if (FileArchiveHasIdStream(nullptr, MUSIC_FILE, 0)) SndPlay(UiIdName(MUSIC_FILE), 67);
            else FrSetTimer(frame, TIMER_MUSIC, 1);
        }
        break;
    }
    case FR_NOTICE_DRAW_STEP: {
        // Rebuilt for each step with the empty slots left out, so the scene gets no null model.
        // The new character is among them.
        Array<UiChModel*> models;
        for (u32 i = 0; i < p->entries.count; i++)
            if (p->entries.data[i].model) models.Add(p->entries.data[i].model);
        UiSceneStep(&p->scene, in ? *(const float*)in : 0, Framed(p), models.data, models.count);
        return 0;
    }
    case UI_PREGAME_SELECTION_AGAIN: SelectionAgain(p); return 0;
    case UI_PREGAME_NEW_SLOT: PrepareNewSlot(p); return 0;
    case UI_PREGAME_NEW_HEIGHT: {
        UiChModel* model = ModelOf(p, p->newSlot);
        // The height stays 0 when no character is being created.
        float h[3] = {0, 0, 0};
        if (model) model->GetHeights(h);
        if (out) *(float*)out = h[0];
        return 0;
    }
    case UI_PREGAME_NEW_SPAN: {
        float span[2];
        NewSpan(p, span);
        if (out) memcpy(out, span, sizeof span);
        return 0;
    }
    case UI_PREGAME_APPEARANCE: {
        UiChModel* model = ModelOf(p, p->newSlot);
        if (!model) EdAssertFail("new model", kUiPregameSrc, ED_LINE(563));
        model->SetAppearance((const UiChSummary*)in);
        // A new appearance can change the size, so the framing is done again, except in the side
        // and close-up states, whose camera is left alone.
        if (p->scene.state != UI_SCENE_SIDE && p->scene.state != UI_SCENE_CLOSE_UP) UiSceneFraming(&p->scene, model, 0);
        if (p->scene.models[5]) ModelSetScale((HModel)p->scene.models[5], model->GetScale());
        return 0;
    }
    case UI_PREGAME_PAIR: {
        UiChModel* model = ModelOf(p, p->newSlot);
        if (!model) EdAssertFail("new model", kUiPregameSrc, ED_LINE(571));
        // {item, equipment slot}: the new character wears the item (0 none) in the slot.
        const u32* pair = (const u32*)in;
        // Ignored for a slot out of range and for a model without an appearance, so the appearance
        // request must come before the items.
        if (pair && pair[1] < UI_CH_MODEL_SLOTS && model->HasAppearance()) model->EquipItem(pair[0], pair[1]);
        return 0;
    }
    // A non-zero value selects the new character and zero clears the selection. Before
    // PrepareNewSlot both give -1.
    case UI_PREGAME_SELECT_NEW: Select(p, (u32)(uintptr_t)in ? p->newSlot : -1, false); return 0;
    case UI_PREGAME_GET_NEW_SLOT:
        if (out) *(i32*)out = p->newSlot;
        return 0;
    case UI_PREGAME_PAGE_KIND:
        if (out) *(u32*)out = PageKind(p);
        return 0;
    case UI_PREGAME_AUTO_LOGIN:
        if (Alive(Page(p, UI_PREGAME_SELECTION))) EdAssertFail("!selection", kUiPregameSrc, ED_LINE(584));
        if (HFrame login = Page(p, UI_PREGAME_LOGIN)) FrSendMsg(login, 70, in, nullptr);
        return 0;
    case UI_PREGAME_LOGIN_DONE: {
        // An old selection page is removed first, since ShowSelection creates a new one under the
        // same id.
        DestroyPage(p, UI_PREGAME_SELECTION);
        if (HFrame login = Page(p, UI_PREGAME_LOGIN)) {
            // The login page is disabled and faded instead of destroyed here. PageKind looks at
            // the selection page first, so it already reports the character selection.
            FrEnable(login, 0);
            FrFade(login, 1, 1, 0, 0.25f);
        }
        ShowSelection(p);
        return 0;
    }
    case UI_PREGAME_CAMERA: SetCamera(p, (u32)(uintptr_t)in); return 0;
    case UI_PREGAME_REFRESH:
        if (HFrame page = Page(p, UI_PREGAME_SELECTION)) FrSendMsg(page, 73, nullptr, nullptr);
        return 0;
    case UI_PREGAME_SHOW_PAGE: ShowPage(p, (u32)(uintptr_t)in); return 0;
    case UI_NOTICE_LEAVE: {
        const u32* words = (const u32*)in;
        if (words && words[0]) {
            // An open card page is closed first, which resets cardSlot and brings back the
            // selection page for LogOut to destroy.
            if (Page(p, UI_PREGAME_CARDS)) BackFromCards(p);
            LogOut(p, 0);
        }
        return 0;
    }
    case UI_NOTICE_TRAVEL_CANCELLED: {
        // Posted with word 0 at zero, so the case above does not log out when it receives it.
        u32 leave[2] = {0, 0};
        FrPostNotice(UI_NOTICE_LEAVE, leave, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Returns 0 and leaves out untouched when the screen does not exist. The scene pointer leads into
// the live instance and is good only until Destroy.
u32 UiPregameGetState(UiPregameState* out) {
    Pregame* p = g_pregame;
    if (!p) return 0;
    *out = UiPregameState{p->entries.count, p->selected, p->newSlot, p->cardSlot, p->pending.count, &p->scene};
    return 1;
}

// No reference is added, so the caller must not release the model. A value of 0xFFFFFFFF becomes
// -1 and gives null.
UiChModel* UiPregameGetModel(u32 entry) { return g_pregame ? ModelOf(g_pregame, (i32)entry) : nullptr; }
