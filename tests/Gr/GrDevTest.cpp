// Devices and their command stream through the recording back end: record layouts, the
// flush and its redirection, settings and the dirty mask, haze, frames and the frame time,
// view state, capture, creation failures and the back-end choice.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Gr/GrDebug.h"
#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTestUtil.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

// POSIX leaves the declaration of environ to the program. GrDevChoice.ProbeAnswersPickTheBackEnd
// reads it to build the environment of its child processes.
extern char** environ;

namespace {

// Gives the bit pattern of a float, so that float fields can be compared exactly inside a list of
// record words: F(1.0f) is 0x3F800000. memcpy is the defined way to do this, where a pointer cast
// would break the aliasing rules.
u32 F(f32 v) {
    u32 u;
    memcpy(&u, &v, 4);
    return u;
}

typedef std::vector<u32> Words;

// Gives each test one live device that is also the default, with the recorder standing in as its
// Direct3D 9 back end. The recorder is a member, so it exists before SetUp creates the device and
// is still there when TearDown closes it. SetUp clears the recorder last, so tests do not see the
// commands that creation sent.
class GrDevTest : public ::testing::Test {
protected:
    GrTestBackEnd be{GR_BACKEND_DX9};
    HGrDevice dev = nullptr;

    void SetUp() override {
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(nullptr, dev);
        GrDeviceSetDefault(dev);
        be.Clear();
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp failed, and then there is no device to
        // close.
        if (dev) HandleClose(dev);
    }
    GrDevRecord* Rec() { return GrDevFromHandle(dev); }
    // Every record of the device's own stream (buffers 0-2) after a flush.
    std::vector<GrTestRecord> Flushed() {
        // Nothing is cleared here, so the result also holds records that earlier calls sent since
        // the last be.Clear(). Tests that index into the list clear the recorder first or count
        // those records in.
        GrDevFlush(Rec());
        return be.All();
    }
};

// The pointer-free records, byte by byte.
TEST_F(GrDevTest, PointerFreeRecordsAreByteExact) {
    GrDevRecord* d = Rec();
    // The expected list below has no ApplySettings record, so the device starts with no settings
    // pending.
    d->dirty = 0;
    d->frameBegun = 1;  // inside a frame: applyNow 1
    u32 colour = 0x80112233;
    GrDeviceClear(dev, 3, &colour);
    GrDeviceSetHaze(dev, &colour, 10.5f, 200.0f);
    GrDeviceSetHazeHeight(dev, -5.0f, 7.25f);
    const f32 viewport[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    GrDeviceSetViewport(dev, viewport);
    const f32 planes[2][4] = {{1, 0, 0, -2}, {0, 1, 0, 3.5f}};
    GrDeviceSetClipPlanes(dev, 2, planes);
    auto* p = (DdiPresent*)GrDevAppend(d, 2, sizeof(DdiPresent), DDI_OP_PRESENT);
    p->skip = 1;
    auto recs = Flushed();
    // Word 0 is the record's size in bytes and word 1 its opcode. The clip plane record has a
    // variable length: a header, the apply flag, the count, then four floats a plane. Two planes
    // give 16 + 2 * 16 = 48 bytes, or 12 words. Its apply flag comes before the count, while haze,
    // haze height and viewport carry theirs as the last word.
    std::vector<Words> want = {
        {16, 0, 3, 0x80112233},
        {24, 9, 0x80112233, F(10.5f), F(200.0f), 1},
        {20, 10, F(-5.0f), F(7.25f), 1},
        {28, 20, F(0.0f), F(0.25f), F(0.5f), F(1.0f), 1},
        {48, 1, 1, 2, F(1), F(0), F(0), F(-2), F(0), F(1), F(0), F(3.5f)},
        {12, 15, 1},
    };
    // The sizes must match before the loop, which indexes both lists with the same i.
    ASSERT_EQ(want.size(), recs.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(want[i], recs[i].words) << "record " << i;
    // The frame was opened by writing the field and its Present was appended directly, so
    // GrDeviceEndFrame never ran. Both flags are put back by hand before TearDown closes the
    // device.
    d->frameBegun = 0;
    d->sceneOpen = 0;
}

TEST_F(GrDevTest, ApplySettingsCarriesTheDirtyMaskAndAFailureKeepsIt) {
    GrDevRecord* d = Rec();
    // A fresh device has every bit but 0x80000; creation sent no ApplySettings yet.
    EXPECT_EQ(0xFFF7FFFFu, d->dirty);
    // The results map ties an opcode to the answer the recorder gives for it. Here the back end
    // turns the settings down, and the mask must survive so that the next attempt sends the same
    // bits again.
    be.results[DDI_OP_APPLY_SETTINGS] = DDI_ERR_SETTINGS;
    EXPECT_EQ(0u, GrDeviceApplySettings(dev));
    EXPECT_EQ(0xFFF7FFFFu, d->dirty);
    be.results.clear();
    EXPECT_EQ(1u, GrDeviceApplySettings(dev));
    EXPECT_EQ(0u, d->dirty);
    auto recs = be.Ops(DDI_OP_APPLY_SETTINGS);
    // The refused attempt was recorded as well, so there are two records, and the second is the
    // one that succeeded. It carries the mask as it stood before the success cleared it.
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ((Words{12, 17, 0xFFF7FFFF}), recs[1].words);
    // Nothing dirty: nothing sent, success.
    be.Clear();
    EXPECT_EQ(1u, GrDeviceApplySettings(dev));
    EXPECT_TRUE(be.calls.empty());
}

TEST_F(GrDevTest, SettingsRaiseTheirDirtyBitsOnlyInTheCurrentMode) {
    GrDevRecord* d = Rec();
    // The last argument is 0, so choosing the mode marks nothing. The mode has to be set first,
    // because a setting raises its bits only when it belongs to the current mode.
    GrDeviceSetMode(dev, GR_DISPLAY_WINDOW, 0);
    // Pairs a setting index with the dirty bits it must raise. Some settings share a bit: 6 and 7
    // raise 0x400, 8 and 15 raise 0x800, 10 and 11 raise 0x2000. Setting 16 raises three: 0x82400
    // is 0x80000 | 0x2000 | 0x400, and 0x80000 is the bit missing from a fresh device's mask.
    // Indices 17 to 22 and 25 are stored without raising anything.
    struct Case {
        u32 index;
        u32 bits;
    } cases[] = {{0, 0x1},     {1, 0x4},     {2, 0x8},      {3, 0x10},   {4, 0x20},   {5, 0x100},
                 {6, 0x400},   {7, 0x400},   {8, 0x800},    {9, 0x1000}, {10, 0x2000}, {11, 0x2000},
                 {12, 0x4000}, {13, 0x8000}, {14, 0x20000}, {15, 0x800}, {16, 0x82400}, {17, 0},
                 {18, 0},      {19, 0},      {20, 0},       {21, 0},     {22, 0},     {25, 0}};
    for (const Case& c : cases) {
        d->dirty = 0;
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, c.index, 7);
        EXPECT_EQ(c.bits, d->dirty) << "setting " << c.index;
        d->dirty = 0;
        GrDeviceSetSetting(dev, GR_DISPLAY_FULLSCREEN, c.index, 9);
        EXPECT_EQ(0u, d->dirty) << "setting " << c.index << " of another mode";
        // A write to another mode is still kept: the value goes into that mode's row and bit
        // c.index of its valid word is set, which tells a stored value from one never set.
        EXPECT_TRUE(d->validBits[GR_DISPLAY_FULLSCREEN] >> c.index & 1);
        EXPECT_EQ(9u, d->modeSettings[GR_DISPLAY_FULLSCREEN][c.index]);
    }
    // Written by the back end without marking: nothing raised.
    d->dirty = 0;
    // Setting 16 would raise 0x82400 if marked. The last argument 0 lets the back end store a
    // value it has just put into effect without asking for it to be applied again.
    GrDevSetSettingById(d->id, GR_DISPLAY_WINDOW, 16, 2, 0);
    EXPECT_EQ(0u, d->dirty);
    // Indices 23 and 24 are a gap in the accepted range, since 25 is valid, and 26 is refused too.
    // The line after it tries a display mode of 3, which is also out of range.
    for (u32 bad : {23u, 24u, 26u}) EXPECT_ED_ASSERT_IN(GrDeviceSetSetting(dev, 0, bad, 1), "GrDev.cpp");
    EXPECT_ED_ASSERT_IN(GrDeviceSetSetting(dev, 3, 0, 1), "GrDev.cpp");
}

TEST_F(GrDevTest, QueriesReadTheCurrentModeAndSendPendingSettingsOutsideAFrame) {
    GrDevRecord* d = Rec();
    // Nothing has been stored for setting 9 yet, so 3 is the value this getter falls back to.
    EXPECT_EQ(3u, GrDevGetSetting9(d));
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, 10, 800);
    // The callback runs while the flush hands records to the recorder, so the mode is chosen in
    // the middle of the query below. GrDeviceGetSetting sends the pending settings first and reads
    // afterwards, which is why it finds the 800 stored for the window mode although the device had
    // no mode when it was called.
    be.onRecord = [](u32 id, const DdiCommand* r) {
        // The back end's first ApplySettings gives a device without a mode the window mode.
        u32 mode;
        if (r->opcode == DDI_OP_APPLY_SETTINGS && !GrDevGetModeById(id, &mode)) GrDevSetModeById(id, 2, 0);
    };
    EXPECT_EQ(800u, GrDeviceGetSetting(dev, 10));
    EXPECT_EQ(1u, be.Ops(DDI_OP_APPLY_SETTINGS).size());
    EXPECT_EQ(0u, GrDeviceGetSetting(dev, 11));  // unset
    EXPECT_EQ(800u, GrDeviceGetModeSetting(dev, GR_DISPLAY_WINDOW, 10));
    EXPECT_EQ(GR_DISPLAY_WINDOW, GrDeviceGetMode(dev));
    u32 v = 5;
    // For an unset setting the lookup by id returns 0 and leaves the output alone, so v keeps its
    // 5. GrDeviceGetSetting answers 0 in that case and cannot tell unset from a stored zero.
    EXPECT_EQ(0u, GrDevGetSettingById(d->id, 11, &v));
    EXPECT_EQ(5u, v);
    EXPECT_EQ(1u, GrDevGetSettingById(d->id, 10, &v));
    EXPECT_EQ(800u, v);
    // Setting the current mode again changes nothing, even with marking.
    d->dirty = 0;
    GrDeviceSetMode(dev, GR_DISPLAY_WINDOW, 1);
    EXPECT_EQ(0u, d->dirty);
    GrDeviceSetMode(dev, GR_DISPLAY_FULLSCREEN, 0);
    EXPECT_EQ(0u, d->dirty);
    // Marking needs both a real change of mode and a last argument of 1. The two calls before this
    // one each lack one of them and raise nothing; this one has both and raises the same mask a
    // fresh device starts with.
    GrDeviceSetMode(dev, GR_DISPLAY_WINDOW, 1);
    EXPECT_EQ(0xFFF7FFFFu, d->dirty);
}

TEST_F(GrDevTest, CopyFromTakesSettingsModeAndTitle) {
    GrDeviceSetMode(dev, GR_DISPLAY_FULLSCREEN, 0);
    GrDeviceSetSetting(dev, GR_DISPLAY_FULLSCREEN, 3, 60);
    GrDeviceSetSetting(dev, GR_DISPLAY_HIDDEN, 13, 2);
    GrDeviceSetTitle(dev, u"Duskmere \u00e9");
    // Clearing the source's mask shows that the copy does not inherit it: the copy must still
    // start with the full mask, as none of its settings have reached a back end.
    Rec()->dirty = 0;
    HGrDevice copy = GrDeviceCreate(GR_BACKEND_DX9, 0, dev);
    ASSERT_NE(nullptr, copy);
    GrDevRecord* c = GrDevFromHandle(copy);
    EXPECT_EQ(GR_DISPLAY_FULLSCREEN, c->currentMode);
    EXPECT_EQ(0, memcmp(c->modeSettings, Rec()->modeSettings, sizeof c->modeSettings));
    EXPECT_EQ(0, memcmp(c->validBits, Rec()->validBits, sizeof c->validBits));
    // The title is kept with one byte a character, so U+00E9 becomes the single byte 0xE9.
    EXPECT_STREQ("Duskmere \xe9", GrDevGetTitle(c->id));
    EXPECT_EQ(0xFFF7FFFFu, c->dirty);
    EXPECT_NE(Rec()->id, c->id);
    // The default stays the first device.
    EXPECT_EQ(Rec()->id, (u32)GrDevGetDefaultId());
    // The fixture closes only its own device, so the test has to close the copy.
    HandleClose(copy);
}

TEST_F(GrDevTest, TitleIsConvertedAndMarked) {
    EXPECT_STREQ("Untitled", GrDevGetTitle(Rec()->id));
    Rec()->dirty = 0;
    GrDeviceSetTitle(dev, u"Window");
    EXPECT_STREQ("Window", GrDevGetTitle(Rec()->id));
    // The title has a dirty bit of its own, one that none of the numbered settings raises.
    EXPECT_EQ(0x10000u, Rec()->dirty);
    EXPECT_ED_ASSERT_IN(GrDeviceSetTitle(dev, nullptr), "GrDev.cpp");
}

TEST_F(GrDevTest, FlushSendsBuffersInOrderAndReportsTheLastSent) {
    GrDevRecord* d = Rec();
    u32 c = 0;
    // The records are appended in the order 2, 1, 0, so the ascending order checked below can only
    // come from the flush.
    GrDevAppend(d, 2, sizeof(DdiClear), DDI_OP_CLEAR);
    GrDevAppend(d, 1, sizeof(DdiShowPerfHud), DDI_OP_SHOW_PERF_HUD);
    GrDevAppend(d, 0, sizeof(DdiReleaseResource), DDI_OP_RELEASE_RESOURCE);
    EXPECT_EQ(1u, GrDevFlush(d));
    ASSERT_EQ(3u, be.calls.size());
    std::vector<u32> buffers, ops;
    for (auto& r : be.All()) buffers.push_back(r.buffer), ops.push_back(r.op());
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), buffers);
    EXPECT_EQ((std::vector<u32>{28, 14, 0}), ops);
    EXPECT_EQ(GR_BUFFER_NONE, d->sendingBuffer);

    // All empty: no call, success.
    be.Clear();
    EXPECT_EQ(1u, GrDevFlush(d));
    EXPECT_TRUE(be.calls.empty());

    // Buffer 0 fails, buffer 2 succeeds: success; only buffer 2 fails: failure.
    struct Case {
        // The flush returns the result of the last buffer it sent, not a combined one. With
        // buffers 0 and 2 filled, a failing release in buffer 0 is hidden by the clear that
        // succeeds in buffer 2, giving 1, while a failing clear in buffer 2 gives 0.
        u32 failOp;
        u32 want;
    } cases[] = {{DDI_OP_RELEASE_RESOURCE, 1}, {DDI_OP_CLEAR, 0}};
    for (const Case& k : cases) {
        be.results = {{k.failOp, DDI_ERR_UNSUPPORTED}};
        GrDevAppend(d, 0, sizeof(DdiReleaseResource), DDI_OP_RELEASE_RESOURCE);
        GrDevAppend(d, 2, sizeof(DdiClear), DDI_OP_CLEAR);
        EXPECT_EQ(k.want, GrDevFlush(d)) << "failing op " << k.failOp;
    }
    // Lost device and render-target failures count as success.
    be.results = {{DDI_OP_CLEAR, DDI_ERR_DEVICE_LOST}};
    GrDevAppend(d, 2, sizeof(DdiClear), DDI_OP_CLEAR);
    EXPECT_EQ(1u, GrDevFlush(d));
    (void)c;
}

