// The skill windows hook themselves into the game view at start: the reset of the skill
// lists' store and of the deck builder's remembered selections with the game context, the
// store kept in step with the characters' attributes while the view lives (an attribute group
// opens by itself when its character has ranks in it), and the windows of the view's window
// table.
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Gm/Skill/GmSkill.h"
#include "PyCli/PyCli.h"

namespace {

enum : u32 {
    NOTICE_ATTRIBUTE_LEFT = 0x1000002D,  // {agent, attribute}
    NOTICE_ATTRIBUTE = 0x10000030,       // {agent, the attribute's record (its id first)}
    NOTICE_HERO_ADDED = 0x1000011B,      // {party, hero entry}
};

void ResetLists() {
    GmCtlSkListContextClear();
    GmDeckBuilderForget();
}

// The view starts: the store reads the attributes of the player's character and its heroes.
void ViewStarted(HFrame) { GmCtlSkListContextRefreshAll(); }

void ViewCreated(HFrame view) {
    for (u32 code : {NOTICE_ATTRIBUTE_LEFT, NOTICE_ATTRIBUTE, NOTICE_HERO_ADDED}) FrRegisterNotice(view, code);
}

// The notices are the view's too: each is looked at and passed on.
u32 ViewMessage(const FrMsgRecord* record, void* in, void*) {
    if (!in) return 0;
    switch (record->message) {
    case NOTICE_ATTRIBUTE_LEFT: {
        const u32* n = (const u32*)in;
        GmCtlSkListContextSetAttribute(n[0], n[1]);
        break;
    }
    case NOTICE_ATTRIBUTE: {
        const struct {
            u32 agent;
            const u32* record;
        }* n = (decltype(n))in;
        if (n->record) GmCtlSkListContextSetAttribute(n->agent, n->record[0]);
        break;
    }
    case NOTICE_HERO_ADDED: {
        // A hero of the player's joined: its attribute groups open as its ranks say.
        const PyCliEntryNotice* n = (const PyCliEntryNotice*)in;
        const PyCliHeroEntry* e = (const PyCliHeroEntry*)n->entry;
        if (e && e->owner == ChCliGetOwnPlayerNumber() && GmCtlSkListContextSlot(e->agentId) != GM_SK_LIST_NO_SLOT)
            GmCtlSkListContextRefreshAgent(e->agentId);
        break;
    }
    default: break;
    }
    return 0;
}

const GmViewHooks kHooks = {ViewStarted, ViewCreated, nullptr, nullptr, ViewMessage};

}  // namespace

void GmSkInstall() {
    GmSetSkListClearCall(ResetLists);
    GmViewAddHooks(&kHooks);
    GmWindowSetProc(10, GmDeckBuilderProc);  // "DeckBuilder"
    GmWindowSetProc(43, GmSkCaptureProc);    // "DlgSkillCapture"
    GmWindowSetProc(44, GmSkPlaceProc);      // "DlgSkillPlace"
    GmWindowSetProc(45, GmSkTomeProc);       // "SkillTome"
}
