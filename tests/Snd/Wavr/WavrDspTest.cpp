// The DSP graph: connections, default matrices, ramps, pass-through, buffers, the unit's
// parameters and graph edits, and sample conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// Checks a sound mixing graph by building small unit graphs by hand and comparing levels, buffers
// and error codes with exact numbers. Most tests run on this fixture, which starts a system with
// 256-frame blocks and pulls audio by calling read on a unit directly. The two-reader test instead
// drives its own file-writing system through updates, and the conversion test needs no system.
// Units made through the helper stay alive until teardown, which releases them before the system
// that created them.
class WavrDsp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(System_Create(&mHandle), 0);
        ASSERT_EQ(System::setOutput(mHandle, OUTPUTTYPE_NOSOUND_NRT), 0);
        ASSERT_EQ(System::setDSPBufferSize(mHandle, 256, 2), 0);
        ASSERT_EQ(System::init(mHandle, 8, INIT_STREAM_FROM_UPDATE, nullptr), 0);
        // Set only after every setup call has succeeded, so a failed init leaves it null.
        sys = mHandle;
    }
    void TearDown() override {
        for (DSPI* u : mUnits) u->release(true);
        System::release(mHandle);
    }

    // Builds an active unit from a zeroed description, so whatever is not passed in stays null or
    // zero. With no read callback and a channel count of 0, the unit brings no processing of its
    // own. The fixture keeps the pointer and releases it, so tests must not release these units
    // themselves. EXPECT is used because ASSERT returns without a value and cannot appear in a
    // function that returns a pointer.
    DSPI* unit(const char* name, int channels = 0, DspReadCallback read = nullptr, int numParams = 0,
               const DspParameterDesc* params = nullptr, DspSetParamCallback set = nullptr) {
        DspDescription d{};
        strncpy(d.name, name, 31);
        d.version = 0x10100;
        d.channels = channels;
        d.read = read;
        d.numParameters = numParams;
        d.parameters = params;
        d.setParameter = set;
        DSPI* u = nullptr;
        EXPECT_EQ(sys->createDSP(&d, &u, false), 0);
        u->setActive(true);
        mUnits.push_back(u);
        return u;
    }

    HSystem mHandle = nullptr;
    SystemI* sys = nullptr;
    std::vector<DSPI*> mUnits;
};

// A source unit that writes a constant per channel.
int ConstantRead(DspState*, float*, float* out, unsigned length, int, int outChannels) {
    // Frames are interleaved and the input is ignored: channel 0 gets 0.25, channel 1 gets 0.5,
    // which lets a test tell the channels apart.
    for (unsigned f = 0; f < length; f++)
        for (int c = 0; c < outChannels; c++) out[f * outChannels + c] = 0.25f * (c + 1);
    return OK;
}

}  // namespace

TEST_F(WavrDsp, DefaultPanMatrices) {
    DSPI* a = unit("a");
    DSPI* b = unit("b");
    DSPConnection* c = nullptr;
    ASSERT_EQ(b->addInput(a, false, &c, true), 0);
    struct Case {
        int mode, out, in;
        float pan;
        std::vector<float> expect;  // rows x in
    };
    // Matrices are stored row by row, one row per output. A centred mono input gets the square
    // root of 0.5 on each side in stereo, but 0.5 in the linear mode. With two inputs, pan 0.5
    // lowers the left level to 0.5 and keeps the right at 1. Raw mode ignores the pan, and the
    // unknown mode 99 still succeeds but gives zeros.
    const Case cases[] = {
        {SPEAKERMODE_STEREO, 2, 1, 0.0f, {0.70710677f, 0.70710677f}},
        {SPEAKERMODE_STEREO_LINEAR, 2, 1, 0.0f, {0.5f, 0.5f}},
        {SPEAKERMODE_STEREO, 2, 1, -1.0f, {1.0f, 0.0f}},
        {SPEAKERMODE_STEREO, 2, 2, 0.5f, {0.5f, 0, 0, 1.0f}},
        {SPEAKERMODE_STEREO, 2, 6, 0.0f, {1, 0, 0.707f, 0, -0.872f, -0.49f, 0, 1, 0.707f, 0, 0.49f, 0.872f}},
        {SPEAKERMODE_MONO, 1, 2, 0.0f, {1, 1}},
        {SPEAKERMODE_RAW, 2, 2, 0.3f, {1, 0, 0, 1}},
        {99, 2, 1, 0.0f, {0, 0}},
    };
    // One connection serves all the cases, so each call must also replace what the previous one
    // left: mode 99 has to clear the identity set by the raw case.
    for (const Case& k : cases) {
        ASSERT_EQ(c->setPanLevels(k.pan, k.out, k.in, k.mode), 0);
        EXPECT_TRUE(c->levelsSet());
        // Output r, input col is entry r * in + col; with six inputs, row 1 column 4 is entry 10,
        // which is 0.49.
        for (int r = 0; r < k.out; r++)
            for (int col = 0; col < k.in; col++)
                EXPECT_FLOAT_EQ(c->targetLevel(r, col), k.expect[r * k.in + col])
                    << "mode " << k.mode << " in " << k.in << " [" << r << "][" << col << "]";
    }
}

