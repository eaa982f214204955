// The character creation screen: the page table and its states, the step navigation, the
// create request with the slot order it keeps, the server's answers and the play request that
// follows an accepted creation; also its buttons, its title and the camera help page.
#include "Ui/CharCreate.h"

#include <string.h>

#include <new>

#include "Act/UiChList.h"
#include "Act/UiChSummary.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/CrInt.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiInt.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiPregame.h"
#include "Ui/UiReconnect.h"

namespace {

// Drives character creation as a row of states held in a context, with one Screen per frame kept
// in the frame's user data. Buttons and pages notify the screen, which moves the context's state;
// the state notice then shows, hides or creates the pages. Creation runs in two stages: SendCreate
// asks for the character, and once OnCreated has checked and copied the server's record it asks to
// play it, with OnPlayResult reporting the outcome to the parent frame. The requested field and
// FLAG_PLAYING mark which answer is awaited, and answers that do not fit are not acted on as such.
const char kCharCreateSrc[] = "CharCreate";

enum : u32 {
    FLAG_LEFT = 0x1,
    FLAG_PLAYING = 0x2,
    NAME_CHARS = 20,
    // Upper bound for the server's data block, checked in RecordValid before OnCreated copies it
    // into created.data.
    RECORD_BYTES = 64,
    POSTED_SELECTED = 35,
    REQUEST_SELECT = 17,
    // Chosen locally, not received: it is shown when the created character's record fails
    // RecordValid.
    RESULT_BAD_RECORD = 6,
    NOTICE_PROFESSIONS = 0x1000004E,
    NOTICE_CREATED = 0x10000093,
    NOTICE_REFUSED = 0x10000094,
    // This notice and the next are questions: CharCreateProc answers 1 or 0 through out.
    NOTICE_LEFT = 0x10000166,
    NOTICE_PLAYING = 0x10000167,
    SOUND_STEP = 175328,
    SOUND_CANCEL = 175328,
    SOUND_CREATE = 175328,
    STYLE_LEFT_BUTTON = 0x2000,
    STYLE_RIGHT_BUTTON = 0x4000,
    // A text button: the game button with its face (without it only the label is drawn).
    STYLE_TEXT_BUTTON = 0x20000,
    // The camera help page.
    HELP_TEXT = 438,
    HELP_PICTURE = 164441,
};

// A page row; the buttons and the title are made with their label as the parameter, which
// their bases read at creation, in place of the context the pages get.
struct PageRow {
    const wchar* name;
    FrProc proc;
    // Bit n stands for state n. The doll's 0x38 is bits 3, 4 and 5, so it shows in the last three
    // states.
    u32 states;
    i32 z;
    // Nonzero pages get the group procedure pushed on creation and take the focus when shown.
    u32 focus;
    // Text id of the label, or 0 for a page that is given the context instead.
    u32 text;
};

u32 LeftButtonProc(const FrMsgRecord* record, void* in, void* out);
u32 RightButtonProc(const FrMsgRecord* record, void* in, void* out);
u32 TitleProc(const FrMsgRecord* record, void* in, void* out);

// The row number is also the child id of the frame, so the order must agree with the CR_PAGE
// constants that pick out single rows.
const PageRow kPages[CR_PAGES] = {
    {u"Appearance", CrAppearanceProc, 0x08, 0, 0, 0},
    {u"BodyScale", CrHeightProc, 0x10, 0, 0, 0},
    {u"CameraHelp", CrCameraHelpProc, 0x20, 0, 0, 0},
    {u"Chapter", CrChapterProc, 0x01, 0, 0, 0},
    {u"Doll", CrDollProc, 0x38, 0, 0, 0},
    {u"ItemColor", CrItemColorProc, 0x10, 0, 0, 0},
    {u"Name", CrNameProc, 0x20, 0, 1, 0},
    {u"Profession", CrProfessionProc, 0x02, 0, 0, 0},
    {u"Sex", CrSexProc, 0x04, 0, 1, 0},
    {u"State", CrStateBarProc, 0x3F, 0, 0, 0},
    {u"StateCancel", LeftButtonProc, 0x01, 2, 0, 27},
    {u"StateCreate", RightButtonProc, 0x20, 2, 0, 447},
    {u"StateNext", RightButtonProc, 0x1F, 2, 0, 28},
    {u"StatePrev", LeftButtonProc, 0x3E, 2, 0, 27},
    {u"StateTitle", TitleProc, 0xFFFFFFFF, 1, 0, 348},
};

// Indexed by state, like kTitles below: state 5 uses the name layout and title 365.
const wchar* const kLayouts[CR_STATES] = {
    u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession", u"CharCreate-StateSex",
    u"CharCreate-StateAppearance",       u"CharCreate-StateBody",       u"CharCreate-StateName",
};
const u32 kTitles[CR_STATES] = {362, 364, 366, 360, 361, 365};

struct Screen {
    CrContext* context;
    HFrame frame;
    u32 flags;
    // Holds only the typed name until the server confirms; OnCreated then replaces the whole
    // record with the server's.
    CharCreatedRecord created;
    // The create request waiting for the server's answer, and the scene slot the new
    // character takes in the saved order once the server confirms it.
    bool requested;
    // Stays -1 when no pregame frame supplies a slot.
    i32 slot;
};

Screen* Of(HFrame frame) { return FrIsValid(frame) ? (Screen*)FrGetUserData(frame) : nullptr; }
HFrame Child(const Screen* s, u32 id) { return FrGetChild(s->frame, id); }
void Sound(u32 id) { UiPlaySound(UiIdName(id), 0); }

// ---- buttons and title ----

template <u32 Style>
u32 StateButton(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) {
        // The bits are added with an or, so styles already set by the creator survive.
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = UiCtlBtnProc;
        *info->style |= STYLE_TEXT_BUTTON | Style;
        return 0;
    }
    return FrDefProc(record, in, out);
}