TEST_F(GrDevTest, RecordsAppendedWhileABufferIsSentGoToTheNext) {
    GrDevRecord* d = Rec();
    u32 id = d->id;
    // Appending from inside the callback is the case under test. A record meant for the buffer
    // being sent goes to the next one, wrapping from 2 to 0, so the buffer being read does not
    // grow. Buffer 1 is still to come in the same flush, so the release goes out at once; buffer 0
    // has already been passed, so the clear stays until the next flush.
    be.onRecord = [id](u32, const DdiCommand* r) {
        if (r->opcode == DDI_OP_SHOW_PERF_HUD) {
            // Buffer 0 is sent: a release lands in buffer 1 of this flush.
            auto* rr = (DdiReleaseResource*)GrDevAppendCommand(id, 0, sizeof(DdiReleaseResource));
            // Unlike GrDevAppend, GrDevAppendCommand takes no opcode, so the caller has to fill it
            // in before the record is sent.
            rr->h.opcode = DDI_OP_RELEASE_RESOURCE;
        }
        if (r->opcode == DDI_OP_PRESENT) {
            // Buffer 2 is sent: a clear lands in buffer 0 and waits.
            GrDevAppend(GrDevFromId(id), 2, sizeof(DdiClear), DDI_OP_CLEAR);
        }
    };
    GrDevAppend(d, 0, sizeof(DdiShowPerfHud), DDI_OP_SHOW_PERF_HUD);
    GrDevAppend(d, 2, sizeof(DdiPresent), DDI_OP_PRESENT);
    GrDevFlush(d);
    auto recs = be.All();
    ASSERT_EQ(3u, recs.size());
    EXPECT_EQ(DDI_OP_SHOW_PERF_HUD, recs[0].op());
    EXPECT_EQ(DDI_OP_RELEASE_RESOURCE, recs[1].op());
    EXPECT_EQ(1u, recs[1].buffer);
    EXPECT_EQ(DDI_OP_PRESENT, recs[2].op());
    // The count is in bytes, not records, so one waiting clear shows as the size of its struct.
    EXPECT_EQ(sizeof(DdiClear), d->buffers[0].count);
    be.onRecord = nullptr;
    be.Clear();
    GrDevFlush(d);
    ASSERT_EQ(1u, be.All().size());
    EXPECT_EQ(DDI_OP_CLEAR, be.All()[0].op());
    EXPECT_EQ(0u, be.All()[0].buffer);
    // Flushes do not nest.
    be.onRecord = [d](u32, const DdiCommand*) { GrDevFlush(d); };
    GrDevAppend(d, 2, sizeof(DdiClear), DDI_OP_CLEAR);
    EXPECT_ED_ASSERT_IN(GrDevFlush(d), "GrDev.cpp");
    // The assertion stopped the outer flush halfway, so the sending mark and the unsent bytes are
    // reset by hand. The callback is removed as well, because with it in place any later flush
    // that sends a record would nest again.
    be.onRecord = nullptr;
    d->sendingBuffer = GR_BUFFER_NONE;
    for (auto& b : d->buffers) b.count = 0;
}

