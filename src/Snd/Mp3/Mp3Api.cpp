// The decoder's entry points: opening a stream, the frame header search, side information,
// the bit reservoir and the frame loop.
#include <cstring>

#include "Base/Rtl/EdError.h"
#include "Snd/Mp3/Mp3Internal.h"
#include "Snd/Mp3/Mp3Tables.h"

static const u16 s_bitrateKbps[2][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // lower frequencies
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG-1
};
static const u32 s_sampleRate[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Parses the four header bytes at p; false when they are no acceptable Layer III header.
static bool ParseHeader(const u8* p, Mp3Header* h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    h->versionExt = (p[1] >> 4) & 1;
    h->id = (p[1] >> 3) & 1;
    h->layer = (p[1] >> 1) & 3;
    h->protection = p[1] & 1;
    h->bitrateIndex = p[2] >> 4;
    h->freqIndex = (p[2] >> 2) & 3;
    h->padding = (p[2] >> 1) & 1;
    h->mode = p[3] >> 6;
    h->modeExt = (p[3] >> 4) & 3;
    h->emphasis = p[3] & 3;
    if (h->bitrateIndex == 15 || h->freqIndex == 3 || h->layer != 1) return false;
    if (h->versionExt == 0 && h->id == 1) return false;  // the reserved version
    h->rateIndex = h->id ? h->freqIndex : h->versionExt ? 3 + h->freqIndex : 6 + h->freqIndex;
    h->sampleRate = s_sampleRate[h->rateIndex];
    h->channels = h->mode == 3 ? 1 : 2;
    h->granules = h->id ? 2 : 1;
    h->headerBytes = h->protection ? 4 : 6;
    h->sideBytes = h->id ? (h->channels == 1 ? 17 : 32) : (h->channels == 1 ? 9 : 17);
    u32 bitrate = s_bitrateKbps[h->id][h->bitrateIndex] * 1000u;
    h->frameBytes = bitrate * (h->id ? 144 : 72) / h->sampleRate + h->padding;
    i32 main = (i32)h->frameBytes - (i32)h->sideBytes - (i32)h->headerBytes;
    h->mainDataBytes = main > 0 ? (u32)main : 0;
    return true;
}

// Later frames must keep the stream's version, sampling frequency and channel count.
static bool AgreesWithReference(const Mp3Decoder* d, const Mp3Header* h) {
    if (!d->haveReference) return true;
    const Mp3Header* r = &d->reference;
    return h->id == r->id && h->versionExt == r->versionExt && h->freqIndex == r->freqIndex &&
           h->channels == r->channels;
}

// Whether the frame of header h at offset `at` is followed by the header of a frame of the
// same stream, or ends exactly at the end of the data.
static bool FollowedByFrame(const Mp3Decoder* d, u64 at, const Mp3Header* h) {
    if (h->frameBytes < h->headerBytes + h->sideBytes) return false;
    u64 next = at + h->frameBytes;
    if (next == d->bytes) return true;
    if (next + 4 > d->bytes) return false;
    Mp3Header n;
    return ParseHeader(d->data + next, &n) && n.id == h->id && n.versionExt == h->versionExt &&
           n.freqIndex == h->freqIndex && n.channels == h->channels;
}

// Finds the next acceptable header from the search position; its offset, or -1. A header
// where the next frame is due (the search position, or behind a frame passed over) is taken
// as it stands; a frame of another stream there (another rate or channel count) is passed
// over whole, so that nothing inside it is read as a header. A header found by searching
// byte by byte beyond that point counts only when the next frame's header follows it: any
// byte pattern may stand inside a frame's data.
static i64 FindHeader(Mp3Decoder* d, Mp3Header* h) {
    u32 start = d->searchPos;
    u64 due = start;
    for (u64 i = start; i + 4 <= d->bytes;) {
        if (i - start > MP3_SEARCH_LIMIT) return -1;
        if (d->data[i] != 0xFF || !ParseHeader(d->data + i, h)) {
            i++;
            continue;
        }
        if (AgreesWithReference(d, h)) {
            if (i == due || FollowedByFrame(d, i, h)) return (i64)i;
        } else if (i == due && h->frameBytes >= 4) {
            i += h->frameBytes;
            due = i;
            continue;
        }
        i++;
    }
    return -1;
}

// A plain MSB-first reader over the side information.
struct SideReader {
    const u8* p;
    u32 pos;
    u32 Get(u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; i++, pos++) v = v << 1 | ((p[pos >> 3] >> (7 - (pos & 7))) & 1);
        return v;
    }
};

