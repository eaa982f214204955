// The DSP graph: connections with their gain matrices and ramps, the connection pool, the
// generic mixing read, the sound-card root unit and sample-format conversion.
#include <cmath>
#include <cstring>

#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

// ---- connections ----

void DSPConnection::init(float* storage, int rows, int columns) {
    inputNode.initNode();
    outputNode.initNode();
    poolNode.initNode();
    // Each node points back at its connection, so a walk along an input, output or pool list can
    // recover the connection from the node alone.
    inputNode.data = outputNode.data = poolNode.data = this;
    mRows = (int16_t)rows;
    mColumns = (int16_t)columns;
    // The storage stays the caller's and must hold rows * 3 * columns floats. Each row keeps its
    // targets, then its current gains, then its increments: with 2 columns, row 1 has them at
    // storage + 6, + 8 and + 10. Rows past the matrix get null pointers, so loops must stop at
    // mRows.
    for (int r = 0; r < kMaxLevels; r++) {
        if (r < rows) {
            mTarget[r] = storage + (size_t)r * 3 * columns;
            mCurrent[r] = mTarget[r] + columns;
            mIncrement[r] = mCurrent[r] + columns;
        } else {
            mTarget[r] = mCurrent[r] = mIncrement[r] = nullptr;
        }
    }
    // Comes last because it writes through the row pointers set above.
    reset();
}

// Leaves a silent matrix with a mix of 1. The cleared mLevelsSet is what lets DSPFilter::read pick
// default gains when it first mixes through this connection.
void DSPConnection::reset() {
    userData = nullptr;
    mMix = 1.0f;
    for (int r = 0; r < mRows; r++)
        for (int c = 0; c < mColumns; c++) mTarget[r][c] = mCurrent[r][c] = mIncrement[r][c] = 0;
    mRampLeft = 0;
    mLevelsSet = 0;
}

// Copies only the cells both matrices have; cells of this one outside that overlap keep their old
// values. The ramp state comes along, so a ramp in progress carries on from the same point. The
// list nodes, the two units and userData are not copied.
void DSPConnection::copyFrom(const DSPConnection* o) {
    mMix = o->mMix;
    int rows = mRows < o->mRows ? mRows : o->mRows;
    int cols = mColumns < o->mColumns ? mColumns : o->mColumns;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            mTarget[r][c] = o->mTarget[r][c];
            mCurrent[r][c] = o->mCurrent[r][c];
            mIncrement[r][c] = o->mIncrement[r][c];
        }
    mRampLeft = o->mRampLeft;
    mLevelsSet = o->mLevelsSet;
}

// Writes target and current gains together, so the change takes effect at once instead of ramping.
// mLevelsSet is left to the caller.
void DSPConnection::setIdentity() {
    for (int r = 0; r < mRows; r++)
        for (int c = 0; c < mColumns; c++) {
            float v = r == c ? 1.0f : 0.0f;
            mTarget[r][c] = mCurrent[r][c] = v;
            mIncrement[r][c] = 0;
        }
    mRampLeft = 0;
    mMix = 1.0f;
}

// mCurrent holds gains with the mix already multiplied in, while mTarget holds them without it, so
// the distance is measured to mMix * target. With mix 0.5, target 1 and current 0, each frame adds
// 0.5 / kRampLength. A ramp already running is redirected from where it stands, which avoids a
// jump in level.
void DSPConnection::startRamp() {
    float sum = 0;
    for (int r = 0; r < mRows; r++)
        for (int c = 0; c < mColumns; c++) {
            float inc = (mMix * mTarget[r][c] - mCurrent[r][c]) / (float)kRampLength;
            mIncrement[r][c] = inc;
            sum += std::fabs(inc);
        }
    // A total step this small means the gains are already at their goal, so no new ramp is
    // started.
    if (sum >= 0.000001f) mRampLeft = kRampLength;
}

