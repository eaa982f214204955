// The WAV codec: RIFF WAVE files with PCM, float and extensible data, other format tags
// through the system's converter of that tag, loop points from a sampler chunk and named sync
// points from cue and label chunks. Every size and field comes from the file and is checked
// before it is used.
#include <cstring>

#include "Host/Os/OsEndian.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// A WAVE file becomes a stream of samples in stages that share one WavData at pluginData. WavOpen
// checks the RIFF header, lets ParseChunks collect the chunks, and then either works out the PCM
// layout itself or has OpenConverter set up decoding. WavRead and WavSetPosition work from the
// file's current position together with dataOffset and lengthBytes, so a successful open must
// leave the file at the first data byte. The waveFormat block is reachable both from WavData and
// from the codec state, so code that frees it must also clear the state's pointer.
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// Bounds the recursion of ParseChunks, since lists nested by the file could otherwise use up the
// stack. The RIFF level is depth 0, so a LIST met at depth 8 is stepped over instead of entered.
constexpr int kMaxListDepth = 8;
constexpr unsigned kDefaultSourceBlock = 1024;
// The largest output, 16 << 20 = 16777216 bytes, that a converter may announce for one source
// block. OpenConverter refuses the format above it, before the buffers are allocated.
constexpr unsigned kMaxDecodeBuffer = 16u << 20;

