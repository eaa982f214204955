// Character creation under whatever the creation server sends and whatever the player does. The
// interface is started once, as the client starts it (FuzzGm.h), with faces and hair styles of
// the target's own for every chapter and profession (more than a picker's sixteen cells for
// some, none for one) beside this build's hair and skin colours; each input opens the creation
// screen as the game screen does once the creation server took the player (a new character's
// random start drawn from a fixed seed), over a stand-in of the pre-game stage that answers the
// screen's requests as the stage does, and runs a sequence of steps:
//   0x00-0x5F, 0xC8-0xFF  a server message: u16 code (a code without a format picks among all
//               of them), then its fields drawn towards the edges (FuzzSvc.h)
//   0x60-0x7F   a key: u8 k, key k % 117 pressed and let go (bits 0-1 Shift and Ctrl); the
//               arrow keys (28-31) step the active appearance picker
//   0x80-0xB7   the player's mouse, typing, drags, the window's size and the frame's steps
//               (FuzzGmPlayerStep in FuzzGm.h), where 0xB6 (u8 tenths of a second) is a frame's
//               update, tick and content pass of that time, not drawn; a frame's step moves
//               the clock on by its time (creation paces its requests to the server by it)
//   0xB8        the play request's answer as the session posts it: its result word
//   0xB9        the play request's answer without a result word
//   0xBA        the creation server's connection closes: the screen goes, as the game screen
//               ends creation then
//   0xBB-0xBC   a frame of one of the screen's pages: u8 row (row % 15), u8 child, u8 index,
//               u8 place; the index-th frame that takes the mouse of the page's child of that
//               id (of the whole page where it has none), clicked (0xBB) or the mouse moved
//               over it (0xBC, which makes an appearance picker the active one)
//   0xBD        a step button of the screen clicked: u8 b, Cancel, Create, Next or Prev (b % 4)
//   0xC0        creation opened anew: u8 flags (bit 0 a PvP character, bit 1 the stage answers
//               no span, as without a new character's figure), u8 seed of the random start;
//               as the input's first step it picks how the input's creation opens; an input
//               opens it at most kMaxOpens times
//   0xBE-0xBF, 0xC1-0xC7  unused
// Every fourth step a frame's update, tick and content pass follows (50 ms of the clock), every
// 64th a drawn frame, and the last state is drawn. At the end the screen goes with every frame
// the input made, the client modules forget the session, and the clock, the text module's sex
// and the window's size come back, so that an input runs the same after any other. Nothing may
// end the process.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "Av/CpsInt.h"
#include "Base/Rtl/Random.h"
#include "FuzzGm.h"
#include "FuzzGmSeeds.h"
#include "Ui/CharCreate.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiPregame.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr u32 kMaxSteps = 400;
constexpr u32 kDrawEvery = 64;
constexpr u32 kMaxOpens = 3;
constexpr u32 kFrameMs = 50;
constexpr u32 kHostId = 200, kScreenId = 3, kStageId = 1;
constexpr u32 kPostedSelected = 35;
constexpr u32 kSeedZ = 0x2C5A9D13, kSeedW = 0x6B1E4F27;

// ---- the choices creation offers ----