TEST_F(GrDevTest, HazeRecordsApplyInsideAFrameAndWaitOutside) {
    GrDevRecord* d = Rec();
    d->dirty = 0;
    u32 colour = 0xFF808080;
    GrDeviceSetHaze(dev, &colour, 1, 2);
    EXPECT_EQ(0x40u, d->dirty);
    GrDeviceClear(dev, 2, nullptr);  // opens the scene and the frame
    d->dirty = 0;
    GrDeviceSetHazeHeight(dev, 3, 4);
    EXPECT_EQ(0u, d->dirty);
    auto haze = Flushed();
    ASSERT_GE(haze.size(), 3u);
    // This haze was set before the frame began, so its apply flag in word 5 is 0 and the dirty bit
    // does the work. The height was set inside the frame, so its flag in word 4 is 1 and no bit
    // was raised.
    EXPECT_EQ(0u, be.Ops(DDI_OP_SET_HAZE)[0].words[5]);
    EXPECT_EQ(1u, be.Ops(DDI_OP_SET_HAZE_HEIGHT)[0].words[4]);

    // Push copies the top; pop re-sends the entry below with both records.
    be.Clear();
    // The stack starts with one entry, so the first push gives a depth of 2. A push sends nothing:
    // the four records below are the two setters and the two that the pop sends. The starting
    // entry cannot be popped.
    EXPECT_EQ(2u, GrDevicePushHaze(dev));
    u32 red = 0xFFFF0000;
    GrDeviceSetHaze(dev, &red, 5, 6);
    GrDeviceSetHazeHeight(dev, 7, 8);
    GrDevicePopHaze(dev);
    auto recs = Flushed();
    ASSERT_EQ(4u, recs.size());
    EXPECT_EQ((Words{24, 9, 0xFF808080, F(1), F(2), 1}), recs[2].words);
    EXPECT_EQ((Words{20, 10, F(3), F(4), 1}), recs[3].words);
    EXPECT_ED_ASSERT_IN(GrDevicePopHaze(dev), "GrDev.cpp");
    GrDeviceEndFrame(dev);
}

