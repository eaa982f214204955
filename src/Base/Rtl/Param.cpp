// The parameter store, filled once from the command line.
#include "Base/Rtl/Param.h"

#include "Base/Rtl/CmdParser.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Each row ties an option name to a value type and an id, and the id also picks the slot: flags
// use it directly, texts subtract 38, numbers subtract 50. PARAM_MAP is 42, so its text lands in
// slot 4. Rows are not in id order, so a row is never looked up by id.
const CmdOption s_options[PARAM_OPTION_COUNT] = {
    {CMD_TYPE_TEXT, u"authsrv", PARAM_AUTHSRV},
    {CMD_TYPE_FLAG, u"bmp", PARAM_BMP},
    {CMD_TYPE_TEXT, u"character", PARAM_CHARACTER},
    {CMD_TYPE_FLAG, u"diag", PARAM_DIAG},
    {CMD_TYPE_FLAG, u"dsound", PARAM_DSOUND},
    {CMD_TYPE_FLAG, u"dx8", PARAM_DX8},
    {CMD_TYPE_TEXT, u"email", PARAM_EMAIL},
    {CMD_TYPE_FLAG, u"exit", PARAM_EXIT},
    {CMD_TYPE_NUMBER, u"fps", PARAM_FPS},
    {CMD_TYPE_FLAG, u"fqdn", PARAM_FQDN},
    {CMD_TYPE_FLAG, u"lodfull", PARAM_LODFULL},
    {CMD_TYPE_FLAG, u"image", PARAM_IMAGE},
    {CMD_TYPE_TEXT, u"map", PARAM_MAP},
    {CMD_TYPE_FLAG, u"mce", PARAM_MCE},
    {CMD_TYPE_FLAG, u"mute", PARAM_MUTE},
    {CMD_TYPE_FLAG, u"newauth", PARAM_NEWAUTH},
    {CMD_TYPE_FLAG, u"oldauth", PARAM_OLDAUTH},
    {CMD_TYPE_FLAG, u"oldfov", PARAM_OLDFOV},
    {CMD_TYPE_TEXT, u"password", PARAM_PASSWORD},
    {CMD_TYPE_FLAG, u"perf", PARAM_PERF},
    {CMD_TYPE_NUMBER, u"port", PARAM_PORT},
    {CMD_TYPE_TEXT, u"portal", PARAM_PORTAL},
    {CMD_TYPE_TEXT, u"portaldll", PARAM_PORTALDLL},
    {CMD_TYPE_FLAG, u"repair", PARAM_REPAIR},
    {CMD_TYPE_FLAG, u"resetmap", PARAM_RESETMAP},
    {CMD_TYPE_FLAG, u"nofqdn", PARAM_NOFQDN},
    {CMD_TYPE_FLAG, u"noshaders", PARAM_NOSHADERS},
    {CMD_TYPE_FLAG, u"nosound", PARAM_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", PARAM_NOUI},
    {CMD_TYPE_FLAG, u"sndasio", PARAM_SNDASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", PARAM_SNDFASTBUF},
    {CMD_TYPE_FLAG, u"sndwinmm", PARAM_SNDWINMM},
    {CMD_TYPE_FLAG, u"uninstall", PARAM_UNINSTALL},
    {CMD_TYPE_FLAG, u"update", PARAM_UPDATE},
    {CMD_TYPE_FLAG, u"windowed", PARAM_WINDOWED},
};

// Set once the store has been filled from either source; from then on ParamParse only reports the
// stored outcome.
u32 s_parsed;
u32 s_flags[PARAM_FLAG_COUNT];
wchar s_paramTexts[PARAM_TEXT_COUNT][PARAM_TEXT_CHARS];
u32 s_numbers[PARAM_NUMBER_COUNT];
// Empty means the parse took every argument. ParamParse derives its return value from this text,
// so there is no separate failure flag.
wchar s_stoppedAt[CMD_FAILURE_CHARS];
// Starts as CMD_NO_OPTION so that a read before any parse reports no unfinished option.
u32 s_unfinished = CMD_NO_OPTION;

// Parses text (null: the process command line) and copies every option's value.
void ParamFill(const wchar* text) {
    HCmdParser parser = CmdParserCreate(s_options, PARAM_OPTION_COUNT);
    if (!parser) EdAssertFail("parser", "Param", ED_LINE(124));
    // A stop keeps what came before it; the argument it stopped at is kept for the start-up.
    if (!CmdParserParse(parser, text)) {
        // Copied into static storage because the parser is closed at the end of this function
        // while ParamGetStoppedAt may be called much later.
        StrCopyW(s_stoppedAt, CmdParserGetFailure(parser), CMD_FAILURE_CHARS);
        LogPrintfW(2,
                   u"Param: the command line stops at the argument \"%s\": no option of that name, or a "
                   u"response file that cannot be read; what follows it is ignored",
                   s_stoppedAt);
    }
    s_unfinished = CmdParserGetUnfinished(parser);
    // Runs after a stopped parse too; this is how the options ahead of the stop reach the store.
    for (u32 i = 0; i < PARAM_OPTION_COUNT; ++i) {
        const CmdOption& row = s_options[i];
        // The mask leaves only the value type, so other bits in the row's flags do not affect the
        // choice.
        switch (row.flags & CMD_TYPE_MASK) {
        case CMD_TYPE_FLAG:
            if (row.id >= PARAM_FLAG_COUNT) EdAssertFail("id < 38", "Param", ED_LINE(141));
            s_flags[row.id] = CmdParserGetFlag(parser, row.id);
            break;
        case CMD_TYPE_TEXT:
            if (row.id < PARAM_TEXT_FIRST || row.id >= PARAM_TEXT_FIRST + PARAM_TEXT_COUNT)
                EdAssertFail("id >= 38 && id < 50", "Param", ED_LINE(146));
            // PARAM_CHARACTER is 40, so it goes to slot 2. The size passed is the full row,
            // terminator included.
            StrCopyW(s_paramTexts[row.id - PARAM_TEXT_FIRST], CmdParserGetString(parser, row.id), PARAM_TEXT_CHARS);
            break;
        case CMD_TYPE_NUMBER:
            if (row.id < PARAM_NUMBER_FIRST || row.id >= PARAM_NUMBER_FIRST + PARAM_NUMBER_COUNT)
                EdAssertFail("id >= 50 && id < 54", "Param", ED_LINE(155));
            s_numbers[row.id - PARAM_NUMBER_FIRST] = CmdParserGetNumber(parser, row.id);
            break;
        default:
            EdAssertFail("type", "Param", ED_LINE(159));
        }
    }
    HandleClose(parser);
}

}  // namespace

u32 ParamParse() {
    // A repeated call gives the same answer as the first one without reading the command line
    // again.
    if (s_parsed) return s_stoppedAt[0] ? 0 : 1;
    s_parsed = 1;
    ParamFill(nullptr);
    return s_stoppedAt[0] ? 0 : 1;
}

const wchar* ParamGetStoppedAt() { return s_stoppedAt; }

u32 ParamGetUnfinished() { return s_unfinished; }

void ParamParseText(const wchar* text) {
    // ParamFill writes only ids that have a row in s_options. Flag 0 has none, so a value given to
    // it through ParamSetFlag would survive a refill without this clearing.
    MemZero(s_flags, sizeof s_flags);
    MemZero(s_paramTexts, sizeof s_paramTexts);
    MemZero(s_numbers, sizeof s_numbers);
    // ParamFill writes this text only when the parse stops, so an earlier failure would otherwise
    // be reported for the new text.
    s_stoppedAt[0] = 0;
    // Keeps a later ParamParse from replacing these values with the process command line.
    s_parsed = 1;
    ParamFill(text);
}

u32 ParamGetFlag(u32 id) {
    if (id >= PARAM_FLAG_COUNT) EdAssertFail("id < 38", "Param", ED_LINE(175));
    return s_flags[id];
}

// Call it after ParamParse: the fill overwrites every flag that has an option row. The value is
// stored as given, not reduced to 0 or 1.
u32 ParamSetFlag(u32 id, u32 value) {
    if (id >= PARAM_FLAG_COUNT) EdAssertFail("id < 38", "Param", ED_LINE(181));
    s_flags[id] = value;
    return 1;
}

// The pointer leads into the store itself, so a later ParamSetText on the same id changes what the
// caller sees.
const wchar* ParamGetText(u32 id) {
    if (id < PARAM_TEXT_FIRST || id >= PARAM_TEXT_FIRST + PARAM_TEXT_COUNT)
        EdAssertFail("id >= 38 && id < 50", "Param", ED_LINE(188));
    return s_paramTexts[id - PARAM_TEXT_FIRST];
}

u32 ParamSetText(u32 id, const wchar* text) {
    if (id < PARAM_TEXT_FIRST || id >= PARAM_TEXT_FIRST + PARAM_TEXT_COUNT)
        EdAssertFail("id >= 38 && id < 50", "Param", ED_LINE(194));
    // Null is stored as the empty text, the same as an option that was not given.
    StrCopyW(s_paramTexts[id - PARAM_TEXT_FIRST], text ? text : u"", PARAM_TEXT_CHARS);
    return 1;
}

u32 ParamGetNumber(u32 id) {
    if (id < PARAM_NUMBER_FIRST || id >= PARAM_NUMBER_FIRST + PARAM_NUMBER_COUNT)
        EdAssertFail("id >= 50 && id < 54", "Param", ED_LINE(202));
    // PARAM_FPS is 52 and reads slot 2.
    return s_numbers[id - PARAM_NUMBER_FIRST];
}