// The composite data's lists that creation's pickers read: for each chapter (race 0-2) and
// profession 0-10, faces (kinds 10 and 11, by sex) and hair styles (12 and 13). The counts
// run from a few to past the pickers' sixteen cells; chapter 3's profession 7 offers no hair
// style (its random start is 0). Each list names one record of its kind for the profession.
std::vector<u8> CreationCompositeData() {
    constexpr u32 kRaces = 3, kProfessions = 11, kKinds = 20;
    std::vector<u8> out;
    auto u16le = [&](u32 v) {
        out.push_back((u8)v);
        out.push_back((u8)(v >> 8));
    };
    auto u32le = [&](u32 v) {
        for (u32 k = 0; k < 4; k++) out.push_back((u8)(v >> (8 * k)));
    };
    out.push_back((u8)kRaces);
    // Records 1 + 2p (a face of profession p, class 11) and 2 + 2p (a hair style, class 13).
    for (u32 race = 0; race < kRaces; race++)
        for (u32 p = 0; p < kProfessions; p++)
            for (u32 kind = 0; kind < kKinds; kind++) {
                u32 n = 0, id = 0;
                if (kind == 10 || kind == 11) n = 3 + 5 * ((p + race) % 4), id = 1 + 2 * p;
                if ((kind == 12 || kind == 13) && !(race == 2 && p == 7)) n = 24 - 2 * ((p + race) % 11), id = 2 + 2 * p;
                u16le(n);
                for (u32 k = 0; k < n; k++) u16le(id);
            }
    u32le(0);  // record 0, which no list names
    for (u32 p = 0; p < kProfessions; p++) {
        u32le(11u << 22 | p << 18);
        u32le(13u << 22 | p << 18);
    }
    return out;
}

// The layouts of creation's pages beside the screen's (uitest::CreationForms).
const char16_t kCreationPageForms[] =
    u"[CharCreate-Chapter]\nDefSize=1024,600\nAdvertisement=262,80,500,400,LT\n"
    u"[CharCreate-Advertisement]\nDefSize=500,400\nImage=10,10,480,280,LT\nComingSoon=10,300,480,20,LT\n"
    u"Url=10,350,300,20,LT\nOk=370,340,120,40,LT\n"
    u"[CharCreate-Profession]\nDefSize=1024,600\nName=312,440,400,24,LT\n";

// ---- the screen and what stands around it ----

u32 s_opens;                 // the creations this input opened
bool s_noSpan;               // the stage answers no span
TimeEngineClock s_clock;     // the clock at the input's start
u32 s_female;                // the text module's sex at the start

// The pre-game stage as creation sees it: it answers the new character's span on the screen
// and its slot, and takes the looks, pairs, camera presets and selection creation sends.
u32 StageProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case UI_PREGAME_NEW_SPAN:
        if (out) {
            const float span[2] = {s_noSpan ? 0.0f : -0.5f, s_noSpan ? 0.0f : 0.5f};
            memcpy(out, span, sizeof span);
        }
        return 0;
    case UI_PREGAME_NEW_HEIGHT:
        if (out) *(float*)out = s_noSpan ? 0.0f : 1.0f;
        return 0;
    case UI_PREGAME_GET_NEW_SLOT:
        if (out) *(i32*)out = 2;
        return 0;
    case UI_PREGAME_APPEARANCE:
    case UI_PREGAME_PAIR:
    case UI_PREGAME_SELECT_NEW:
    case UI_PREGAME_CAMERA: return 0;
    default: return FrDefProc(r, in, out);
    }
}

// The screen's host stands where the game screen holds creation. An error the player
// acknowledged (6) logs the account out, which takes the screen at once; a cancel (7) and a
// created character played (8) leave it until the creation server's connection closes.
u32 HostProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == kScreenId && n->code == 6)
            if (HFrame screen = FrGetChild(r->frame, kScreenId)) FrDestroy(screen);
        return 0;
    }
    return FrDefProc(r, in, out);
}

HFrame Host() { return FrGetChild(g_fuzzGmGame, kHostId); }
HFrame Screen() {
    HFrame host = Host();
    HFrame screen = host ? FrGetChild(host, kScreenId) : 0;
    return screen && FrIsValid(screen) && !FrIsDestroying(screen) ? screen : 0;
}