TEST_F(WavrDsp, MixClampsAndRampsOver64Samples) {
    DSPI* a = unit("a");
    DSPI* b = unit("b");
    DSPConnection* c = nullptr;
    ASSERT_EQ(b->addInput(a, false, &c, true), 0);
    // Identity puts 1 at output 0, input 0, so the gain heard on a mono signal is the mix alone.
    c->setIdentity();
    ASSERT_EQ(c->setMix(2.0f), 0);
    EXPECT_EQ(c->getMix(), 1.0f);
    EXPECT_EQ(c->rampLeft(), 0) << "the same mix starts no ramp";
    ASSERT_EQ(c->setMix(-3.0f), 0);
    EXPECT_EQ(c->getMix(), -1.0f);
    EXPECT_EQ(c->rampLeft(), 64);
    // The ramp moves linearly from 1 to -1 over 64 frames of a mono pass into mono.
    float src[100], dst[100] = {};
    for (float& v : src) v = 1.0f;
    // The source is all ones, so each output frame shows the gain used for it. The step is -2 / 64
    // = -0.03125 and is applied after a frame: frame 0 still has 1, frame 31 has 0.03125. Stopping
    // at 32 frames checks that the ramp carries on across calls.
    c->mix(dst, src, 1, 1, 32);
    EXPECT_NEAR(dst[0], 1.0f, 1e-6);
    EXPECT_NEAR(dst[31], 1.0f - 31 * 2.0f / 64, 1e-5);
    EXPECT_EQ(c->rampLeft(), 32);
    c->mix(dst + 32, src, 1, 1, 32);
    EXPECT_EQ(c->rampLeft(), 0);
    EXPECT_EQ(c->currentLevel(0, 0), -1.0f) << "the end of the ramp lands on mix x target exactly";
    // Summed increments below 0.000001 start no ramp.
    ASSERT_EQ(c->setMix(-0.99999999f), 0);
    EXPECT_EQ(c->rampLeft(), 0);
}

TEST_F(WavrDsp, UnitsWithoutInputsGiveSilenceAndReadsStopAtTheBlockLength) {
    DSPI* a = unit("a");
    // Filled with 7 so that silence cannot come from an already zeroed buffer, and large enough
    // for all 1000 requested frames although only 256 are returned.
    std::vector<float> buffer(2 * 1000, 7.0f);
    float* out = nullptr;
    unsigned length = 1000;
    int n = 0;
    ASSERT_EQ(a->read(buffer.data(), &out, &length, 2, &n, SPEAKERMODE_STEREO), 0);
    EXPECT_EQ(length, 256u);
    for (unsigned i = 0; i < length * 2; i++) ASSERT_EQ(out[i], 0.0f);
}