u32 LeftButtonProc(const FrMsgRecord* r, void* in, void* out) { return StateButton<STYLE_LEFT_BUTTON>(r, in, out); }
u32 RightButtonProc(const FrMsgRecord* r, void* in, void* out) { return StateButton<STYLE_RIGHT_BUTTON>(r, in, out); }

u32 TitleProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = UiCtlHeaderTextProc;
        *info->style |= 0x24000;
        return 0;
    }
    return FrDefProc(record, in, out);
}

// ---- the pages of a state ----

void ShowStatePages(Screen* s) {
    u32 state = CrContextGetState(s->context);
    // The state is used as a shift count and as an index into kLayouts and kTitles, so it has to
    // be below CR_STATES.
    if (state >= CR_STATES) EdAssertFail("state < 6", kCharCreateSrc, ED_LINE(120));
    for (u32 row = 0; row < CR_PAGES; row++) {
        const PageRow& p = kPages[row];
        HFrame page = Child(s, row);
        // For the name page, 0x20: state 5 gives 1 << 5 = 0x20 and shows it, while state 4 gives
        // 0x10 and hides it. A page not made yet stays unmade.
        if (!(p.states & (1u << state))) {
            if (page) FrShow(page, 0);
            continue;
        }
        if (page) {
            FrShow(page, 1);
        } else {
            const uintptr_t param = p.text ? (uintptr_t)TextFromId(p.text) : (uintptr_t)s->context;
            // The create button is made disabled if creation is not possible yet;
            // CR_NOTICE_CAN_CREATE_CHANGED updates it later.
            const u32 style = row == CR_PAGE_CREATE && !CrContextCanCreate(s->context) ? (u32)FR_STYLE_DISABLED : 0;
            page = FrCreate(s->frame, style, row, p.proc, param, p.name);
            if (!page) continue;
            if (p.focus) FrPushProc(page, CtlDefGroupProc, 0);
            if (p.z) FrSetZOrder(page, p.z);
        }
        if (p.focus) {
            HFrame focus = FrGetFocus();
            // Focus already on the page or on one of its children is left alone, so showing a page
            // again does not pull it out of a field.
            if (!focus || (focus != page && !FrIsAncestor(page, focus))) FrSetFocus(page);
        }
        // The title frame is kept across states, so its text is replaced on each pass.
        if (row == CR_PAGE_TITLE) FrSendMsg(page, 76, (void*)TextFromId(kTitles[state]), nullptr);
    }
    // Applied after the loop, when the pages of this state have been created.
    FrApplyLayout(s->frame, kLayouts[state]);
}

