// The frame tree the program keeps in Logs/Frames.txt when DUSKMERE_TEST_FRAMES is set, read
// back by the program tests: per frame whether it is shown, where it is and the words it
// shows, and the shown frames whose words still hold a text id the string files did not
// resolve.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Host/Window/HostX11TestUtil.h"
#include "Support/TestFiles.h"
#include "Support/TestWait.h"

// Waits up to `ms` (TestDeadline) for `done` -> whether it held. `done` is looked at again once
// one of `files` (the program's frame dump, its log, the service's journal) has been written
// anew, and otherwise every 100 ms (for what no file tells, a window or a picture): the
// program writes its dump at most once a frame, and a look (the dump read and taken apart)
// costs far more than asking the file system whether the files changed. When the time is up,
// `done` has a last look.
template <class F>
bool MainTestWaitForFiles(const std::vector<std::string>& files, F done, int ms) {
    TestDeadline end{ms};
    auto stamps = [&] {
        std::vector<long long> out;
        for (const std::string& file : files) {
            struct stat st {};
            if (!file.empty() && stat(file.c_str(), &st) == 0)
                out.insert(out.end(), {(long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                                       (long long)st.st_mtim.tv_nsec});
            else out.insert(out.end(), {-1, -1, -1, -1});
        }
        return out;
    };
    std::vector<long long> seen = stamps();
    for (;;) {
        if (done()) return true;
        const auto looked = std::chrono::steady_clock::now();
        for (;;) {
            if (end.Passed()) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::vector<long long> now = stamps();
            if (now != seen || std::chrono::steady_clock::now() - looked >= std::chrono::milliseconds(100)) {
                seen = std::move(now);
                break;
            }
        }
    }
}

// One frame's line of the dump, as in `  33 348,94 668x666 hidden title "Stylist"`: two spaces of
// indent per level below the root frame, the frame's child id, its place (from the bottom left),
// its size, and the rest of the line.
struct MainDumpLine {
    int depth = 0;
    unsigned id = 0;
    float x = 0, y = 0, width = 0, height = 0;
    bool hidden = false;  // the frame is not visible itself (" hidden" follows the size)
    std::string rest;     // what follows the size: " hidden", the text, title, digits and drawn lines
};

// Reads a frame's line of the dump; false for any other line (the screen kind, a blank line, a
// line cut short). Every number is read in decimal form only, so that a size "0x64" is a width
// of 0 and a height of 64 and not the hexadecimal number 0x64 with no height after it.
inline bool MainParseDumpLine(const std::string& line, MainDumpLine* out) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) return false;
    const char *at = line.data() + indent, *end = line.data() + line.size();
    // A number, then the character that follows it (none after the height: the line ends or
    // goes on after a space).
    auto next = [&](auto* value, char after) {
        const std::from_chars_result read = std::from_chars(at, end, *value);
        if (read.ec != std::errc() || read.ptr == at) return false;
        at = read.ptr;
        if (after == 0) return at == end || *at == ' ';
        if (at == end || *at != after) return false;
        at++;
        return true;
    };
    MainDumpLine l;
    l.depth = (int)indent / 2;
    if (!next(&l.id, ' ') || !next(&l.x, ',') || !next(&l.y, ' ') || !next(&l.width, 'x') || !next(&l.height, 0))
        return false;
    l.rest.assign(at, end);
    l.hidden = l.rest.compare(0, 7, " hidden") == 0 && (l.rest.size() == 7 || l.rest[7] == ' ');
    *out = std::move(l);
    return true;
}

// A frame tree as the program writes it: its screen kind, and per frame (by its path of child
// ids from the root, "0/2/5") whether it is shown (it and every frame above it visible), where
// it is (from the bottom left, in pixels at 1024 x 768), the text a text control shows and
// every other word the frame shows (its title, the lines its own drawing puts on the screen).
struct MainFrameTree {
    struct Frame {
        bool shown = false;
        float x = 0, y = 0, width = 0, height = 0;
        std::string text;                 // a text control's text
        std::vector<std::string> quoted;  // every quoted field of the line: text, title, drawn, captions
    };
    int screen = -1;
    std::map<std::string, Frame> frames;
    std::vector<std::string> order;  // the paths as the dump lists them