void Open(u32 flags, u32 seed) {
    if (s_opens >= kMaxOpens) return;
    s_opens++;
    if (HFrame old = Host()) FrDestroy(old);
    s_noSpan = (flags & 2) != 0;
    RandomSeed(kSeedZ + seed, kSeedW);
    HFrame host = FrCreate(g_fuzzGmGame, 0, kHostId, HostProc, 0, nullptr);
    if (!host) return;
    FrSetRectAnchored(host, FrPoint{0, 0}, FrSize{1024, 768});
    // The stage has no place on the screen: it takes no mouse.
    const HFrame stage = FrCreate(host, 0, kStageId, StageProc, 0, nullptr);
    const CharCreateParam param{flags & 1, (uintptr_t)stage};
    HFrame screen = FrCreate(host, 128, kScreenId, CharCreateProc, (uintptr_t)&param, nullptr);
    if (screen) FrSetRectAnchored(screen, FrPoint{0, 0}, FrSize{1024, 768});
}

// ---- the steps ----

void Frame(u32 ms = kFrameMs) {
    TimeEngineAdvance(ms);
    FuzzGmStep((float)ms / 1000);
}
void Draw(u32 ms = kFrameMs) {
    TimeEngineAdvance(ms);
    FuzzGmDraw(ms);
}

void Posted(const std::vector<u32>& words) {
    std::vector<u32> data = {kPostedSelected, 0, (u32)(4 * words.size())};
    data.insert(data.end(), words.begin(), words.end());
    EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_POSTED, (u32)(4 * data.size()), nullptr, nullptr};
    FrOnPosted(&info, data.data());
}

// The index-th frame that takes the mouse now of a page's child (of the page where it has no
// child of that id), the child itself first.
bool PageTarget(u32 row, u32 child, u32 index, FuzzGmTarget* out) {
    HFrame screen = Screen();
    HFrame page = screen ? FrGetChild(screen, row % CR_PAGES) : 0;
    if (!page) return false;
    if (HFrame c = FrGetChild(page, child)) page = c;
    std::vector<FuzzGmTarget> in;
    for (const FuzzGmTarget& t : FuzzGmTargets(0))
        if (t.frame == page || FrIsAncestor(page, t.frame)) in.push_back(t);
    if (in.empty()) return false;
    if (getenv("DBG_CR")) {
        fprintf(stderr, "page %u (%zu):", row % CR_PAGES, in.size());
        for (size_t k = 0; k < in.size(); k++) {
            HFrame p = FrGetParent(in[k].frame);
            fprintf(stderr, " [%zu %u/%u %.0f,%.0f]", k, p ? FrGetChildId(p) : 999, FrGetChildId(in[k].frame), in[k].rect.x0, in[k].rect.y0);
        }
        fprintf(stderr, "\n");
    }
    *out = in[index % in.size()];
    return true;
}

void Step(FuzzSvcBytes& in) {
    const u32 op = in.Byte();
    if (getenv("DBG_CR")) {
        HFrame sc = Screen();
        CrContext* c = sc ? CharCreateGetContext(sc) : nullptr;
        fprintf(stderr, "op %02X at %zu state %u prof %u busy %u word %08X\n", op, in.at - 1, c ? c->state : 99, c ? c->profession : 99, c ? c->busy : 9, c ? CrContextGetAppearance(c) : 0);
    }
    if (op < 0x60 || op >= 0xC8) return FuzzGmMessage(in);
    if (op < 0x80) return FuzzGmKey(in.Byte() % 117, FuzzGmModifiers(op));
    switch (op) {
    case 0xB4: return Frame();
    case 0xB5: return Draw();
    case 0xB6: return Frame(100 * (in.Byte() % 64));
    case 0xB8: return Posted({in.Word()});
    case 0xB9: return Posted({});
    case 0xBA:
        if (HFrame host = Host()) FrDestroy(host);
        return;
    case 0xBB:
    case 0xBC: {
        const u32 row = in.Byte(), child = in.Byte(), index = in.Byte(), place = in.Byte();
        FuzzGmTarget t;
        if (!PageTarget(row, child, index, &t)) return;
        if (op == 0xBB) return FuzzGmClick(t, place, 0, 0);
        float x, y;
        FuzzGmPoint(t, place, &x, &y);
        return FuzzGmMouse(EVT_MOUSE_MOVE, 5, x, y);
    }
    case 0xBD: {
        const u32 row = CR_PAGE_CANCEL + in.Byte() % 4;
        FuzzGmTarget t;
        if (PageTarget(row, 0xFF, 0, &t)) FuzzGmClick(t, 0x88, 0, 0);
        return;
    }
    case 0xC0: {
        const u32 flags = in.Byte(), seed = in.Byte();
        return Open(flags, seed);
    }
    default:
        if (op < 0xB8) return FuzzGmPlayerStep(op, in);
        return;
    }
}