// Compared byte for byte with the 16 bytes at offset 24 of an extensible format chunk, so no byte
// order conversion applies.
const uint8_t kGuidPcm[16] = {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
const uint8_t kGuidFloat[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// One cue entry. The id is what a label chunk is matched against, and the name stays empty when no
// label names it.
struct WavSyncPoint {
    char* name;
    unsigned offset;
    unsigned id;
    char nameBuffer[256];
};

// Owns formatChunk, waveFormat, srcBlock, syncPoints and the converter stream. Null means not
// held, which is why WavOpen clears the whole struct first and FreeAll can run after a failure at
// an early step.
struct WavData {
    unsigned loopStart;
    unsigned loopEnd;
    uint8_t* srcBlock;
    unsigned srcBlockSize;
    uint8_t destFormat[40];
    void* converter;                       // the conversion stream, null none
    const ConverterDescription* converts;  // its converter
    bool compressed;                       // neither PCM nor float: the converter decodes
    bool sourceDone;                       // the converter has been given the whole data
    int numSyncPoints;
    WavSyncPoint* syncPoints;
    uint8_t* formatChunk;
    // The size given in the file. The block itself holds at least 40 bytes, so whether the
    // extensible fields were really present must be judged by this number.
    unsigned formatChunkSize;
    CodecWaveFormat* waveFormat;
};

// Success depends on the byte count alone. A short read becomes ERR_FILE_EOF unless the file
// reported another error, so callers can tell a truncated file from a failing one.
int ReadExact(CodecState* s, void* buffer, unsigned size) {
    unsigned got = 0;
    int r = s->fileRead(s->fileHandle, buffer, size, &got, nullptr);
    if (got < size) return r == OK || r == ERR_FILE_EOF ? ERR_FILE_EOF : r;
    return OK;
}

// Walks sibling chunks from chunkStart until `end` bytes are consumed, seeking to each header
// afresh, so a branch may leave the file position anywhere. Running out of file while looking for
// a header is not an error: what was found so far stands, and WavOpen decides whether it suffices.
int ParseChunks(CodecState* s, WavData* d, uint64_t chunkStart, uint64_t end, int depth, bool* stop) {
    Codec* c = Codec::fromState(s);
    WavrFile* f = static_cast<WavrFile*>(s->fileHandle);
    // The enclosing size also counts the four-byte type word ("WAVE" or the list type), which the
    // caller has already read.
    uint64_t consumed = 4;
    const uint64_t fileLength = f->length();
    while (consumed < end && !*stop) {
        if (chunkStart + 8 > fileLength) return OK;
        int r = s->fileSeek(s->fileHandle, (unsigned)chunkStart, nullptr);
        if (r != OK) return r == ERR_FILE_EOF ? OK : r;
        uint8_t header[8];
        r = ReadExact(s, header, 8);
        if (r != OK) return r == ERR_FILE_EOF ? OK : r;
        uint32_t size = OsLoadLe32(header + 4);
        uint64_t body = chunkStart + 8;
        // What the file really holds of this chunk.
        uint64_t avail = body < fileLength ? fileLength - body : 0;
        if (!memcmp(header, "fmt ", 4)) {
            // Sixteen bytes are the least that WavOpen needs, up to the bit depth at offset 14.
            // The upper limit keeps a bad size from causing a huge allocation.
            if (size < 16 || size > avail || size > 0x10000) return ERR_FORMAT;
            // Zero-filled to at least 40 bytes so that the fixed 18 and 40 byte copies in WavOpen
            // stay inside the block. A 16 byte chunk then reads as zero at offsets 16 and 17.
            unsigned alloc = size > 40 ? size : 40;
            uint8_t* chunk = static_cast<uint8_t*>(WAVR_CALLOC(alloc));
            if (!chunk) return ERR_MEMORY;
            r = ReadExact(s, chunk, size);
            if (r != OK) {
                WAVR_FREE(chunk);
                return r == ERR_FILE_EOF ? ERR_FORMAT : r;
            }
            // The earlier format chunk is released after the new one has been read completely, so
            // the last format chunk in the file wins.
            if (d->formatChunk) WAVR_FREE(d->formatChunk);
            d->formatChunk = chunk;
            d->formatChunkSize = size;
        } else if (!memcmp(header, "cue ", 4)) {
            uint8_t n4[4];
            if (size >= 4 && ReadExact(s, n4, 4) == OK) {
                uint64_t count = OsLoadLe32(n4);
                // Entries of 24 bytes follow the count. A chunk of 100 bytes has room for (100 -
                // 4) / 24 = 4 entries, whatever count it states.
                uint64_t fits = (size - 4) / 24;
                if (count > fits) count = fits;
                // The chunk's own size may be false as well, so the bytes left in the file also
                // limit the allocation.
                if (count > avail / 24) count = avail / 24;
                if (count) {
                    WavSyncPoint* points = static_cast<WavSyncPoint*>(WAVR_CALLOC(sizeof(WavSyncPoint) * count));
                    if (!points) return ERR_MEMORY;
                    if (d->syncPoints) WAVR_FREE(d->syncPoints);
                    d->syncPoints = points;
                    d->numSyncPoints = 0;
                    for (uint64_t i = 0; i < count; i++) {
                        uint8_t cue[24];
                        if (ReadExact(s, cue, 24) != OK) break;
                        points[i].name = points[i].nameBuffer;
                        points[i].id = OsLoadLe32(cue);
                        points[i].offset = OsLoadLe32(cue + 20);
                        // Counted one by one as entries arrive, so a file that ends in the middle
                        // leaves a valid, shorter list.
                        d->numSyncPoints++;
                    }
                }
            }
        } else if (!memcmp(header, "fact", 4)) {
            uint8_t v[4];
            // A provisional length: both ways of opening successfully replace it with a value
            // worked out from the data size.
            if (size >= 4 && ReadExact(s, v, 4) == OK) d->waveFormat->lengthPcm = OsLoadLe32(v);
        } else if (!memcmp(header, "LIST", 4)) {
            uint8_t type[4];
            if (size >= 4 && depth < kMaxListDepth && ReadExact(s, type, 4) == OK) {
                // The nested call gets the list's size as its `end`, and starts after the type
                // word. This loop then goes on from its own chunkStart, wherever the nested call
                // left the file.
                r = ParseChunks(s, d, body + 4, size, depth + 1, stop);
                if (r != OK) return r;
            }
        } else if (!memcmp(header, "labl", 4)) {
            uint8_t id4[4];
            // Labels apply to points already collected, so a label that comes before its cue chunk
            // is skipped. The first point with the id takes the name.
            if (d->numSyncPoints && size >= 4 && ReadExact(s, id4, 4) == OK) {
                unsigned id = OsLoadLe32(id4);
                for (int i = 0; i < d->numSyncPoints; i++) {
                    if (d->syncPoints[i].id != id) continue;
                    // A label longer than the name buffer is cut.
                    unsigned n = size - 4 > 255 ? 255 : size - 4;
                    memset(d->syncPoints[i].nameBuffer, 0, 256);
                    if (n && ReadExact(s, d->syncPoints[i].nameBuffer, n) != OK) memset(d->syncPoints[i].nameBuffer, 0, 256);
                    d->syncPoints[i].nameBuffer[255] = 0;
                    break;
                }
            }
        } else if (!memcmp(header, "smpl", 4)) {
            uint8_t smpl[60];
            unsigned want = size < 60 ? size : 60;
            unsigned got = 0;
            // The result is not needed, because `got` decides: anything short of the full 60 bytes
            // leaves the loop points at zero.
            s->fileRead(s->fileHandle, smpl, want, &got, nullptr);
            // The loop count is the eighth word of the sampler chunk, before its data size.
            if (got == 60 && OsLoadLe32(smpl + 28) != 0) {
                d->loopStart = OsLoadLe32(smpl + 44);
                d->loopEnd = OsLoadLe32(smpl + 48);
            }
        } else if (!memcmp(header, "data", 4)) {
            // The value 0xFFFFFFFF, set by WavOpen, means that no data chunk has been found yet.
            // Later data chunks do not replace the first.
            if (c->dataOffset == 0xFFFFFFFFu) {
                // A data size past the end of the file (a truncated or streamed file) is cut
                // to what the file holds.
                uint64_t len = size < avail ? size : avail;
                d->waveFormat->lengthBytes = (unsigned)len;
                c->dataOffset = (unsigned)body;
            }
            // Without seeking there is no way back to the samples once later chunks have been
            // read, so the walk ends here at all depths. Cue, label and sampler chunks after the
            // data are then not seen.
            if (!f->isSeekable()) {
                *stop = true;
                return OK;
            }
        }
        // Chunks start on even offsets: a size of 5 advances 5 + 8 + 1 = 14 bytes. The sum is 64
        // bits wide, so a size near 4 GB cannot wrap and make the walk loop.
        uint64_t step = (uint64_t)size + 8 + (size & 1);
        consumed += step;
        chunkStart += step;
    }
    return OK;
}

// The stream is closed through `converts`, which OpenConverter sets as soon as its open succeeds.
// The pointers are cleared, so a second call does nothing; the codec's decodeBuffer is not part of
// this and is freed in WavClose.
void FreeAll(WavData* d) {
    if (d->converter) d->converts->close(d->converter);
    d->converter = nullptr;
    if (d->formatChunk) WAVR_FREE(d->formatChunk);
    if (d->waveFormat) WAVR_FREE(d->waveFormat);
    if (d->srcBlock) WAVR_FREE(d->srcBlock);
    if (d->syncPoints) WAVR_FREE(d->syncPoints);
    d->formatChunk = nullptr;
    d->waveFormat = nullptr;
    d->srcBlock = nullptr;
    d->syncPoints = nullptr;
    d->numSyncPoints = 0;
    d->srcBlockSize = 0;
}

// Zero stands for a bit depth that is not supported, which WavOpen turns into ERR_FORMAT.
int FormatFromBits(int bits) {
    switch (bits) {
    case 8: return FORMAT_PCM8;
    case 16: return FORMAT_PCM16;
    case 24: return FORMAT_PCM24;
    case 32: return FORMAT_PCM32;
    default: return 0;
    }
}

// Loop points from the sampler chunk and sync points within the sound's length.
void SetLoopAndSyncPoints(WavData* d) {
    CodecWaveFormat& wf = *d->waveFormat;
    // Loop points outside the data, or backwards, are ignored.
    if (d->loopStart < d->loopEnd && d->loopEnd < wf.lengthPcm) {
        wf.loopStart = (int)d->loopStart;
        wf.loopEnd = (int)d->loopEnd;
        wf.mode = MODE_LOOP_NORMAL;
    } else {
        // Without a usable loop the points span the whole sound and the mode is left alone: 1000
        // samples give 0 to 999. The test for zero keeps an empty sound from ending at -1.
        wf.loopStart = 0;
        wf.loopEnd = wf.lengthPcm ? (int)wf.lengthPcm - 1 : 0;
    }
    for (int i = 0; i < d->numSyncPoints; i++)
        if (d->syncPoints[i].offset > wf.lengthPcm) d->syncPoints[i].offset = wf.lengthPcm;
}

// A compressed format: the system's converter of its tag suggests the 16-bit PCM it decodes
// to and opens a stream; the data is read in source blocks of the chunk's block alignment
// (1024 bytes when that is below 2), each converted into the codec base's decode buffer,
// which holds what one block makes.
int OpenConverter(Codec* c, WavData* d, uint16_t tag, int blockAlign) {
    CodecWaveFormat& wf = *d->waveFormat;
    const ConverterDescription* cv = c->system && c->system->factory ? c->system->factory->findConverter(tag) : nullptr;
    if (!cv) return ERR_FORMAT;
    int channels = 0, rate = 0;
    if (cv->suggest(d->formatChunk, d->formatChunkSize, &channels, &rate) != OK || channels <= 0 || channels > 16 ||
        rate <= 0)
        return ERR_FORMAT;
    if (cv->open(d->formatChunk, d->formatChunkSize, &d->converter) != OK) {
        // A failed open may have written to the pointer, and FreeAll would then close a stream
        // that was never opened.
        d->converter = nullptr;
        return ERR_FORMAT;
    }
    d->converts = cv;
    d->compressed = true;
    d->sourceDone = false;
    // The destination format: 16-bit PCM.
    uint8_t* f = d->destFormat;
    memset(f, 0, sizeof d->destFormat);
    OsStoreLe16(f, kTagPcm);
    OsStoreLe16(f + 2, (uint16_t)channels);
    OsStoreLe32(f + 4, (uint32_t)rate);
    OsStoreLe32(f + 8, (uint32_t)rate * (uint32_t)channels * 2);
    OsStoreLe16(f + 12, (uint16_t)(channels * 2));
    OsStoreLe16(f + 14, 16);
    unsigned pcmBytes = 0;
    if (cv->size(d->converter, wf.lengthBytes, &pcmBytes) != OK) return ERR_FORMAT;
    wf.format = FORMAT_PCM16;
    wf.channels = channels;
    wf.frequency = rate;
    // The length in samples per channel: 8000 bytes of 16-bit stereo give 8000 / 2 / 2 = 2000.
    wf.lengthPcm = pcmBytes / 2 / (unsigned)channels;
    wf.blockAlign = blockAlign > 0 ? blockAlign : 1;
    d->srcBlockSize = blockAlign < 2 ? kDefaultSourceBlock : (unsigned)blockAlign;
    unsigned destBytes = 0;
    // Asks what one source block decodes to, since that size becomes the decode buffer.
    if (cv->size(d->converter, d->srcBlockSize, &destBytes) != OK || destBytes > kMaxDecodeBuffer) return ERR_FORMAT;
    if (destBytes == 0) return ERR_MEMORY;
    d->srcBlock = static_cast<uint8_t*>(WAVR_ALLOC(d->srcBlockSize));
    c->decodeBuffer = static_cast<uint8_t*>(WAVR_ALLOC(destBytes));
    if (!d->srcBlock || !c->decodeBuffer) return ERR_MEMORY;
    c->decodeBufferSize = destBytes;
    return OK;
}

int WavOpen(CodecState* s, unsigned mode, CreateSoundExInfo*) {
    Codec* c = Codec::fromState(s);
    WavData* d = static_cast<WavData*>(s->pluginData);
    memset(d, 0, sizeof *d);
    c->soundType = CODEC_WAV;
    s->numSubsounds = 0;
    int r = s->fileSeek(s->fileHandle, 0, nullptr);
    if (r != OK) return r;
    uint8_t riff[12];
    r = ReadExact(s, riff, 8);
    if (r != OK) return r == ERR_FILE_EOF ? ERR_FORMAT : r;
    if (memcmp(riff, "RIFF", 4)) return ERR_FORMAT;
    r = ReadExact(s, riff + 8, 4);
    if (r != OK) return r == ERR_FILE_EOF ? ERR_FORMAT : r;
    if (memcmp(riff + 8, "WAVE", 4)) return ERR_FORMAT;
    d->waveFormat = static_cast<CodecWaveFormat*>(WAVR_CALLOC(sizeof(CodecWaveFormat)));
    if (!d->waveFormat) return ERR_MEMORY;
    s->waveFormat = d->waveFormat;
    // Must be set before ParseChunks, which takes the first data chunk only while this marker
    // stands.
    c->dataOffset = 0xFFFFFFFFu;
    bool stop = false;
    r = ParseChunks(s, d, 12, OsLoadLe32(riff + 4), 0, &stop);
    if (r != OK) {
        FreeAll(d);
        s->waveFormat = nullptr;
        return r;
    }
    CodecWaveFormat& wf = *d->waveFormat;
    if (!d->formatChunk || c->dataOffset == 0xFFFFFFFFu) {
        FreeAll(d);
        s->waveFormat = nullptr;
        c->dataOffset = 0;
        return ERR_FORMAT;
    }
    const uint8_t* fmt = d->formatChunk;
    uint16_t tag = (uint16_t)OsLoadLe16(fmt);
    int channels = (uint16_t)OsLoadLe16(fmt + 2);
    uint32_t rate = OsLoadLe32(fmt + 4);
    int blockAlign = (uint16_t)OsLoadLe16(fmt + 12);
    int bits = (uint16_t)OsLoadLe16(fmt + 14);
    bool isFloat = false;
    if (tag == kTagExtensible) {
        if (d->formatChunkSize < 40) r = ERR_FORMAT;
        else if (!memcmp(fmt + 24, kGuidPcm, 16)) isFloat = false;
        else if (!memcmp(fmt + 24, kGuidFloat, 16)) isFloat = true;
        else r = ERR_FORMAT;
        memcpy(d->destFormat, fmt, 40);
        wf.channelMask = OsLoadLe32(fmt + 20);
    } else if (tag == kTagPcm || tag == kTagFloat) {
        isFloat = tag == kTagFloat;
        memcpy(d->destFormat, fmt, 18);
    } else {
        r = OpenConverter(c, d, tag, blockAlign);
        if (r != OK) {
            FreeAll(d);
            s->waveFormat = nullptr;
            return r;
        }
        SetLoopAndSyncPoints(d);
        WavrStrNCpy(wf.name, "", 1);
        return s->fileSeek(s->fileHandle, c->dataOffset, nullptr);
    }
    if (r == OK) {
        wf.format = isFloat ? (bits == 32 ? FORMAT_PCMFLOAT : 0) : FormatFromBits(bits);
        if (!wf.format || channels <= 0 || rate == 0 || rate > 0x7FFFFFFF) r = ERR_FORMAT;
    }
    if (r != OK) {
        FreeAll(d);
        s->waveFormat = nullptr;
        return r;
    }
    // At least 1 here, as the accepted depths are whole bytes and channels is positive, so the
    // remainder below cannot divide by zero.
    int frameBytes = channels * bits / 8;
    // A block alignment that disagrees with the frame size would land seeks between frames.
    if (blockAlign != frameBytes) blockAlign = frameBytes;
    wf.lengthPcm = (unsigned)((uint64_t)wf.lengthBytes * 8 / (unsigned)bits / (unsigned)channels);
    // Drops a partial frame at the end. With 10 bytes of 16-bit stereo, lengthPcm is 2 and
    // lengthBytes becomes 8.
    wf.lengthBytes -= wf.lengthBytes % (unsigned)frameBytes;
    wf.channels = channels;
    wf.frequency = (int)rate;
    wf.blockAlign = blockAlign;
    SetLoopAndSyncPoints(d);
    WavrStrNCpy(wf.name, "", 1);
    // WavRead takes the file position as its read position, so it has to be at the data before the
    // first read.
    return s->fileSeek(s->fileHandle, c->dataOffset, nullptr);
}

int WavClose(CodecState* s) {
    Codec* c = Codec::fromState(s);
    FreeAll(static_cast<WavData*>(s->pluginData));
    s->waveFormat = nullptr;
    if (c->decodeBuffer) WAVR_FREE(c->decodeBuffer);
    c->decodeBuffer = nullptr;
    c->decodeBufferSize = 0;
    return OK;
}

// Compressed data: what the converter still keeps is decoded first; only when it makes
// nothing is the next source block read and given to it, until the data ends.
int ReadConverted(Codec* c, WavData* d, void* buffer, unsigned size, unsigned* read) {
    // The first pass through the loop gives the converter no source, which drains what it kept
    // from the last call. `sourceDone` is set once the data is used up, and one more convert call
    // then flushes the rest before the end is reported.
    if (!d->converter) return ERR_PLUGIN_MISSING;
    WavrFile* f = c->file;
    const uint64_t end = (uint64_t)c->dataOffset + d->waveFormat->lengthBytes;
    unsigned given = 0;
    for (;;) {
        unsigned made = 0;
        int r = d->converts->convert(d->converter, d->srcBlock, given, d->sourceDone ? 1 : 0, buffer, size, &made);
        if (r != OK) return r;
        if (made) {
            *read = made > size ? size : made;
            return OK;
        }
        if (d->sourceDone) return ERR_FILE_EOF;
        unsigned pos = 0;
        f->tell(&pos);
        given = 0;
        if (pos < end) {
            // The last block may be short: with 300 bytes left and a block of 1024, 300 are read,
            // so bytes of a following chunk are not decoded as sound.
            unsigned want = end - pos < d->srcBlockSize ? (unsigned)(end - pos) : d->srcBlockSize;
            r = f->read(d->srcBlock, 1, want, &given);
            if (r != OK && r != ERR_FILE_EOF) return r;
        }
        if (given == 0 || pos + given >= end) d->sourceDone = true;
    }
}

// A request that crosses the end of the data is cut and returns its bytes together with
// ERR_FILE_EOF. With 100 bytes left and 200 asked for, read is 100. Callers must therefore look at
// the count as well as at the result.
int WavRead(CodecState* s, void* buffer, unsigned size, unsigned* read) {
    Codec* c = Codec::fromState(s);
    WavData* d = static_cast<WavData*>(s->pluginData);
    WavrFile* f = static_cast<WavrFile*>(s->fileHandle);
    *read = 0;
    if (!d->waveFormat) return ERR_UNSUPPORTED;
    if (d->compressed) return ReadConverted(c, d, buffer, size, read);
    unsigned pos = 0;
    f->tell(&pos);
    uint64_t end = (uint64_t)c->dataOffset + d->waveFormat->lengthBytes;
    if (pos >= end) return ERR_FILE_EOF;
    int result = OK;
    if (pos + (uint64_t)size > end) {
        size = (unsigned)(end - pos);
        result = ERR_FILE_EOF;
    }
    int r;
    if (d->waveFormat->format == FORMAT_PCM8) {
        r = f->read(buffer, 1, size, read);
        uint8_t* p = static_cast<uint8_t*>(buffer);
        // WAVE stores 8-bit samples unsigned with silence at 128, and the rest of the engine gets
        // them signed: 128 becomes 0 and 255 becomes 127.
        for (unsigned i = 0; i < *read; i++) p[i] = (uint8_t)(p[i] - 128);
    } else if (d->waveFormat->format == FORMAT_PCM16) {
        unsigned n = 0;
        r = f->read(buffer, 2, size / 2, &n);
        *read = n * 2;
    } else {
        r = f->read(buffer, 1, size, read);
    }
    if (r != OK) return r;
    return result;
}

// Seeks to the block that holds the position, then decodes and discards up to it. With 4096 data
// bytes for 8000 samples and blocks of 1024, position 3000 gives offset 1536, rounded down to
// 1024. That block starts at sample 2000, so 1000 samples are skipped. For PCM the offset is
// already exact and nothing is skipped.
int WavSetPosition(CodecState* s, int, unsigned position, unsigned unit) {
    Codec* c = Codec::fromState(s);
    WavData* d = static_cast<WavData*>(s->pluginData);
    // The converter starts anew where the data is sought to.
    if (d->converter) {
        d->converts->reset(d->converter);
        d->sourceDone = false;
    }
    if (unit == TIMEUNIT_RAWBYTES) return s->fileSeek(s->fileHandle, c->dataOffset + position, nullptr);
    const CodecWaveFormat& wf = *d->waveFormat;
    uint64_t offset = 0;
    if (position && wf.lengthPcm) {
        offset = (uint64_t)position * wf.lengthBytes / wf.lengthPcm;
        if (wf.blockAlign > 0) offset -= offset % (unsigned)wf.blockAlign;
    }
    unsigned reachable = wf.lengthBytes ? (unsigned)(offset * wf.lengthPcm / wf.lengthBytes) : 0;
    unsigned wantBytes = 0, haveBytes = 0;
    WavrBytesFromSamples(position, &wantBytes, wf.channels, wf.format);
    WavrBytesFromSamples(reachable, &haveBytes, wf.channels, wf.format);
    int r = s->fileSeek(s->fileHandle, (unsigned)(c->dataOffset + offset), nullptr);
    if (r != OK) return r;
    unsigned skip = wantBytes > haveBytes ? wantBytes - haveBytes : 0;
    uint8_t scratch[1000];
    while (skip) {
        unsigned n = skip < sizeof scratch ? skip : (unsigned)sizeof scratch;
        unsigned got = 0;
        // Reads through the codec base and not WavRead, so that whatever the base buffers stays in
        // step with the file.
        r = c->read(scratch, n, &got);
        if (r != OK) return r;
        if (!got) break;
        skip -= got;
    }
    return OK;
}

// Hands the cue points to the sound and then drops the list, so a second call adds nothing.
int WavSoundCreate(CodecState* s, int, SoundI* sound) {
    WavData* d = static_cast<WavData*>(s->pluginData);
    if (d->numSyncPoints && sound) {
        for (int i = 0; i < d->numSyncPoints; i++)
            sound->addSyncPoint(d->syncPoints[i].offset, TIMEUNIT_PCM, d->syncPoints[i].nameBuffer, nullptr, 0, false);
        sound->renumberSyncPoints();
        WAVR_FREE(d->syncPoints);
        d->syncPoints = nullptr;
        d->numSyncPoints = 0;
    }
    return OK;
}

// Pointing straight at the file's bytes works only if WavRead would return them unchanged. That
// excludes converted data and 8-bit samples, whose sign is shifted on reading.
int WavCanPoint(CodecState* s) {
    WavData* d = static_cast<WavData*>(s->pluginData);
    if (d->converter || !d->formatChunk || !d->waveFormat) return ERR_MEMORY_CANT_POINT;
    return d->waveFormat->format == FORMAT_PCM8 ? ERR_MEMORY_CANT_POINT : OK;
}

}  // namespace

const CodecDescription* WavrCodecWavDescription() {
    static CodecDescription d = [] {
        CodecDescription x{};
        x.name = "WAVR Wav Codec";
        x.version = 0x10100;
        x.timeUnits = TIMEUNIT_PCM | TIMEUNIT_RAWBYTES;
        x.open = WavOpen;
        x.close = WavClose;
        x.read = WavRead;
        x.setPosition = WavSetPosition;
        x.soundCreate = WavSoundCreate;
        x.canPointToPcm = WavCanPoint;
        x.type = CODEC_WAV;
        x.instanceSize = 332;
        return x;
    }();
    // WavOpen clears sizeof(WavData) bytes at pluginData, so a field added to the struct must not
    // push it past instanceSize.
    static_assert(sizeof(WavData) <= 332, "the WAV codec's data fits its instance");
    return &d;
}

}  // namespace WAVR
