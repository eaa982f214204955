// The 'DX9S' chunk reader: every offset is a signed byte count from its own field.
#include "Dx9/Dx9Chunk.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"

namespace {

// Puts the first character in the low byte, so a tag compares equal to a word read straight from
// little-endian data: 'D','X','9','S' gives 0x53395844. The u8 casts stop a negative char from
// spreading its sign into the upper bytes.
constexpr u32 Tag(char a, char b, char c, char d) {
    return (u32)(u8)a | (u32)(u8)b << 8 | (u32)(u8)c << 16 | (u32)(u8)d << 24;
}

u32 Bits(u32 v) { return (u32)__builtin_popcount(v); }

struct Reader {
    const u8* base;
    u32 bytes;

    // Subtracting from the size instead of adding to `at` means a huge length cannot wrap round
    // and pass. An empty range right at the end is accepted.
    bool In(u64 at, u64 len) const { return at <= bytes && len <= bytes - at; }
    // Does no bounds check of its own; callers prove the range first. memcpy lets it read at any
    // offset.
    u32 U32(u32 at) const {
        u32 v;
        memcpy(&v, base + at, 4);
        return v;
    }
    // The target of the offset field at `at`, which must hold `len` bytes (on a word of the
    // chunk when words are read through it).
    bool Target(u32 at, u64 len, bool words, u32* out) const {
        if (!In(at, 4)) return false;
        // The sum is done in 64 bits so that neither sign can wrap: a field at 12 holding 20 leads
        // to 32, one holding -4 leads to 8.
        i64 t = (i64)at + (i32)U32(at);
        if (t < 0 || !In((u64)t, len)) return false;
        if (words && (t & 3)) return false;
        *out = (u32)t;
        return true;
    }
    bool Name(u32 at, u32* out) const {
        if (!Target(at, 1, false, out)) return false;
        // The terminator must lie inside the chunk, since the accessors hand the name out as a
        // plain C string.
        return memchr(base + *out, 0, bytes - *out) != nullptr;
    }
    // Field `i` of the offset table at `table` (each entry an offset from itself).
    bool Entry(u32 table, u32 i, u64 len, bool words, u32* out) const {
        return Target(table + 4 * i, len, words, out);
    }
};

Reader R(const Dx9Chunk& c) { return Reader{c.base, c.bytes}; }

// The word at +4 decides whether there is a block at all; the block's size comes from its own
// mask, one value word per set bit. A mask of 0xC2 has three bits, so 16 bytes must be present.
bool CheckSampler(const Reader& r, u32 at) {
    if (!r.In(at, 12)) return false;
    if (r.U32(at + 4) == 0) return true;
    u32 block;
    if (!r.Target(at + 8, 4, true, &block)) return false;
    return r.In(block, 4ull * (1 + Bits(r.U32(block))));
}

// Whether the token stream at `at` reaches its end token within `count` tokens, read as the
// runtime reads a stream it is handed without a length: up to the first end token outside
// a comment.
bool StreamEnds(const Reader& r, u32 at, u32 count) {
    // The caller must already have shown that `count` words lie in the chunk. The index is 64-bit
    // so that a comment's skip cannot wrap it.
    for (u64 i = 0; i < count; i++) {
        u32 token = r.U32(at + 4 * (u32)i);
        if (token == 0x0000FFFF) return true;
        // A comment's length excludes its own token, and the loop's increment steps past that:
        // 0x0002FFFE at index 1 moves on to index 4. Index 0 is the version token and is not taken
        // for a comment.
        if ((token & 0xFFFF) == 0xFFFE && i > 0) i += token >> 16 & 0x7FFF;
    }
    return false;
}

bool CheckProgram(const Reader& r, u32 at) {
    // The fixed 28 bytes are tested first because the record length at +4 is read from them. That
    // length does not count the record's first eight bytes.
    if (!r.In(at, 28) || !r.In(at, 8ull + r.U32(at + 4))) return false;
    u32 tokens = r.U32(at + 8), constants = r.U32(at + 16), t;
    if (tokens == 0 || !r.Target(at + 12, 4ull * tokens, true, &t)) return false;
    if (!StreamEnds(r, t, tokens)) return false;
    // Without constants the two table offsets are left unchecked, and Dx9ChunkGetProgram leaves
    // both pointers null to match.
    if (constants == 0) return true;
    u32 bindings, names;
    if (!r.Target(at + 20, 4ull * constants, true, &bindings) || !r.Target(at + 24, 4ull * constants, true, &names))
        return false;
    for (u32 i = 0; i < constants; i++) {
        if ((r.U32(bindings + 4 * i) >> 16) == 0) return false;
        u32 name;
        // Each names entry is itself an offset field measured from its own position, so every one
        // is resolved and checked separately.
        if (!r.Name(names + 4 * i, &name)) return false;
    }
    return true;
}

// Whether program `i` of the (checked) program table is a pixel program.
bool PixelProgram(const Reader& r, u32 programTable, u32 i) {
    u32 program, tokens;
    if (!r.Entry(programTable, i, DX9S_PROGRAM_BYTES, true, &program) || !r.Target(program + 12, 4, true, &tokens))
        return false;
    // The first token carries the kind in its upper half: 0xFFFF0300 is a pixel program,
    // 0xFFFE0300 a vertex program.
    return (r.U32(tokens) & 0xFFFF0000u) == 0xFFFF0000u;
}

bool CheckPass(const Reader& r, u32 at, u32 samplers, u32 programs, u32 programTable) {
    if (!r.In(at, 52) || r.U32(at) != Tag('P', 'A', 'S', 'S')) return false;
    u32 t;
    u32 stateWords = r.U32(at + 8);
    if (stateWords) {
        if (!r.Target(at + 12, 4ull * stateWords, true, &t) || stateWords < 2) return false;
        // The state data is two mask words followed by one word for each bit set in either. Masks
        // 0x5 and 0x1 need at least five words; extra words are tolerated.
        if (stateWords < 2 + Bits(r.U32(t)) + Bits(r.U32(t + 4))) return false;
    }
    u32 stages = r.U32(at + 16);
    if (stages) {
        // Dx9ChunkGetSampler does not test its index, so each sampler index has to be proved in
        // range here.
        if (stages > 16 || !r.Target(at + 20, 4ull * stages, true, &t)) return false;
        for (u32 i = 0; i < stages; i++)
            if (r.U32(t + 4 * i) >= samplers) return false;
    }
    // The pixel program is required; the vertex program is optional. Each must be of its
    // kind, as its version token says (0xFFFF in the upper half: a pixel program).
    u32 pixel = r.U32(at + 24), vertex = r.U32(at + 28);
    // The range test must come first: with no programs the table offset is still 0, and this test
    // keeps it from being read as a table.
    if (pixel >= programs || !PixelProgram(r, programTable, pixel)) return false;
    // Any index at or past the program count means the pass has no vertex program, so users of the
    // pass must compare before fetching it.
    if (vertex < programs && PixelProgram(r, programTable, vertex)) return false;
    u32 coords = r.U32(at + 32);
    if (coords > 7) return false;
    if (coords && (!r.Target(at + 36, 4ull * coords, true, &t) || !r.Target(at + 40, 4ull * coords, true, &t)))
        return false;
    return true;
}

}  // namespace

