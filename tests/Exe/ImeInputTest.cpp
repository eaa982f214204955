// The input-method layer over a scripted input method: compositions and results, Japanese
// clauses, candidate pages, reading strings, state records, commands, and the text store's
// locks, text, selection and posted reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Exe/Ctf.h"
#include "Exe/Ime.h"
#include "Exe/ImeScript.h"
#include "Exe/OsInput.h"
#include "Exe/OsReg.h"
#include "Host/Window/HostWindow.h"

namespace {

using imescript::g;

// Runs the input-method layer against the scripted back end and checks the records it queues. A
// classic test sets fields of g, starts the layer on a layout, sends window messages and drains
// the queue into ImeRec copies, whose header words it compares. The text store tests add a service
// whose lock callback runs the test's own calls while the lock is held. The pump tests post keys
// to a host window and see which still reach its procedure. The layer, the queue and g outlive a
// single test, so the fixture resets or detaches them around each one.
const u32 kJapanese = 0x04110411, kKorean = 0x04120412, kSimplified = 0xE0040804, kTraditional = 0xE0080404;

struct ImeRec {
    u32 kind;
    i32 x;
    u32 a, b;
    std::vector<u8> block;
    // Reads 32-bit word i of the payload, so words(6) takes bytes 24 to 27. There is no bounds
    // check: the block must hold at least (i + 1) * 4 bytes.
    u32 words(u32 i) const {
        u32 v;
        memcpy(&v, block.data() + i * 4, 4);
        return v;
    }
};

struct ImeFixture : ::testing::Test {
    // Built before SetUp and destroyed after TearDown, so the script answers during the attach and
    // still answers during the final ImeDetach.
    imescript::Installed script;
    void SetUp() override { OsInputReset(); }
    void TearDown() override {
        ImeDetach(nullptr);
        OsInputReset();
    }
    // The layout goes into the script first because the layer asks the back end for it. A test
    // that wants text service mode must set g.textServices before this call, since the mode is
    // already settled when it returns.
    void Start(u32 layout) {
        g.layout = layout;
        ImeInit();
        ImeAttach(nullptr);
    }
    // Sends a message of the game window through the queue; answers the filter's verdict.
    u32 Send(u32 message, u32 wParam, u32 lParam) { return OsInputQueueMessage(nullptr, message, wParam, lParam); }
    // Drains the queue, so a second call returns just what was queued in between. A record has a
    // pointer in c but no size: for the known kinds the size comes from the block's own header or
    // a fixed constant, for others from blockBytes, whose default copies nothing. The reader owns
    // the block and frees it here.
    std::vector<ImeRec> Read(u32 blockBytes = 0) {
        std::vector<ImeRec> out;
        OsInputRecord r;
        while (OsInputNext(&r)) {
            ImeRec rec{r.kind, r.x, r.a, r.b, {}};
            if (r.c) {
                const u8* p = (const u8*)r.c;
                u32 size = blockBytes;
                if (r.kind == IME_REC_COMPOSITION) {
                    u32 head[8];
                    memcpy(head, p, 32);
                    // Word 6 is the byte size of the text with its zero and word 7 that of the
                    // clauses: "ABc" without clauses gives 32 + 8 + 0 = 40.
                    size = 32 + head[6] + head[7];
                } else if (r.kind == IME_REC_READING) {
                    u32 head[4];
                    memcpy(head, p, 16);
                    size = 16 + head[3];
                } else if (r.kind == IME_REC_CANDIDATES_OPENED || r.kind == IME_REC_CANDIDATES_CHANGED) {
                    size = IME_CANDIDATE_SNAPSHOT;
                }
                rec.block.assign(p, p + size);
                MemFree((void*)r.c);
            }
            out.push_back(rec);
        }
        return out;
    }
};

std::u16string CompText(const ImeRec& r) { return std::u16string((const char16_t*)(r.block.data() + 32)); }

// The strings lie back to back with one zero after each: for "in" and "cl" the pointer moves from
// character 0 to 3, then to 6.
std::vector<std::u16string> CandStrings(const ImeRec& r) {
    std::vector<std::u16string> out;
    const char16_t* p = (const char16_t*)(r.block.data() + 32);
    for (u32 i = 0; i < r.words(6); i++) {
        out.emplace_back(p);
        p += out.back().size() + 1;
    }
    return out;
}

TEST(ImeKind, LayoutLanguages) {
    struct {
        u32 layout, kind;
    } cases[] = {{0x04090409, 0}, {kKorean, 1}, {0x04040404, 2}, {0x08040804, 3}, {kJapanese, 4}, {kSimplified, 3}};
    for (auto c : cases) EXPECT_EQ(c.kind, ImeKindOf(c.layout)) << std::hex << c.layout;
}

// Result and composition arrive in one message and land in one record. The result "AB" is settled
// text, so the composition runs from 2 to 3, and the script's cursor 1, counted within the
// composition, becomes 2 + 1 = 3.
TEST_F(ImeFixture, ResultThenCompositionFollowIt) {
    Start(kKorean);
    g.result = u"AB";
    g.composition = u"c";
    g.cursor = 1;
    EXPECT_EQ(1u, Send(WM_IME_COMPOSITION, 0, HOST_IME_RESULT_STR | HOST_IME_COMP_STR));
    auto recs = Read();
    ASSERT_EQ(1u, recs.size());
    const ImeRec& r = recs[0];
    EXPECT_EQ(IME_REC_COMPOSITION, r.kind);
    EXPECT_EQ(2u, r.words(0));  // start
    EXPECT_EQ(3u, r.words(1));  // end
    EXPECT_EQ(3u, r.words(2));  // cursor
    EXPECT_EQ(1u, r.words(3));  // composing
    EXPECT_EQ(1u, r.words(4));  // Korean
    EXPECT_EQ(8u, r.words(6));  // "ABc" and its zero
    EXPECT_EQ(u"ABc", CompText(r));
    // The end of the composition keeps the text and closes it.
    Send(WM_IME_ENDCOMPOSITION, 0, 0);
    recs = Read();
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ(3u, recs[0].words(0));
    EXPECT_EQ(0u, recs[0].words(3));
    EXPECT_EQ(u"ABc", CompText(recs[0]));
}

TEST_F(ImeFixture, LongCompositionIsCutAndJapaneseClausesRecorded) {
    Start(kJapanese);
    g.composition = std::u16string(300, u'x');
    g.cursor = 300;
    Send(WM_IME_COMPOSITION, 0, HOST_IME_COMP_STR);
    auto recs = Read();
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ(255u, CompText(recs[0]).size());
    EXPECT_EQ(255u, recs[0].words(2));

    Send(WM_IME_ENDCOMPOSITION, 0, 0);
    Read();
    // The text of an ended composition stays, so it is emptied here; the next composition then
    // starts at 0 and its clause bounds need no offset. The count passed with a text includes its
    // zero, hence 1 for the empty one.
    ImeSetText(u"", 1);
    ImeSetSelection(0, 0, 0);
    g.composition = u"abcde";
    g.cursor = 2;
    // One attribute per character, and clause bounds instead of lengths: four bounds make three
    // clauses, 0 to 2, 2 to 3 and 3 to 5.
    g.attrs = {1, 1, 0, 9, 9};
    g.clauses = {0, 2, 3, 5};
    Send(WM_IME_COMPOSITION, 0, HOST_IME_COMP_STR | HOST_IME_COMP_ATTR | HOST_IME_COMP_CLAUSE);
    recs = Read();
    ASSERT_EQ(1u, recs.size());
    ASSERT_EQ(3u, recs[0].words(5));
    ASSERT_EQ(36u, recs[0].words(7));
    u32 clauses[3][3];
    memcpy(clauses, recs[0].block.data() + 32 + recs[0].words(6), 36);
    u32 want[3][3] = {{0, 2, 1}, {2, 3, 0}, {3, 5, 6}};  // an unknown attribute becomes 6
    EXPECT_EQ(0, memcmp(want, clauses, sizeof want));
}

// The script says page start 0, but selection 11 lies outside a page of 10 from there, so the
// layer reports the page that holds it, which starts at 10. That page has just the entries 10 and
// 11, and "in ner" is cut at its space.
TEST_F(ImeFixture, JapaneseCandidatePageFollowsTheSelectionAndStringsStopAtSpaces) {
    Start(kJapanese);
    g.hasCandidates = true;
    for (int i = 0; i < 12; i++) g.candidates.push_back(u"c" + std::u16string(1, (char16_t)(u'a' + i)));
    g.candidates[10] = u"in ner";
    g.selection = 11;
    g.pageStart = 0;
    g.pageSize = 10;
    EXPECT_EQ(1u, Send(WM_IME_NOTIFY, 5, 1));
    auto recs = Read();
    ASSERT_EQ(1u, recs.size());
    const ImeRec& r = recs[0];
    EXPECT_EQ(IME_REC_CANDIDATES_OPENED, r.kind);
    EXPECT_EQ(1u, r.words(0));   // list flag
    EXPECT_EQ(12u, r.words(1));  // count
    EXPECT_EQ(11u, r.words(3));  // selection
    EXPECT_EQ(10u, r.words(4));  // page start
    EXPECT_EQ(2u, r.words(6));
    EXPECT_EQ((std::vector<std::u16string>{u"in", u"cl"}), CandStrings(r));
    EXPECT_EQ(1u, Send(WM_IME_NOTIFY, 4, 1));
    recs = Read();
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ(IME_REC_CANDIDATES_CLOSED, recs[0].kind);
}

// The script's page size of 9 would take in the five strings at once. The page is built from the
// string lengths instead: "aaaa" and "bbbb" make 8 characters, and the selected "cccc" starts the
// next page at entry 2.
TEST_F(ImeFixture, SimplifiedChineseLongCandidatesMakeShortPages) {
    Start(kSimplified);  // an unidentified input method of number 4
    g.hasCandidates = true;
    g.candidates = {u"aaaa", u"bbbb", u"cccc", u"dd", u"ee"};
    g.selection = 2;
    g.pageSize = 9;
    Send(WM_IME_NOTIFY, 5, 1);
    auto recs = Read();
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ(2u, recs[0].words(4));  // page of "cccc", "dd", "ee" (8 characters)
    EXPECT_EQ(3u, recs[0].words(5));
    EXPECT_EQ(0xFFFFFFFFu, recs[0].words(3));  // unidentified: no selection
    EXPECT_EQ((std::vector<std::u16string>{u"cccc", u"dd", u"ee"}), CandStrings(recs[0]));
}

TEST_F(ImeFixture, UnidentifiedTraditionalChineseCompositionIsAReading) {
    Start(kTraditional);
    g.composition = u"xy";
    Send(WM_IME_COMPOSITION, 0, HOST_IME_COMP_STR);
    auto recs = Read();
    ASSERT_EQ(2u, recs.size());  // the reading, then the unchanged composition
    EXPECT_EQ(IME_REC_READING, recs[0].kind);
    EXPECT_EQ(IME_REC_COMPOSITION, recs[1].kind);
    EXPECT_EQ(u"", CompText(recs[1]));
    EXPECT_EQ(1u, recs[0].words(0));
    EXPECT_EQ(2u, recs[0].words(1));
    EXPECT_EQ(0xFFFFFFFFu, recs[0].words(2));
    // A reading keeps each character in a 32-bit word of its own, from word 4 on, while a
    // composition holds UTF-16 text.
    EXPECT_EQ((u32)u'x', recs[0].words(4));
    EXPECT_EQ((u32)u'y', recs[0].words(5));
}

TEST_F(ImeFixture, IdentifiedInputMethodReportsItsReadingString) {
    Start(0x04040404);
    g.fileName = "TINTLGNT.IME";
    g.hasVersion = true;
    g.hasReading = true;
    g.major = 5, g.minor = 1;
    g.reading = u"ab";
    g.readingSelection = 1;
    EXPECT_EQ(1u, Send(WM_IME_NOTIFY, 14, 16));  // eaten for version 5.1 with 16
    auto recs = Read();
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ(IME_REC_READING, recs[0].kind);
    EXPECT_EQ(2u, recs[0].words(1));
    EXPECT_EQ(1u, recs[0].words(2));
}

TEST_F(ImeFixture, StateRecords) {
    Start(kKorean);
    g.open = 1;
    g.conversion = 0;  // not native: closed for Korean
    Send(WM_IME_NOTIFY, 8, 0);
    auto recs = Read();
    g.conversion = 1;
    Send(WM_IME_NOTIFY, 6, 0);
    for (const ImeRec& r : Read()) recs.push_back(r);
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ(IME_REC_STATE, recs[0].kind);
    EXPECT_EQ(0u, recs[0].a);
    EXPECT_EQ(1u, recs[0].b);
    EXPECT_EQ(1u, recs[1].a);
    g.layout = 0xE0080404;  // Traditional Chinese number 8
    Send(WM_INPUTLANGCHANGE, 0, g.layout);
    recs = Read();
    ASSERT_EQ(1u, recs.size());
    // The input method's number sits in the high word and the open state in the low one: 0xE008
    // gives 8, so the value is 0x00080001.
    EXPECT_EQ((8u << 16) | 1, recs[0].a);
    EXPECT_EQ(2u, recs[0].b);
}

TEST_F(ImeFixture, CommandsReachTheInputMethod) {
    Start(kJapanese);
    ImeControl(1, 0, 0);
    ImeControl(3, 0, 4);
    ImeControl(2, 0, 0);
    ImeControl(4, 0, 7);
    ImeControl(5, 0, 0);
    ImeControl(6, 0, 0);
    ImeControl(0, 0, 0);
    // Commands 1 and 0 show up as associations and not here. Command 4 makes two notifications
    // that both carry its 7, which is how five commands give six entries.
    std::vector<std::vector<u32>> want = {{0x12, 0, 4}, {0x11, 0, 0}, {0x12, 0, 7},
                                          {0x16, 0, 7}, {0x15, 4, 0}, {0x15, 1, 0}};
    EXPECT_EQ(want, g.notified);
    EXPECT_EQ((std::vector<u32>{0, 1, 0}), g.associated);  // unassociated at attach, then on, off
}

TEST_F(ImeFixture, ProcessKeyCombinationsAreEaten) {
    Start(kJapanese);
    struct {
        u32 key;
        std::vector<u32> held;
        u32 eaten;
    } cases[] = {{0x71, {}, 1},    {0x71, {0x10}, 0}, {0x75, {0x10}, 1},
                 {'Y', {0x11}, 1}, {'Y', {}, 0},      {0x79, {0x11, 0x10}, 1}};
    for (auto& c : cases) {
        g.virtualKey = c.key;
        g.keysHeld = c.held;
        EXPECT_EQ(c.eaten, ImeKeyEaten(WM_KEYDOWN, 229, 1)) << c.key;
    }
    // The script still holds the last row, 0x79 with 0x11 and 0x10 held, which was just eaten
    // behind 229. A message that carries a plain key is let through all the same.
    EXPECT_EQ(0u, ImeKeyEaten(WM_KEYDOWN, 'A', 1));
}

// textServices stays 1 throughout, so the layout alone decides the mode. Text service mode makes
// no association at the start; the switch while disabled gives 0, enabling gives 1, and the way
// back gives 0 although input is still enabled.
TEST_F(ImeFixture, LayoutSwitchesBetweenTextServicesAndClassicInputMethods) {
    g.textServices = 1;
    Start(kJapanese);
    ASSERT_EQ(1u, ImeIsTsfMode());
    EXPECT_TRUE(g.associated.empty());
    // To a classic input method while disabled: the own context stays unassociated.
    g.layout = 0xE0010411;
    Send(WM_INPUTLANGCHANGE, 0, g.layout);
    Read();
    EXPECT_EQ(0u, ImeIsTsfMode());
    EXPECT_EQ(std::vector<u32>{0}, g.associated);
    ImeEnable();
    EXPECT_EQ((std::vector<u32>{0, 1}), g.associated);
    // Back to a text service: the classic context is let go.
    g.layout = kJapanese;
    Send(WM_INPUTLANGCHANGE, 0, g.layout);
    EXPECT_TRUE(Read().size() <= 1u);
    EXPECT_EQ(1u, ImeIsTsfMode());
    EXPECT_EQ((std::vector<u32>{0, 1, 0}), g.associated);
}

// ---- the text store ----

struct Service {
    std::vector<u32> granted;
    u32 layouts = 0;
    std::function<void()> during;
};
// The sink's callbacks are plain functions and reach the running test's Service through this
// pointer, so it must be set before a lock is granted.
Service* g_service;
u32 OnLock(u32 flags, uintptr_t) {
    g_service->granted.push_back(flags);
    if (g_service->during) {
        // The callback is moved out before it runs, because running it can lead to another grant,
        // which must not start it again. The null assignment is needed as well, since a moved-from
        // std::function is left in an unspecified state.
        auto f = std::move(g_service->during);
        g_service->during = nullptr;
        f();
    }
    return 0;
}
void OnLayout(uintptr_t) { g_service->layouts++; }

struct StoreFixture : ImeFixture {
    Service service;
    CtfSink sink{OnLock, OnLayout, 0};
    void SetUp() override {
        ImeFixture::SetUp();
        g_service = &service;
        g.textServices = 1;
        Start(0x04110411);
        ASSERT_EQ(1u, ImeIsTsfMode());
        ASSERT_EQ(CTF_OK, CtfStoreAdviseSink(&sink, 0));
        ImeSetText(u"hello", 6);
    }
    // Runs f while the store has granted the lock. The request calls OnLock before it returns, so
    // f can capture locals by reference. A failing ASSERT leaves this helper, not the test that
    // called it.
    template <class F>
    void Locked(u32 flags, F f) {
        service.during = f;
        u32 result = 0;
        ASSERT_EQ(CTF_OK, CtfStoreRequestLock(flags, &result));
    }
};

// A write request made under a read lock is put off, not refused: its result is CTF_S_ASYNC and
// its grant follows once the read lock ends.
TEST_F(StoreFixture, WriteLockDuringReadLockIsGrantedAfterIt) {
    u32 inner = 0;
    Locked(CTF_LOCK_READ, [&] {
        u32 result = 0;
        EXPECT_EQ(CTF_OK, CtfStoreRequestLock(CTF_LOCK_READWRITE, &result));
        inner = result;
        // With the SYNC flag the request cannot be put off. The call itself still returns CTF_OK
        // and the refusal is in the result, so no third grant appears in the list below.
        EXPECT_EQ(CTF_OK, CtfStoreRequestLock(CTF_LOCK_READ | CTF_LOCK_SYNC, &result));
        EXPECT_EQ(CTF_E_SYNCHRONOUS, result);
    });
    EXPECT_EQ(CTF_S_ASYNC, inner);
    EXPECT_EQ((std::vector<u32>{CTF_LOCK_READ, CTF_LOCK_READWRITE}), service.granted);
    CtfSink other{OnLock, nullptr, 1};
    EXPECT_EQ(CTF_E_ADVISELIMIT, CtfStoreAdviseSink(&other, 0));
}

TEST_F(StoreFixture, TextAndSelectionReads) {
    wchar buffer[16];
    u32 copied = 99;
    i32 next = 0, end = 0;
    EXPECT_EQ(CTF_E_NOLOCK, CtfStoreGetText(0, -1, buffer, 16, &copied, &next));
    Locked(CTF_LOCK_READ, [&] {
        // Position 5 is the end of "hello" and valid, giving no characters; 6 is past it and
        // refused. An end of -1 means up to the end of the text, so from 1 four characters come
        // back and next is 5.
        EXPECT_EQ(CTF_OK, CtfStoreGetText(5, -1, buffer, 16, &copied, &next));
        EXPECT_EQ(0u, copied);
        EXPECT_EQ(CTF_OK, CtfStoreGetText(1, -1, buffer, 16, &copied, &next));
        EXPECT_EQ(4u, copied);
        EXPECT_EQ(5, next);
        EXPECT_EQ(u"ello", std::u16string(buffer, copied));
        EXPECT_EQ(CTF_E_INVALIDPOS, CtfStoreGetText(6, -1, buffer, 16, &copied, &next));
        EXPECT_EQ(CTF_OK, CtfStoreGetEndACP(&end));
        CtfSelection sel{2, 40, 2, 0};
        EXPECT_EQ(CTF_OK, CtfStoreSetSelection(1, &sel));
        CtfSelection got{};
        EXPECT_EQ(CTF_OK, CtfStoreGetSelection(0, &got));
        EXPECT_EQ(2, got.start);
        EXPECT_EQ(5, got.end);  // limited to the text
        EXPECT_EQ(2u, got.activeEnd);
    });
    EXPECT_EQ(5, end);
    i32 s0, s1;
    // The end 9 lies past the text's end at 5. No lock is held here, yet the answer is the
    // argument error and not CTF_E_NOLOCK.
    EXPECT_EQ(CTF_E_INVALIDARG, CtfStoreQueryInsert(3, 9, 1, &s0, &s1));
}

TEST_F(StoreFixture, ServiceEditsPostCompositionAndLayoutChange) {
    ImeEnable();
    Read();  // the state record
    Locked(CTF_LOCK_READWRITE, [&] {
        // The calls follow one edit session: the composition begins, the text goes in at the
        // selection, range and attributes are reported, and CtfOnEndEdit closes it. The whole
        // session gives a single record and a single layout change.
        CtfOnStartComposition();
        CtfSelection sel{5, 5, 2, 0};
        CtfStoreSetSelection(1, &sel);
        i32 a = 0, b = 0;
        EXPECT_EQ(CTF_OK, CtfStoreInsertTextAtSelection(0, u"XY", 2, &a, &b));
        EXPECT_EQ(5, a);
        EXPECT_EQ(7, b);
        CtfOnUpdateComposition(5, 7, 5, 7);
        CtfOnDisplayAttribute(5, 6, 1);
        CtfOnDisplayAttribute(6, 7, 0);
        CtfOnEndEdit();
    });
    EXPECT_EQ(1u, service.layouts);
    u32 length;
    EXPECT_EQ(u"helloXY", std::u16string(CtfGetText(&length)));
    auto recs = Read();
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ(IME_REC_COMPOSITION, recs[0].kind);
    EXPECT_EQ(u"helloXY", CompText(recs[0]));
    ASSERT_EQ(2u, recs[0].words(5));
    u32 runs[2][3];
    memcpy(runs, recs[0].block.data() + 32 + recs[0].words(6), 24);
    u32 want[2][3] = {{5, 6, 1}, {6, 7, 0}};
    EXPECT_EQ(0, memcmp(want, runs, sizeof want));
    // The edit control's own text and selection do not call the service back.
    ImeSetText(u"ab", 3);
    // The first argument is the caret, 1; the bounds 2 and 0 come back as start 0 and end 2.
    ImeSetSelection(1, 2, 0);
    u32 s0, s1, caret;
    CtfGetSelection(&s0, &s1, &caret);
    EXPECT_EQ(0u, s0);
    EXPECT_EQ(2u, s1);
    EXPECT_EQ(1u, caret);
    EXPECT_EQ(1u, service.layouts);
}

TEST_F(StoreFixture, CandidateElementSendsAtMostTenAndClosesOnce) {
    EXPECT_EQ(0u, CtfOnElementBegin(7, CTF_ELEMENT_CANDIDATES, 1));
    std::vector<std::u16string> strings;
    std::vector<const wchar*> ptrs;
    for (int i = 0; i < 12; i++) strings.push_back(std::u16string(1, (char16_t)(u'a' + i)));
    // The pointers are taken after the last push_back, because a growing vector moves its strings,
    // and short ones usually keep their characters inside the object.
    for (auto& s : strings) ptrs.push_back(s.c_str());
    u32 pages[1] = {0};
    // Twelve strings are offered as one page from 0, and the record still carries 10. The first
    // update opens the list; the second, with the same content, is sent as a change.
    CtfCandidateElement e{12, 3, 0, ptrs.data(), 1, pages, 0};
    CtfOnCandidateUpdate(7, &e);
    CtfOnCandidateUpdate(7, &e);
    CtfOnElementEnd(7, CTF_ELEMENT_CANDIDATES);
    CtfOnElementBegin(8, CTF_ELEMENT_READING, 0);
    CtfOnReadingUpdate(8, u"rd", 2, 0, -1);
    CtfOnElementEnd(8, CTF_ELEMENT_READING);
    auto recs = Read();
    ASSERT_EQ(5u, recs.size());
    EXPECT_EQ(IME_REC_CANDIDATES_OPENED, recs[0].kind);
    EXPECT_EQ(10u, recs[0].words(6));
    EXPECT_EQ(10u, recs[0].words(5));
    EXPECT_EQ(3u, recs[0].words(3));
    EXPECT_EQ(IME_REC_CANDIDATES_CHANGED, recs[1].kind);
    EXPECT_EQ(IME_REC_CANDIDATES_CLOSED, recs[2].kind);
    EXPECT_EQ(IME_REC_READING, recs[3].kind);
    EXPECT_EQ(1u, recs[3].words(0));
    EXPECT_EQ(0xFFFFFFFFu, recs[3].words(2));
    EXPECT_EQ(IME_REC_READING_ENDED, recs[4].kind);
}

// The first of the four records comes from ImeEnable. The profile then switches the language with
// the state still 0, and each compartment call reports its new value. After ImeDisable a
// compartment change queues nothing.
TEST_F(StoreFixture, OpenStateFollowsProfileAndCompartments) {
    ImeEnable();
    CtfOnProfileActivated(1, 0x0412, 1);
    CtfOnCompartment(1, 1);
    CtfOnCompartment(1, 0);
    auto recs = Read();
    ASSERT_EQ(4u, recs.size());
    for (const ImeRec& r : recs) EXPECT_EQ(IME_REC_STATE, r.kind);
    EXPECT_EQ(1, recs[1].x);
    EXPECT_EQ(1u, recs[1].b);  // Korean
    EXPECT_EQ(0u, recs[1].a);
    EXPECT_EQ(1u, recs[2].a);
    EXPECT_EQ(0u, recs[3].a);
    ImeDisable();
    CtfOnCompartment(1, 1);
    EXPECT_TRUE(Read().empty());
}

}  // namespace