TEST_F(GrDevTest, ViewportAndClipPlanesOutsideAFrameRaiseTheirBits) {
    GrDevRecord* d = Rec();
    d->dirty = 0;
    const f32 rect[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(dev, rect);
    GrDeviceSetClipPlanes(dev, 0, nullptr);
    // Outside a frame the two calls raise one bit each, and their records go out with an apply
    // flag of 0. With no planes the pointer may be null and the record shrinks to its 16 fixed
    // bytes.
    EXPECT_EQ(0x40000u | 0x2u, d->dirty);
    auto recs = Flushed();
    EXPECT_EQ((Words{28, 20, 0, 0, F(1), F(1), 0}), recs[0].words);
    EXPECT_EQ((Words{16, 1, 0, 0}), recs[1].words);
    // The rectangle holds two opposite corners as fractions from 0 to 1. The rows break one rule
    // each: a value below 0, a value above 1, a third value less than the first, and a fourth less
    // than the second.
    const f32 bad[][4] = {{-0.1f, 0, 1, 1}, {0, 0, 1.1f, 1}, {0.5f, 0, 0.4f, 1}, {0, 0.5f, 1, 0.4f}};
    for (auto& r : bad) EXPECT_ED_ASSERT_IN(GrDeviceSetViewport(dev, r), "GrDev.cpp");
}

TEST_F(GrDevTest, FrameNumberRisesOnlyOnFinishAndSkipPresent) {
    GrDevRecord* d = Rec();
    GrDeviceClear(dev, 1, nullptr);
    GrDeviceEndFrame(dev);
    // GrDeviceEndFrame may be called again with nothing drawn in between and still sends a
    // Present. GrDevEndFrame, tried at the end of this test, asserts when no frame is open.
    GrDeviceEndFrame(dev);
    EXPECT_EQ(0u, GrDeviceGetFrameNumber(dev));
    EXPECT_EQ(1u, GrDeviceFinish(dev));
    // Finish goes straight to the back end after the flush, not through a buffer.
    auto finish = be.Ops(DDI_OP_FINISH);
    ASSERT_EQ(1u, finish.size());
    EXPECT_EQ(GR_BUFFER_NONE, finish[0].buffer);
    EXPECT_EQ(d->id, finish[0].deviceId);
    EXPECT_EQ((Words{8, 13}), finish[0].words);
    // Besides raising the frame number, this leaves a mark that the next Present takes along in
    // word 2. That Present uses the mark up, so the one after it carries 0 again.
    GrDevSkipPresentById(d->id);
    EXPECT_EQ(2u, GrDeviceGetFrameNumber(dev));
    // The next Present carries the skip once.
    be.Clear();
    GrDeviceEndFrame(dev);
    GrDeviceEndFrame(dev);
    auto presents = be.Ops(DDI_OP_PRESENT);
    ASSERT_EQ(2u, presents.size());
    EXPECT_EQ(1u, presents[0].words[2]);
    EXPECT_EQ(0u, presents[1].words[2]);
    EXPECT_ED_ASSERT_IN(GrDevEndFrame(d), "GrDev.cpp");
}

TEST_F(GrDevTest, SceneRules) {
    GrDevRecord* d = Rec();
    d->dirty = 0;
    // The result tells whether a scene was open before the call: 0 for the call that opens it, 1
    // for the repeat. While it stays open, calls that need an answer or an immediate flush are
    // refused, as the three assertions below show.
    EXPECT_EQ(0u, GrDevBeginScene(d));  // nothing pending
    EXPECT_EQ(1u, GrDevBeginScene(d));  // already open
    EXPECT_ED_ASSERT_IN(GrDeviceApplySettings(dev), "GrDev.cpp");
    EXPECT_ED_ASSERT_IN(GrDeviceGetWindow(dev), "GrDev.cpp");
    EXPECT_ED_ASSERT_IN(GrDeviceImeControl(dev, 0, 0, 0), "GrDev.cpp");
    EXPECT_EQ(1u, GrDevEndScene(d));
    EXPECT_ED_ASSERT_IN(GrDevEndScene(d), "GrDev.cpp");
    // Window, IME and caps records are flushed at once.
    be.Clear();
    EXPECT_EQ((void*)0x1234, GrDeviceGetWindow(dev));
    GrDeviceImeControl(dev, 3, 1, 2);
    GrDeviceDisableCaps(dev, 0x200000);
    // The records are read without a flush by the test, which proves that the calls sent them on
    // their own.
    auto recs = be.All();
    ASSERT_EQ(3u, recs.size());
    EXPECT_EQ(16u, recs[0].size());
    EXPECT_EQ((Words{20, 11, 3, 1, 2}), recs[1].words);
    EXPECT_EQ((Words{12, 6, 0x200000}), recs[2].words);
    GrDeviceEndFrame(dev);
}

TEST_F(GrDevTest, EveryFrameEndAddsAFrameTimeSampleOnTheInjectedClock) {
    GrDevRecord* d = Rec();
    // The injected clock moves only through Advance, so a frame lasts exactly the step given,
    // whatever the machine's speed.
    GrTestClock clock(130000000000000000ull);
    GrDeviceClear(dev, 1, nullptr);
    GrDeviceEndFrame(dev);  // the first frame measures from 0
    be.Clear();
    const u32 stepsMs[] = {16, 17, 40, 300, 5};
    for (u32 ms : stepsMs) {
        clock.Advance(ms);
        GrDeviceClear(dev, 1, nullptr);
        GrDeviceEndFrame(dev);
        // The sample travels by pointer: the graph's buffer holds the frame just ended.
        EXPECT_FLOAT_EQ((f32)ms, d->frameTimeGraph->samples[0]);
    }
    auto data = be.Ops(DDI_OP_PERF_HUD_DATA);
    ASSERT_EQ(std::size(stepsMs), data.size());
    for (auto& r : data) {
        EXPECT_EQ(d->frameTimeGraph->id, r.words[2]);
        EXPECT_EQ(d->frameTimeGraph->samples, r.ptr<const f32*>(3));
    }
}

TEST(GrDevSmooth, LongFramesPassWithTheCarryAndShortOnesAverage) {
    // The smoother is process-wide: a long frame clears the carry, and the first short frame
    // after it shows the average; from there the recurrence is replayed in double precision.
    GrDevSmoothFrameTime(1.0f);
    double avg = GrDevSmoothFrameTime(0.016f), carry = 0.016 - avg;
    const f32 inputs[] = {0.017f, 0.05f, 0.3f, 0.016f, 0.25f, 0.01f, 0.2f, 1.0f, 0.016f, 0.249f};
    for (f32 s : inputs) {
        double want;
        // The carry is the time measured but not yet shown, so shown time plus carry keeps up with
        // real time. From an average of 0.016 and no carry, a frame of 0.05 moves the average to
        // 0.02025, shows that and carries 0.02975. A frame of 0.3 then shows 0.32975, and 0.02025
        // + 0.32975 is again 0.35. Exactly 0.25 counts as long, and long frames leave the average
        // alone.
        if (s >= 0.25f) {
            want = s + carry;
            carry = 0;
        } else {
            avg += (s - avg) * 0.125;
            want = avg + carry * 0.125;
            carry += s - want;
        }
        EXPECT_NEAR(want, GrDevSmoothFrameTime(s), 1e-5) << s;
    }
}

TEST_F(GrDevTest, CaptureBlitsOrZeroFills) {
    u32 dest[4 * 3];
    memset(dest, 0xAB, sizeof dest);
    const u32 size[2] = {4, 3};
    // With no source pixels the destination must be zeroed, not left as it was; the 0xAB fill
    // makes any untouched pixel visible.
    GrDevCaptureBlit(dest, IMG_FORMAT_ARGB_8888, size, nullptr, IMG_FORMAT_XRGB_8888, size, 16);
    for (u32 v : dest) EXPECT_EQ(0u, v);
    // A 2 x 2 source of XRGB into the corner of a 4 x 3 ARGB destination.
    u32 src[2 * 3] = {0x00112233, 0x00445566, 0xDEAD, 0x00778899, 0x00AABBCC, 0xBEEF};
    const u32 srcSize[2] = {2, 2};
    memset(dest, 0, sizeof dest);
    GrDevCaptureBlit(dest, IMG_FORMAT_ARGB_8888, size, src, IMG_FORMAT_XRGB_8888, srcSize, 12);
    EXPECT_EQ(0xFF112233u, dest[0]);
    EXPECT_EQ(0xFF445566u, dest[1]);
    EXPECT_EQ(0u, dest[2]);
    EXPECT_EQ(0xFF778899u, dest[4]);
    EXPECT_EQ(0xFFAABBCCu, dest[5]);
    EXPECT_EQ(0u, dest[8]);
    // The record: callback, format, width, height, destination; the scene is closed.
    GrDeviceClear(dev, 1, nullptr);
    be.Clear();
    GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, dest);
    EXPECT_EQ(0u, Rec()->sceneOpen);
    auto cap = be.Ops(DDI_OP_CAPTURE_SCREEN);
    ASSERT_EQ(1u, cap.size());
    // Two header words, a pointer in words 2 and 3, three plain words and a pointer in words 7 and
    // 8 make 9 * 4 = 36 bytes. The second pointer starts at byte 28, which is not a multiple of 8,
    // so the record has no padding.
    EXPECT_EQ(36u, cap[0].size());
    EXPECT_EQ((GrDevCaptureFn)GrDevCaptureBlit, cap[0].ptr<GrDevCaptureFn>(2));
    EXPECT_EQ((IMG_FORMAT_ARGB_8888), cap[0].words[4]);
    EXPECT_EQ(4u, cap[0].words[5]);
    EXPECT_EQ(3u, cap[0].words[6]);
    EXPECT_EQ((void*)dest, cap[0].ptr<void*>(7));
    EXPECT_ED_ASSERT_IN(GrDeviceCaptureScreen(dev, IMG_FORMAT_DXT1, size, dest), "GrDev.cpp");
    GrDeviceEndFrame(dev);
}