// Every accessor below relies on this having succeeded: they ignore the results of Target and
// Entry and do not range-check indices. `out` is written only on success and points into the
// caller's memory, which must outlive it.
bool Dx9ChunkCheck(const void* data, u32 available, Dx9Chunk* out) {
    const u8* p = (const u8*)data;
    // Words are read in place: the caller hands over the chunk on a word boundary (a copy of
    // it when it lies anywhere in its material data).
    if ((uintptr_t)p & 3) EdAssertFail("", "Dx9Chunk.cpp", __LINE__);
    if (!p || available < 8) return false;
    u32 tag, size;
    memcpy(&tag, p, 4);
    memcpy(&size, p + 4, 4);
    // The stored size leaves out the eight bytes of tag and size, so a 100-byte chunk stores 92.
    // Comparing it with what is available first also keeps 8 + size from overflowing below.
    if (tag != Tag('D', 'X', '9', 'S') || size > available - 8 || 8ull + size < DX9S_HEADER_BYTES) return false;
    Reader r{p, 8 + size};
    u32 samplers = r.U32(8), programs = r.U32(16), techniques = r.U32(24), t;
    // Each table entry takes four bytes, so no count can pass the chunk's size.
    if (!r.Target(12, 4ull * samplers, true, &t)) return false;
    for (u32 i = 0; i < samplers; i++) {
        u32 s;
        if (!r.Entry(t, i, 12, true, &s) || !CheckSampler(r, s)) return false;
    }
    u32 programTable = 0;
    if (programs) {
        if (!r.Target(20, 4ull * programs, true, &programTable)) return false;
        // Programs are checked before techniques because CheckPass follows their token offsets to
        // tell pixel from vertex programs.
        for (u32 i = 0; i < programs; i++) {
            u32 s;
            if (!r.Entry(programTable, i, DX9S_PROGRAM_BYTES, true, &s) || !CheckProgram(r, s)) return false;
        }
    }
    if (!r.Target(28, 4ull * techniques, true, &t)) return false;
    for (u32 i = 0; i < techniques; i++) {
        u32 tech, name, passTable;
        if (!r.Entry(t, i, DX9S_TECHNIQUE_BYTES, true, &tech) || r.U32(tech) != Tag('T', 'E', 'C', 'H')) return false;
        if (!r.Name(tech + 8, &name)) return false;
        u32 passes = r.U32(tech + 16);
        if (!r.Target(tech + 20, 4ull * passes, true, &passTable)) return false;
        for (u32 j = 0; j < passes; j++) {
            u32 pass;
            if (!r.Entry(passTable, j, DX9S_PASS_BYTES, true, &pass) ||
                !CheckPass(r, pass, samplers, programs, programTable))
                return false;
        }
    }
    out->base = p;
    // Data after the chunk's own size is cut off, so later lookups cannot reach it.
    out->bytes = 8 + size;
    return true;
}

