// Small helpers the skill windows share: layout of a child, request words, the game's push
// button, a skill list's selection and a skill dragged from a list.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Fr/Fr.h"
#include "Gm/GmShell.h"
#include "Gm/Skill/GmSkill.h"

// A child's size for an offered size (0 x 0 when missing or hidden).
inline FrSize GmSkMeasure(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}

// A child placed over {x0, y0, x1, y1}; a missing child is skipped.
inline void GmSkPlaceFrame(HFrame f, float x0, float y0, float x1, float y1) {
    if (!f) return;
    FrRect r{x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
    FrLayoutPlace(f, 0x60, &r, nullptr);
}

// Word i of a request's in record; 0 without a record.
inline u32 GmSkWord(const void* in, u32 i) { return in ? ((const u32*)in)[i] : 0; }

// The game's push button, or the generic one without the shell's.
inline FrProc GmSkButtonProc() { return GmShellOr(GmShell().button, CtlBtnProc); }

// The selected entry of a skill list (empty without a list).
inline GmCtlSkListEntryData GmSkListSelection(HFrame list) {
    GmCtlSkListEntryData d{};
    if (list) FrSendMsg(list, 74, nullptr, &d);
    return d;
}

// A skill dragged from a list entry or card (source): asker's owner is asked whether it may
// (notification 7) and for the picture's size (6); the drag carries {skill, agent, 8}.
void GmSkListDrag(HFrame source, HFrame asker, u32 skill, u32 agent, u32 button);
