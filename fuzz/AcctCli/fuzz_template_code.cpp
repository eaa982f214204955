// Build-template codes and template files as players hand them around: any text read as a
// skill code, an equipment code and a code of either kind, and any file content through the
// store's reading of files. A code that reads as a valid template is written again and reads
// back the same.
#include <string.h>

#include "AcctCli/AcctCli.h"
#include "AcctCli/AcctTemplate.h"
#include "Const/Const.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Game data for the checks: attributes of every profession, listed skills of every
    // profession (the build carries no such content of its own).
    for (u32 a = 0; a <= ACCT_ATTRIBUTE_MAX; a++) {
        ConstAttribRec r = {a % 12, a, 0, 0, a % 5 == 0};
        ConstAttribTestSet(a, &r);
    }
    for (u32 s = 1; s < ACCT_SKILL_COUNT; s++) {
        ConstSkillRec r = {};
        r.id = s;
        r.profession = (u8)(s % 11);
        r.listed = (u8)(s % 7 != 0);
        ConstSkillTestSet(s, &r);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // The text of a code: the bytes as characters, terminated.
    Array<wchar> code;
    for (size_t i = 0; i < size && i < 4096; i++) code.Add(data[i] ? data[i] : 'A');
    code.Add(0);
    AcctSkillTemplate skill;
    AcctEquipTemplate equip;
    u32 status = 9;
    if (AcctTemplateSkillFromCode(code.data, &skill, &status)) {
        if (status != ACCT_TEMPLATE_STATUS_DONE) __builtin_trap();
        Array<wchar> again;
        AcctTemplateSkillToCode(&skill, &again);
        AcctSkillTemplate back;
        if (!AcctTemplateSkillFromCode(again.data, &back, nullptr) || memcmp(&skill, &back, sizeof back) != 0)
            __builtin_trap();
        AcctTemplateDropUnusedSecondary(&back);
        again.FreeStorage();
    } else if (status != ACCT_TEMPLATE_STATUS_INVALID) {
        __builtin_trap();
    }
    if (AcctTemplateEquipFromCode(code.data, &equip, nullptr)) {
        Array<wchar> again;
        AcctTemplateEquipToCode(&equip, &again);
        AcctEquipTemplate back;
        if (!AcctTemplateEquipFromCode(again.data, &back, nullptr) || memcmp(&equip, &back, sizeof back) != 0)
            __builtin_trap();
        again.FreeStorage();
    }
    if (AcctCliTemplateCodeType(code.data) > ACCT_TEMPLATE_NEITHER) __builtin_trap();
    code.FreeStorage();
    // A template file's bytes as the store reads them.
    Array<u8> bytes;
    AcctTemplateCodeToBytes((const char*)data, (u32)size, &bytes);
    BitReader r;
    r.Clear();
    r.InitFromArray(bytes);
    AcctTemplateReadSkill(&r, &skill);
    r.Clear();
    r.InitFromArray(bytes);
    AcctTemplateReadEquip(&r, &equip);
    bytes.FreeStorage();
    return 0;
}
