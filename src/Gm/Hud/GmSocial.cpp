// The chat and social family's place in the game view: the children and window-table rows it
// makes, registered when the interface shell installs the family.
#include "Gm/Gm.h"
#include "Gm/Hud/GmSocialInt.h"

namespace {

enum : u32 {
    CHILD_CHAT = 12,
    CHILD_START_MENU = 110,
    ROW_ANNOUNCEMENT = 7,
    ROW_FRIENDS = 13,
    ROW_NPC = 25,
    ROW_VOTE = 56,
};

}  // namespace

void GmSocialInstall(bool on) {
    GmViewSetChildProc(CHILD_CHAT, on ? GmChatProc : nullptr);
    GmViewSetChildProc(CHILD_START_MENU, on ? GmStartMenuButtonProc : nullptr);
    GmStartMenuSetIconProc(on ? GmStartMenuIconProc : nullptr);
    GmWindowSetProc(ROW_ANNOUNCEMENT, on ? AnnouncementProc : nullptr);
    GmWindowSetProc(ROW_FRIENDS, on ? FriendsWindowProc : nullptr);
    GmWindowSetProc(ROW_NPC, on ? GmNpcWndProc : nullptr);
    GmWindowSetProc(ROW_VOTE, on ? VoteWindowProc : nullptr);
}
