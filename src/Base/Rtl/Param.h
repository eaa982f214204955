// The parameter store: the client's command line, parsed once at start-up into 54
// numbered parameters that modules read by id. Ids 0-37 are flags, 38-49 texts (UTF-16,
// 260 characters with the terminator), 50-53 numbers. An id that no option names, or an
// option not given, reads 0 or the empty text.
#pragma once
#include "Base/Rtl/CmdParser.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    PARAM_FLAG_COUNT = 38,
    PARAM_TEXT_FIRST = 38,
    PARAM_TEXT_COUNT = 12,
    PARAM_NUMBER_FIRST = 50,
    PARAM_NUMBER_COUNT = 4,
    PARAM_TEXT_CHARS = 260,
    PARAM_OPTION_COUNT = 35,
};

// Parameter ids of the named options.
enum : u32 {
    PARAM_BMP = 1,
    PARAM_DIAG = 3,
    PARAM_DSOUND = 4,
    PARAM_IMAGE = 5,
    PARAM_DX8 = 6,
    PARAM_NOFQDN = 8,
    PARAM_FQDN = 9,
    PARAM_LODFULL = 12,
    PARAM_MUTE = 15,
    PARAM_NOSHADERS = 18,
    PARAM_NOSOUND = 19,
    PARAM_NOUI = 20,
    PARAM_OLDFOV = 21,
    PARAM_PERF = 22,
    PARAM_OLDAUTH = 23,
    PARAM_MCE = 25,
    PARAM_REPAIR = 26,
    PARAM_RESETMAP = 27,
    PARAM_SNDASIO = 28,
    PARAM_SNDFASTBUF = 29,
    PARAM_SNDWINMM = 30,
    PARAM_UNINSTALL = 33,
    PARAM_UPDATE = 34,
    PARAM_NEWAUTH = 35,
    PARAM_WINDOWED = 36,
    PARAM_EXIT = 37,
    PARAM_AUTHSRV = 39,
    PARAM_CHARACTER = 40,
    PARAM_EMAIL = 41,
    PARAM_MAP = 42,
    PARAM_PASSWORD = 44,
    PARAM_PORTALDLL = 47,
    PARAM_PORTAL = 48,
    PARAM_PORT = 50,
    PARAM_FPS = 52,
};

// Fills the store from the process command line; later calls do nothing. 1 when every
// argument was taken; 0 when the parse stopped at one (logged at level 2; the options
// before it keep their values).
u32 ParamParse();
// The argument the parse stopped at; empty when it took every one.
const wchar* ParamGetStoppedAt();
// The id of the option that ended the command line without its value (it reads as not
// given), or CMD_NO_OPTION.
u32 ParamGetUnfinished();

u32 ParamGetFlag(u32 id);                      // id 0-37
u32 ParamSetFlag(u32 id, u32 value);           // id 0-37; returns 1
const wchar* ParamGetText(u32 id);             // id 38-49; never null
u32 ParamSetText(u32 id, const wchar* text);   // id 38-49; copied bounded; returns 1
u32 ParamGetNumber(u32 id);                    // id 50-53

// Test hook: empties the store and fills it from text in place of the process command line.
void ParamParseText(const wchar* text);