static void ReadSideInfo(Mp3Decoder* d, const u8* p) {
    const Mp3Header* h = &d->header;
    Mp3SideInfo* s = &d->side;
    SideReader r{p, 0};
    u32 nch = h->channels;
    if (h->id) {
        s->mainDataBegin = r.Get(9);
        r.Get(nch == 1 ? 5 : 3);
        for (u32 ch = 0; ch < nch; ch++) s->scfsi[ch] = r.Get(4);
    } else {
        s->mainDataBegin = r.Get(8);
        r.Get(nch == 1 ? 1 : 2);
        s->scfsi[0] = s->scfsi[1] = 0;
    }
    for (u32 gr = 0; gr < h->granules; gr++) {
        for (u32 ch = 0; ch < nch; ch++) {
            Mp3GranuleChannel* g = &s->gc[gr][ch];
            g->part23Length = r.Get(12);
            g->bigValues = r.Get(9);
            g->globalGain = r.Get(8);
            g->sfCompress = r.Get(h->id ? 4 : 9);
            g->windowSwitching = r.Get(1);
            if (g->windowSwitching) {
                g->blockType = r.Get(2);
                g->mixedBlock = r.Get(1);
                g->tableSelect[0] = r.Get(5);
                g->tableSelect[1] = r.Get(5);
                g->tableSelect[2] = 0;
                for (u32 w = 0; w < 3; w++) g->subblockGain[w] = r.Get(3);
                g->region0Count = g->blockType == 2 && !g->mixedBlock ? 8 : 7;
                g->region1Count = 20 - g->region0Count;
            } else {
                g->blockType = 0;
                g->mixedBlock = 0;
                for (u32 t = 0; t < 3; t++) g->tableSelect[t] = r.Get(5);
                for (u32 w = 0; w < 3; w++) g->subblockGain[w] = 0;
                g->region0Count = r.Get(4);
                g->region1Count = r.Get(3);
            }
            g->preflag = h->id ? r.Get(1) : 0;
            g->sfScale = r.Get(1);
            g->count1Table = r.Get(1);
        }
    }
}

// Appends the frame's main data to the reservoir. Returns the byte offset where the
// frame's main data begins, or -1 when that lies before the reservoir's start.
static i32 FillReservoir(Mp3Decoder* d, const u8* main, u32 available) {
    u32 need = d->header.mainDataBytes;
    if (d->mainFill + need > MP3_MAIN_DATA_BYTES - 5) {
        memmove(d->mainData, d->mainData + 4096, d->mainFill - 4096);
        d->mainFill -= 4096;
    }
    u32 copy = available < need ? available : need;
    memcpy(d->mainData + d->mainFill, main, copy);
    memset(d->mainData + d->mainFill + copy, 0, need - copy);
    i32 begin = (i32)d->mainFill - (i32)d->side.mainDataBegin;
    d->mainFill += need;
    return begin;
}

