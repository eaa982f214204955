// The Props chunk: its packed form (shipped with the map) expanded once into the form the client
// loads, and the reader of that form. The chunk comes with downloaded maps: every count, name
// index and prop index is checked, and the reader refuses what does not hold with a log line.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsPathPack.h"
#include "Host/Os/OsEndian.h"

namespace {

const char kPropsDataFile[] = "PropsData";
const double kTwoPi = 6.283185307179586;

// Returns false so that a caller can log and leave in one statement.
bool Fail(const char* what) {
    LogPrintf(2, "Props: %s", what);
    return false;
}

// A cursor over little-endian bytes. The read methods do no bounds check of their own, so a Has
// call covering the bytes must come first.
struct Reader {
    const u8* cursor;
    const u8* end;
    // Takes 64 bits so that a count times an element size cannot wrap. It relies on cursor not
    // being past end, as a negative difference would turn into a huge number.
    bool Has(u64 n) const { return (u64)(end - cursor) >= n; }
    u32 U8() { return *cursor++; }
    u32 U16() {
        u32 v = OsLoadLe16(cursor);
        cursor += 2;
        return v;
    }
    u32 U32() {
        u32 v = OsLoadLe32(cursor);
        cursor += 4;
        return v;
    }
    float F32() {
        float v = MsLoadF32(cursor);
        cursor += 4;
        return v;
    }
    Vec3 V3() {
        Vec3 v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
};

// The old count is kept as an index and out->data is fetched after growing, in case the buffer has
// moved. The other Put functions do the same.
void PutU16(Array<u8>* out, u32 v) {
    u32 at = out->count;
    out->GrowCount(at + 2, false);
    OsStoreLe16(out->data + at, (u16)v);
}
void PutU32(Array<u8>* out, u32 v) {
    u32 at = out->count;
    out->GrowCount(at + 4, false);
    OsStoreLe32(out->data + at, v);
}
void PutF32(Array<u8>* out, float f) {
    u32 at = out->count;
    out->GrowCount(at + 4, false);
    MsStoreF32(out->data + at, f);
}
void PutBytes(Array<u8>* out, const u8* data, u32 n) {
    u32 at = out->count;
    out->GrowCount(at + n, false);
    // memcpy must not be given a null pointer even for zero bytes, so an empty copy is skipped.
    if (n) memcpy(out->data + at, data, n);
}

// The expanded record's 48 bytes.
void WriteRecord(Array<u8>* out, const PropFileRecord& r) {
    // The order fixes the offsets: name 0, position 2, up 14, forward 26, scale 38, radius 42,
    // flags 46, outline count 47. PropsCollisionBuild reads these bytes directly and ReadRecord
    // mirrors them, so a change here must be made in all three.
    PutU16(out, r.name);
    for (const Vec3* v : {&r.position, &r.up, &r.forward}) {
        PutF32(out, v->x);
        PutF32(out, v->y);
        PutF32(out, v->z);
    }
    PutF32(out, r.scale);
    PutF32(out, r.radius);
    u8 tail[2] = {r.flags, r.outline};
    PutBytes(out, tail, 2);
}

// Each field is read in its own statement, which fixes the order. The caller has already checked
// for PROPS_RECORD_BYTES.
PropFileRecord ReadRecord(Reader* r) {
    PropFileRecord rec;
    rec.name = (u16)r->U16();
    rec.position = r->V3();
    rec.up = r->V3();
    rec.forward = r->V3();
    rec.scale = r->F32();
    rec.radius = r->F32();
    rec.flags = (u8)r->U8();
    rec.outline = (u8)r->U8();
    return rec;
}

// Gives null for an index beyond the names, and leaves it to the caller whether that is an error.
const wchar* NameAt(const wchar* names, const Array<u32>& offsets, u32 index) {
    return index < offsets.count ? names + offsets.data[index] : nullptr;
}

// ---- the expanded form's readers ----

bool ReadHeader(Reader* r) {
    // Four bytes of signature and one of version. PropsBloat uses this for the packed form too, so
    // both forms accept versions 17 and 18.
    if (!r->Has(5)) return Fail("chunk header cut short");
    u32 signature = r->U32(), version = r->U8();
    if (signature != PROPS_SIGNATURE || (version != 17 && version != 18)) return Fail("chunk header not recognised");
    return true;
}

// A sub-chunk whose payload the reader then reads in place to its exact end.
bool Open(Reader* r, u32 tag, const u8** payloadEnd) {
    u32 length = 0;
    if (!MsChunkRead(MS_LEVEL_BLOATED, &r->cursor, r->end, tag, &length)) return false;
    *payloadEnd = r->cursor + length;
    return true;
}

// Must run before ReadIds and ReadTextures, which check their prop indices against the list filled
// here.
bool ReadProps(Props* props, Reader* r, const wchar* names, const Array<u32>& offsets) {
    const u8* payloadEnd;
    if (!Open(r, 0, &payloadEnd)) return Fail("props missing");
    Reader p = {r->cursor, payloadEnd};
    if (!p.Has(2)) return Fail("props cut short");
    u32 n = p.U16();
    // The count has two bytes, so at most 65535 entries are reserved before the records themselves
    // are checked.
    props->props.reserve(n);
    for (u32 i = 0; i < n; i++) {
        if (!p.Has(PROPS_RECORD_BYTES)) return Fail("prop record cut short");
        PropFileRecord rec = ReadRecord(&p);
        const wchar* name = NameAt(names, offsets, rec.name);
        if (!name) return Fail("prop model name beyond the names");
        if (!PropsAddProp(props, rec, name)) return false;
        // Relies on PropsAddProp having put the new prop at the back of the list.
        IProps::Prop* prop = props->props.back();
        if (rec.outline) {
            if (!p.Has(8ull * rec.outline)) return Fail("prop outline cut short");
            prop->outlineCount = rec.outline;
            // Outlines of all props share one vector. A prop keeps an index into it because the
            // storage may move as later outlines are added.
            prop->outlineFirst = (u32)props->outlines.size();
            for (u32 k = 0; k < rec.outline; k++) {
                // Declarators are evaluated from left to right, so x is read before y.
                float x = p.F32(), y = p.F32();
                props->outlines.push_back({x, y});
            }
        }
    }
    // The records must fill the payload exactly. Bytes left over mean that the count and the
    // contents disagree.
    if (p.cursor != payloadEnd) return Fail("props leave bytes over");
    r->cursor = payloadEnd;
    return true;
}

// Reads tables 1 (path shapes), 2 (map owners) and 3 (wall line points), with tag also serving as
// the index into kSizes. When keep is false the table is still checked and stepped over, so the
// next chunk is found either way.
bool ReadPathTable(Props* props, Reader* r, u32 tag, bool keep) {
    static const u32 kSizes[4] = {0, PROPS_OBSTACLE_BYTES, 2, 8};
    const u8* payloadEnd;
    if (!Open(r, tag, &payloadEnd)) return Fail("path table missing");
    Reader p = {r->cursor, payloadEnd};
    if (!p.Has(4)) return Fail("path table cut short");
    u32 n = p.U32();
    // The size must match exactly: ten wall points need 80 bytes after the count. The loop below
    // can therefore read without further checks.
    if ((u64)n * kSizes[tag] != (u64)(payloadEnd - p.cursor)) return Fail("path table cut short");
    if (keep) {
        for (u32 i = 0; i < n; i++) {
            if (tag == 1) {
                PropObstacle o;
                o.x = p.F32();
                o.y = p.F32();
                o.z = p.F32();
                o.map = p.U32();
                o.flags = p.U32();
                o.portal = (i16)p.U16();
                o.target = (i16)p.U16();
                props->shapes.push_back(o);
            } else if (tag == 2) {
                props->owners.push_back((u16)p.U16());
            } else {
                float x = p.F32(), y = p.F32();
                props->wallLines.push_back({x, y});
            }
        }
    }
    r->cursor = payloadEnd;
    return true;
}

// Each entry is an id and a prop index. If an id comes twice the later prop wins, and a prop
// listed twice keeps its last id.
bool ReadIds(Props* props, Reader* r) {
    const u8* payloadEnd;
    if (!Open(r, 4, &payloadEnd)) return Fail("ids missing");
    Reader p = {r->cursor, payloadEnd};
    if (!p.Has(2)) return Fail("ids cut short");
    u32 n = p.U16();
    if (4ull * n != (u64)(payloadEnd - p.cursor)) return Fail("ids cut short");
    for (u32 i = 0; i < n; i++) {
        u32 id = p.U16(), index = p.U16();
        if (index >= props->props.size()) return Fail("id of a prop beyond the props");
        props->ids[id] = index;
        IProps::Prop* prop = props->props[index];
        prop->id = id;
        // A prop with PROP_KEEP_FLAGS still gets its id, but its flags stay as loaded.
        if (!(prop->flags & PROP_KEEP_FLAGS)) prop->flags |= PROP_HAS_ID;
    }
    r->cursor = payloadEnd;
    return true;
}

// This chunk is optional. The next tag is looked at first and the cursor put back, so when another
// chunk follows ReadEnd meets it untouched.
bool ReadTextures(Props* props, Reader* r, const wchar* names, const Array<u32>& offsets) {
    const u8* back = r->cursor;
    u32 tag = 0;
    if (!MsChunkReadNext(MS_LEVEL_BLOATED, &r->cursor, r->end, &tag, nullptr) || tag != 6) {
        r->cursor = back;
        return true;
    }
    r->cursor = back;
    const u8* payloadEnd;
    if (!Open(r, 6, &payloadEnd)) return Fail("textures cut short");
    Reader p = {r->cursor, payloadEnd};
    if (!p.Has(3) || p.U8() != 0) return Fail("textures not recognised");
    u32 n = p.U16();
    if (4ull * n != (u64)(payloadEnd - p.cursor)) return Fail("textures cut short");
    for (u32 i = 0; i < n; i++) {
        u32 index = p.U16(), name = p.U16();
        if (index >= props->props.size()) return Fail("texture of a prop beyond the props");
        // A texture name index out of range does not refuse the chunk, unlike a model name index
        // in ReadProps.
        const wchar* text = NameAt(names, offsets, name);
        props->props[index]->textureName = text ? text : u"";
    }
    r->cursor = payloadEnd;
    return true;
}

bool ReadEnd(Reader* r) {
    const u8* payloadEnd;
    // The end chunk must have an empty payload.
    if (!Open(r, 255, &payloadEnd) || payloadEnd != r->cursor) return Fail("end missing");
    return true;
}

// ---- the packed form's converters ----

bool Tag1(Reader* r, u32 tag) { return MsChunkRead(MS_LEVEL_STRIPPED, &r->cursor, r->end, tag, nullptr); }

}  // namespace

// Turns a packed record's byte angles and byte scale into the vectors and float of the expanded
// record.
PropFileRecord PropsDecodeSource(const PropSourceRecord& s) {
    PropFileRecord r;
    r.name = s.name;
    r.position = s.position;
    // An angle byte is a 256th of a full turn, so 64 is a quarter turn. With all three at 0, up is
    // (0,0,-1) and forward is (0,1,0), which ProcessProp treats as no turn.
    double a = s.angles[0] * (kTwoPi / 256), b = s.angles[1] * (kTwoPi / 256), c = s.angles[2] * (kTwoPi / 256);
    r.up = {(float)(-cos(a) * sin(b)), (float)(-sin(a)), (float)(-cos(a) * cos(b))};
    r.forward = {(float)(sin(c) * cos(b) - sin(a) * sin(b) * cos(c)), (float)(cos(a) * cos(c)),
                 (float)(-sin(b) * sin(c) - sin(a) * cos(b) * cos(c))};
    // Byte 0 gives 1/128, 128 gives about 1.004 and 255 about 1.992, so the scale is never zero
    // and stays under 2.
    r.scale = (float)(1.0 / 128 + s.scale * ((2.0 - 1.0 / 128) / 256));
    // A placeholder until PropsCollisionBuild writes the model's radius times the scale.
    r.radius = 0;
    r.flags = s.flags;
    r.outline = s.outline;
    return r;
}

// Returns a new Props, or null after a logged refusal of a missing chunk or a failed read. With
// keepPathData false the shapes, owners and wall lines are checked but not stored.
Props* PropsImport(const float rect[4], u32 size, const u8* data, const wchar* names, bool keepPathData) {
    if (!data || !size) {
        LogPrintf(2, "Props: chunk missing");
        return nullptr;
    }
    Props* props = PropsCreate(rect);
    Array<u32> offsets;
    MsPathPackIndex(names, &offsets);
    Reader r = {data, data + size};
    // The order is that of the chunks in the data, and && stops at the first one that fails. What
    // was read up to then is released below with the whole Props.
    bool ok = ReadHeader(&r) && ReadProps(props, &r, names, offsets) && ReadPathTable(props, &r, 1, keepPathData) &&
              ReadPathTable(props, &r, 2, keepPathData) && ReadPathTable(props, &r, 3, keepPathData) &&
              ReadIds(props, &r) && ReadTextures(props, &r, names, offsets) && ReadEnd(&r);
    if (!ok) {
        PropsDestroy(props);
        return nullptr;
    }
    return props;
}

// Appends the expanded chunk to out while walking the packed one. A false return can leave a
// partly written chunk in out, so the caller must not use it.
bool PropsBloat(u32 size, const u8* data, const wchar* names, MsProgress* progress, Array<u8>* out) {
    if (!data || !size || !out) EdAssertFail("data && size && out", kPropsDataFile, __LINE__);
    std::vector<PropObstacle> shapes;
    std::vector<u16> owners;
    std::vector<Vec3> walls;
    Reader r = {data, data + size};
    // Header.
    if (!ReadHeader(&r)) return false;
    PutU32(out, PROPS_SIGNATURE);
    // The output carries PROPS_VERSION whichever accepted version the input had.
    u8 version = PROPS_VERSION;
    PutBytes(out, &version, 1);
    // Props.
    if (!Tag1(&r, 0) || !r.Has(2)) return Fail("packed props missing");
    u32 n = r.U16();
    u32 lengthAt = 0;
    // The length is not known yet, because outlines vary in size. lengthAt keeps its place for
    // MsChunkEnd.
    MsChunkBegin(MS_LEVEL_BLOATED, 0, 0, &lengthAt, out);
    PutU16(out, n);
    if (n) {
        // Marks where the records start, after the count, as an offset because out is still
        // growing.
        u32 first = out->count;
        for (u32 i = 0; i < n; i++) {
            if (!r.Has(PROPS_SOURCE_BYTES)) return Fail("packed prop record cut short");
            PropSourceRecord s;
            s.name = (u16)r.U16();
            s.position = r.V3();
            for (u8& angle : s.angles) angle = (u8)r.U8();
            s.scale = (u8)r.U8();
            s.flags = (u8)r.U8();
            s.outline = (u8)r.U8();
            if (!r.Has(4ull * s.outline)) return Fail("packed prop outline cut short");
            WriteRecord(out, PropsDecodeSource(s));
            for (u32 k = 0; k < s.outline; k++) {
                i16 dx = (i16)r.U16(), dy = (i16)r.U16();
                // Packed outline points are signed 16-bit steps from the prop's position: x 1000
                // with dx -24 gives 976. The expanded form holds map coordinates.
                PutF32(out, (float)dx + s.position.x);
                PutF32(out, (float)dy + s.position.y);
            }
        }
        // Runs once all records are written, so out does not grow while they are being changed in
        // place, and before the tables below, which need its results. With no props it is skipped
        // and the tables are written with count 0.
        if (!PropsCollisionBuild(n, out->count - first, out->data + first, names, progress, &shapes, &owners, &walls))
            return false;
    }
    MsChunkEnd(MS_LEVEL_BLOATED, lengthAt, out);
    // Path shapes, owners, wall lines.
    MsChunkBegin(MS_LEVEL_BLOATED, 1, 4 + PROPS_OBSTACLE_BYTES * (u32)shapes.size(), nullptr, out);
    PutU32(out, (u32)shapes.size());
    // The field order must match the tag 1 branch of ReadPathTable.
    for (const PropObstacle& o : shapes) {
        PutF32(out, o.x);
        PutF32(out, o.y);
        PutF32(out, o.z);
        PutU32(out, o.map);
        PutU32(out, o.flags);
        PutU16(out, (u16)o.portal);
        PutU16(out, (u16)o.target);
    }
    MsChunkBegin(MS_LEVEL_BLOATED, 2, 4 + 2 * (u32)owners.size(), nullptr, out);
    PutU32(out, (u32)owners.size());
    for (u16 o : owners) PutU16(out, o);
    MsChunkBegin(MS_LEVEL_BLOATED, 3, 4 + 8 * (u32)walls.size(), nullptr, out);
    PutU32(out, (u32)walls.size());
    // Only x and y are written, 8 bytes a point; the height is dropped.
    for (const Vec3& w : walls) {
        PutF32(out, w.x);
        PutF32(out, w.y);
    }
    // Ids.
    if (!Tag1(&r, 4) || !r.Has(2)) return Fail("packed ids missing");
    u32 ids = r.U16();
    if (!r.Has(4ull * ids)) return Fail("packed ids cut short");
    MsChunkBegin(MS_LEVEL_BLOATED, 4, 2 + 4 * ids, nullptr, out);
    PutU16(out, ids);
    // The pairs have the same layout in both forms and are copied as they are. Their prop indices
    // are checked later, by ReadIds.
    PutBytes(out, r.cursor, 4 * ids);
    r.cursor += 4 * ids;
    // Textures, when there are.
    const u8* back = r.cursor;
    if (Tag1(&r, 6)) {
        if (!r.Has(3) || r.U8() != 0) return Fail("packed textures not recognised");
        u32 count = r.U16();
        if (!r.Has(4ull * count)) return Fail("packed textures cut short");
        MsChunkBegin(MS_LEVEL_BLOATED, 6, 3 + 4 * count, nullptr, out);
        u8 zero = 0;
        PutBytes(out, &zero, 1);
        PutU16(out, count);
        PutBytes(out, r.cursor, 4 * count);
        r.cursor += 4 * count;
    } else {
        // Back to where the textures would start, so the end tag is looked for at the right place.
        r.cursor = back;
    }
    if (!Tag1(&r, 255)) return Fail("packed end missing");
    MsChunkBegin(MS_LEVEL_BLOATED, 255, 0, nullptr, out);
    return true;
}
