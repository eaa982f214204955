// Communication texts for the chat window and the texts of chat result codes.
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Fr/Fr.h"

namespace {

struct ResultText {
    u32 code;
    u32 textId;
};

const ResultText kResultTexts[] = {
    {2, 1646},  {23, 501},  {36, 499},  {37, 500}, {44, 1268},  {52, 1922},  {53, 1920},
    {54, 1921}, {55, 1918}, {65, 1924}, {91, 502}, {117, 1919}, {118, 1646}, {123, 1294},
};

}  // namespace

void CommCliPostText(u32 channel, const CodedString* text) {
    // The texts come from servers more often than not: one that does not parse is dropped.
    if (!text || !TextIsValidCoded(text)) {
        LogPrintf(2, "CommCli: invalid communication text on channel %u dropped", channel);
        return;
    }
    CommCliTextNotice notice = {channel, TextParseReceived(text, 13, 15, ChCliPlayerGetName)};
    FrPostNotice(COMMCLI_NOTICE_TEXT, &notice, nullptr);
}

u32 CommTextGetId(u32 code) {
    for (const ResultText& r : kResultTexts)
        if (r.code == code) return r.textId;
    return 0;
}