// A negative mix inverts the signal. An unchanged value returns early, so a ramp in progress is
// not stretched by repeated calls.
int DSPConnection::setMix(float mix) {
    if (mix < -1.0f) mix = -1.0f;
    if (mix > 1.0f) mix = 1.0f;
    if (mix == mMix) return OK;
    mMix = mix;
    startRamp();
    return OK;
}

// The levels are read row by row with count values per row, so the array must hold mRows * count
// floats. With count 2 and four columns, row 1 takes levels[2] and levels[3] and its last two
// cells become 0. Values past mColumns are ignored.
int DSPConnection::setLevels(const float* levels, int count) {
    if (!levels) return ERR_INVALID_PARAM;
    if (count == 0) return OK;
    for (int r = 0; r < mRows; r++)
        for (int c = 0; c < mColumns; c++) mTarget[r][c] = c < count ? levels[r * count + c] : 0.0f;
    mLevelsSet = 1;
    startRamp();
    return OK;
}

// Reports the targets, without the mix and without regard to a ramp in progress. The caller's
// array needs room for mRows * count floats; columns the matrix lacks read as 0.
int DSPConnection::getLevels(float* levels, int count) const {
    if (!levels) return ERR_INVALID_PARAM;
    for (int r = 0; r < mRows; r++)
        for (int c = 0; c < count; c++) levels[r * count + c] = c < mColumns ? mTarget[r][c] : 0.0f;
    return OK;
}

int DSPConnection::setPanLevels(float pan, int outChannels, int inChannels, int speakerMode) {
    if (!mInput || !mInput->system) return ERR_INTERNAL;
    int rows = outChannels < mRows ? outChannels : mRows;
    int cols = inChannels < mColumns ? inChannels : mColumns;
    // Clears the whole matrix, not just the part in use, so that gains from an earlier layout
    // cannot linger in cells the branches below leave alone.
    for (int r = 0; r < mRows; r++)
        for (int c = 0; c < mColumns; c++) mTarget[r][c] = 0;
    // Maps pan from -1..1 to 0..1. The balance gains l and rr then keep the nearer side at full
    // level and fade only the other: pan 0 gives 1 and 1, pan 0.5 gives t = 0.75, so l = 0.5 and
    // rr = 1.
    float t = (pan + 1.0f) / 2.0f;
    float l, rr;
    bool right = speakerMode == SPEAKERMODE_PROLOGIC ? t >= 0.5f : t > 0.5f;
    if (right) {
        l = 2.0f * (1.0f - t);
        rr = 1.0f;
    } else {
        l = 1.0f;
        rr = 2.0f * t;
    }
    // Drops cells outside the usable matrix, so the tables below can list every channel without
    // checking the connection's size.
    auto set = [&](int r, int c, float v) {
        if (r < rows && c < cols) mTarget[r][c] = v;
    };
    auto identity = [&] {
        for (int i = 0; i < rows && i < cols; i++) mTarget[i][i] = 1.0f;
    };
    if (speakerMode == SPEAKERMODE_RAW) {
        identity();
    } else if (speakerMode == SPEAKERMODE_MONO) {
        for (int c = 0; c < cols; c++) set(0, c, 1.0f);
    } else if (speakerMode == SPEAKERMODE_STEREO || speakerMode == SPEAKERMODE_STEREO_LINEAR) {
        // One input is spread by equal power in plain stereo, about 0.707 to each side at the
        // centre, and linearly in the other mode, 0.5 to each side. Two inputs are balanced rather
        // than panned, so neither crosses over.
        if (inChannels == 1) {
            if (speakerMode == SPEAKERMODE_STEREO) {
                set(0, 0, std::sqrt(1.0f - t));
                set(1, 0, std::sqrt(t));
            } else {
                set(0, 0, 1.0f - t);
                set(1, 0, t);
            }
        } else if (inChannels == 2) {
            set(0, 0, l);
            set(1, 1, rr);
        } else if (inChannels == 4) {
            const float row0[4] = {l, 0, 0.707f * l, -0.707f * l};
            const float row1[4] = {0, rr, 0.707f * rr, -0.707f * rr};
            for (int c = 0; c < 4; c++) set(0, c, row0[c]), set(1, c, row1[c]);
        } else if (inChannels == 6) {
            // Folds six channels into two. At the centre the left output is in0 + 0.707 in2 -
            // 0.872 in4 - 0.49 in5; the fourth input reaches neither side. The eight-channel rows
            // below add in6 to the left and in7 to the right.
            const float row0[6] = {l, 0, 0.707f * l, 0, -0.872f * l, -0.49f * l};
            const float row1[6] = {0, rr, 0.707f * rr, 0, 0.49f * rr, 0.872f * rr};
            for (int c = 0; c < 6; c++) set(0, c, row0[c]), set(1, c, row1[c]);
        } else if (inChannels == 8) {
            const float row0[8] = {l, 0, 0.707f * l, 0, -0.872f * l, -0.49f * l, l, 0};
            const float row1[8] = {0, rr, 0.707f * rr, 0, 0.49f * rr, 0.872f * rr, 0, rr};
            for (int c = 0; c < 8; c++) set(0, c, row0[c]), set(1, c, row1[c]);
        } else {
            identity();
        }
    } else if (speakerMode >= SPEAKERMODE_QUAD && speakerMode <= SPEAKERMODE_PROLOGIC) {
        // The range test relies on the order of the enum values. In these modes a single input
        // feeds just the first two outputs, with the same equal-power law as stereo.
        if (inChannels == 1) {
            set(0, 0, std::sqrt(1.0f - t));
            set(1, 0, std::sqrt(t));
        } else if (inChannels == 2) {
            set(0, 0, l);
            set(1, 1, rr);
        } else {
            identity();
        }
    }
    mLevelsSet = 1;
    startRamp();
    return OK;
}

