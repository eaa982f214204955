// The page that asks whether a new character is to be a roleplaying or a PvP character: two
// cards in a card-select control, Back and Next. A card whose kind of character has no
// campaign open to the account is darkened and disabled, and pointing at it fades in a note.
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "MsCli/MsCli.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiInt.h"
#include "Ui/UiPregame.h"

namespace {

// The first six values are child ids, used to create the controls, find them again and tell their
// notifications apart in OnNotify. SOUND_BUTTON is no child but a file id that goes through
// UiIdName.
enum : u32 {
    ID_TITLE = 1,
    ID_CARDS = 2,
    ID_BACK = 3,
    ID_NEXT = 4,
    ID_PVM_NOTE = 5,
    ID_PVP_NOTE = 6,
    SOUND_BUTTON = 175328,
};

struct CardRow {
    u32 picture;
    u32 caption;
    u32 noteId;
    const wchar* noteName;
    u32 noteText;
};
// The row's position is the card's number everywhere: in MaskOf, in the control's notices and in
// what Choose reports. Reordering the rows means changing MaskOf too.
const CardRow kCards[2] = {
    {164471, 380, ID_PVM_NOTE, u"TxtPvmRestrict", 384},
    {164473, 382, ID_PVP_NOTE, u"TxtPvpRestrict", 85988},
};

// Zero means the card is closed. Any card but 0 gets the PvP mask, so a caller with an unchecked
// index must test its range first.
u32 MaskOf(u32 card) { return card == 0 ? MsCliGetCampaignMask() : MsCliGetPvpCampaignMask(); }

class UiPvpChoicePage : public CtlVirtualInstance {
public:
    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (d->layers & 1) UiArtAddBanner(frame, d->width, 0);
    }

    void OnCreate(void*) override {
        FrCreate(frame, 0x22000, ID_BACK, UiCtlBtnProc, (uintptr_t)TextFromId(27), u"Back");
        FrCreate(frame, 0x24000, ID_NEXT, UiCtlBtnProc, (uintptr_t)TextFromId(28), u"Next");
        HFrame title = FrCreate(frame, 0x24000, ID_TITLE, UiCtlHeaderTextProc, (uintptr_t)TextFromId(379), u"Title");
        FrSetZOrder(title, 1);
        const UiCardSelectParam param{0.6f, 0.6f, -0.2f, 0, 1, 4};
        HFrame cards = FrCreate(frame, 0x80, ID_CARDS, UiCardSelectProc, (uintptr_t)&param, nullptr);
        FrSetZOrder(cards, -1);
        FrSetTextStyle(cards, 9);
        for (u32 i = 0; i < 2; i++) {
            u32 mask = MaskOf(i);
            HGrTexture texture = GrTextureLoad(UiIdName(kCards[i].picture), 64);
            if (!mask) GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
            const u32 op = 0, arg = 384;
            HGrMaterial material = GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 256, 0);
            HandleCloseSafe(texture);
            // Cards are added in row order, so the caption below can address the card by i. The
            // first field is 1 for an open card and 0 for a closed one.
            UiCardSelectAdd add{mask ? 1u : 0u, material, 0, 0, 1, 1};
            FrSendMsg(cards, 70, &add, nullptr);
            HandleCloseSafe(material);
            UiCardSelectCaption caption{i, 0, 0, TextFromId(kCards[i].caption)};
            FrSendMsg(cards, 79, &caption, nullptr);
        }
        // The index travels in the pointer itself, not behind it. With card 0 closed and card 1
        // open, 1 is sent; with both closed, nothing is sent.
        if (MaskOf(0)) FrSendMsg(cards, 77, (void*)(intptr_t)0, nullptr);
        else if (MaskOf(1)) FrSendMsg(cards, 77, (void*)(intptr_t)1, nullptr);
        FrApplyLayout(frame, u"CharCreate-PvpPvm");
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        switch (n->childId) {
        case ID_CARDS: {
            const UiCardSelectNotice* c = (const UiCardSelectNotice*)n->in;
            // Code 6 tells whether the card is pointed at. Code 7 with value 1 takes the same path
            // as Next, without the button sound.
            if (n->code == 6) Note(c->index, c->value != 0);
            else if (n->code == 7 && c->value == 1) Choose();
            break;
        }
        case ID_BACK:
            if (n->code != FR_NOTIFY_FIRST_CONTROL) break;
            // The page is disabled before the parent is told, so it takes no further input while
            // the parent acts on the notification.
            FrEnable(frame, 0);
            FrNotifyParent(frame, 6, nullptr, nullptr);
            UiPlaySound(UiIdName(SOUND_BUTTON), 0);
            break;
        case ID_NEXT:
            if (n->code != FR_NOTIFY_FIRST_CONTROL) break;
            Choose();
            UiPlaySound(UiIdName(SOUND_BUTTON), 0);
            break;
        default: break;
        }
    }

    void OnShow(void* in) override {
        // The argument is a number carried in the pointer, nonzero when the page is being shown;
        // it must not be dereferenced.
        if ((u32)(uintptr_t)in) FrSendMsg(FrGetChild(frame, ID_CARDS), 76, nullptr, nullptr);
    }

    // Asks the control for its current card and passes the number up with notification 7. The
    // index starts at -1, so if the control writes nothing the parent receives 0xFFFFFFFF. The
    // parent gets the address of a local, valid only during the call.
    void Choose() {
        i32 index = -1;
        FrSendMsg(FrGetChild(frame, ID_CARDS), 74, nullptr, &index);
        u32 card = (u32)index;
        FrNotifyParent(frame, 7, &card, nullptr);
    }

    // Only a closed card has a note. The range test comes first because it guards both MaskOf and
    // the row lookup; being unsigned, it also rejects an index of -1.
    void Note(u32 card, bool pointed) {
        if (card > 1 || MaskOf(card)) return;
        const CardRow& row = kCards[card];
        HFrame note = FrGetChild(frame, row.noteId);
        if (pointed) {
            u32 mode = 0;
            if (!note) {
                // The note is made the first time its card is pointed at and then kept, so later
                // visits only fade it. The layout was applied in OnCreate before this child
                // existed, so it is applied again here.
                note = FrCreate(frame, 0x24000, row.noteId, CtlTextProc, (uintptr_t)TextFromId(row.noteText),
                                row.noteName);
                FrPushProc(note, UiCtlTipProc, 0);
                FrApplyLayout(frame, u"CharCreate-PvpPvm");
                mode = 4;
            }
            FrFade(note, mode, 0, 1, 0.5f);
        } else if (note) {
            FrFade(note, 0, 1, 0, 0.5f);
        }
    }
};

}  // namespace

u32 UiPvpChoiceProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<UiPvpChoicePage>(record, in, out);
}