void EnablePages(Screen* s, u32 on) {
    // The create button needs the context's consent as well, so enabling the pages cannot offer it
    // too early.
    for (u32 row = 0; row < CR_PAGES; row++)
        if (HFrame page = Child(s, row))
            FrEnable(page, row == CR_PAGE_CREATE ? (on && CrContextCanCreate(s->context)) : on);
}

// ---- navigation ----

void Next(Screen* s) {
    Sound(SOUND_STEP);
    u32 state = CrContextGetState(s->context);
    // The last state has no successor, so the call only plays the sound there. The pages change
    // when CR_NOTICE_STATE_CHANGED reaches CharCreateProc.
    if (state < CR_STATE_NAME) CrContextSetState(s->context, state + 1);
}

void Prev(Screen* s) {
    Sound(SOUND_STEP);
    u32 state = CrContextGetState(s->context);
    if (state > CR_STATE_CHAPTER && state < CR_STATES) CrContextSetState(s->context, state - 1);
}

void Cancel(Screen* s) {
    Sound(SOUND_CANCEL);
    // Set before the parent is told, so a NOTICE_LEFT question asked during that notification
    // already gets 1.
    s->flags |= FLAG_LEFT;
    FrNotifyParent(s->frame, 7, nullptr, nullptr);
}

void ReadName(const Screen* s, wchar out[NAME_CHARS]) {
    // Without a name page the result is an empty string. The forced final zero limits a name to 19
    // characters.
    memset(out, 0, NAME_CHARS * sizeof(wchar));
    if (HFrame name = Child(s, CR_PAGE_NAME)) FrSendMsg(name, 70, (void*)(uintptr_t)NAME_CHARS, out);
    out[NAME_CHARS - 1] = 0;
}

// Sends the name already stored in created.name, so the caller must have filled it. Both the
// create button and the refusal dialog come here.
void SendCreate(Screen* s) {
    Sound(SOUND_CREATE);
    u32 word = CrContextGetAppearance(s->context);
    // The pages stay disabled while the answer is awaited; OnRefused enables them again.
    EnablePages(s, 0);
    // The saved order changes only when the server confirms the creation: a refused name must
    // not move the account's characters to other slots.
    s->slot = -1;
    if (HFrame pregame = CrContextGetPregameFrame(s->context))
        FrSendMsg(pregame, UI_PREGAME_GET_NEW_SLOT, nullptr, &s->slot);
    s->requested = true;
    // The appearance word fills the first four bytes and the other four stay zero.
    u8 value[8] = {};
    memcpy(value, &word, 4);
    MsCliSendNameValue(s->created.name, value);
}

void ShowError(Screen* s, u32 id, u32 result) {
    // An earlier message under the same child id goes first, so the id names a single frame.
    if (HFrame old = Child(s, id)) FrDestroy(old);
    UiErrorReply reply{};
    reply.result = result;
    UiErrorShow(s->frame, id, POSTED_SELECTED, &reply);
}

void OnRefused(Screen* s, const u32* words) {
    // Without this check a stray refusal would enable the pages and show an error for a request
    // never made.
    if (!s->requested) {
        LogPrintf(2, "CharCreate: a refusal without a create request dropped");
        return;
    }
    s->requested = false;
    LogPrintf(1, "CharCreate: the create request was refused (code %u)", words ? words[0] : 0);
    EnablePages(s, 1);
    wchar name[NAME_CHARS];
    ReadName(s, name);
    if (HFrame old = Child(s, CR_CHILD_REFUSED)) FrDestroy(old);
    UiErrorShowNamed(s->frame, CR_CHILD_REFUSED, words ? words[0] : 0, name);
}

// Checks what OnCreated is about to copy: a name must be present and end within its buffer, and
// the data must fit. A count of 64 passes and 65 fails; a null data pointer is accepted only with
// a count of 0.
bool RecordValid(const MsCliCharacterNotice* n) {
    if (!n || !n->name) {
        LogPrintf(2, "CharCreate: a created character without a name refused");
        return false;
    }
    if (n->bytes > RECORD_BYTES || (n->bytes && !n->data)) {
        LogPrintf(2, "CharCreate: a created character of %u data bytes refused", n->bytes);
        return false;
    }
    // A name of 19 characters has its zero at index 19 and passes. With 20 the loop ends without
    // finding one, and nothing beyond index 19 is read.
    for (u32 i = 0; i < NAME_CHARS; i++)
        if (!n->name[i]) return true;
    LogPrintf(2, "CharCreate: a created character whose name does not end within %u characters refused",
              (u32)NAME_CHARS);
    return false;
}