// Tests the targets, not the current gains, so a connection still ramping towards identity already
// counts. DSPFilter::read finishes such a ramp itself when it passes the buffer through.
int DSPConnection::isIdentity(int rows, int columns) const {
    if (mMix != 1.0f || rows != columns || rows > mRows || columns > mColumns) return ERR_IS_NOT_IDENTITY;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            if (mTarget[r][c] != (r == c ? 1.0f : 0.0f)) return ERR_IS_NOT_IDENTITY;
    return OK;
}

// Adds into dest rather than overwriting it, so the first input's caller must have cleared the
// buffer. src holds L interleaved frames of N channels, dest L frames of C. Channels beyond the
// matrix contribute nothing.
void DSPConnection::mix(float* dest, const float* src, int C, int N, unsigned L) {
    int rows = C < mRows ? C : mRows;
    int cols = N < mColumns ? N : mColumns;
    unsigned done = 0;
    if (mRampLeft > 0) {
        // The block may be split in two: with 100 ramp frames left and L = 256, frames 0 to 99 use
        // moving gains and the other 156 the fixed ones.
        unsigned n = (unsigned)mRampLeft < L ? (unsigned)mRampLeft : L;
        for (unsigned f = 0; f < n; f++) {
            const float* s = src + (size_t)f * N;
            float* d = dest + (size_t)f * C;
            for (int j = 0; j < rows; j++) {
                float sum = 0;
                float* cur = mCurrent[j];
                const float* inc = mIncrement[j];
                for (int c = 0; c < cols; c++) {
                    // The gain is used before it is stepped, so the first frame of a ramp still
                    // sounds at the old level.
                    sum += s[c] * cur[c];
                    cur[c] += inc[c];
                }
                d[j] += sum;
            }
        }
        mRampLeft = (int16_t)(mRampLeft - n);
        // Repeated addition gathers rounding error, so the end of the ramp sets the exact goal.
        // The mix is folded in here too, which is why the steady loops below never multiply by
        // mMix.
        if (mRampLeft == 0) {
            for (int r = 0; r < mRows; r++)
                for (int c = 0; c < mColumns; c++) {
                    mCurrent[r][c] = mMix * mTarget[r][c];
                    mIncrement[r][c] = 0;
                }
        }
        done = n;
    }
    // With a mix of 0 the steady gains are 0 and there is nothing to add. The test sits after the
    // ramp so that a fade down to 0 is still heard.
    if (done >= L || mMix == 0.0f) return;
    float m[16][16];
    // Cells outside the connection's matrix become 0, so the loops below can index by C and N
    // without testing its size.
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) m[r][c] = (r < rows && c < cols) ? mCurrent[r][c] : 0.0f;
    const float* s = src + (size_t)done * N;
    float* d = dest + (size_t)done * C;
    unsigned frames = L - done;
    auto small = [](float v) { return std::fabs(v) < 0.0001f; };
    if (C == 2 && N == 1) {
        float m0 = m[0][0], m1 = m[1][0];
        for (unsigned f = 0; f < frames; f++) {
            float v = s[f];
            d[2 * f] += v * m0;
            d[2 * f + 1] += v * m1;
        }
    } else if (C == 2 && N == 2 && small(m[0][1]) && small(m[1][0])) {
        float m0 = m[0][0], m1 = m[1][1];
        for (unsigned f = 0; f < frames; f++) {
            d[2 * f] += s[2 * f] * m0;
            d[2 * f + 1] += s[2 * f + 1] * m1;
        }
    } else if (C == 2 && N == 2) {
        for (unsigned f = 0; f < frames; f++) {
            float a = s[2 * f], b = s[2 * f + 1];
            d[2 * f] += a * m[0][0] + b * m[0][1];
            d[2 * f + 1] += a * m[1][0] + b * m[1][1];
        }
    } else if ((C == 6 || C == 8) && N == 1) {
        for (unsigned f = 0; f < frames; f++) {
            float v = s[f];
            for (int j = 0; j < C; j++) d[f * C + j] += v * m[j][0];
        }
    } else if ((C == 6 || C == 8) && N == C && isIdentity(C, C) == OK) {
        for (unsigned f = 0; f < frames; f++)
            for (int j = 0; j < C; j++) d[f * C + j] += s[f * C + j] * m[j][j];
    } else {
        for (unsigned f = 0; f < frames; f++) {
            const float* sf = s + (size_t)f * N;
            float* df = d + (size_t)f * C;
            for (int j = 0; j < C && j < 16; j++) {
                float sum = 0;
                for (int c = 0; c < N && c < 16; c++) sum += sf[c] * m[j][c];
                df[j] += sum;
            }
        }
    }
}

