// What the template windows' files share among themselves.
#pragma once
#include "Gm/GmShell.h"
#include "Gm/Templates/Templates.h"

// The PvP equipment record as a template stores it: entries of slots 7 and 8 left out, the
// count following.
EquipTemplate GmTemplatesDropHiddenSlots(const EquipTemplate& in);
// A profession's name (professions past 10 as none).
const CodedString* TemplatesProfessionName(u32 profession);