void OnCreated(Screen* s, const MsCliCharacterNotice* n) {
    // Remembered before it is cleared, because it decides below whether the slot order may change.
    const bool requested = s->requested;
    s->requested = false;
    EnablePages(s, 0);
    // The pages remain disabled here: closing the error message leaves the screen through code 6
    // to the parent.
    if (!RecordValid(n)) {
        ShowError(s, CR_CHILD_PLAY_FAILED, RESULT_BAD_RECORD);
        return;
    }
    PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, n->name);
    if (requested) UiChListInsertNew(n->name, s->slot);
    else LogPrintf(2, "CharCreate: a character created without a create request; the slot order is kept");
    CrContextFreeze(s->context);
    if (!Child(s, CR_CHILD_WAIT)) FrCreate(s->frame, 0, CR_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    u32 chat[2] = {0, 0};
    FrPostNotice(UI_NOTICE_CHAT_STATE, chat, nullptr);
    // Clears leftovers too, so data beyond the received byte count reads as zero.
    memset(&s->created, 0, sizeof s->created);
    memcpy(s->created.w, n->characterId, sizeof s->created.w);
    StrCopyW(s->created.name, n->name, NAME_CHARS);
    s->created.w4 = n->value;
    s->created.bytes = n->bytes;
    if (n->bytes) memcpy(s->created.data, n->data, n->bytes);
    // Registered before the character is selected, so the screen is already listening for the
    // answer. OnPlayResult unregisters it.
    FrRegisterNotice(s->frame, FR_NOTICE_POSTED);
    GcSelectCharacter(s->created.name);
    s->flags |= FLAG_PLAYING;
}

void OnPlayResult(Screen* s, const UiPostedRecord* p) {
    // Posted records carry other codes as well; only the selection's answer is taken, and only
    // while one is awaited.
    if (!p || p->code != POSTED_SELECTED || !(s->flags & FLAG_PLAYING)) return;
    // Missing or short data keeps -1, which ends in the error branch and cannot pass for the
    // success value 0.
    i32 result = -1;
    if (p->data && p->bytes >= 4) memcpy(&result, p->data, 4);
    s->flags &= ~FLAG_PLAYING;
    FrUnregisterNotice(s->frame, FR_NOTICE_POSTED);
    if (HFrame wait = Child(s, CR_CHILD_WAIT)) FrDestroy(wait);
    if (result == 0) {
        UiGameCreatedCharacter c{};
        memcpy(c.id, s->created.w, sizeof c.id);
        StrCopyW(c.name, s->created.name, NAME_CHARS);
        c.mapId = s->created.w4;
        c.summaryBytes = s->created.bytes;
        // Points into the screen's own record, so the parent can rely on it only while this screen
        // exists.
        c.summary = s->created.data;
        FrNotifyParent(s->frame, 8, &c, nullptr);
    } else if (result == 1) {
        // Result 1 shows no error here and sends the parent the same code as closing the failure
        // message.
        FrNotifyParent(s->frame, 6, nullptr, nullptr);
    } else {
        ShowError(s, CR_CHILD_PLAY_FAILED, (u32)result);
    }
}

