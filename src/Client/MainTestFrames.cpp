// Test hook of the program run as a process: with the environment variable
// DUSKMERE_TEST_FRAMES set (to anything but 0), the game thread keeps in the file
// Logs/Frames.txt under the data root the screen kind and the frame tree under the root frame,
// and after it the tip under the pointer (the root's child -1) while one shows, rewritten whole
// (by a rename) whenever it changes, so that a test outside the process sees which screen the
// program shows. With the value "texts" each text control's line also names the text it shows
// (the performance monitor its line); that asks every text control for its text on each tick,
// which a test of the screen's exact picture does without; a frame with a title names it too,
// an item icon the digits of the quantity it shows, a card scene the captions of its cards,
// and any other frame the lines of text its own drawing puts on the screen, and a text control
// whose words need more room than it has the size its measure asks for them, and a frame that
// shows its children through itself at an offset (a scrolling view's window) says so; a
// visible, enabled button or tab says it is one, and names the frame the mouse finds at its
// centre when a click there would not reach it. A last line names the pixel (from the top left
// of the screen) of the latest mouse move the frames took: a test that moves the pointer after
// its clicks or keys knows by it that the program has taken them. Without the variable nothing
// is written.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <string>
#include <vector>

#include "Client/Main.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/Fr.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Notice/Notice.h"
#include "Host/Path/HostPath.h"
#include "Ui/Ui.h"
#include "Ui/UiCardSelect.h"