void RunSteps(FuzzSvcBytes& in) {
    for (u32 n = 1; !in.Empty() && n <= kMaxSteps; n++) {
        Step(in);
        if (n % kDrawEvery == 0) Draw();
        else if (n % 4 == 0) Frame();
    }
    Draw();
}

void BeginInput(const uint8_t* data, size_t size) {
    s_clock = TimeEngineClock{TimeGetFileTime(), TimeGetMs()};
    s_female = TextGetPlayerFemale();
    s_opens = 0;
    if (size == 0 || data[0] != 0xC0) Open(0, 0);
}

void EndInput() {
    TextSetPlayerFemale(s_female);
    // The engine clock is set once, at the event engine's start: it is put back by hand.
    if (TimeEngineClock* clock = (TimeEngineClock*)PropGet(PROP_SLOT_ENGINE_CLOCK)) *clock = s_clock;
    FuzzGmEndInput();
}

// ---- the seeds: the creation server's road and the player's ----

constexpr u32 kPlayer = kFuzzGmOwnPlayer, kAgent = kFuzzGmOwnAgent, kEquipBag = 3001;

void Op(FuzzSeed& s, u32 op, std::initializer_list<u32> bytes) {
    s.B(op);
    for (u32 b : bytes) s.B(b);
}
void PageClick(FuzzSeed& s, u32 row, u32 child, u32 index, u32 place = 0x88) { Op(s, 0xBB, {row, child, index, place}); }
void PageHover(FuzzSeed& s, u32 row, u32 child) { Op(s, 0xBC, {row, child, 0, 0x88}); }
void Button(FuzzSeed& s, u32 row) { Op(s, 0xBD, {row - CR_PAGE_CANCEL}); }
// Frames' steps of a tenth of a second each (not drawn).
void Frames(FuzzSeed& s, u32 n, u32 tenths = 1) {
    for (u32 k = 0; k < n; k++) Op(s, 0xB6, {tenths});
}

// What the creation server sends when it takes the player: the preview player with its agent,
// the agent's inventory with its equipment bag, and creation's start.
void Preview(FuzzSeed& s) {
    s.Msg(0x19B, {kPlayer, 1u, 0u, 1u, 0u, 0u});
    s.Msg(0x59, {kPlayer, kAgent, 0u, 0u, 0u, 0u, u""});
    s.Msg(0x147, {kAgent, 0u});
    s.Msg(0x142, {kAgent, 2u, 0u, kEquipBag, 9u, 0u});
    s.Msg(0x18C, {});
}

// The server's answer to a preview request: the starter clothes (items first .. first + 3) put
// on in place of the earlier ones (old .. old + 3, none for 0), then the preview's profession.
void Dress(FuzzSeed& s, u32 profession, u32 first, u32 old = 0, u32 colour = 0) {
    const u32 slots[4] = {2, 3, 6, 5}, types[4] = {7, 19, 13, 4};
    for (u32 k = 0; k < 4; k++) {
        const u32 item = first + k;
        s.Msg(0x162, {item, 13356u + k, types[k], 0u, colour, 0u, 0u, 0x20000000u, colour});
        s.Msg(0x164, {item, 0u, 1u, FuzzSeedCoded(1000 + slots[k]), 0u});
        if (old) s.Msg(0x161, {0u, old + k});
        s.Msg(0x141, {kAgent, item, kEquipBag, slots[k]});
        s.Msg(0x161, {item, 0u});
    }
    s.Msg(0xB8, {kAgent, profession, 0u, 0u});
}

