// The options entry pushed onto the root frame: the keys and notices that open and close the
// options window and ask whether to quit or to return to the character selection.
#include "Engine/Controls/Ctl.h"
#include "MsCli/MsCli.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"

namespace {

// The KEY values are the hot keys registered on the root frame, not physical keys: ToggleOptions
// looks up the key bound to KEY_OPTIONS.
enum : u32 {
    KEY_QUIT = 135,
    KEY_OPTIONS = 141,
    KEY_OPTIONS_GAME = 193,
    NOTICE_CONNECT = 0x1000010E,
};

struct KeyMsg {
    u32 key;
    u32 repeat;
    u32 modifiers;
};

void DestroyChild(HFrame root, u32 id) {
    if (HFrame f = FrGetChild(root, id)) FrDestroy(f);
}

// A prompt that is already open is destroyed and built anew, so its style and buttons fit the
// present screen. On the four screens listed nothing happens.
void AskToQuit(HFrame root) {
    u32 screen = UiGetScreenKind();
    if (screen == UI_SCREEN_ACCOUNT_EDIT || screen == UI_SCREEN_LOGIN || screen == UI_SCREEN_LOADING ||
        screen == UI_SCREEN_GAME_LEAVING)
        return;
    DestroyChild(root, UI_ROOT_QUIT);
    bool inGame = screen == UI_SCREEN_GAME;
    HFrame box =
        FrCreate(root, inGame ? 0x355000 : 0x354000, UI_ROOT_QUIT, DlgMsgProc, (uintptr_t)TextFromId(1145), nullptr);
    FrPushProc(box, UiCtlDlgProc, 0);
    FrSendMsg(box, 78, (void*)TextFromId(25), nullptr);
    // In game the box gets one more text, and text 26 moves from message 76 to 73. OnQuitAnswer
    // splits code 9 by screen in the same way.
    if (inGame) {
        FrSendMsg(box, 76, (void*)TextFromId(58772), nullptr);
        FrSendMsg(box, 73, (void*)TextFromId(26), nullptr);
    } else {
        FrSendMsg(box, 76, (void*)TextFromId(26), nullptr);
    }
}

// Closes the window if it is open, else opens it. The screen checks come first, so
// KEY_OPTIONS_GAME outside the game neither opens nor closes it.
void ToggleOptions(HFrame root, u32 key) {
    u32 screen = UiGetScreenKind();
    if (screen == UI_SCREEN_LOADING || screen == UI_SCREEN_NONE) return;
    u32 style;
    // In game the style tells which key opened the window; both styles share bit 0x20 with the one
    // used outside the game.
    if (screen == UI_SCREEN_GAME) style = key == KEY_OPTIONS ? 32 : 0x2020;
    else if (key == KEY_OPTIONS_GAME) return;
    else style = 0x1020;
    if (HFrame open = FrGetChild(root, UI_ROOT_OPTIONS)) {
        FrDestroy(open);
        return;
    }
    HFrame options = FrCreate(root, style, UI_ROOT_OPTIONS, DlgOptionsProc, 0, u"Options");
    FrPushProc(options, UiCtlDlgProc, 89);
    FrSetTitle(options, TextFromId(1345));
    u32 index = 0, bound = 0;
    // The title shows a key only when the key map has a binding for KEY_OPTIONS.
    if (FrKeyMapFind(KEY_OPTIONS, &index, &bound)) FrSetTitleKey(options, ConstKeyGetName(bound));
    FrApplyLayout(root, u"UiOptions");
}

// Code 11 leaves on any screen that gets past the check, code 9 only in game; otherwise 9 and 7
// just close the prompt. The screen is read again because it may have changed since the prompt
// opened.
void OnQuitAnswer(HFrame root, u32 code) {
    u32 screen = UiGetScreenKind();
    if (screen == UI_SCREEN_LOGIN || screen == UI_SCREEN_LOADING || screen == UI_SCREEN_GAME_LEAVING) return;
    bool inGame = screen == UI_SCREEN_GAME;
    if (code == 11 || (code == 9 && inGame)) {
        DestroyChild(root, UI_ROOT_QUIT);
        // Word 0 set to 1 makes UiPregameProc log out. Word 1 is set only for the in-game answer
        // 9.
        u32 leave[2] = {1, 0};
        if (code == 9) {
            MsCliInvalidateCampaignMasks();
            leave[1] = 1;
        }
        FrPostNotice(UI_NOTICE_LEAVE, leave, nullptr);
        DestroyChild(root, UI_ROOT_OPTIONS);
    } else if (code == 7 || code == 9) {
        DestroyChild(root, UI_ROOT_QUIT);
    }
}

}  // namespace

u32 UiOptionsEntryProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame root = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE:
        for (u32 key : {KEY_OPTIONS_GAME, KEY_OPTIONS, KEY_QUIT}) FrAddHotKey(root, key, 4);
        for (u32 code : {(u32)NOTICE_CONNECT, (u32)UI_NOTICE_QUIT_KEY, (u32)UI_NOTICE_OPTIONS_KEY})
            FrRegisterNotice(root, code);
        break;
    case FR_MSG_DESTROY:
        // This list and the notices below must match those of FR_MSG_CREATE, so that nothing stays
        // registered for a destroyed frame.
        for (u32 key : {KEY_OPTIONS_GAME, KEY_OPTIONS, KEY_QUIT}) FrRemoveHotKey(root, key, 4);
        for (u32 code : {(u32)NOTICE_CONNECT, (u32)UI_NOTICE_QUIT_KEY, (u32)UI_NOTICE_OPTIONS_KEY})
            FrUnregisterNotice(root, code);
        break;
    case FR_MSG_KEY_DOWN: {
        u32 key = ((const KeyMsg*)in)->key;
        if (key == KEY_QUIT) AskToQuit(root);
        else if (key == KEY_OPTIONS || key == KEY_OPTIONS_GAME) ToggleOptions(root, key);
        break;
    }
    case UI_NOTICE_QUIT_KEY: AskToQuit(root); break;
    case UI_NOTICE_OPTIONS_KEY: ToggleOptions(root, KEY_OPTIONS); break;
    case NOTICE_CONNECT:
        DestroyChild(root, UI_ROOT_QUIT);
        DestroyChild(root, UI_ROOT_OPTIONS);
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Comparing the frame as well as the id drops a late answer from a prompt that AskToQuit
        // has since replaced under the same id.
        if (n->childId == UI_ROOT_QUIT && n->frame == FrGetChild(root, UI_ROOT_QUIT)) OnQuitAnswer(root, n->code);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