// Decodes the frame whose main data starts at byte offset begin into d->pcm.
static void DecodeFrame(Mp3Decoder* d, u32 begin) {
    const Mp3Header* h = &d->header;
    Mp3Bits bits{d->mainData, begin * 8, d->mainFill * 8};
    u32 nch = h->channels;
    i16* out = d->pcm;
    for (u32 gr = 0; gr < h->granules; gr++) {
        u32 nonzero[2] = {0, 0};
        for (u32 ch = 0; ch < nch; ch++) {
            u32 end = bits.pos + d->side.gc[gr][ch].part23Length;
            if (end > bits.limit) end = bits.limit;
            nonzero[ch] = Mp3DecodeChannel(d, gr, ch, &bits, end);
            bits.pos = end;
        }
        if (h->mode == 1 && nch == 2) Mp3Stereo(d, gr, nonzero);
        for (u32 ch = 0; ch < nch; ch++) {
            Mp3ReorderAlias(d, gr, ch, nonzero[ch]);
            Mp3Hybrid(d, gr, ch, nonzero[ch]);
            Mp3Synthesize(d, ch, out + ch, nch);
        }
        out += 576 * nch;
    }
    d->pcmBytes = 576 * nch * h->granules * 2;
}

bool Mp3Open(Mp3Decoder* decoder, const void* data, u32 bytes) {
    if (!g_mp3.built) EdAssertFail("", "Mp3Api", 73);
    memset(decoder, 0, sizeof(*decoder));
    decoder->data = (const u8*)data;
    decoder->bytes = data ? bytes : 0;
    // The engine's files may begin with the 11-byte trim header; it is never audio.
    if (decoder->bytes > 10 && memcmp(decoder->data, "AMP", 3) == 0) decoder->searchPos = 11;
    u32 start = decoder->searchPos;
    Mp3Header h;
    i64 at = FindHeader(decoder, &h);
    if (at < 0) return false;
    decoder->reference = h;
    decoder->haveReference = 1;
    decoder->searchPos = start;
    return true;
}

int Mp3Decode(Mp3Decoder* decoder, u8** output, u32* room) {
    if (!g_mp3.built) EdAssertFail("", "Mp3Api", 115);
    if (!decoder) EdAssertFail("", "Mp3Api", 118);
    if (!output || !*output) EdAssertFail("", "Mp3Api", 119);
    if (!room) EdAssertFail("", "Mp3Api", 120);
    Mp3Decoder* d = decoder;
    d->pcmBytes = 0;
    for (;;) {
        i64 at = FindHeader(d, &d->header);
        if (at < 0) return 0;
        const Mp3Header* h = &d->header;
        u32 pos = (u32)at;
        // A frame too short for its own side information (free format) cannot be read.
        if (h->frameBytes < h->headerBytes + h->sideBytes) return 0;
        u32 sideAt = pos + h->headerBytes;
        if ((u64)sideAt + h->sideBytes > d->bytes) return 0;
        d->readPos = pos;
        d->searchPos = pos + h->frameBytes;
        ReadSideInfo(d, d->data + sideAt);
        u32 mainAt = sideAt + h->sideBytes;
        i32 begin = FillReservoir(d, d->data + mainAt, d->bytes - mainAt);
        // A frame whose main data lies before the reservoir's start (the stream was cut in
        // the middle) makes no PCM; decoding goes on with the next frame.
        if (begin < 0) continue;
        DecodeFrame(d, (u32)begin);
        break;
    }
    u32 n = d->pcmBytes;
    if (n > *room) return -2;
    memcpy(*output, d->pcm, n);
    *output += n;
    *room -= n;
    return n > 0 ? 1 : 0;
}

void Mp3Rebase(Mp3Decoder* decoder, const void* data, u32 bytes, u32 from) {
    if (!decoder || from > decoder->searchPos) EdAssertFail("", "Mp3Api", 200);
    decoder->data = (const u8*)data;
    decoder->bytes = data ? bytes : 0;
    decoder->searchPos -= from;
    decoder->readPos = decoder->readPos > from ? decoder->readPos - from : 0;
}

u32 Mp3FrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample) {
    if (channels != 1 && channels != 2) EdAssertFail("", "Mp3Api", 192);
    if (bytesPerSample != 2) EdAssertFail("", "Mp3Api", 193);
    return (sampleRate >= 32000 ? 1152 : 576) * channels * bytesPerSample;
}