// The first chapter's card and a profession's chosen, the sex page passed (the card at the
// place given, when not 0): on the appearance step.
void ToAppearance(FuzzSeed& s, u32 profession = 1, u32 sexPlace = 0) {
    Preview(s);
    Frames(s, 2);
    PageClick(s, CR_PAGE_CHAPTER, 0, 0, 0x83);
    Button(s, CR_PAGE_NEXT);
    Frames(s, 2);
    PageClick(s, CR_PAGE_PROFESSION, 0, 0, 0x80 | (3 * profession) % 16);
    Frames(s, 1);
    Dress(s, profession, 4000);
    Button(s, CR_PAGE_NEXT);
    Frames(s, 2);
    if (sexPlace) PageClick(s, CR_PAGE_SEX, 0, 0, sexPlace);
    Button(s, CR_PAGE_NEXT);
    Frames(s, 2);
}

// Every arrow key, presses times each, over each picker made the active one by the mouse.
void WalkPickers(FuzzSeed& s, u32 presses = 5) {
    for (u32 picker : {1u, 3u, 0u, 2u}) {
        PageHover(s, CR_PAGE_APPEARANCE, picker);
        for (u32 key : {29u, 31u, 30u, 28u})
            for (u32 k = 0; k < presses; k++) s.Key(key);
        Frames(s, 1);
    }
}

