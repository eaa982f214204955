// The information pane "Info" of the character select screen: the selected character's name,
// professions, kind, campaign, level and last place, from its appearance summary.
// Created with a pointer to the character's name. Requests (out required): 70 (i32) the
// campaign, -1 when the summary is not usable; 71 (u32) player-versus-player; 72 (u32) the
// profession and 73 (u32) the second profession, 11 when not usable; 74 (u32) the summary is
// usable; 75 {name} show another character.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

u32 UiChInfoProc(const FrMsgRecord* record, void* in, void* out);
// Pushed on the pane: its backing picture, reaching 36 units below it.
u32 UiChInfoBackProc(const FrMsgRecord* record, void* in, void* out);
// The professions: the primary's name, or both names joined; text 3 for no profession.
const CodedString* UiChProfessionText(u32 primary, u32 second, u32 abbreviated);