u32 Dx9ChunkSamplerCount(const Dx9Chunk& c) { return R(c).U32(8); }
u32 Dx9ChunkProgramCount(const Dx9Chunk& c) { return R(c).U32(16); }
u32 Dx9ChunkTechniqueCount(const Dx9Chunk& c) { return R(c).U32(24); }

Dx9ChunkSampler Dx9ChunkGetSampler(const Dx9Chunk& c, u32 index) {
    Reader r = R(c);
    u32 table = 0, s = 0, block = 0;
    // A length of 4 is enough here because only the offset is wanted; the full extent was proved
    // by the check.
    r.Target(12, 4, true, &table);
    r.Entry(table, index, 12, true, &s);
    Dx9ChunkSampler out{r.U32(s), r.U32(s + 4), nullptr};
    if (out.valueCount && r.Target(s + 8, 4, true, &block)) out.block = (const u32*)(c.base + block);
    return out;
}

Dx9ChunkProgram Dx9ChunkGetProgram(const Dx9Chunk& c, u32 index) {
    Reader r = R(c);
    u32 table = 0, s = 0, t = 0;
    r.Target(20, 4, true, &table);
    r.Entry(table, index, DX9S_PROGRAM_BYTES, true, &s);
    Dx9ChunkProgram p{};
    p.record = c.base + s;
    p.recordBytes = 8 + r.U32(s + 4);
    p.tokenCount = r.U32(s + 8);
    r.Target(s + 12, 4, true, &t);
    p.tokens = (const u32*)(c.base + t);
    p.constantCount = r.U32(s + 16);
    if (p.constantCount) {
        r.Target(s + 20, 4, true, &t);
        p.bindings = (const u32*)(c.base + t);
        r.Target(s + 24, 4, true, &t);
        p.names = c.base + t;
    }
    return p;
}