void OnNotify(Screen* s, const FrNotifyRecord* n) {
    switch (n->childId) {
    // Code 6 from one of these three pages advances just as the next button does.
    case CR_PAGE_CHAPTER:
    case CR_PAGE_PROFESSION:
    case CR_PAGE_SEX:
    case CR_PAGE_NEXT:
        if (n->code == 6) Next(s);
        break;
    case CR_PAGE_PREV:
        if (n->code == 6) Prev(s);
        break;
    case CR_PAGE_CANCEL:
        if (n->code == 6) Cancel(s);
        break;
    case CR_PAGE_CREATE:
        if (n->code == 6) {
            // The typed name is stored first, since SendCreate reads created.name.
            ReadName(s, s->created.name);
            SendCreate(s);
        }
        break;
    case CR_CHILD_REFUSED:
        // Code 7 sends the stored name again; code 6 returns to the pages.
        if (n->code == 7) SendCreate(s);
        else if (n->code == 6) EnablePages(s, 1);
        break;
    case CR_CHILD_PLAY_FAILED:
        if (n->code == 6 || n->code == 7) FrNotifyParent(s->frame, 6, nullptr, nullptr);
        break;
    case CR_CHILD_WAIT:
        // Only the request is cancelled here; the wait frame and FLAG_PLAYING last until
        // OnPlayResult gets an answer.
        if (n->code == 7) GcCancelRequest(REQUEST_SELECT);
        break;
    default: break;
    }
}

// Each code here needs its case in CharCreateProc. FR_NOTICE_POSTED is left out because it is
// registered only while a play request runs.
const u32 kNotices[] = {
    CR_NOTICE_STATE_CHANGED,
    CR_NOTICE_CAN_CREATE_CHANGED,
    NOTICE_PROFESSIONS,
    ITCLI_NOTICE_DESTROY_OTHER,
    ITCLI_NOTICE_ITEM_DESTROYED,
    ITCLI_NOTICE_MATCHED,
    ITCLI_NOTICE_DESTROY_SAME,
    NOTICE_CREATED,
    NOTICE_REFUSED,
    NOTICE_LEFT,
    NOTICE_PLAYING,
};

void Create(HFrame frame, const CharCreateParam* param) {
    Screen* s = new (MemAlloc(sizeof(Screen), 0, kCharCreateSrc, ED_LINE(300))) Screen{};
    s->frame = frame;
    // Set before children are made and notices registered, because Of finds the screen through it
    // and handlers skip their work on null.
    FrSetUserData(frame, (uintptr_t)s);
    s->context = CrContextCreate(param ? (HFrame)param->pregame : 0);
    if (param && param->pvp) CrContextSetPvp(s->context);
    else CrContextClearPvp(s->context);
    // The doll is made at once but hidden, although state 0 does not show it; ShowStatePages later
    // finds it and only has to show it.
    if (HFrame doll = FrCreate(frame, 0, CR_PAGE_DOLL, CrDollProc, (uintptr_t)s->context, kPages[CR_PAGE_DOLL].name))
        FrShow(doll, 0);
    ShowStatePages(s);
    FrRegisterNotice(frame, FR_NOTICE_UPDATE);
    for (u32 code : kNotices) FrRegisterNotice(frame, code);
}

void Destroy(HFrame frame) {
    Screen* s = Of(frame);
    if (!s) return;
    // Cleared first, so messages that arrive during the teardown find no screen.
    FrSetUserData(frame, 0);
    if (!s->context) EdAssertFail("context", kCharCreateSrc, ED_LINE(320));
    else CrContextDestroy(s->context);
    s->~Screen();
    MemFree(s);
}

// The preview character's professions: the server's answer to the preview request, which the
// context takes whatever the profession (one it cannot have only ends the wait).
void OnProfessions(Screen* s, const u32* words) {
    // A zero id is refused separately: if there is no player agent yet, 0 would otherwise equal 0
    // and pass.
    if (!words || words[0] != ChCliGetPlayerAgentId() || !words[0]) return;
    CrContextSetProfession(s->context, words[1]);
}

}  // namespace

// The screen keeps ownership: the context is destroyed with the frame, so callers must not hold
// the pointer longer.
CrContext* CharCreateGetContext(HFrame screen) {
    const Screen* s = Of(screen);
    return s ? s->context : nullptr;
}

u32 CharCreateGetFlags(HFrame screen) {
    const Screen* s = Of(screen);
    return s ? s->flags : 0;
}

