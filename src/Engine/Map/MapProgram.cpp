// The material data of a programmed pass, written field by field; every offset in the shader
// chunk counts in bytes from its own field.
#include "Engine/Map/MapProgram.h"

namespace MapProgram {

namespace {

// The first character lands in the lowest byte, so the tag reads in order once stored low byte
// first: "AMAT" is 0x54414D41.
constexpr u32 Tag(const char* t) {
    return (u32)(u8)t[0] | (u32)(u8)t[1] << 8 | (u32)(u8)t[2] << 16 | (u32)(u8)t[3] << 24;
}

void Put(std::vector<u8>* b, u32 v) {
    for (int i = 0; i < 4; i++) b->push_back((u8)(v >> (8 * i)));
}
// The size counts the payload only, not the eight bytes of tag and size before it; no padding is
// added.
void Chunk(std::vector<u8>* b, const char* tag, const std::vector<u8>& payload) {
    b->insert(b->end(), tag, tag + 4);
    Put(b, (u32)payload.size());
    b->insert(b->end(), payload.begin(), payload.end());
}

// Builds the chunk as one growing array of words. Tables are reserved first and their entries
// filled in as the data behind them is appended, so positions are kept as word indexes: a pointer
// would not survive the array's growth.
std::vector<u32> ShaderChunk(const std::vector<Pass>& passes) {
    u32 samplerTotal = 0, programTotal = 0;
    for (const Pass& p : passes) {
        samplerTotal += p.samplers;
        programTotal += p.vertex.empty() ? 1 : 2;
    }
    // Head: tag, size (known only at the end), then a count and an offset each for samplers,
    // programs and techniques.
    std::vector<u32> w = {Tag("DX9S"), 0, samplerTotal, 0, programTotal, 0, 1, 0};
    // The sampler table begins at word 8 and its offset is in word 3, so that field holds (8 - 3)
    // * 4 = 20. Being relative, the offsets hold wherever the chunk is placed.
    auto point = [&](u32 field, u32 target) { w[field] = (u32)((i32)target * 4 - (i32)field * 4); };
    auto grow = [&](u32 words) {
        u32 at = (u32)w.size();
        w.resize(w.size() + words, 0);
        return at;
    };
    // Samplers, the passes' in turn: the material's texture the pass names for it (texture i
    // without a list), addresses (1, 2) clamped or wrapped, bilinear (5, 6) or minified
    // anisotropically (6: 3, 10: 4 taps), no mip levels (7).
    u32 samplerTable = grow(samplerTotal);
    point(3, samplerTable);
    for (u32 k = 0, at = 0; k < passes.size(); k++)
        for (u32 i = 0; i < passes[k].samplers; i++, at++) {
            const Pass& p = passes[k];
            u32 e = grow(3);
            point(samplerTable + at, e);
            w[e] = i < p.textures.size() ? p.textures[i] : i;
            // The number of states in the block: one for each bit set in its mask word, and as
            // many values after the mask. A change to the mask must change all three.
            w[e + 1] = (p.anisotropicMask >> i & 1) ? 6 : 5;
            u32 block = (u32)w.size();
            // Under clamp, a bit in wrapMask exempts its sampler: with a mask of 2, only sampler 1
            // wraps.
            const u32 address = p.clamp && !(p.wrapMask >> i & 1) ? 3 : 1;
            if (p.anisotropicMask >> i & 1)
                w.insert(w.end(),
                         {1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 10, address, address, 2, 3, 0, 4});
            else
                w.insert(w.end(), {1u << 1 | 1u << 2 | 1u << 5 | 1u << 6 | 1u << 7, address, address, 2, 2, 0});
            point(e + 2, block);
        }
    // Programs, the passes' in turn: the pixel program, then the vertex program when there is
    // one.
    u32 programTable = grow(programTotal);
    point(5, programTable);
    auto program = [&](u32 slot, const std::vector<u32>& tokens, const std::vector<const char*>& names,
                       const std::vector<u32>& registers) {
        // The seven words hold, from the second on, the size, the token count and offset, the name
        // count, and the offsets of the bindings and of the name table.
        u32 at = grow(7);
        point(programTable + slot, at);
        u32 tokenAt = (u32)w.size();
        w.insert(w.end(), tokens.begin(), tokens.end());
        w[at + 2] = (u32)tokens.size();
        point(at + 3, tokenAt);
        w[at + 4] = (u32)names.size();
        if (names.empty()) {
            // With no names the count is 0, and both offsets still point at a place inside the
            // chunk.
            point(at + 5, tokenAt);
            point(at + 6, tokenAt);
        } else {
            u32 bindings = grow((u32)names.size());
            // each name at the next registers: one, or as many as given
            for (u32 i = 0, reg = 0; i < names.size(); i++) {
                // Low half the first register, high half how many. Three names with counts {4, 1}
                // get registers 0 to 3, 4 and 5; the third falls back to one register.
                u32 n = i < registers.size() ? registers[i] : 1;
                w[bindings + i] = reg | n << 16;
                reg += n;
            }
            point(at + 5, bindings);
            u32 table = grow((u32)names.size());
            point(at + 6, table);
            for (u32 i = 0; i < names.size(); i++) {
                size_t chars = strlen(names[i]) + 1;
                // Rounded up to whole words with the terminator counted: a name of 3 characters
                // takes one word, one of 4 takes two. The spare bytes are zero. The address is
                // taken only after growing, which may move the array.
                u32 text = grow((u32)(chars + 3) / 4);
                memcpy(&w[text], names[i], chars);
                point(table + i, text);
            }
        }
        // Covers everything appended since the record began, less its first two words, so it must
        // come after the last name.
        w[at + 1] = (u32)(w.size() - at) * 4 - 8;
    };
    std::vector<u32> pixelAt, vertexAt;
    // Slots must be handed out in the order the table was sized for. If the first of two passes
    // has no vertex program, the pixel slots are 0 and 1 and the vertex slots 0xFFFFFFFF and 2.
    for (u32 k = 0, slot = 0; k < passes.size(); k++) {
        const Pass& p = passes[k];
        pixelAt.push_back(slot);
        program(slot++, p.pixel, p.pixelNames, {});
        vertexAt.push_back(p.vertex.empty() ? 0xFFFFFFFFu : slot);
        if (!p.vertex.empty()) program(slot++, p.vertex, p.vertexNames, p.vertexRegisters);
    }
    u32 techTable = grow(1);
    point(7, techTable);
    u32 tech = grow(7);
    point(techTable, tech);
    w[tech] = Tag("TECH");
    u32 name = grow(1);
    // Three letters and the terminator fill the one word exactly.
    memcpy(&w[name], "low", 4);
    point(tech + 2, name);
    w[tech + 4] = (u32)passes.size();
    u32 passTable = grow((u32)passes.size());
    point(tech + 5, passTable);
    w[tech + 6] = 0x200 | 0x101u << 16;
    for (u32 k = 0, firstSampler = 0; k < passes.size(); k++) {
        const Pass& p = passes[k];
        u32 pass = grow(13);
        point(passTable + k, pass);
        w[pass] = Tag("PASS");
        // Without states the count and offset keep the zeros that grow put there.
        if (!p.renderStates.empty()) {
            u32 states = (u32)w.size();
            w.insert(w.end(), p.renderStates.begin(), p.renderStates.end());
            w[pass + 2] = (u32)p.renderStates.size();
            point(pass + 3, states);
        }
        w[pass + 4] = p.samplers;
        u32 list = grow(p.samplers);
        // Samplers are numbered across all passes: after a first pass with 2, the second pass's
        // list starts at 2.
        for (u32 i = 0; i < p.samplers; i++) w[list + i] = firstSampler + i;
        firstSampler += p.samplers;
        point(pass + 5, list);
        w[pass + 6] = pixelAt[k];
        w[pass + 7] = vertexAt[k];
        if (!p.coordSources.empty()) {
            w[pass + 8] = (u32)p.coordSources.size();
            u32 sources = (u32)w.size();
            w.insert(w.end(), p.coordSources.begin(), p.coordSources.end());
            point(pass + 9, sources);
            u32 selectors = (u32)w.size();
            // Sources and selectors share one count, so a short selector list is filled up with
            // 0xFFFFFFFF, the value MaterialData passes over when it counts transforms.
            for (size_t i = 0; i < p.coordSources.size(); i++)
                w.push_back(i < p.transformSelectors.size() ? p.transformSelectors[i] : 0xFFFFFFFFu);
            point(pass + 10, selectors);
        }
        w[pass + 12] = p.passFlags;
    }
    // Set last, when the array has its final length; tag and size are not counted.
    w[1] = (u32)w.size() * 4 - 8;
    return w;
}

}  // namespace

std::vector<u8> MaterialData(const Pass& pass) { return MaterialData(std::vector<Pass>{pass}); }

// Writes the file tag and a version-like word of 4, then the GRMT, GRSN and DX9S chunks in that
// order. The header's counts are derived from the passes, so they follow whatever the passes refer
// to.
std::vector<u8> MaterialData(const std::vector<Pass>& passes) {
    std::vector<u8> a;
    Put(&a, Tag("AMAT"));
    Put(&a, 4);
    // Header: the textures needed and given, the transforms the selectors may name, sort
    // order 0, no flags, no cube textures, residency words.
    u32 transforms = 0, textures = 0;
    for (const Pass& p : passes) {
        // Counts are the highest index used plus one, not the number of uses: textures {0, 3} need
        // 4, and a selector of 0x102, whose low byte is 2, needs 3 transforms. Both must fit the
        // header's single bytes.
        for (u32 s : p.transformSelectors)
            if (s != 0xFFFFFFFFu && (s & 0xFF) + 1 > transforms) transforms = (s & 0xFF) + 1;
        for (u32 i = 0; i < p.samplers; i++) {
            u32 t = i < p.textures.size() ? p.textures[i] : i;
            if (t + 1 > textures) textures = t + 1;
        }
    }
    std::vector<u8> header = {(u8)textures, (u8)textures, (u8)transforms, 0, 0, 0, 0, 0};
    for (u32 v : {1u, 1u, 1u, 1u}) Put(&header, v);
    Chunk(&a, "GRMT", header);
    std::vector<u8> net;
    Put(&net, 1);
    // Each offset counts from its own field: field k is at byte 4 + 4k and its value at 24 + 4k,
    // so all five come to 20.
    for (u32 k = 0; k < 5; k++) Put(&net, 24 + 4 * k - (4 + 4 * k));
    for (u32 v : {0u, 0u, 0xFFFFFFFFu, 0x1u, 0u}) Put(&net, v);
    Chunk(&a, "GRSN", net);
    std::vector<u32> chunk = ShaderChunk(passes);
    // The first two words are left out because Chunk writes the tag and size itself; the relative
    // offsets are not disturbed.
    std::vector<u8> payload((const u8*)(chunk.data() + 2), (const u8*)(chunk.data() + chunk.size()));
    Chunk(&a, "DX9S", payload);
    return a;
}

}  // namespace MapProgram