// ---- connection pool ----

int DSPConnectionPool::init(SystemI* system, int count, int rows, int columns) {
    // The block size is rounded to a multiple of 128 that is above the request: 0 and 100 give
    // 128, while 128 gives 256. It also sets how much each later addBlock() adds.
    if (count < 0) return ERR_INVALID_PARAM;
    mSystem = system;
    mFree.initNode();
    mUsed.initNode();
    mPerBlock = (count / 128 + 1) * 128;
    mRows = rows > DSPConnection::kMaxLevels ? DSPConnection::kMaxLevels : rows;
    // Keeps the matrix at least as wide as it is high, within kMaxLevels, so an identity matrix
    // over all rows fits.
    mColumns = columns < mRows ? mRows : columns;
    if (mColumns > DSPConnection::kMaxLevels) mColumns = DSPConnection::kMaxLevels;
    mBlocks = 0;
    return addBlock();
}

// Grows the pool by one block. Existing blocks are not moved, so connections already handed out
// keep their addresses.
int DSPConnectionPool::addBlock() {
    if (mBlocks >= kMaxBlocks) return ERR_INTERNAL;
    int b = mBlocks;
    void* raw = WAVR_CALLOC(sizeof(DSPConnection) * mPerBlock + 16);
    if (!raw) return ERR_MEMORY;
    int maxRC = mRows > mColumns ? mRows : mColumns;
    int rows2 = mRows > 2 ? mRows : 2;
    // Three planes of floats per connection, sized for at least two rows. With 6 rows and 6
    // columns that is 108 floats, and init() lays its rows out inside that span.
    size_t perConnection = (size_t)maxRC * rows2 * 3;
    float* levels = static_cast<float*>(WAVR_CALLOC(sizeof(float) * perConnection * mPerBlock));
    if (!levels) {
        WAVR_FREE(raw);
        return ERR_MEMORY;
    }
    // Rounds the start up to a 16-byte boundary, which the 16 spare bytes allow for: 0x1008
    // becomes 0x1010. The raw pointer is kept in mRaw because that is the one to free.
    DSPConnection* conns = reinterpret_cast<DSPConnection*>(((uintptr_t)raw + 15) & ~(uintptr_t)15);
    for (int i = 0; i < mPerBlock; i++) {
        new (&conns[i]) DSPConnection();
        conns[i].init(levels + perConnection * i, mRows, mColumns);
        conns[i].poolNode.addBefore(&mFree);
    }
    mRaw[b] = raw;
    mConnections[b] = conns;
    mLevels[b] = levels;
    mBlocks++;
    return OK;
}