TEST_F(WavrDsp, SingleUnitGainInputPassesThroughWithoutAMatrix) {
    DSPI* src = unit("src", 1, ConstantRead);
    DSPI* top = unit("top");
    ASSERT_EQ(top->addInput(src, false, nullptr, true), 0);
    std::vector<float> buffer(2 * 256);
    float* out = nullptr;
    unsigned length = 16;
    int n = 0;
    ASSERT_EQ(top->read(buffer.data(), &out, &length, 2, &n, SPEAKERMODE_STEREO), 0);
    // Since the result is mono, the two values checked next are consecutive frames, not left and
    // right.
    EXPECT_EQ(n, 1) << "one channel comes up unmixed into two";
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.25f);
    // A unit whose callback fixes a channel count different from its input never passes through.
    DSPI* fixed = unit("fixed", 2, ConstantRead);
    DSPI* top2 = unit("top2");
    DSPI* mono = unit("mono", 1, ConstantRead);
    ASSERT_EQ(fixed->addInput(mono, false, nullptr, true), 0);
    ASSERT_EQ(top2->addInput(fixed, false, nullptr, true), 0);
    // The length is passed by pointer and read may lower it, so it is set again before each call.
    length = 16;
    ASSERT_EQ(top2->read(buffer.data(), &out, &length, 2, &n, SPEAKERMODE_STEREO), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(WavrDsp, ParametersAreRangeCheckedAndClamped) {
    // Both are static for a reason: the lambda must capture nothing to convert to a plain callback
    // pointer, and the unit, which was given a pointer to the table, lives on until teardown,
    // after this function has returned.
    static float s_seen = -1;
    static const DspParameterDesc kParams[2] = {{10, 100, 50, "Rate", "Hz", "rate"}, {0, 1, 0, "Mix", "", nullptr}};
    auto set = [](DspState*, int, float v) -> int {
        s_seen = v;
        return OK;
    };
    DSPI* u = unit("params", 0, nullptr, 2, kParams, set);
    EXPECT_EQ(u->setParameter(2, 1.0f), ERR_INVALID_PARAM);
    EXPECT_EQ(u->setParameter(-1, 1.0f), ERR_INVALID_PARAM);
    // Out-of-range values are no error: they are clamped before the callback sees them, so with a
    // range of 10 to 100, 3 arrives as 10 and 300 as 100. A bad index, by contrast, is refused.
    ASSERT_EQ(u->setParameter(0, 3.0f), 0);
    EXPECT_EQ(s_seen, 10.0f);
    ASSERT_EQ(u->setParameter(0, 300.0f), 0);
    EXPECT_EQ(s_seen, 100.0f);
    // The description has a set callback but no get callback, hence unsupported although the index
    // is valid.
    EXPECT_EQ(u->getParameter(0, nullptr, nullptr, 0), ERR_UNSUPPORTED);
    char name[16], label[16], desc[8];
    float lo = 0, hi = 0;
    ASSERT_EQ(u->getParameterInfo(0, name, label, desc, sizeof desc, &lo, &hi), 0);
    EXPECT_STREQ(name, "Rate");
    EXPECT_STREQ(desc, "rate");
    EXPECT_EQ(lo, 10.0f);
    // Clamping again rather than refusal: -1 becomes 0, 3 becomes 1 and 300 becomes 256.
    ASSERT_EQ(u->setDefaults(22050, -1.0f, 3.0f, 300), 0);
    float f, v, p;
    int pr;
    u->getDefaults(&f, &v, &p, &pr);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p, 1.0f);
    EXPECT_EQ(pr, 256);
}