TEST_F(GrDevTest, RenderTargetAndCursorHoldTheirTextures) {
    const ImgSize s4 = {4, 4};
    void* block = ImgChainAlloc(IMG_FORMAT_DXT1, &s4, 1, nullptr);
    const u32 size[2] = {4, 4};
    HGrTexture tex = GrTextureCreate(block, IMG_FORMAT_DXT1, size, 1, 0);
    // The pixel block belongs to the test and is freed right after the call, so the texture must
    // not depend on it from here on.
    ImgChainFree(block);
    CIGrTexture* t = IGrTextureFromHandle(tex);
    u32 texId = IGrTextureGetId(t);
    GrDeviceSetRenderTarget(dev, tex, 1);
    EXPECT_EQ(1u, Rec()->sceneOpen);  // a texture target keeps the scene open
    // One reference is the handle's and the other the device's. The device has to keep the texture
    // alive while it is the target, and gives its reference back when the target changes.
    EXPECT_EQ(2u, t->refcount);
    GrDeviceEndFrame(dev);
    be.Clear();
    GrDeviceSetRenderTarget(dev, nullptr, 1);
    EXPECT_EQ(0u, Rec()->sceneOpen);  // the back buffer: the switch is sent at once
    EXPECT_EQ(1u, t->refcount);
    const i32 hotspot[2] = {3, -1};
    GrDeviceSetCursor(dev, tex, hotspot);
    GrDeviceSetCursor(dev, nullptr, nullptr);
    auto recs = Flushed();
    std::vector<Words> want = {{16, 18, 0xFFFFFFFF, 1}, {20, 4, texId, 3, 0xFFFFFFFF}, {20, 4, 0xFFFFFFFF, 0, 0}};
    std::vector<Words> got;
    // Other records may be in the stream too, so only the two kinds of interest are compared. A
    // null texture is sent as id 0xFFFFFFFF, and a null hotspot as 0, 0. The hotspot is signed, so
    // -1 shows up as 0xFFFFFFFF as well.
    for (auto& r : recs)
        if (r.op() == DDI_OP_SET_RENDER_TARGET || r.op() == DDI_OP_SET_CURSOR) got.push_back(r.words);
    EXPECT_EQ(want, got);
    EXPECT_ED_ASSERT_IN(GrDeviceSetRenderTarget(dev, nullptr, 0), "GrDev.cpp");
    EXPECT_EQ(1u, GrDeviceCopyToTexture(dev, tex));
    EXPECT_EQ((Words{12, 3, texId}), be.Ops(DDI_OP_COPY_TO_TEXTURE)[0].words);
    HandleClose(tex);
}