// Takes a connection from the free list, adding a block when the list is empty, and moves it to
// the used list. Growth happens under the same lock. Passing takeLock as false does no locking
// here, so the caller must then keep others off the lists.
int DSPConnectionPool::alloc(DSPConnection** out, bool takeLock) {
    if (!mSystem) return ERR_UNINITIALISED;
    if (!out) return ERR_INVALID_PARAM;
    CriticalScope lock(takeLock ? mSystem->connectionLock : nullptr);
    if (mFree.isEmpty()) {
        int r = addBlock();
        if (r != OK) return r;
    }
    DSPConnection* c = static_cast<DSPConnection*>(mFree.next->data);
    c->poolNode.removeNode();
    c->poolNode.addBefore(&mUsed);
    c->inputNode.initNode();
    c->outputNode.initNode();
    c->inputNode.data = c->outputNode.data = c;
    *out = c;
    return OK;
}

int DSPConnectionPool::free(DSPConnection* c, bool takeLock) {
    if (!c) return ERR_INVALID_PARAM;
    CriticalScope lock(takeLock && mSystem ? mSystem->connectionLock : nullptr);
    // Unlinks from both units before returning to the free list, so no unit's list still leads to
    // a connection that may be handed out again.
    c->inputNode.removeNode();
    c->outputNode.removeNode();
    c->mInput = c->mOutput = nullptr;
    c->poolNode.removeNode();
    c->poolNode.addBefore(&mFree);
    return OK;
}

// Connections obtained from alloc() become invalid here. The lists are re-initialised because
// their nodes lived inside the freed blocks.
int DSPConnectionPool::close() {
    for (int b = 0; b < mBlocks; b++) {
        WAVR_FREE(mRaw[b]);
        WAVR_FREE(mLevels[b]);
        mRaw[b] = nullptr;
        mLevels[b] = nullptr;
        mConnections[b] = nullptr;
    }
    mBlocks = 0;
    mFree.initNode();
    mUsed.initNode();
    return OK;
}

// ---- the generic read ----

namespace {

void Zero(float* p, size_t n) {
    if (p && n) memset(p, 0, n * sizeof(float));
}

}  // namespace

// The simplest unit hands the caller's buffer back untouched, with the channel count it was asked
// for.
int DSPI::read(float* buffer, float** out, unsigned* length, int channels, int* outChannels, int speakerMode) {
    *out = buffer;
    *outChannels = channels;
    return OK;
}