std::vector<std::pair<std::string, FuzzSeed>> Seeds() {
    std::vector<std::pair<std::string, FuzzSeed>> out;
    auto add = [&](const std::string& name, auto build) {
        FuzzSeed s;
        build(s);
        out.emplace_back(name, s);
    };
    // The whole road: every step, the pickers' cells and keys, the body's height and colours
    // (each colour request answered), the name typed, the character created and played.
    add("walk", [](FuzzSeed& s) {
        ToAppearance(s);
        for (u32 picker = 0; picker < 4; picker++)
            for (u32 k = 0; k < 3; k++) PageClick(s, CR_PAGE_APPEARANCE, picker, 4 * k + 3);
        s.Draw();
        WalkPickers(s, 2);
        Button(s, CR_PAGE_NEXT);
        Frames(s, 2);
        for (u32 place : {0x11u, 0x88u, 0xEEu}) PageClick(s, CR_PAGE_BODY_SCALE, 1, 0, place);
        for (u32 row = 0; row < 5; row++) {
            PageClick(s, CR_PAGE_ITEM_COLOR, row, 2, 0x80 | (3 * row + 1));
            Frames(s, 6);
        }
        Dress(s, 1, 4100, 4000, 3);
        s.Draw();
        Button(s, CR_PAGE_NEXT);
        Frames(s, 2);
        s.Type(0, "Wren Ashwood", false);
        Frames(s, 2);
        Button(s, CR_PAGE_CREATE);
        s.Msg(0x18A, {FuzzSeedValue::Bytes(std::string(16, '\x11')), u"Wren Ashwood", 1u, FuzzSeedValue::Bytes("")});
        Frames(s, 2);
        Op(s, 0xB8, {0});
    });
    // Random starts past a picker's sixteenth hair or skin colour where the start drew from the
    // whole colour list: every arrow key over every picker, for both sexes.
    for (u32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
        add("appearance-keys-" + std::to_string(seed), [seed](FuzzSeed& s) {
            Op(s, 0xC0, {0, seed});
            ToAppearance(s, 1 + seed % 4);
            WalkPickers(s);
            Button(s, CR_PAGE_PREV);
            PageClick(s, CR_PAGE_SEX, 0, 0, seed % 2 ? 0x84 : 0x8B);
            Button(s, CR_PAGE_NEXT);
            Frames(s, 1);
            WalkPickers(s);
        });
    // A name refused, sent again, then a created character whose record the screen refuses,
    // the error acknowledged (which logs out), and creation opened again as a PvP character
    // and cancelled before the connection closes.
    add("refused-and-bad-record", [](FuzzSeed& s) {
        ToAppearance(s);
        Button(s, CR_PAGE_NEXT);
        Button(s, CR_PAGE_NEXT);
        s.Type(0, "Reed", false);
        Button(s, CR_PAGE_CREATE);
        s.Msg(0x18D, {29u});
        Frames(s, 2);
        s.Explore(4, 0);
        s.Msg(0x18A, {FuzzSeedValue::Bytes(std::string(16, '\x12')), u"", 1u, FuzzSeedValue::Bytes("")});
        Frames(s, 2);
        s.Explore(4, 0);
        Op(s, 0xC0, {1, 9});
        Preview(s);
        Frames(s, 2);
        PageClick(s, CR_PAGE_CHAPTER, 0, 0, 0x8C);
        Button(s, CR_PAGE_NEXT);
        PageClick(s, CR_PAGE_PROFESSION, 0, 0, 0x86);
        Frames(s, 2);
        Button(s, CR_PAGE_CANCEL);
        Op(s, 0xBA, {});
    });
    // The preview's answers out of turn: professions the preview cannot have, another agent's,
    // clothes taken off, colour requests answered late, the screen walked back and forth
    // meanwhile; the stage without a span.
    add("preview-answers", [](FuzzSeed& s) {
        Op(s, 0xC0, {2, 11});
        Preview(s);
        PageClick(s, CR_PAGE_CHAPTER, 0, 0, 0x83);
        Button(s, CR_PAGE_NEXT);
        u32 old = 0;
        for (u32 p : {2u, 5u, 9u}) {
            PageClick(s, CR_PAGE_PROFESSION, 0, 0, 0x80 | p);
            s.Msg(0xB8, {kAgent, 0u, 0u, 0u});
            s.Msg(0xB8, {kAgent, 11u, 0u, 0u});
            s.Msg(0xB8, {61u, p, 0u, 0u});
            Frames(s, 1);
            Dress(s, p, 4200 + 10 * p, old);
            old = 4200 + 10 * p;
        }
        for (u32 k = 0; k < 3; k++) Button(s, CR_PAGE_NEXT);
        Frames(s, 2);
        for (u32 row = 0; row < 4; row++) {
            PageClick(s, CR_PAGE_ITEM_COLOR, row, 2, 0x8A);
            s.Msg(0x161, {0u, old + row});
        }
        Frames(s, 8, 3);
        PageClick(s, CR_PAGE_BODY_SCALE, 1, 0, 0x44);
        Button(s, CR_PAGE_PREV);
        Button(s, CR_PAGE_PREV);
        WalkPickers(s, 1);
        Button(s, CR_PAGE_PREV);
        PageClick(s, CR_PAGE_SEX, 0, 0, 0x84);
        Dress(s, 9, 4300, 0, 5);
        Frames(s, 4, 6);
        s.Draw();
    });
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzGmDefaultOptions(argc, argv);
    static const std::u16string forms = uitest::CreationForms() + kCreationPageForms;
    g_fuzzGmMoreForms = forms;
    FuzzGmStart("dm_fuzz_creation");
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSeedsWrite("creation", Seeds());
    const std::vector<u8> composites = CreationCompositeData();
    if (!CpsDataParse(composites.data(), (u32)composites.size())) abort();
    PropSetThreadContext(nullptr);
    // The first world shown and left makes what the interface makes once; then one creation
    // opened and left does the same for creation.
    FuzzGmWarmUp();
    PropSetThreadContext(g_fuzzSvcContext->prop);
    BeginInput(nullptr, 0);
    Draw();
    EndInput();
    PropSetThreadContext(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcBytes in = {data, size, 0, true};
    BeginInput(data, size);
    RunSteps(in);
    FuzzGmRecordState();
    EndInput();
    PropSetThreadContext(nullptr);
    return 0;
}
