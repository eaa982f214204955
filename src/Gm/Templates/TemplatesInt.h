// What the template windows' files share among themselves.
#pragma once
#include "Gm/GmShell.h"
#include "Gm/Templates/Templates.h"

// The PvP equipment record as a template stores it: entries of slots 7 and 8 left out, the
// count following.
EquipTemplate GmTemplatesDropHiddenSlots(const EquipTemplate& in);
// A profession's name (professions past 10 as none).
const CodedString* TemplatesProfessionName(u32 profession);

// The windows' layout (client coordinates, y up from the bottom edge). The size a child wants
// in an area w x h, nothing for a missing or hidden child.
FrSize TemplatesWanted(HFrame window, u32 child, float w, float h);
// A row of buttons along the bottom edge of a client area w wide, each at least `least` wide and
// as high as the tallest: `left` from the left edge in order, `right` from the right edge in order
// (the first at the edge); a hidden button takes no room. Places them when `place` is set;
// answers the row's size (its width the buttons' and their gaps').
FrSize TemplatesButtonRow(HFrame window, const u32* left, u32 leftCount, const u32* right, u32 rightCount, float w,
                          float least, bool place);