TEST_F(GrDevTest, ConstantsGrowZeroFilled) {
    const f32 v[4] = {1, 2, 3, 4};
    GrDeviceSetConstant(dev, 2, v);
    u32 count;
    const GrVec4* vectors;
    GrDevGetConstants(Rec()->id, &count, &vectors);
    // Setting index 2 on an empty table makes room for 0 to 2, so the count is the highest index
    // plus one and the slots skipped over read as zero.
    ASSERT_EQ(3u, count);
    EXPECT_EQ(0.0f, vectors[0].x);
    EXPECT_EQ(0.0f, vectors[1].w);
    EXPECT_EQ(4.0f, vectors[2].w);
}

TEST_F(GrDevTest, DebugModesShowTheOverlayAndOverrideClears) {
    struct Case {
        u32 mode;
        u32 show;
        bool object;
        u32 clearFlags;
        // Mode 1 shows the overlay without a debug object, while 2 to 5 create an object and no
        // overlay. Modes 2 and 3 also replace the caller's clear, turning flags 2 into 3 and using
        // their own colour. Mode 0 comes last so that it has an object from mode 5 to remove.
        u32 clearColour;
    } cases[] = {
        {1, 1, false, 2, 0x11223344}, {2, 0, true, 3, 0x00000080}, {3, 0, true, 3, 0x00000080},
        {4, 0, true, 2, 0x11223344},  {5, 0, true, 2, 0x11223344}, {0, 0, false, 2, 0x11223344},
    };
    for (const Case& c : cases) {
        be.Clear();
        GrDeviceSetDebugMode(dev, c.mode);
        EXPECT_EQ(c.mode, GrDeviceGetDebugMode(dev));
        EXPECT_EQ(c.object, Rec()->debug != nullptr) << c.mode;
        u32 colour = 0x11223344;
        GrDeviceClear(dev, 2, &colour);
        auto recs = Flushed();
        auto hud = be.Ops(DDI_OP_SHOW_PERF_HUD);
        ASSERT_EQ(1u, hud.size()) << c.mode;
        EXPECT_EQ((Words{12, 14, c.show}), hud[0].words);
        EXPECT_EQ(1u, hud[0].buffer);
        auto clear = be.Ops(DDI_OP_CLEAR);
        ASSERT_EQ(1u, clear.size());
        EXPECT_EQ((Words{16, 0, c.clearFlags, c.clearColour}), clear[0].words) << c.mode;
        GrDeviceEndFrame(dev);
    }
    EXPECT_EQ(nullptr, GrDebugCreate(6));
    EXPECT_ED_ASSERT_IN(GrDeviceSetDebugMode(dev, 6), "GrDev.cpp");
}