// Cases that break go on to FrDefProc, while those that return 0 end the message here. On creation
// s is null, since Create has not run yet.
u32 CharCreateProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    Screen* s = Of(frame);
    switch (record->message) {
    // On creation in points to a pointer to the parameter, hence the double step; a null in gives
    // a screen without pregame frame or pvp.
    case FR_MSG_CREATE: Create(frame, in ? *(const CharCreateParam* const*)in : nullptr); break;
    case FR_MSG_DESTROY: Destroy(frame); break;
    case FR_MSG_NOTIFY:
        if (s && in) OnNotify(s, (const FrNotifyRecord*)in);
        return 0;
    case FR_NOTICE_UPDATE:
        if (s) CrContextPump(s->context);
        break;
    case FR_NOTICE_POSTED:
        if (s) OnPlayResult(s, (const UiPostedRecord*)in);
        break;
    case CR_NOTICE_STATE_CHANGED:
        if (s) ShowStatePages(s);
        return 0;
    case CR_NOTICE_CAN_CREATE_CHANGED:
        if (s)
            if (HFrame create = Child(s, CR_PAGE_CREATE)) FrEnable(create, CrContextCanCreate(s->context));
        return 0;
    case NOTICE_PROFESSIONS:
        if (s) OnProfessions(s, (const u32*)in);
        return 0;
    // Going by the handling and not the name, this notice reports an item that has appeared, its
    // id in the first word.
    case ITCLI_NOTICE_DESTROY_OTHER:
        if (s && in) CrContextOnItemAdded(s->context, *(const u32*)in);
        return 0;
    case ITCLI_NOTICE_ITEM_DESTROYED:
        if (s && in) CrContextOnItemRemoved(s->context, *(const u32*)in);
        return 0;
    case ITCLI_NOTICE_MATCHED:
    case ITCLI_NOTICE_DESTROY_SAME:
        if (s && in) {
            // Removing and then adding makes the context take the item in afresh; the opposite
            // order would end with it removed.
            CrContextOnItemRemoved(s->context, *(const u32*)in);
            CrContextOnItemAdded(s->context, *(const u32*)in);
        }
        return 0;
    case NOTICE_CREATED:
        if (s) OnCreated(s, (const MsCliCharacterNotice*)in);
        return 0;
    case NOTICE_REFUSED:
        if (s) OnRefused(s, (const u32*)in);
        return 0;
    case NOTICE_LEFT:
        if (s && out) *(u32*)out = s->flags & FLAG_LEFT ? 1 : 0;
        return 0;
    case NOTICE_PLAYING:
        if (s && out) *(u32*)out = s->flags & FLAG_PLAYING ? 1 : 0;
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

HGrMaterial CrTextureMaterial(HGrTexture texture) {
    // A texture that did not load gives no material, so callers have one null to test.
    if (!texture) return nullptr;
    const u32 op = 0, arg = 384;
    return GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 384, 0);
}

HGrMaterial CrPictureMaterial(u32 fileId, u32 textureFlags) {
    HGrTexture texture = GrTextureLoad(UiIdName(fileId), textureFlags);
    HGrMaterial material = CrTextureMaterial(texture);
    // The local texture handle is released whether or not a material came of it. The caller must
    // close the returned material, as the camera help page does.
    HandleCloseSafe(texture);
    return material;
}

// ---- the camera help page ----

u32 CrCameraHelpProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CREATE) {
        HFrame page = record->frame;
        HFrame text = FrCreate(page, 0x100, 0, CtlTextProc, (uintptr_t)TextFromId(HELP_TEXT), u"TxtHelp");
        u32 white = 0xFFFFFFFF;
        FrSendMsg(text, 74, &white, nullptr);
        CtlSendMsg75Param(text, 16);
        HFrame image = FrCreate(page, 0, 1, CtlImgProc, 0, u"ImgHelp");
        // If the picture cannot be loaded, the image frame stays empty and the help text still
        // appears.
        if (HGrMaterial material = CrPictureMaterial(HELP_PICTURE, 0)) {
            const FrSize size{256, 128};
            const float scale[2] = {1, 1}, offset[2] = {0, 0};
            CtlImgSetImage(image, material, &size, scale, offset);
            HandleCloseSafe(material);
        }
        FrPushProc(page, UiArtPanelProc, 0);
        FrApplyLayout(page, u"CharCreate-CameraHelp");
        // Passes null in place of in, so the context given as this page's creation parameter does
        // not reach the default handling.
        return FrDefProc(record, nullptr, out);
    }
    return FrDefProc(record, in, out);
}
