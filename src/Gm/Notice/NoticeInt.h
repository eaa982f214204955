// What the notice family's files share: the child ids of the overlays, the handlers of the
// notice groups, and the account calls the unlock line needs from the interface.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gm/GmShell.h"
#include "Gm/Notice/Notice.h"
#include "Text/Text.h"

// The child id of an overlay kind for a key; 0 (logged) for a key that would reach the next
// kind's ids.
u32 GmNoticeChildId(u32 base, u32 key);
// The world notices (overlays, camera, presets, chat lines): registration at the view's
// creation, the entry banner, and the handler (1 when the view needs nothing further).
void GmNoticeWorldRegister(HFrame view);
void GmNoticeWorldCreated(HFrame view);
// The view's end: what it hid of the world for a cinematic shows again.
void GmNoticeWorldDestroyed();
u32 GmNoticeWorld(HFrame view, u32 code, void* in, void* out);
// The window notices, the popups and the child notifications.
void GmNoticeWindowsRegister(HFrame view);
u32 GmNoticeWindows(HFrame view, u32 code, void* in, void* out);
u32 GmNoticeChildNotify(HFrame view, const FrNotifyRecord* n);
u32 GmNoticeTimer(HFrame view, u32 id);
void GmNoticeErrorPopup(HFrame view, const CodedString* text);
void GmNoticeSpeech(HFrame view, const void* record);
// The unlock line of an account feature record {feature id, count, used}.
void GmNoticeUnlock(const void* record);
// Logs once per name that a part of another family (a child of the view, a prompt) was not
// installed: the program installs every family at its start, a test may leave some out.
void GmNoticeLogUninstalled(const char* what);
void GmNoticeHeroActivated(const void* record);
void GmNoticeGuildInvite(const void* record);
u32 GmNoticeSkillNameId(u32 skill);
// The item prompts' notices and child notifications.
void GmNoticeItemsRegister(HFrame view);
u32 GmNoticeItems(HFrame view, u32 code, void* in);
u32 GmNoticeItemNotify(HFrame view, const FrNotifyRecord* n);
void GmNoticeItemsReset();
