// Coded strings of account entries, account value records and countries.
#include "Text/ConstCoded.h"

#include "Base/Rtl/EdError.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"

const CodedString* ConstAccountGetListText(u32 index) {
    if (!ConstAccountGetListCode(index)) return nullptr;
    return TextFromId(ConstAccountGetListTextId(index));
}

const CodedString* ConstAccountFormatRec(const ConstAccountValueRec* record) {
    if (!record) EdAssertFail("record", "ConstAccount", __LINE__);
    static const u32 ids[5] = {73504, 73499, 73500, 73501, 73497};
    u32 id = record->kind < 5 ? ids[record->kind] : 73496u;
    return TextFormat(id, TEXT_PARAM_NUM1, record->values[0], TEXT_PARAM_NUM1 + 1, record->values[1], 0u);
}

const CodedString* ConstCountryGetName(u32 index) {
    if (index >= CHAR_COUNTRIES) return nullptr;
    return TextFromId(ConstCountryGetNameId(index));
}
