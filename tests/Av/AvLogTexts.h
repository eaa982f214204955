// Log lines that name a character: the texts they are formed from, a character's name, and a
// wait for a line (the names are decoded through the text cache).
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Text/Text.h"
#include "Text/TextFileWriter.h"
#include "Text/TextInternal.h"

// The texts of the lines that name a character: text 1864 puts the name before the line,
// text 1865 is a name. Registered once for each text context (each test has its own).
inline void LoadLogTexts() {
    if (TextGetContext()->files[TextGetLanguage()]) return;
    std::vector<std::u16string> texts(4096);
    texts[1864] = u"%str1%: %str2%";
    texts[1865] = u"%str1%";
    std::string path = std::string(TestDataRoot()) + "/av_log_strings.dat";
    TestWriteFile(path, textfile::StringFile(texts));
    static std::u16string name;
    name = TestClientPath(path);
    static const wchar* names[1];
    names[0] = (const wchar*)name.c_str();
    TextCacheSetCallback([](u32) {}, 4096);
    TextCacheSetFiles(TextGetLanguage(), 1, names);
}
inline const wchar* CharName(u32) { return TextFormat(1865, 7u, u"Ayla", 0u); }
// Ticks the text cache until the log holds the line (string files are read in the background).
inline bool LoggedAfterTicks(const TestLogCapture& log, const std::string& line) {
    for (int i = 0; i < 5000 && !log.Has(2, line); i++) {
        TextTick(128);
        usleep(1000);
    }
    return log.Has(2, line);
}
