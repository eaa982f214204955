// The tag reader: reads ID3 version 1 and 2 tags at the end and the start of a file into the
// codec's tag list, moves the file's start past the leading tags, and then declines so that
// the codec that really opens the file sees the audio at offset 0. Every size comes from the
// file and is checked against the file before it is used.
#include <cstdio>
#include <cstring>

#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrTag.h"

namespace WAVR {

namespace {

constexpr unsigned kMaxFrame = 0x100000;

int TagReadExact(CodecState* s, void* buffer, unsigned size) {
    unsigned got = 0;
    int r = s->fileRead(s->fileHandle, buffer, size, &got, nullptr);
    if (got < size) return r == OK || r == ERR_FILE_EOF ? ERR_FILE_BAD : r;
    return OK;
}

unsigned Tell(CodecState* s) {
    unsigned p = 0;
    static_cast<WavrFile*>(s->fileHandle)->tell(&p);
    return p;
}

int Seek(CodecState* s, unsigned position) { return s->fileSeek(s->fileHandle, position, nullptr); }

int AddTag(CodecState* s, int type, const char* name, const void* data, unsigned length, int dataType) {
    return s->metadata(s, type, name, data, length, dataType, 0);
}

int ReadId3v1(CodecState* s) {
    static const struct {
        const char* name;
        unsigned size;
    } kFields[5] = {{"TITLE", 30}, {"ARTIST", 30}, {"ALBUM", 30}, {"YEAR", 4}, {"COMMENT", 30}};
    char comment[31] = {};
    for (const auto& field : kFields) {
        char buffer[31] = {};
        int r = TagReadExact(s, buffer, field.size);
        if (r != OK) return r;
        unsigned len = (unsigned)WavrStrLen(buffer);
        if (len) AddTag(s, TAGTYPE_ID3V1, field.name, buffer, len + 1, TAGDATATYPE_STRING);
        if (field.size == 30 && !strcmp(field.name, "COMMENT")) memcpy(comment, buffer, 30);
    }
    char text[16];
    if (comment[28] == 0 && comment[29] != 0) {
        int n = snprintf(text, sizeof text, "%d", (unsigned char)comment[29]);
        AddTag(s, TAGTYPE_ID3V1, "TRACK", text, (unsigned)n + 1, TAGDATATYPE_STRING);
    }
    uint8_t genre = 0;
    int r = TagReadExact(s, &genre, 1);
    if (r != OK) return r;
    int n = snprintf(text, sizeof text, "%d", genre);
    AddTag(s, TAGTYPE_ID3V1, "GENRE", text, (unsigned)n + 1, TAGDATATYPE_STRING);
    return OK;
}

// At the position just after "ID3" (or "3DI" for a footer's fields): version, flags, size.
int ReadHeaderFields(CodecState* s, uint8_t* major, uint8_t* flags, unsigned* size) {
    uint8_t h[7];
    int r = TagReadExact(s, h, 7);
    if (r != OK) return r;
    *major = h[0];
    *flags = h[2];
    *size = (unsigned)(h[3] & 0x7F) << 21 | (unsigned)(h[4] & 0x7F) << 14 | (unsigned)(h[5] & 0x7F) << 7 | (h[6] & 0x7F);
    if (h[2] & 0x10) *size += 10;
    return OK;
}

int ReadId3v2(CodecState* s) {
    unsigned start = Tell(s);  // just after the magic
    uint8_t major = 0, flags = 0;
    unsigned size = 0;
    int r = ReadHeaderFields(s, &major, &flags, &size);
    if (r != OK) return r;
    uint64_t tagEnd = (uint64_t)start + 7 + size;
    // The size counts the frames only: counting the 10 header bytes as well would leave the
    // last frames of every tag unread (and a tag of one short frame not read at all).
    uint64_t consumed = 0;
    const unsigned headerSize = major >= 3 ? 10 : 6;
    while (consumed < size) {
        char id[5] = {};
        unsigned frameSize = 0;
        uint8_t h[10];
        r = TagReadExact(s, h, headerSize);
        if (r != OK) return r;
        if (major >= 3) {
            memcpy(id, h, 4);
            frameSize = (unsigned)h[4] << 24 | (unsigned)h[5] << 16 | (unsigned)h[6] << 8 | h[7];
        } else {
            memcpy(id, h, 3);
            frameSize = (unsigned)h[3] << 16 | (unsigned)h[4] << 8 | h[5];
        }
        bool printable = true;
        for (int i = 0; i < 4 && id[i]; i++)
            if ((unsigned char)id[i] < 32 || (unsigned char)id[i] > 127) printable = false;
        if (printable && frameSize > 0 && frameSize < kMaxFrame) {
            uint8_t* buffer = static_cast<uint8_t*>(WAVR_ALLOC(frameSize + 1));
            if (!buffer) {
                Seek(s, (unsigned)(tagEnd > 0xFFFFFFFFu ? 0xFFFFFFFFu : tagEnd));
                return ERR_MEMORY;
            }
            unsigned got = 0;
            s->fileRead(s->fileHandle, buffer, frameSize, &got, nullptr);
            if (got < frameSize) {
                WAVR_FREE(buffer);
                return OK;
            }
            if (id[0] == 'T') {
                static const int kTypes[4] = {TAGDATATYPE_STRING, TAGDATATYPE_STRING_UTF16, TAGDATATYPE_STRING_UTF16BE,
                                              TAGDATATYPE_STRING_UTF8};
                int dataType = buffer[0] < 4 ? kTypes[buffer[0]] : TAGDATATYPE_BINARY;
                // The encoding byte is removed. Texts need not end in a terminator: the whole
                // text is kept and terminated after it (a terminator written in place of the
                // last byte would cut the last character of every unterminated text).
                unsigned len = frameSize - 1;
                buffer[frameSize] = 0;
                if (dataType == TAGDATATYPE_STRING || dataType == TAGDATATYPE_STRING_UTF8)
                    while (len && buffer[len] == 0) len--;
                AddTag(s, TAGTYPE_ID3V2, id, buffer + 1, len, dataType);
            } else {
                AddTag(s, TAGTYPE_ID3V2, id, buffer, frameSize, TAGDATATYPE_BINARY);
            }
            WAVR_FREE(buffer);
        }
        consumed += (uint64_t)frameSize + headerSize;
    }
    return Seek(s, (unsigned)(tagEnd > 0xFFFFFFFFu ? 0xFFFFFFFFu : tagEnd));
}

int ReadTags(CodecState* s) {
    WavrFile* f = static_cast<WavrFile*>(s->fileHandle);
    const uint64_t fileLength = f->length();
    // Trailing tags; `end` is where the unscanned region stops.
    uint64_t end = fileLength;
    for (;;) {
        char magic[3];
        if (end >= 128 && Seek(s, (unsigned)(end - 128)) == OK && TagReadExact(s, magic, 3) == OK && !memcmp(magic, "TAG", 3)) {
            int r = ReadId3v1(s);
            if (r != OK) return r;
            end -= 128;
            if (end <= 128) break;
            continue;
        }
        if (end < 10 || Seek(s, (unsigned)(end - 10)) != OK) break;
        if (TagReadExact(s, magic, 3) != OK || memcmp(magic, "3DI", 3)) break;
        // A version 2 tag closed by its footer: header (10), frames, footer (10).
        uint8_t major = 0, flags = 0;
        unsigned size = 0;
        if (ReadHeaderFields(s, &major, &flags, &size) != OK) break;
        // `size` counts the frames and the footer.
        uint64_t headerStart = end >= (uint64_t)size + 10 ? end - size - 10 : UINT64_MAX;
        if (headerStart == UINT64_MAX) break;
        if (Seek(s, (unsigned)headerStart) != OK || TagReadExact(s, magic, 3) != OK || memcmp(magic, "ID3", 3)) break;
        int r = ReadId3v2(s);
        if (r != OK && r != ERR_MEMORY) return r;
        end = headerStart;
    }
    // Leading tags.
    int r = Seek(s, 0);
    if (r != OK) return r;
    unsigned position = 0;
    for (;;) {
        char head[16];
        r = TagReadExact(s, head, 16);
        if (r != OK) return r;
        if (!memcmp(head, "TAG", 3)) {
            r = Seek(s, position + 3);
            if (r == OK) r = ReadId3v1(s);
        } else if (!memcmp(head, "ID3", 3)) {
            r = Seek(s, position + 3);
            if (r == OK) r = ReadId3v2(s);
        } else {
            return Seek(s, position);
        }
        if (r != OK) return r;
        unsigned next = Tell(s);
        if (next <= position) return Seek(s, position);
        position = next;
        if (position >= fileLength) return OK;
    }
}

int TagOpen(CodecState* s, unsigned mode, CreateSoundExInfo*) {
    Codec* c = Codec::fromState(s);
    c->soundType = CODEC_TAG;
    s->waveFormat = nullptr;
    s->numSubsounds = 0;
    if (mode & MODE_IGNORETAGS) return ERR_FORMAT;
    int r = Seek(s, 0);
    if (r != OK) return r;
    WavrFile* f = static_cast<WavrFile*>(s->fileHandle);
    if (ReadTags(s) == OK) {
        unsigned p = Tell(s);
        if (p) f->setStartOffset(f->startOffset() + p);
    }
    r = Seek(s, 0);
    return r != OK ? r : ERR_FORMAT;
}

int TagNothing(CodecState*) { return OK; }
int TagRead(CodecState*, void*, unsigned, unsigned* read) {
    *read = 0;
    return OK;
}
int TagSetPosition(CodecState*, int, unsigned, unsigned) { return OK; }

}  // namespace

const CodecDescription* WavrCodecTagDescription() {
    static CodecDescription d = [] {
        CodecDescription x{};
        x.name = "WAVR Tag Reader Codec";
        x.version = 0x10100;
        x.timeUnits = TIMEUNIT_PCM;
        x.open = TagOpen;
        x.close = TagNothing;
        x.read = TagRead;
        x.setPosition = TagSetPosition;
        x.type = CODEC_TAG;
        x.instanceSize = 232;
        return x;
    }();
    return &d;
}

}  // namespace WAVR