TEST_F(GrDevTest, HandlesOfTheWrongKindAreRefused) {
    TestLogCapture log;
    HGrPerfGraph graph;
    {
        const wchar* names[1] = {u"a"};
        const u32 colours[1] = {0};
        graph = GrPerfGraphCreate(u"g", 1, names, colours, nullptr, 0, nullptr);
    }
    // A graph handle has another key: refused by the handle table.
    EXPECT_ED_ASSERT_IN(GrDeviceGetKind(graph), "Handle");
    HandleClose(graph);
    EXPECT_EQ(GR_BACKEND_DX9, GrDeviceGetKind(dev));
    // A null handle stands for the default device, which SetUp chose.
    EXPECT_EQ(GR_BACKEND_DX9, GrDeviceGetKind(nullptr));
    // An id of a live kind but an empty slot is logged before the assertion.
    EXPECT_ED_ASSERT_IN(GrDevFromId(0), "grint");
    EXPECT_TRUE(log.Contains("Dereferenced id object of type 1 is null."));
}

// These tests do without the fixture because its SetUp would already have made a device and a
// default.
TEST(GrDevCreate, ADeviceThatCannotBeCreatedGivesNull) {
    GrTestBackEnd be{GR_BACKEND_DX9};
    be.results[DDI_OP_CREATE_DEVICE] = DDI_ERR_NO_RUNTIME;
    EXPECT_EQ(nullptr, GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr));
    EXPECT_EQ(0u, GrDeviceHasDefault());
    EXPECT_EQ(0u, GrDevGetLiveCount());
    // The null back end answers 7 to everything, so its devices are never made.
    EXPECT_EQ(nullptr, GrDeviceCreate(GR_BACKEND_NULL, 0, nullptr));
    // Without a registered Direct3D 8 back end its runtime counts as missing.
    EXPECT_EQ(nullptr, GrDeviceCreate(GR_BACKEND_DX8, 0, nullptr));
    // CreateDevice carries the adapter and the services table, then a DestroyDevice follows.
    auto create = be.Ops(DDI_OP_CREATE_DEVICE);
    // Three devices were asked for but just one request reached this recorder, since the other two
    // kinds are not answered by it.
    ASSERT_EQ(1u, create.size());
    EXPECT_EQ(20u, create[0].size());
    EXPECT_EQ(&g_grDdiServices, create[0].ptr<const GrDdiServices*>(3));
    EXPECT_EQ(1u, be.Ops(DDI_OP_DESTROY_DEVICE).size());
}

TEST(GrDevCreate, TheFirstDeviceIsTheDefaultUntilItEnds) {
    GrTestBackEnd be{GR_BACKEND_DX9};
    HGrDevice a = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    HGrDevice b = GrDeviceCreate(GR_BACKEND_DX9, 1, nullptr);
    EXPECT_EQ(GrDevFromHandle(a)->id, (u32)GrDevGetDefaultId());
    EXPECT_EQ(2u, GrDevGetLiveCount());
    GrDeviceSetDefault(b);
    EXPECT_EQ(GrDevFromHandle(b)->id, (u32)GrDevGetDefaultId());
    HandleClose(b);
    // Closing the default device leaves no default, even though the first device is still alive:
    // it is not promoted. A null handle then has nothing to stand for, so the flush below asserts.
    EXPECT_EQ(0u, GrDeviceHasDefault());
    EXPECT_EQ(0xFFFFFFFFu, (u32)GrDevGetDefaultId());
    EXPECT_ED_ASSERT_IN(GrDeviceFlush(nullptr), "GrDev.cpp");
    HandleClose(a);
}