    explicit MainFrameTree(const std::string& tree) {
        std::istringstream in(tree);
        std::string line;
        std::vector<std::pair<std::string, bool>> above;  // path and shown of each level
        while (std::getline(in, line)) {
            if (line.rfind("screen ", 0) == 0) {
                screen = atoi(line.c_str() + 7);
                continue;
            }
            MainDumpLine parsed;
            if (!MainParseDumpLine(line, &parsed)) continue;
            Frame f;
            f.x = parsed.x, f.y = parsed.y, f.width = parsed.width, f.height = parsed.height;
            above.resize((size_t)parsed.depth);
            f.shown = !parsed.hidden && (above.empty() || above.back().second);
            f.quoted = Quoted(parsed.rest);
            // The text of a text control comes first, before a title and what a frame draws.
            const std::string after = parsed.hidden ? parsed.rest.substr(7) : parsed.rest;
            if (after.rfind(" \"", 0) == 0 && !f.quoted.empty()) f.text = f.quoted[0];
            const std::string id = std::to_string(parsed.id);
            std::string path = above.empty() ? id : above.back().first + "/" + id;
            above.push_back({path, f.shown});
            frames[path] = f;
            order.push_back(path);
        }
    }
    bool Shows(const std::string& path) const {
        auto f = frames.find(path);
        return f != frames.end() && f->second.shown;
    }
    // The texts of the frames at and under the path, one a line in the dump's order (the shown
    // ones only, or all).
    std::string TextsUnder(const std::string& path, bool shownOnly = true) const {
        std::string out;
        for (const std::string& at : order) {
            const Frame& f = frames.at(at);
            if ((at == path || at.rfind(path + "/", 0) == 0) && (f.shown || !shownOnly) && !f.text.empty())
                out += f.text + "\n";
        }
        return out;
    }
    bool Has(const std::string& path) const { return frames.count(path) != 0; }
    // The child ids below the root frame of the first shown frame at or under `parent` (ids below
    // the root) one of whose quoted fields `quoted` takes; empty when there is none.
    std::vector<unsigned> ShownUnderWith(const std::vector<unsigned>& parent,
                                         const std::function<bool(const std::string&)>& quoted) const {
        std::string prefix = "0";  // the root frame's own id
        for (unsigned id : parent) prefix += "/" + std::to_string(id);
        for (const std::string& path : order) {
            const Frame& f = frames.at(path);
            if ((path != prefix && path.rfind(prefix + "/", 0) != 0) || !f.shown) continue;
            bool found = false;
            for (const std::string& q : f.quoted) found = found || quoted(q);
            if (!found) continue;
            std::vector<unsigned> ids;
            std::istringstream parts(path);
            for (std::string part; std::getline(parts, part, '/');) ids.push_back((unsigned)std::stoul(part));
            ids.erase(ids.begin());
            return ids;
        }
        return {};
    }
    // The text of the frame ("" when it has none or is not there).
    std::string Text(const std::string& path) const {
        auto f = frames.find(path);
        return f == frames.end() ? "" : f->second.text;
    }

    // The quoted fields of a frame's line after its place and size (its text, its title), each
    // without its quotes and escapes.
    static std::vector<std::string> Quoted(const std::string& rest) {
        std::vector<std::string> out;
        for (size_t k = 0; k < rest.size(); k++) {
            if (rest[k] != '"') continue;
            std::string field;
            for (k++; k < rest.size() && rest[k] != '"'; k++) {
                if (rest[k] == '\\' && k + 1 < rest.size()) k++;
                field += rest[k];
            }
            out.push_back(field);
        }
        return out;
    }
};

// Whether a text holds a text id the string files did not resolve: "#" and a digit, as the
// text layer shows a string it does not have.
inline bool MainTextHasId(const std::string& text) {
    for (size_t k = 0; k + 1 < text.size(); k++)
        if (text[k] == '#' && text[k + 1] >= '0' && text[k + 1] <= '9') return true;
    return false;
}

// The shown frames of a frame dump (written with DUSKMERE_TEST_FRAMES=texts) whose text, title
// or drawn lines hold an unresolved text id, a line each: the frame's path and what it shows; empty
// when every shown word is a word.
inline std::string MainUnresolvedTexts(const std::string& dump) {
    MainFrameTree tree(dump);
    std::string out;
    for (const std::string& path : tree.order) {
        const MainFrameTree::Frame& f = tree.frames[path];
        if (!f.shown) continue;
        for (const std::string& text : f.quoted)
            if (MainTextHasId(text)) out += path + " \"" + text + "\"\n";
    }
    return out;
}

// The shown frames of the frame dump at `framesPath` whose words still hold an unresolved text
// id (MainUnresolvedTexts), read once none does or after `ms`: texts decode while their string
// files come in, so a window's words may need a moment after it shows.
inline std::string MainAwaitWords(const std::string& framesPath, int ms = 5000) {
    std::string unresolved;
    MainTestWaitForFiles(
        {framesPath}, [&] { return (unresolved = MainUnresolvedTexts(TestReadFile(framesPath))).empty(); }, ms);
    return unresolved;
}

// The shown frames that held an unresolved text id in any frame dump of screen kind `screen`
// read at `framesPath` until the dump shows screen kind `next` (or `ms` have passed), each
// once: a screen that passes by, as the loading screen does, checked while it shows.
inline std::string MainUnresolvedOnScreen(const std::string& framesPath, int screen, int next, int ms) {
    std::string seen;
    MainTestWaitForFiles(
        {framesPath},
        [&] {
            const std::string dump = TestReadFile(framesPath);
            const int kind = MainFrameTree(dump).screen;
            if (kind == screen) {
                std::istringstream lines(MainUnresolvedTexts(dump));
                for (std::string line; std::getline(lines, line);)
                    if (seen.find(line + "\n") == std::string::npos) seen += line + "\n";
            }
            return kind == next;
        },
        ms);
    return seen;
}