namespace {

u32 g_keysDispatched = 0;

// Counts a key down before queueing it, so the count tells dispatched keys from those the pump
// kept back.
intptr_t QueueingProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_KEYDOWN) g_keysDispatched++;
    return OsInputQueueMessage(window, message, (u32)wParam, (u32)lParam);
}

}  // namespace

TEST_F(ImeFixture, ThePumpKeepsTheKeysTheInputMethodEats) {
    Start(kJapanese);
    HostWindow* window = HostWindowCreate("ImeWindow", "Ime", WS_POPUP, 0, 0, 0, 320, 200, QueueingProc, 0);
    ASSERT_NE(nullptr, window);
    OsInputReset();
    struct {
        u32 key;
        std::vector<u32> held;
        u32 eaten;
    } cases[] = {{0x71, {}, 1}, {0x75, {0x10}, 1}, {'A', {}, 0}, {0x71, {0x10}, 0}};
    for (auto& c : cases) {
        g.virtualKey = c.key;
        g.keysHeld = c.held;
        HostWindowPost(window, WM_KEYDOWN, 229, 1);
        g_keysDispatched = 0;
        OsInputPumpState state = {0, 0};
        ASSERT_EQ(1u, OsInputPumpOne(&state));
        EXPECT_EQ(c.eaten ? 0u : 1u, state.unhandled) << c.key;
        EXPECT_EQ(c.eaten ? 0u : 1u, g_keysDispatched) << "an eaten key never reaches the window: " << c.key;
        Read();
    }
    HostWindowDestroy(window);
}

