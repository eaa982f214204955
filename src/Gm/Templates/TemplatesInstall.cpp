// The template windows' registration with the game view's window table.
#include "Gm/Gm.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"

namespace {

}  // namespace

void TemplatesInstall() {
    GmWindowSetProc(46, TempltCodeProc);    // "TempltCodeEquip"
    GmWindowSetProc(47, TempltCodeProc);    // "TempltCodeSkill"
    GmWindowSetProc(48, TempltLoadProc);    // "TempltLoadEquip"
    GmWindowSetProc(49, TempltLoadProc);    // "TempltLoadSkill"
    GmWindowSetProc(50, TempltManageProc);  // "TempltManage"
    GmWindowSetProc(51, TempltSaveProc);    // "TempltSaveEquip"
    GmWindowSetProc(52, TempltSaveProc);    // "TempltSaveSkill"
}