// Turns the names pointer back into a chunk offset, since entries are relative to their own
// position. `c` must therefore be the chunk the program came from.
const char* Dx9ChunkProgram::Name(const Dx9Chunk& c, u32 i) const {
    Reader r = R(c);
    u32 name = 0;
    r.Name((u32)(names - c.base) + 4 * i, &name);
    return (const char*)c.base + name;
}

namespace {

// Returns the record's offset from the chunk base, to which the callers add their field positions.
u32 Technique(const Dx9Chunk& c, u32 technique) {
    Reader r = R(c);
    u32 table = 0, t = 0;
    r.Target(28, 4, true, &table);
    r.Entry(table, technique, DX9S_TECHNIQUE_BYTES, true, &t);
    return t;
}

}  // namespace

const char* Dx9ChunkTechniqueName(const Dx9Chunk& c, u32 technique) {
    u32 name = 0;
    R(c).Name(Technique(c, technique) + 8, &name);
    return (const char*)c.base + name;
}

u32 Dx9ChunkTechniquePassCount(const Dx9Chunk& c, u32 technique) { return R(c).U32(Technique(c, technique) + 16); }
// One word holds both versions, pixel in the low half and vertex in the high half: 0x02000300
// means pixel 0x300 and vertex 0x200.
u32 Dx9ChunkTechniquePixelVersion(const Dx9Chunk& c, u32 technique) {
    return R(c).U32(Technique(c, technique) + 24) & 0xFFFF;
}
u32 Dx9ChunkTechniqueVertexVersion(const Dx9Chunk& c, u32 technique) {
    return R(c).U32(Technique(c, technique) + 24) >> 16;
}

// Arrays whose count is zero stay null in the result. Coordinate sources and transform selectors
// come back raw, as the check proves only that they lie in the chunk.
Dx9ChunkPass Dx9ChunkGetPass(const Dx9Chunk& c, u32 technique, u32 pass) {
    Reader r = R(c);
    u32 tech = Technique(c, technique), table = 0, at = 0, t = 0;
    r.Target(tech + 20, 4, true, &table);
    r.Entry(table, pass, DX9S_PASS_BYTES, true, &at);
    Dx9ChunkPass p{};
    p.renderStateWords = r.U32(at + 8);
    if (p.renderStateWords && r.Target(at + 12, 4, true, &t)) p.renderStates = (const u32*)(c.base + t);
    p.samplerCount = r.U32(at + 16);
    if (p.samplerCount && r.Target(at + 20, 4, true, &t)) p.samplerIndices = (const u32*)(c.base + t);
    p.pixelProgram = r.U32(at + 24);
    p.vertexProgram = r.U32(at + 28);
    p.coordCount = r.U32(at + 32);
    if (p.coordCount) {
        if (r.Target(at + 36, 4, true, &t)) p.coordSources = (const u32*)(c.base + t);
        if (r.Target(at + 40, 4, true, &t)) p.transformSelectors = (const u32*)(c.base + t);
    }
    p.colourFlags = r.U32(at + 44);
    p.passFlags = r.U32(at + 48);
    return p;
}

// Takes the first technique in chunk order that fits both versions and whose initial suits the
// level, so order matters. With names h, m, l all supported, level 2 skips h and returns m. If
// only h exists, level 1 still gets it through `last`. -1 means level 0 or no version that fits.
i32 Dx9ChunkChooseTechnique(const Dx9Chunk& c, u32 pixelVersion, u32 vertexVersion, u32 level, u32 stageIndex) {
    if (level == 0) return -1;
    i32 last = -1;
    for (u32 i = 0; i < Dx9ChunkTechniqueCount(c); i++) {
        // Only the low halves are compared, so a version word with a kind marker in its upper half
        // can be passed in as it is.
        if (Dx9ChunkTechniquePixelVersion(c, i) > (pixelVersion & 0xFFFF) ||
            Dx9ChunkTechniqueVertexVersion(c, i) > (vertexVersion & 0xFFFF))
            continue;
        last = (i32)i;
        char first = Dx9ChunkTechniqueName(c, i)[0];
        if (first == 'h') {
            if (level >= 3) return (i32)i;
        } else if (first == 'm') {
            if (level >= 2) return (i32)i;
        } else if (first == 'l') {
            if (level >= 1) return (i32)i;
        } else {
            // An unknown initial, or an empty name, is logged and accepted whatever the level.
            LogPrintf(2, "Invalid shader technique name for %u.", stageIndex);
            return (i32)i;
        }
    }
    return last;
}