TEST_F(WavrDsp, GraphEditsKeepBuffersAndNeighbours) {
    DSPI* a = unit("a");
    DSPI* b = unit("b");
    DSPI* c = unit("c");
    DSPI* mid = unit("mid");
    ASSERT_EQ(sys->channelGroupTarget->addInput(b, false, nullptr, true), 0);
    ASSERT_EQ(sys->channelGroupTarget->addInput(c, false, nullptr, true), 0);
    // An input of two units gets its own buffer; it loses it when one output goes.
    ASSERT_EQ(b->addInput(a, false, nullptr, true), 0);
    EXPECT_EQ(a->ownMemory, nullptr);
    ASSERT_EQ(c->addInput(a, false, nullptr, true), 0);
    EXPECT_NE(a->ownMemory, nullptr);
    EXPECT_EQ(a->mixBuffer, a->ownBuffer);
    ASSERT_EQ(c->disconnectFrom(a, nullptr, true), 0);
    EXPECT_EQ(a->ownMemory, nullptr);
    EXPECT_EQ(c->disconnectFrom(a, nullptr, true), ERR_DSP_NOT_FOUND);
    // Cycles and the root as an input are refused.
    EXPECT_EQ(a->addInput(b, true, nullptr, true), ERR_DSP_CONNECTION);
    EXPECT_EQ(a->addInput(sys->soundCard, false, nullptr, true), ERR_DSP_CONNECTION);
    // A unit with one input and one output removes itself and leaves its neighbours connected.
    ASSERT_EQ(b->disconnectFrom(a, nullptr, true), 0);
    ASSERT_EQ(b->addInput(mid, false, nullptr, true), 0);
    ASSERT_EQ(mid->addInput(a, false, nullptr, true), 0);
    ASSERT_EQ(mid->remove(true), 0);
    DSPI* in = nullptr;
    ASSERT_EQ(b->getInput(0, &in, nullptr, true), 0);
    EXPECT_EQ(in, a);
    // Starts at -1 so that a 0 proves the call wrote the count. Removal only detaches mid; the
    // object stays usable until teardown.
    int count = -1;
    mid->getNumInputs(&count, true);
    EXPECT_EQ(count, 0);
    // The error depends on the unit: one with no inputs at all reports an internal error, while
    // one with inputs reports an invalid index.
    EXPECT_EQ(mid->getInput(0, &in, nullptr, true), ERR_INTERNAL);
    EXPECT_EQ(b->getInput(1, &in, nullptr, true), ERR_INVALID_PARAM);
}

// A unit with a read callback read by two units: both get its output, so the mix holds the
// tone twice. The oscillator's sine reaches the file through two paths of a quarter each, at
// the default level of a mono input in stereo (0.7071).
TEST(WavrDspGraph, EveryReaderOfAUnitGetsItsOutput) {
    WriterSystem w("two_readers.wav", 256);
    SystemI* sys = w.internal();
    DSPI* osc = nullptr;
    ASSERT_EQ(sys->createDSPByType(2, &osc), 0);
    ASSERT_EQ(osc->setParameter(0, 0), 0);
    ASSERT_EQ(osc->setParameter(1, 1000), 0);
    DspDescription d{};
    d.version = 0x10100;
    DSPI* readers[2] = {};
    for (DSPI*& r : readers) {
        ASSERT_EQ(sys->createDSP(&d, &r, false), 0);
        DSPConnection* c = nullptr;
        ASSERT_EQ(sys->channelGroupTarget->addInput(r, false, &c, true), 0);
        // Two paths at a quarter each sum to half the tone, which leaves headroom in the 16-bit
        // file.
        c->setMix(0.25f);
        ASSERT_EQ(r->addInput(osc, false, nullptr, true), 0);
        ASSERT_EQ(r->startHistory(256), 0);
        r->setActive(true);
    }
    osc->setActive(true);
    for (int i = 0; i < 8; i++) ASSERT_EQ(System::update(w.system), 0);
    // Each reader's last block is the oscillator's.
    float* h[2] = {};
    unsigned position = 0, length = 0;
    // Running the oscillator once per reader would show here: the second reader would be 256
    // samples ahead, and at 48 samples per cycle that is a third of a cycle off.
    for (int k = 0; k < 2; k++) ASSERT_EQ(readers[k]->getHistory(&h[k], &position, &length), 0);
    ASSERT_EQ(length, 256u);
    float peak = 0;
    for (unsigned i = 0; i < length; i++) {
        ASSERT_EQ(h[1][i], h[0][i]) << i;
        peak = std::max(peak, std::fabs(h[0][i]));
    }
    EXPECT_GT(peak, 0.99f);
    for (DSPI* r : readers) r->release(true);
    osc->release(true);
    // The file is read back only after the system writing it has been released.
    w.release();
    std::vector<int16_t> out = WavWriterSamples(w.path);
    ASSERT_GE(out.size(), 8u * 256 * 2);
    const double level = 2 * 0.25 * std::sqrt(0.5) * 32768;
    // Starts at frame 64 because a mix change ramps over 64 frames. The expected peak is 2 * 0.25
    // * 0.7071 * 32768, about 11585, and the tolerance is 3 steps of the 16-bit scale.
    for (size_t i = 64; i < 8 * 256; i++) {
        double expected = level * std::sin(2 * M_PI * 1000 * i / 48000);
        ASSERT_NEAR(out[2 * i], expected, 3) << i;
        ASSERT_NEAR(out[2 * i + 1], expected, 3) << i;
    }
}