// Pulls audio through the graph: each active input is read recursively and either passed straight
// on or mixed, then the unit's own callback runs on the result. B is merely a place to work; the
// audio is wherever *P points on return, with *Nout channels, and *lengthInOut may have been
// reduced to one block.
int DSPFilter::read(float* B, float** P, unsigned* lengthInOut, int C, int* Nout, int M) {
    unsigned L = *lengthInOut;
    if (system && L > system->dspBlockLength) L = system->dspBlockLength;
    *lengthInOut = L;
    *P = B;
    int N = C;
    flags |= DSP_FLAG_READING;
    // A reader marks its input as processed after using it, so a second reader arriving with the
    // mark set gets the stored result instead of running the unit again.
    if (flags & DSP_FLAG_PROCESSED) {
        *P = mixBuffer;
        *Nout = cachedChannels;
        flags &= ~DSP_FLAG_READING;
        lastOutChannels = cachedChannels;
        return OK;
    }
    float* D = mixBuffer ? mixBuffer : B;
    if (mixBuffer) cachedChannels = C;
    // Two scratch buffers serve a graph of any depth by alternating: this unit has its inputs
    // answer in buffer i while they use 1 - i for theirs. The index is restored after each input
    // returns, so the next sibling starts from the same place.
    int i = system ? system->scratchIndex : 0;
    float* S = system ? system->scratch[i] : nullptr;
    int result = OK;
    if (numInputs == 0) Zero(D, (size_t)L * C);
    int k = 0;
    for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next, k++) {
        DSPConnection* conn = static_cast<DSPConnection*>(n->data);
        DSPI* in = conn->inputUnit();
        bool skip = !(in->flags & DSP_FLAG_ACTIVE) || (in->flags & (DSP_FLAG_FINISHED | DSP_FLAG_DISCONNECT_PENDING));
        if (!skip) {
            // The input mixes its own inputs in the other scratch buffer.
            if (system) system->scratchIndex = 1 - i;
            unsigned l2 = L;
            int r = in->read(S, P, &l2, C, &N, M);
            if (system) system->scratchIndex = i;
            // An error ends the loop but not the method: the callback and history still run on
            // what has been mixed so far, and the error is returned at the end.
            if (r != OK) {
                result = r;
                break;
            }
            if (in->flags & DSP_FLAG_READING) skip = true;
        }
        // The previous output width is kept while an input is silent. If the first input is
        // skipped the buffer must be cleared here, since the clearing before the mix happens just
        // for the first input.
        if (skip) {
            N = lastOutChannels > 0 ? lastOutChannels : C;
            if (k == 0) Zero(D, (size_t)L * N);
            *P = D;
            continue;
        }
        flags &= ~DSP_FLAG_READING;
        // With a single input at mix 1 and an identity matrix, or with no levels set on a unit
        // that is not a sound card, mixing would change nothing, so the input's buffer is used
        // directly. A callback that demands a different channel count rules this out.
        bool pass = numInputs <= 1 && conn->getMix() == 1.0f &&
                    ((!conn->levelsSet() && description.kind != DSP_KIND_SOUNDCARD) || conn->isIdentity(N, C) == OK);
        if (description.read && description.channels && description.channels != N) pass = false;
        if (pass) {
            // With several readers the audio must outlive the shared scratch buffer, so it is
            // copied to where the processed branch above looks for it.
            if (numOutputs > 1 && description.kind != DSP_KIND_RESAMPLER_INPUT && mixBuffer) {
                if (*P) memcpy(mixBuffer, *P, (size_t)L * N * sizeof(float));
                else Zero(mixBuffer, (size_t)L * N);
                *P = mixBuffer;
                cachedChannels = N;
            }
            // Passing through bypasses mix(), which normally advances the ramp. It is completed
            // here so that a later mix does not start from outdated gains. The targets can be
            // copied as they are because the mix is 1.
            if (conn->mRampLeft) {
                for (int r = 0; r < conn->mRows; r++)
                    for (int c = 0; c < conn->mColumns; c++) {
                        conn->mCurrent[r][c] = conn->mTarget[r][c];
                        conn->mIncrement[r][c] = 0;
                    }
                conn->mRampLeft = 0;
            }
            in->flags |= DSP_FLAG_PROCESSED;
            break;
        }
        // Default gains on first use: identity at once for equal widths and a mix of 1, otherwise
        // a centred pan, which ramps in.
        if (!conn->levelsSet()) {
            if (C == N && conn->getMix() == 1.0f) conn->setIdentity();
            else conn->setPanLevels(0.0f, C, N, M);
            conn->mLevelsSet = 1;
        }
        // Mixing in place would clear the source before it was read, so the mix moves to the other
        // scratch buffer.
        if (*P == D && system) {
            // The input answered with the buffer this unit mixes into.
            D = D == system->scratch[0] ? system->scratch[1] : system->scratch[0];
        }
        if (k == 0) Zero(D, (size_t)L * C);
        if (*P) conn->mix(D, *P, C, N, L);
        *P = D;
        N = C;
        in->flags |= DSP_FLAG_PROCESSED;
    }
    if (description.read && !(flags & DSP_FLAG_BYPASS)) {
        int inChannels = N;
        if (description.channels) {
            N = description.channels;
            Zero(B, (size_t)L * N);
        } else if (numInputs == 0) {
            Zero(*P, (size_t)L * N);
        }
        state.instance = this;
        description.read(&state, *P, B, L, inChannels, N);
        *P = B;
        flags &= ~DSP_FLAG_READING;
    }
    // A unit read by more than one output keeps its output in its own buffer, where the
    // readers after the first take it from.
    if (numOutputs > 1 && mixBuffer && *P && *P != mixBuffer && (size_t)L * N <= (size_t)bufferFloats()) {
        memmove(mixBuffer, *P, (size_t)L * N * sizeof(float));
        cachedChannels = N;
    }
    flags &= ~DSP_FLAG_READING;
    // The history is a ring counted in frames. A block that reaches the end is split: with length
    // 1000 and position 900, 256 frames are stored as 100 at the end and 156 from the start.
    if (history && L && historyLength) {
        historyChannels = N;
        unsigned done = 0;
        while (done < L) {
            unsigned n = L - done;
            if (n > historyLength - historyPosition) n = historyLength - historyPosition;
            if (*P) memcpy(history + (size_t)historyPosition * N, *P + (size_t)done * N, (size_t)n * N * sizeof(float));
            historyPosition += n;
            if (historyPosition >= historyLength) historyPosition = 0;
            done += n;
        }
    }
    lastOutChannels = N;
    *Nout = N;
    return result;
}