// Block flags win over pass flags, and lower bits over higher ones. Block flag 0x10 forces 1 even
// when the pass asks for 3.
u32 Dx9ChunkCullMode(u32 blockFlags, u32 passFlags) {
    if (blockFlags & 4) return 3;
    if (blockFlags & 8) return 2;
    if (blockFlags & 0x10) return 1;
    if (passFlags & 1) return 3;
    if (passFlags & 2) return 2;
    return 1;
}

// The low byte is the transform index and bit 0x100 is carried through; other bits are dropped.
// 0x102 stays 0x102 with three transforms but becomes 0xFFFFFFFF with two.
u32 Dx9ChunkResolveTransform(u32 selector, u32 transformCount) {
    if (selector == 0xFFFFFFFF || (selector & 0xFF) >= transformCount) return 0xFFFFFFFF;
    return (selector & 0xFF) + (selector & 0x100 ? 0x100 : 0);
}

u32 Dx9ChunkAnisotropy(u32 setting12, u32 setting19) {
    if (setting12 != 1) return 0;
    // The highest bit set wins, so 0x6 gives 8. Zero makes Dx9ChunkSamplerBlocks leave the
    // samplers' values alone.
    return setting19 & 0x8 ? 16 : setting19 & 0x4 ? 8 : setting19 & 0x2 ? 4 : 0;
}

void Dx9ChunkSamplerBlocks(const Dx9Chunk& c, const Dx9ChunkPass& pass, u32 anisotropy, std::vector<u32>* out) {
    // Output starts with the count and one start index per sampler, counted in words from the
    // front; the blocks follow. With two samplers the first block starts at 3, and if its mask has
    // three bits the second starts at 7.
    out->assign(1 + pass.samplerCount, 0);
    (*out)[0] = pass.samplerCount;
    for (u32 j = 0; j < pass.samplerCount; j++) {
        (*out)[1 + j] = (u32)out->size();
        Dx9ChunkSampler s = Dx9ChunkGetSampler(c, pass.samplerIndices[j]);
        u32 values[32] = {};
        u32 mask = s.block ? s.block[0] : 0;
        // Spreads the packed values out by bit number so that single ones can be tested and
        // replaced; k starts at 1 to step over the mask.
        for (u32 b = 0, k = 1; b < 32; b++)
            if (mask >> b & 1) values[b] = s.block[k++];
        // Read as Direct3D 9 sampler states, 6 is the minification filter, 7 the mip filter and 10
        // the maximum anisotropy. A sampler that explicitly asks for point minification, point or
        // no mip filtering, or a higher anisotropy keeps its own values.
        bool keep = ((mask >> 6 & 1) && values[6] == 1) || ((mask >> 7 & 1) && values[7] <= 1) ||
                    ((mask >> 10 & 1) && values[10] > anisotropy);
        if (anisotropy && !keep) {
            // The bits are added even where the chunk set none, so a block can grow: an empty mask
            // with anisotropy 8 becomes 0x4C0 followed by 3, 2, 8.
            mask |= 1u << 6 | 1u << 7 | 1u << 10;
            values[6] = 3;
            values[7] = 2;
            values[10] = anisotropy;
        }
        out->push_back(mask);
        // Values are packed again in rising bit order, the order in which the mask is read. A
        // sampler with nothing set still gets its one mask word.
        for (u32 b = 0; b < 32; b++)
            if (mask >> b & 1) out->push_back(values[b]);
    }
}