namespace {

struct FramesRecord {
    std::string path;    // empty: nothing is written
    std::string last;    // the text written last
    bool texts = false;  // the text controls' texts are written too
};
FramesRecord* g_frames;

std::string Quoted(const wchar* text) {
    std::vector<char> utf8(StrUtf8Size(text) + 1);
    StrUtf8FromW(utf8.data(), text, (u32)utf8.size());
    std::string out = " \"";
    for (const char* c = utf8.data(); *c; c++) {
        if (*c == '\n') out += "\\n";
        else if (*c == '"' || *c == '\\') out += {'\\', *c};
        else out += *c;
    }
    return out + "\"";
}

// " title" and the title of a window of the game view (the interface's child 2, its child 6)
// as shown once decoded; "" for any other frame. Only these windows are sure to have a title
// where they have a title key.
std::string ShownTitle(HFrame frame) {
    HFrame view = FrGetParent(frame), ui = view ? FrGetParent(view) : 0;
    if (!ui || FrGetChildId(view) != 6 || FrGetChildId(ui) != 2 || FrGetParent(ui) != FrGetChild(0, 0)) return "";
    const wchar* title = FrGetTitle(frame);
    return title && title[0] ? " title" + Quoted(title) : "";
}

// The text a text control shows, in double quotes (UTF-8; a line break as \n, a quote or a
// backslash behind a backslash); "" for any other frame.
std::string ShownText(HFrame frame) {
    Array<wchar> text;
    if (FrHasProc(frame, CtlTextMlProc)) {
        CtlTextMlGetText(frame, &text);
    } else if (FrHasProc(frame, CtlTextProc)) {
        CtlTextGetText(frame, &text);
    } else if (const wchar* shown = GmPerfGetShown(frame)) {
        for (const wchar* c = shown; *c; c++) text.Add(*c);
    } else {
        return "";
    }
    if (!text.count || text.data[text.count - 1] != 0) text.Add(0);
    return Quoted(text.data);
}

// " digits" and the digits of the quantity an item icon shows ("" for any other frame or an
// icon without a quantity).
std::string ShownDigits(HFrame frame) {
    GmItemImageLook look{};
    if (!GmCtlItemImageGetLook(frame, &look) || look.digits[0] < 0) return "";
    std::string out = " digits ";
    for (i32 d : look.digits)
        if (d >= 0) out += (char)('0' + d);
    return out;
}

// " drawn" and each line of text the frame's content draws, in double quotes: the words a
// frame puts on the screen from its own drawing (a button's label, a tab, an edit line, a
// list's rows, a text drawn from a text id); "" when it draws none.
std::string ShownDrawn(HFrame frame) {
    Array<const wchar*> drawn;
    FrGetDrawnTexts(frame, &drawn);
    if (!drawn.count) return "";
    std::string out = " drawn";
    for (u32 k = 0; k < drawn.count; k++) out += Quoted(drawn.data[k]);
    return out;
}

// " captions" and the words of the captions of a card scene's cards in view, in double quotes
// ("" for any other frame): they stand in the scene, on the cards, not in the frame's own
// flat rectangle.
std::string ShownCaptions(HFrame frame) {
    if (!FrHasProc(frame, UiCardSelectProc)) return "";
    Array<const wchar*> captions;
    UiCardSelectGetCaptions(frame, &captions);
    if (!captions.count) return "";
    std::string out = " captions";
    for (u32 k = 0; k < captions.count; k++) out += Quoted(captions.data[k]);
    return out;
}

// " needs" and the size a text control's words ask for at its own width (its measure) when
// that is more than the control has: its words are cut. "" when they fit.
std::string ShownNeeds(HFrame frame, float width, float height) {
    FrSize need{};
    FrGetLayoutSize(&need, frame, FrSize{width, 0});
    if (need.w <= width + 1 && need.h <= height + 1) return "";
    char text[64];
    snprintf(text, sizeof text, " needs %gx%g", need.w, need.h);
    return text;
}

// " clips" for a frame that shows its children through itself at an offset (a scrolling
// view's window onto its content): what of them lies outside it is not seen.
std::string ShownClips(HFrame frame) { return (FrGetState(frame) & FR_STATE_CHILD_OFFSET) ? " clips" : ""; }

// " button" for a button, a tab or a text button that is visible and enabled, and " under" and
// the path of child ids below the root of the frame the mouse finds at its centre when that is
// neither it nor one of its children ("under none" when no frame takes a press there): a click
// at its middle does not reach it. "" for any other frame.
std::string ShownButton(HFrame frame, const FrRect& r) {
    if ((!FrHasProc(frame, CtlBtnProc) && !FrHasProc(frame, CtlTextBtnProc)) || !FrIsVisible(frame) ||
        !FrIsEnabledInTree(frame) || r.x1 <= r.x0 || r.y1 <= r.y0)
        return "";
    // A click on the pixel nearest its centre reports that pixel's lower left corner (rows are
    // counted from the top of the screen).
    FrSize screen;
    FrGetScreenExtent(&screen);
    const float u = FrGetPixelUnit();
    const FrPoint centre{std::round((r.x0 + r.x1) / 2 / u) * u,
                         screen.h - u - std::round((screen.h - (r.y0 + r.y1) / 2) / u) * u};
    const HFrame hit = FrGetFrameAt(centre, 1), root = FrGetChild(0, 0);
    if (FrIsAncestor(frame, hit)) return " button";
    std::string path;
    for (HFrame h = hit; h && h != root; h = FrGetParent(h))
        path = std::to_string(FrGetChildId(h)) + (path.empty() ? "" : "/") + path;
    return " button under " + (hit ? path : std::string("none"));
}

// One line per frame, children in creation order under their parent, two spaces deeper; with
// texts, a text control's line ends with its text, and one whose words are cut with the size
// they need.
void Describe(HFrame frame, u32 depth, bool texts, std::string* out) {
    FrRect r;
    FrGetFrameRect(&r, frame);
    char line[160];
    snprintf(line, sizeof line, "%*s%u %g,%g %gx%g%s", (int)(depth * 2), "", FrGetChildId(frame), r.x0, r.y0,
             r.x1 - r.x0, r.y1 - r.y0, FrIsVisible(frame) ? "" : " hidden");
    if (texts) {
        // A text control's text is the words it draws: its drawing is not repeated.
        const std::string text = ShownText(frame), drawn = text.empty() ? ShownDrawn(frame) : "";
        const bool words = text.size() > 3;
        *out += line + text + ShownTitle(frame) + ShownDigits(frame) + drawn + ShownCaptions(frame) +
                (words && FrIsVisible(frame) ? ShownNeeds(frame, r.x1 - r.x0, r.y1 - r.y0) : "") + ShownButton(frame, r) +
                ShownClips(frame) +
                "\n";
    } else {
        *out += line + std::string("\n");
    }
    for (HFrame c = FrGetRelative(frame, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(frame, FR_REL_NEXT_CREATED, c))
        if (FrIsValid(c) && !FrIsDestroying(c)) Describe(c, depth + 1, texts, out);
}

}  // namespace

void MainTestFramesRecord() {
    if (!g_frames) {
        static FramesRecord record;
        g_frames = &record;
        const char* on = getenv("DUSKMERE_TEST_FRAMES");
        char root[HOST_PATH_BYTES];
        if (on && on[0] && strcmp(on, "0") != 0 && HostDataRoot(root, sizeof root)) {
            std::string logs = std::string(root) + "/Logs";
            if (HostMakeDirs(logs.c_str())) record.path = logs + "/Frames.txt";
            record.texts = strcmp(on, "texts") == 0;
        }
    }
    if (g_frames->path.empty()) return;
    std::string text = "screen " + std::to_string(UiGetScreenKind()) + "\n";
    if (HFrame root = FrGetChild(0, 0)) Describe(root, 0, g_frames->texts, &text);
    // The tip under the pointer is the root's child -1, beside the interface.
    if (HFrame tip = FrGetChild(0, 0xFFFFFFFFu)) Describe(tip, 0, g_frames->texts, &text);
    FrPoint at;
    if (FrGetMousePoint(&at)) {
        // The inverse of a press's point: a pixel's lower left corner, rows from the top.
        FrSize screen;
        FrGetScreenExtent(&screen);
        const float u = FrGetPixelUnit();
        char line[64];
        snprintf(line, sizeof line, "pointer %ld,%ld\n", std::lround(at.x / u), std::lround((screen.h - u - at.y) / u));
        text += line;
    }
    if (text == g_frames->last) return;
    std::string partial = g_frames->path + ".tmp";
    FILE* f = HostCreateStream(partial.c_str());
    if (!f) return;
    bool whole = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0 || !whole || rename(partial.c_str(), g_frames->path.c_str()) != 0) return;
    g_frames->last = text;
}