namespace {

std::vector<u32> g_messagesDispatched;

intptr_t RecordingProc(HostWindow* window, u32 message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) g_messagesDispatched.push_back(message);
    return OsInputQueueMessage(window, message, (u32)wParam, (u32)lParam);
}

}  // namespace

// With a text service, every key down and up is offered to it: a key it wants and then takes
// stays out of the window; one it does not want, or wants but lets go, is dispatched. The
// classic processing-key rule does not apply, and characters are never offered.
TEST_F(ImeFixture, ThePumpKeepsTheKeysATextServiceEats) {
    g.textServices = 1;
    Start(kJapanese);
    ASSERT_EQ(1u, ImeIsTsfMode());
    HostWindow* window = HostWindowCreate("ImeWindow", "Ime", WS_POPUP, 0, 0, 0, 320, 200, RecordingProc, 0);
    ASSERT_NE(nullptr, window);
    OsInputReset();
    g.keysWanted = {'K', 0x20};
    g.virtualKey = 0x71;  // F2 behind a processing key: eaten by a classic input method only
    struct {
        u32 message, key;
        bool takes;
        bool handed;  // the service got the key
        // Being handed over does not mean being eaten: the service gets 0x20 but lets it go, so
        // the window sees it too. 'K' as a character is not offered although the same number is in
        // keysWanted.
        bool eaten;
    } cases[] = {
        {WM_KEYDOWN, 'K', true, true, true},   {WM_KEYUP, 'K', true, true, true},
        {WM_KEYDOWN, 0x20, false, true, false}, {WM_KEYUP, 0x20, false, true, false},
        {WM_KEYDOWN, 'A', true, false, false},  {WM_KEYDOWN, 229, true, false, false},
        {WM_CHAR, 'K', true, false, false},
    };
    u32 lParam = 0x00250001;
    for (auto& c : cases) {
        g.takesWanted = c.takes;
        g.keysHanded.clear();
        g_messagesDispatched.clear();
        HostWindowPost(window, c.message, c.key, lParam);
        OsInputPumpState state = {0, 0};
        ASSERT_EQ(1u, OsInputPumpOne(&state));
        std::string what = std::to_string(c.message) + "/" + std::to_string(c.key);
        EXPECT_EQ(c.eaten ? 0u : 1u, state.unhandled) << what;
        // (a key down that reaches the window also types its character)
        auto dispatched = std::count(g_messagesDispatched.begin(), g_messagesDispatched.end(), c.message);
        EXPECT_EQ(c.eaten ? 0 : 1, dispatched) << what;
        std::vector<std::vector<u32>> handed;
        if (c.handed) handed.push_back({c.message == WM_KEYDOWN ? 1u : 0u, c.key, lParam});
        EXPECT_EQ(handed, g.keysHanded) << what;
        Read();
    }
    // Once the text store is let go, nothing is offered to the service any more.
    ImeDetach(window);
    g.keysHanded.clear();
    // 'K' is still in keysWanted, so the 0 comes from the detach and not from the script.
    EXPECT_EQ(0u, CtfKeyDown('K', lParam));
    EXPECT_TRUE(g.keysHanded.empty());
    HostWindowDestroy(window);
}