TEST_F(WavrDsp, ConnectionPoolRunsOutAfter128Blocks) {
    DSPConnectionPool pool;
    ASSERT_EQ(pool.init(sys, 0, 2, 2), 0);
    DSPConnection* c = nullptr;
    // Blocks hold 128 connections, so 128 * 128 = 16384 allocations fill every block. The next one
    // must fail without changing the block count. The connections are not freed one by one;
    // closing the pool ends their use.
    for (int i = 0; i < 128 * 128; i++) ASSERT_EQ(pool.alloc(&c, false), 0) << i;
    EXPECT_EQ(pool.blocksInUse(), 128);
    EXPECT_EQ(pool.alloc(&c, false), ERR_INTERNAL);
    EXPECT_EQ(pool.blocksInUse(), 128);
    pool.close();
    EXPECT_EQ(pool.init(sys, -1, 2, 2), ERR_INVALID_PARAM);
}

TEST(WavrConvert, FloatToIntegerSaturatesAndTruncates) {
    struct Case {
        int format;
        float in;
        int64_t out;
    };
    // Full scale is 128 for 8 bits, so 0.999 gives 127.87 and truncates to 127. In 16 bits,
    // -0.00002 gives -0.66 and must become 0, where rounding down would give -1. In 32 bits,
    // exactly -1 reaches the lowest integer, but values below it are clamped to one above that.
    const Case cases[] = {
        {FORMAT_PCM8, 1.0f, 127},          {FORMAT_PCM8, -1.0f, -128},       {FORMAT_PCM8, 0.999f, 127},
        {FORMAT_PCM16, 1.0f, 32767},       {FORMAT_PCM16, -1.0f, -32768},    {FORMAT_PCM16, 0.5f, 16384},
        {FORMAT_PCM16, -0.00002f, 0},      {FORMAT_PCM24, 1.0f, 8388607},    {FORMAT_PCM24, -1.0f, -8388608},
        {FORMAT_PCM32, -1.0f, -2147483648LL}, {FORMAT_PCM32, -1.5f, -2147483647}, {FORMAT_PCM32, 1.0f, 2147483647},
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {};
        ASSERT_EQ(convertSamples(out, &c.in, c.format, FORMAT_PCMFLOAT, 1, 1, 1, 1.0f), 0);
        int64_t v;
        // Rebuilds the little-endian bytes into a signed value. The 24-bit case loads them into
        // the top of a 32-bit integer so that the shift back down by 8 copies the sign: bytes 00
        // 00 80 give -8388608.
        switch (c.format) {
        case FORMAT_PCM8: v = (int8_t)out[0]; break;
        case FORMAT_PCM16: v = (int16_t)(out[0] | out[1] << 8); break;
        case FORMAT_PCM24: v = (int32_t)((uint32_t)out[0] << 8 | (uint32_t)out[1] << 16 | (uint32_t)out[2] << 24) >> 8; break;
        default: v = (int32_t)((uint32_t)out[0] | (uint32_t)out[1] << 8 | (uint32_t)out[2] << 16 | (uint32_t)out[3] << 24);
        }
        EXPECT_EQ(v, c.out) << "format " << c.format << " value " << c.in;
    }
    // The way back divides by 32768, so -32768 is exactly -1 and 16384 exactly 0.5. Going from
    // 16-bit to 8-bit integers is refused rather than converted.
    int16_t a[2] = {-32768, 16384};
    float f[2];
    ASSERT_EQ(convertSamples(f, a, FORMAT_PCMFLOAT, FORMAT_PCM16, 2, 1, 1, 1.0f), 0);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(convertSamples(f, a, FORMAT_PCM8, FORMAT_PCM16, 2, 1, 1, 1.0f), ERR_FORMAT_CONVERSION);
}
