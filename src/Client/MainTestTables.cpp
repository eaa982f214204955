// Test hook of the program run as a process: the map records, the world rows, their grids of
// picture files and the worlds' map lists are game content this build does not carry (the
// tables are zero). With the environment variable DUSKMERE_TEST_TABLES naming a text file, the
// start-up fills those rows from it (ConstTestTablesApply tells how the file reads), so that a
// test against its own service shows that service's world on the maps. Without the variable
// nothing changes.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "Base/Rtl/Log.h"
#include "Client/Main.h"
#include "Const/Const.h"

void MainTestTablesLoad() {
    const char* path = getenv("DUSKMERE_TEST_TABLES");
    if (!path || !path[0]) return;
    FILE* f = fopen(path, "rb");
    if (!f) {
        LogPrintf(2, "DUSKMERE_TEST_TABLES: %s cannot be read", path);
        return;
    }
    // A file beyond the bound is refused whole: a cut last row would read as a shorter one.
    const size_t limit = 1u << 20;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= limit) text.append(buffer, n);
    fclose(f);
    if (text.size() > limit) {
        LogPrintf(2, "DUSKMERE_TEST_TABLES: %s is larger than %u bytes; not read", path, (u32)limit);
        return;
    }
    const u32 rows = ConstTestTablesApply(text.data(), text.size());
    LogPrintf(1, "DUSKMERE_TEST_TABLES: %u rows of the tables from %s", rows, path);
}