TEST(GrDevEnum, EnumerationGoesStraightToTheBackEnd) {
    GrTestBackEnd be{GR_BACKEND_DX9};
    wchar name[8];
    u32 flags = 1, memory = 1;
    EXPECT_EQ(1u, GrDeviceEnumAdapter(GR_BACKEND_DX9, 0, 8, name, &flags, &memory));
    // The buffer holds 8 characters including the terminator, so the adapter's name is cut after
    // 7.
    EXPECT_EQ(std::u16string(u"Test ad"), std::u16string(name));
    EXPECT_EQ(GR_CAPS_VERTEX_SHADERS, flags);
    EXPECT_EQ(64u << 20, memory);
    flags = memory = 9;
    name[0] = 'x';
    EXPECT_EQ(0u, GrDeviceEnumAdapter(GR_BACKEND_DX9, 1, 8, name, &flags, &memory));
    EXPECT_EQ(0u, flags);  // outputs are cleared before asking
    EXPECT_EQ(0u, memory);
    EXPECT_EQ(0, name[0]);
    auto e = be.Ops(DDI_OP_ENUM_ADAPTER);
    ASSERT_EQ(2u, e.size());
    // No device is needed to enumerate, so the record carries device id 0 and passes through none
    // of the buffers.
    EXPECT_EQ(0u, e[0].deviceId);
    EXPECT_EQ(GR_BUFFER_NONE, e[0].buffer);
    EXPECT_EQ(40u, e[0].size());

    u32 w = 1, h = 1, bpp = 1, hz = 1;
    EXPECT_EQ(1u, GrDeviceEnumMode(GR_BACKEND_DX9, 0, 1, &w, &h, &bpp, &hz));
    EXPECT_EQ(1280u, w);
    EXPECT_EQ(960u, h);
    EXPECT_EQ(0u, GrDeviceEnumMode(GR_BACKEND_DX9, 0, 5, &w, &h, &bpp, &hz));
    EXPECT_EQ(0u, w);
    be.Clear();
    // Mode enumeration needs all of its outputs and checks them before anything is sent. Adapter
    // enumeration is more lenient: the last call below passes null for the name and the memory and
    // simply gets 0.
    EXPECT_ED_ASSERT_IN(GrDeviceEnumMode(GR_BACKEND_DX9, 0, 0, &w, &h, nullptr, &hz), "GrDev.cpp");
    EXPECT_TRUE(be.calls.empty());  // nothing asked
    EXPECT_ED_ASSERT_IN(GrDeviceEnumAdapter(5, 0, 0, nullptr, nullptr, nullptr), "GrDev.cpp");
    EXPECT_EQ(0u, GrDeviceEnumAdapter(GR_BACKEND_NULL, 0, 0, nullptr, &flags, nullptr));
}

// The back-end choice is made once per process: each case runs in a child copy of this
// program, which installs the back ends the case names and reports the choice.
const char* kChoiceEnv = "DM_GR_CHOICE_CASE";

// The child half of the next test. In a normal run the variable is not set and the test skips
// itself; in a child it holds three characters, so "v83" means Direct3D 9 with vertex shaders,
// Direct3D 8 present, and 3 as the expected choice.
TEST(GrDevChoiceChild, Run) {
    const char* c = getenv(kChoiceEnv);
    if (!c) GTEST_SKIP() << "runs inside GrDevChoice.ProbeAnswersPickTheBackEnd";
    // Case letters: which runtimes exist and what adapter 0 of Direct3D 9 reports.
    std::string s = c;
    GrTestBackEnd* dx9 = nullptr;
    GrTestBackEnd* dx8 = nullptr;
    if (s[0] != '-') {
        dx9 = new GrTestBackEnd(GR_BACKEND_DX9);
        dx9->adapterFlags = s[0] == 'v' ? GR_CAPS_VERTEX_SHADERS
                            : s[0] == 'r' ? GR_CAPS_VERTEX_SHADERS | GR_CAPS_REFERENCE_ONLY
                                          : 0;
    }
    if (s[1] == '8') {
        // The second recorder replaces the active one; Direct3D 9 keeps its entry but
        // answers through the newest recorder, so its flags are copied.
        dx8 = new GrTestBackEnd(GR_BACKEND_DX8);
        if (dx9) dx8->adapterFlags = dx9->adapterFlags;
    }
    u32 want = (u32)(s[2] - '0');
    EXPECT_EQ(want, GrDevChooseBackEnd());
    if (dx9) dx9->adapterFlags = GR_CAPS_VERTEX_SHADERS;
    EXPECT_EQ(want, GrDevChooseBackEnd());  // cached
    delete dx8;
    delete dx9;
}

TEST(GrDevChoice, ProbeAnswersPickTheBackEnd) {
    // {Direct3D 9: v vertex shaders, n none, r reference only, - absent}{Direct3D 8: 8 or -}{choice}
    for (const char* c : {"v83", "n82", "r82", "-82", "--2", "v-3"}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(std::string(kChoiceEnv) + "=" + c);
        // The pointers are taken only once env is complete. A push_back can move the strings, and
        // short ones keep their characters inside the object, so pointers taken earlier would
        // dangle. The list must end with a null.
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* argv[] = {"test_Gr", "--gtest_filter=GrDevChoiceChild.Run", nullptr};
        pid_t pid;
        // Starting the program afresh, not just forking, gives the child no cached choice to
        // inherit. The filter keeps it to the one child test; its name and the variable must stay
        // in step with that test, because a skipped run also exits with 0.
        ASSERT_EQ(0, posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, (char* const*)argv, envp.data()));
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // The exit code means something only after a normal exit, so a child killed by a signal
        // fails here first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status)) << c;
    }
}

}  // namespace