// ---- the sound-card unit ----

int DSPSoundCard::init(const DspDescription* d) {
    int r = DSPFilter::init(d);
    if (r != OK) return r;
    // Float output can be mixed straight into the destination. Other formats need a float block to
    // mix into first, aligned to 16 bytes inside the larger allocation.
    if (d->format != FORMAT_PCMFLOAT && system) {
        int ch = d->channels > 0 ? d->channels : system->outputChannels;
        mConvertMemory = WAVR_CALLOC((size_t)system->dspBlockLength * ch * sizeof(float) + 16);
        if (!mConvertMemory) return ERR_MEMORY;
        mConvert = reinterpret_cast<float*>(((uintptr_t)mConvertMemory + 15) & ~(uintptr_t)15);
    }
    return setTreeLevel(0);
}

// Reads the whole graph and leaves the result in the caller's buffer, wherever read() placed it.
// In the converting path the sample count uses *length after read() may have shortened it.
int DSPSoundCard::readForOutput(float* buffer, unsigned* length, int channels, int* outChannels, int speakerMode) {
    float* out = nullptr;
    if (!mConvert) {
        int r = read(buffer, &out, length, channels, outChannels, speakerMode);
        if (out && out != buffer) memcpy(buffer, out, (size_t)*length * *outChannels * sizeof(float));
        return r;
    }
    int r = read(mConvert, &out, length, channels, outChannels, speakerMode);
    if (!out) out = mConvert;
    convertSamples(buffer, out, description.format, FORMAT_PCMFLOAT, *length * *outChannels, 1, 1, 1.0f);
    return r;
}

// The conversion block is freed by its raw pointer, since mConvert may lie up to 15 bytes inside
// it.
int DSPSoundCard::release(bool freeMemory) {
    if (mConvertMemory) WAVR_FREE(mConvertMemory);
    mConvertMemory = nullptr;
    mConvert = nullptr;
    return DSPFilter::release(freeMemory);
}

// ---- sample conversion ----

