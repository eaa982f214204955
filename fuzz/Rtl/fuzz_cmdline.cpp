// The command line and response files: any text, parsed through the parameter store's option
// table and through a table of names that share prefixes.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <initializer_list>

#include "Base/Rtl/CmdParser.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Str.h"
#include "Exe/Exe.h"

namespace {

const CmdOption kRows[] = {
    {CMD_TYPE_FLAG, u"a", 0},     {CMD_TYPE_FLAG, u"ab", 1},     {CMD_TYPE_TEXT, u"abc", 2},
    {CMD_TYPE_NUMBER, u"b", 3},   {CMD_TYPE_FLAG, u"ba", 4},     {CMD_TYPE_FLAG, u"bab", 5},
    {CMD_TYPE_TEXT, u"c", 1000},  {CMD_TYPE_FLAG, u"cab", 4},    {CMD_TYPE_NUMBER, u"Dd", 6},
};
const u32 kRowCount = sizeof kRows / sizeof kRows[0];

// Response files r1-r4 in a scratch folder that is the current folder while a parse runs:
// nested files, a file that names itself, a file without a byte-order mark.
char s_scratch[] = "/tmp/fuzz_cmdline.XXXXXX";
char s_home[4096];

void WriteFile(const char* name, const char* text, bool bom) {
    FILE* f = fopen(name, "wb");
    if (!f) abort();
    if (bom) fwrite("\xFF\xFE", 1, 2, f);
    for (const char* p = text; *p; ++p) {
        fputc(*p, f);
        fputc(0, f);
    }
    fclose(f);
}

void CleanUp() {
    for (const char* name : {"r1", "r2", "r3", "r4"}) {
        char path[64];
        snprintf(path, sizeof path, "%s/%s", s_scratch, name);
        unlink(path);
    }
    rmdir(s_scratch);
}

void SetUp() {
    if (!getcwd(s_home, sizeof s_home) || !mkdtemp(s_scratch) || chdir(s_scratch) != 0) abort();
    WriteFile("r1", "-windowed -ab @r2 -email", true);
    WriteFile("r2", "-nosoundui -bab- @r4 -password", true);
    WriteFile("r3", "-a @r3", true);
    WriteFile("r4", "-port=7 -b", false);
    if (chdir(s_home) != 0) abort();
    atexit(CleanUp);
}

}  // namespace

// The files and sockets below the base library come from the platform layer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        SetUp();
        ready = true;
    }
    if (size < 1 || size > 8192) return 0;
    u32 mode = data[0] & 1;
    bool wide = data[0] & 2;
    ++data;
    --size;

    // Bytes as UTF-16 pairs, or one character each so that short inputs reach the syntax.
    size_t chars = wide ? size / 2 : size;
    wchar* text = (wchar*)malloc((chars + 1) * sizeof(wchar));
    for (size_t i = 0; i < chars; ++i) text[i] = wide ? (wchar)(data[2 * i] | (data[2 * i + 1] << 8)) : data[i];
    text[chars] = 0;
    // Response files may only be the scratch folder's own: other names could be devices.
    for (size_t i = 0; i < chars; ++i)
        if (text[i] == u'@' && !(text[i + 1] == u'r' && text[i + 2] >= u'1' && text[i + 2] <= u'4')) text[i] = u'#';

    if (chdir(s_scratch) != 0) abort();
    if (mode == 0) {
        ParamParseText(text);
        for (u32 id = 0; id < PARAM_FLAG_COUNT; ++id)
            if (ParamGetFlag(id) > 1) __builtin_trap();
        for (u32 id = PARAM_TEXT_FIRST; id < PARAM_TEXT_FIRST + PARAM_TEXT_COUNT; ++id)
            if (StrLenW(ParamGetText(id)) >= PARAM_TEXT_CHARS) __builtin_trap();
    } else {
        HCmdParser p = CmdParserCreate(kRows, kRowCount);
        u32 result = CmdParserParse(p, text);
        if (result > 1) __builtin_trap();
        for (u32 i = 0; i < kRowCount; ++i) {
            CmdEntry* e = CmdParserFindOption(p, kRows[i].id);
            if ((e->flags & CMD_TYPE_MASK) == CMD_TYPE_TEXT) {
                const wchar* v = CmdParserGetString(p, e->id);
                if (!v) __builtin_trap();
                StrLenW(v);
            } else if ((e->flags & CMD_TYPE_MASK) == CMD_TYPE_FLAG && e->value > 1) {
                __builtin_trap();
            }
        }
        HandleClose(p);
    }
    if (chdir(s_home) != 0) abort();
    free(text);
    return 0;
}
