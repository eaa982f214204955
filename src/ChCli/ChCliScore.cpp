// Score series: numbered series of samples of three values each, replaced by a commit and then
// extended one sample at a time, from values the server collects in the score data first.
#include <algorithm>

#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Fr/Fr.h"

// Gathers incoming values in one buffer and turns them into per-series sample arrays when a commit
// or an update arrives. Either message uses up the whole buffer, accepted or not, so the values
// must come before it. It is accepted only if the number of values is exactly what its mask calls
// for, and only then is a notice posted. The series vector is indexed by mask bit, so bits left
// out of a commit give empty series, which the enumeration skips.
enum : u32 {
    CHCLI_NOTICE_SCORE_COMMIT = 0x10000158,  // in 0
    CHCLI_NOTICE_SCORE_UPDATE = 0x10000159,  // {u32 sample count}
};

namespace {

u32 SeriesCount(u32 mask) { return (u32)__builtin_popcount(mask); }

// The values the series of the mask need for n samples.
u64 Needed(u32 samples, u32 mask) { return (u64)samples * 3 * SeriesCount(mask); }

}  // namespace

u32 ChCliScoreCommit(u32 samples, u32 mask, u32 count, const u32* values) {
    ChCliContext* c = ChCliGetCtx();
    // The need is computed in 64 bits, so a huge sample count cannot wrap round to a matching
    // value count. Both checks come before the clear, so a refused commit leaves the old series
    // whole.
    if (Needed(samples, mask) != count || samples > CHCLI_SCORE_SAMPLE_LIMIT)
    {
        CharMsgDrop(0xC2, "score values do not fill the series of the mask");
        return 0;
    }
    c->scoreSeries.clear();
    const u32* v = values;
    for (u32 b = 0; b < 32; b++) {
        if (!(mask >> b & 1)) continue;
        if (c->scoreSeries.size() < b + 1) c->scoreSeries.resize(b + 1);
        // With 2 samples and mask 5, 12 values are needed: the first six go to series 0, the next
        // six to series 2, and series 1 stays empty.
        c->scoreSeries[b].assign(v, v + 3 * samples);
        v += 3 * samples;
    }
    c->scoreSamples = samples;
    return 1;
}

u32 ChCliScoreAppend(u32 index, u32 mask, u32 count, const u32* values) {
    ChCliContext* c = ChCliGetCtx();
    if (Needed(1, mask) != count) {
        CharMsgDrop(0xC3, "score values do not fill the series of the mask");
        return 0;
    }
    // Only the next index is taken; a repeated or skipped one changes nothing.
    if (index != c->scoreSamples || index >= CHCLI_SCORE_SAMPLE_LIMIT) {
        CharMsgDrop(0xC3, "score sample out of order");
        return 0;
    }
    const u32* v = values;
    for (u32 b = 0; b < 32; b++) {
        if (!(mask >> b & 1)) continue;
        if (c->scoreSeries.size() < b + 1) c->scoreSeries.resize(b + 1);
        std::vector<u32>& s = c->scoreSeries[b];
        // A series that missed earlier samples is padded with zeros to stay aligned: one first
        // named at index 2 grows to nine values, six of them zero.
        s.resize(3 * (index + 1), 0);
        std::copy(v, v + 3, s.begin() + 3 * index);
        v += 3;
    }
    c->scoreSamples++;
    return 1;
}

u32 ChCliScoreNextSeries(u32* index) {
    ChCliContext* c = ChCliGetCtx();
    u32 n = (u32)c->scoreSeries.size();
    for (u32 i = *index; i < n; i++) {
        if (c->scoreSeries[i].empty()) continue;
        *index = i + 1;
        return i;
    }
    *index = n;
    return 0;
}

void ChCliScoreGetColumn(u32 series, u32 column, std::vector<u32>* out) {
    ChCliContext* c = ChCliGetCtx();
    if (series >= c->scoreSeries.size() || column > 2) return;
    const std::vector<u32>& s = c->scoreSeries[series];
    // Column 1 picks values 1, 4, 7 and so on. They are added to whatever the caller's vector
    // already holds.
    for (size_t i = column; i < s.size(); i += 3) out->push_back(s[i]);
}

u32 ChCliScoreGetSampleCount() { return ChCliGetCtx()->scoreSamples; }

void ChCliMsgOnScoreData(u32 count, const u32* values) {
    ChCliContext* c = ChCliGetCtx();
    if (c->scoreData.size() + count > CHCLI_SCORE_DATA_LIMIT) {
        CharMsgDrop(0xC0, "score data beyond its limit");
        std::vector<u32>().swap(c->scoreData);  // the commit it belonged to cannot be whole
        return;
    }
    c->scoreData.insert(c->scoreData.end(), values, values + count);
}

void ChCliMsgOnScoreCommit(u32 samples, u32 mask) {
    ChCliContext* c = ChCliGetCtx();
    if (ChCliScoreCommit(samples, mask, (u32)c->scoreData.size(), c->scoreData.data()))
        FrPostNotice(CHCLI_NOTICE_SCORE_COMMIT, nullptr, nullptr);
    std::vector<u32>().swap(c->scoreData);
}

void ChCliMsgOnScoreUpdate(u32 index, u32 mask) {
    ChCliContext* c = ChCliGetCtx();
    if (ChCliScoreAppend(index, mask, (u32)c->scoreData.size(), c->scoreData.data())) {
        u32 samples = c->scoreSamples;
        FrPostNotice(CHCLI_NOTICE_SCORE_UPDATE, &samples, nullptr);
    }
    c->scoreData.clear();
}