namespace {

// Works in double so that 32-bit limits are exact. The early tests also keep large values from
// overflowing the integer cast. At full scale 128, 0.5 gives 64 and 1.0 gives 128, which is held
// to 127.
int32_t Saturate(float v, double fullScale, int64_t lo, int64_t hi) {
    double x = (double)v * fullScale;
    // Truncated toward zero, then saturated.
    if (x >= (double)hi + 1.0) return (int32_t)hi;
    if (x <= (double)lo - 1.0) return (int32_t)lo;
    int64_t t = (int64_t)x;
    if (t > hi) t = hi;
    if (t < lo) t = lo;
    return (int32_t)t;
}

}  // namespace

// One side must be float. Steps count samples, not bytes, so a step of 2 picks one channel out of
// interleaved stereo.
int convertSamples(void* dest, const void* src, int destFormat, int srcFormat, unsigned count, int destStep,
                   int srcStep, float scale) {
    if (destFormat != FORMAT_PCMFLOAT && srcFormat != FORMAT_PCMFLOAT) return ERR_FORMAT_CONVERSION;
    if (destFormat == FORMAT_PCMFLOAT) {
        float* d = static_cast<float*>(dest);
        for (unsigned i = 0; i < count; i++) {
            float v;
            switch (srcFormat) {
            case FORMAT_PCM8: v = static_cast<const int8_t*>(src)[(size_t)i * srcStep] * (1.0f / 128.0f); break;
            case FORMAT_PCM16: v = static_cast<const int16_t*>(src)[(size_t)i * srcStep] * (1.0f / 32768.0f); break;
            case FORMAT_PCM24: {
                const uint8_t* p = static_cast<const uint8_t*>(src) + (size_t)i * srcStep * 3;
                // The three bytes go into the top of the word so that the shift back down carries
                // the sign: FF FF FF becomes FFFFFF00 and then -1.
                int32_t x = (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8;
                v = (float)x * (1.0f / 8388608.0f);
                break;
            }
            case FORMAT_PCM32:
                v = (float)static_cast<const int32_t*>(src)[(size_t)i * srcStep] * (1.0f / 2147483648.0f);
                break;
            case FORMAT_PCMFLOAT: v = static_cast<const float*>(src)[(size_t)i * srcStep]; break;
            default: return ERR_FORMAT_CONVERSION;
            }
            v *= scale;
            // Float sources can exceed full scale and are clamped; scaled integer sources are not.
            if (srcFormat == FORMAT_PCMFLOAT) v = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
            d[(size_t)i * destStep] = v;
        }
        return OK;
    }
    const float* s = static_cast<const float*>(src);
    for (unsigned i = 0; i < count; i++) {
        float v = s[(size_t)i * srcStep] * scale;
        switch (destFormat) {
        case FORMAT_PCM8:
            static_cast<int8_t*>(dest)[(size_t)i * destStep] = (int8_t)Saturate(v, 128.0, -128, 127);
            break;
        case FORMAT_PCM16:
            static_cast<int16_t*>(dest)[(size_t)i * destStep] = (int16_t)Saturate(v, 32768.0, -32768, 32767);
            break;
        case FORMAT_PCM24: {
            int32_t x = Saturate(v, 8388608.0, -8388608, 8388607);
            uint8_t* p = static_cast<uint8_t*>(dest) + (size_t)i * destStep * 3;
            // Stored low byte first, matching the order the 24-bit reader above expects.
            p[0] = (uint8_t)x;
            p[1] = (uint8_t)(x >> 8);
            p[2] = (uint8_t)(x >> 16);
            break;
        }
        case FORMAT_PCM32: {
            double x = (double)v * 2147483648.0;
            int32_t o;
            if (x < -2147483648.0) o = -2147483647;
            else if (x >= 2147483648.0) o = 2147483647;
            else o = (int32_t)(int64_t)x;
            static_cast<int32_t*>(dest)[(size_t)i * destStep] = o;
            break;
        }
        default: return ERR_FORMAT_CONVERSION;
        }
    }
    return OK;
}

}  // namespace WAVR