// In these cases versions 4.2 and 5.0 take the mapping from kOld, 5.1 and 5.2 from kNew; a value
// under the other key leaves the flag at 0. The first byte then decides, and differently per key:
// 0x24 gives 0 under kOld but 1 under kNew.
TEST_F(ImeFixture, TraditionalChineseReadingLayoutFollowsTheUsersKeyboardMapping) {
    const char16_t* const kOld = u"software\\microsoft\\windows\\currentversion\\TINTLGNT";
    const char16_t* const kNew = u"software\\microsoft\\windows\\currentversion\\MSTCIPH";
    struct {
        u32 major, minor;
        const char16_t* key;
        int first;  // -1: no value
        u32 flag;
    } cases[] = {
        {5, 0, kOld, 0x23, 1}, {5, 0, kOld, 0x24, 0}, {5, 0, kNew, 0x23, 0},
        {4, 2, kOld, 0x22, 1}, {5, 1, kNew, 0x24, 1}, {5, 2, kNew, 0x25, 0},
        {5, 1, kOld, 0x22, 0}, {6, 0, kNew, 0x22, 0}, {5, 1, kNew, -1, 0},
    };
    u32 layout = 0x04400404;  // Traditional Chinese; a new handle per case identifies afresh
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " " << c.first);
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, c.key, KEY_ALL_ACCESS);
        ASSERT_NE(nullptr, key);
        if (c.first >= 0) {
            const u8 data[3] = {(u8)c.first, 0x30, 0x31};
            ASSERT_EQ(0u, HostRegSetValue(key, u"keyboard mapping", REG_BINARY, data, 3));
        }
        OsRegCloseKey(key);
        // Adding 0x10000 changes the handle and keeps the language word: the first case runs on
        // 0x04410404.
        layout += 0x10000;
        Start(layout);
        g.fileName = "TINTLGNT.IME";
        g.hasVersion = true;
        g.hasReading = true;
        g.major = c.major, g.minor = c.minor;
        g.reading = u"ab";
        Send(WM_IME_NOTIFY, 14, 0);
        auto recs = Read();
        ASSERT_EQ(1u, recs.size());
        EXPECT_EQ(IME_REC_READING, recs[0].kind);
        EXPECT_EQ(c.flag, recs[0].words(0));
        ImeDetach(nullptr);
        // The cases share two keys, so each removes its own. The last one needs kNew without a
        // value, and the case before it has just written one there.
        EXPECT_EQ(0u, HostRegDeleteKey(HKEY_CURRENT_USER, c.key));
    }
}
