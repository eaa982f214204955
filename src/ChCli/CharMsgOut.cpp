// The character protocol's requests: the formats of the 85 messages the client may send on
// the game channel, and one sender for each message the client does send. A sender lays out
// the record the message layer encodes (the code, then every field in its slot: integers in
// 4 bytes, strings in buffers of their largest size, a list as its count and a buffer of its
// largest size) and sends it on the game connection; without a game connection nothing is
// sent.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "ChCli/CharMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Net/Gc/Gc.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Builds each outgoing request as a fixed-size record on the stack and passes it to the game
// connection. A sender constructs a Wr with the message code, appends its fields one after
// another, and ends with Send, which hands the bytes to CharMsgSendRecord. Senders share no state:
// a record lives for one call. The format tables are not consulted while a record is built, so a
// sender's appends have to agree with its format by hand, and a change to one needs the same
// change in the other and in the row's size.
const char kSrc[] = "CharMsg";

// ---- formats, in the order of the registered table ----

const u32 kOut0E[] = {0xE, 0x10, 0x404, 0x404};
const u32 kOut0F[] = {0xF, 0x10, 0x404, 0x404};
// A list takes two entries, the second being 0x6 here, and fills a 4-byte count plus its whole
// buffer in the record. With two lists of 16 words the record is 4 + 4 + (4 + 64) + (4 + 64) = 144
// bytes, the size given in its row.
const u32 kOut10[] = {0x10, 0x10, 0x102B, 0x6, 0x102B, 0x6};
const u32 kOut12[] = {0x12, 0x404};
const u32 kOut13[] = {0x13, 0x404};
const u32 kOut14[] = {0x14};
const u32 kOut16[] = {0x16, 0x404, 0x104};
const u32 kOut17[] = {0x17, 0x10, 0x404};
const u32 kOut18[] = {0x18, 0x10, 0x10};
const u32 kOut19[] = {0x19, 0x10};
const u32 kOut1B[] = {0x1B, 0x404};
const u32 kOut1C[] = {0x1C, 0x10, 0x404};
// The 0x12 slot is 8 bytes wide and takes the two floats of Wr::Point; the plane goes into the
// 0x404 that follows. That gives 4 + 4 + 8 + 4 = 20 bytes for four codes, so a row's size is not
// simply four times its count.
const u32 kOut1E[] = {0x1E, 0x10, 0x12, 0x404};
const u32 kOut1F[] = {0x1F, 0x12, 0x404};
const u32 kOut20[] = {0x20, 0x10, 0x404, 0x404, 0x10};
const u32 kOut21[] = {0x21, 0x10, 0x404, 0x404};
const u32 kOut23[] = {0x23, 0x204};
const u32 kOut24[] = {0x24, 0x204};
const u32 kOut25[] = {0x25, 0x104};
const u32 kOut26[] = {0x26, 0x10, 0x404};
const u32 kOut27[] = {0x27, 0x10, 0x404};
const u32 kOut28[] = {0x28, 0x104, 0x10};
const u32 kOut2A[] = {0x2A, 0x10, 0x404};
const u32 kOut2B[] = {0x2B, 0x10, 0x404, 0x404};
const u32 kOut2C[] = {0x2C, 0x10, 0x104};
const u32 kOut2D[] = {0x2D, 0x10, 0x404, 0x404, 0x104};
const u32 kOut2E[] = {0x2E};
const u32 kOut2F[] = {0x2F, 0x404};
const u32 kOut30[] = {0x30, 0x404};
const u32 kOut31[] = {0x31, 0x404, 0x102B, 0x6};
const u32 kOut32[] = {0x32, 0x404, 0x104};
const u32 kOut34[] = {0x34};
const u32 kOut35[] = {0x35, 0x404};
const u32 kOut36[] = {0x36, 0x404};
const u32 kOut37[] = {0x37, 0x10, 0x404};
const u32 kOut38[] = {0x38, 0x104};
const u32 kOut39[] = {0x39, 0x10};
const u32 kOut3A[] = {0x3A, 0x404, 0x104, 0x42B, 0x6};
const u32 kOut3B[] = {0x3B, 0x404, 0x104, 0x404};
// The two string entries match the 32 and 6 character buffers CharMsgSend3C fills, at 2 bytes a
// character: 4 + 4 + 64 + 12 = 84 bytes.
const u32 kOut3C[] = {0x3C, 0x404, 0x2017, 0x617};
const u32 kOut3D[] = {0x3D, 0x404, 0x42B, 0x6};
const u32 kOut3E[] = {0x3E, 0x404, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104};
const u32 kOut3F[] = {0x3F, 0x10, 0x104};
const u32 kOut40[] = {0x40, 0x404, 0x42B, 0x6};
const u32 kOut41[] = {0x41, 0x404};
const u32 kOut42[] = {0x42, 0x404};
const u32 kOut43[] = {0x43, 0x12, 0x404, 0x12, 0x404};
const u32 kOut44[] = {0x44, 0x12, 0x404};
const u32 kOut45[] = {0x45, 0x10, 0x104};
const u32 kOut46[] = {0x46, 0x404, 0x404};
const u32 kOut47[] = {0x47, 0x10, 0x104};
const u32 kOut48[] = {0x48, 0x10};
const u32 kOut49[] = {0x49, 0x104};
const u32 kOut4A[] = {0x4A, 0x404};
const u32 kOut4B[] = {0x4B, 0x1000B, 0x6};
const u32 kOut4C[] = {0x4C, 0x404, 0x404, 0x10, 0x104};
const u32 kOut4D[] = {0x4D, 0x12, 0x404};
const u32 kOut4E[] = {0x4E, 0x12, 0x404};
const u32 kOut4F[] = {0x4F, 0x10};
const u32 kOut50[] = {0x50, 0x104, 0x404, 0x102B, 0x6, 0x404, 0x102B, 0x6};
const u32 kOut51[] = {0x51, 0x104};
const u32 kOut52[] = {0x52, 0x104, 0x104, 0x404, 0x102B, 0x6, 0x404, 0x102B, 0x6};
// The layout of 0x50 with a byte list after each word list. Each byte list adds a 4-byte count and
// 16 bytes, which takes the record from 152 to 192 bytes.
const u32 kOut53[] = {0x53, 0x104, 0x404, 0x102B, 0x6, 0x100B, 0x6, 0x404, 0x102B, 0x6, 0x100B, 0x6};
const u32 kOut54[] = {0x54, 0x104, 0x7A17};
const u32 kOut55[] = {0x55, 0x104, 0x204, 0x104};
const u32 kOut56[] = {0x56, 0x10, 0x104, 0x204, 0x104};
const u32 kOut57[] = {0x57, 0x10, 0x104};
const u32 kOut58[] = {0x58, 0x10, 0x404};
const u32 kOut59[] = {0x59, 0x404};
const u32 kOut5A[] = {0x5A, 0x404, 0x404, 0x104, 0x104, 0x104, 0x104, 0x104};
const u32 kOut5B[] = {0x5B, 0x404};
const u32 kOut5C[] = {0x5C, 0x204, 0x404};
const u32 kOut5D[] = {0x5D, 0x404, 0x404};
const u32 kOut5E[] = {0x5E, 0x404};
const u32 kOut5F[] = {0x5F};
const u32 kOut60[] = {0x60};
const u32 kOut61[] = {0x61, 0x404};
const u32 kOut62[] = {0x62, 0x10, 0x404, 0x404, 0x404};
const u32 kOut63[] = {0x63, 0x10, 0x82B, 0x6};
const u32 kOut64[] = {0x64, 0x10, 0x404, 0x404, 0x404, 0x404};
const u32 kOut65[] = {0x65, 0x10, 0x404, 0x404, 0x404};
const u32 kOut66[] = {0x66, 0x104, 0x104};
const u32 kOut67[] = {0x67, 0x2017};
const u32 kOutC7[] = {0xC7, 0x2017, 0x104};
const u32 kOut68[] = {0x68, 0x2017, 0x104};

}  // namespace

// A row's index is not its message code: codes are skipped (row 3 holds 0x12) and 0xC7 stands
// before 0x68, so a row is identified by codes[0]. Count and size are written by hand and must
// follow any change to the format array they describe.
const CharMsgOutRow g_charMsgOut[CHARMSG_OUT_COUNT] = {
    {kOut0E, 4, 16},
    {kOut0F, 4, 16},
    {kOut10, 6, 144},
    {kOut12, 2, 8},
    {kOut13, 2, 8},
    {kOut14, 1, 4},
    {kOut16, 3, 12},
    {kOut17, 3, 12},
    {kOut18, 3, 12},
    {kOut19, 2, 8},
    {kOut1B, 2, 8},
    {kOut1C, 3, 12},
    {kOut1E, 4, 20},
    {kOut1F, 3, 16},
    {kOut20, 5, 20},
    {kOut21, 4, 16},
    {kOut23, 2, 8},
    {kOut24, 2, 8},
    {kOut25, 2, 8},
    {kOut26, 3, 12},
    {kOut27, 3, 12},
    {kOut28, 3, 12},
    {kOut2A, 3, 12},
    {kOut2B, 4, 16},
    {kOut2C, 3, 12},
    {kOut2D, 5, 20},
    {kOut2E, 1, 4},
    {kOut2F, 2, 8},
    {kOut30, 2, 8},
    {kOut31, 4, 76},
    {kOut32, 3, 12},
    {kOut34, 1, 4},
    {kOut35, 2, 8},
    {kOut36, 2, 8},
    {kOut37, 3, 12},
    {kOut38, 2, 8},
    {kOut39, 2, 8},
    {kOut3A, 5, 32},
    {kOut3B, 4, 16},
    {kOut3C, 4, 84},
    {kOut3D, 4, 28},
    {kOut3E, 9, 36},
    {kOut3F, 3, 12},
    {kOut40, 4, 28},
    {kOut41, 2, 8},
    {kOut42, 2, 8},
    {kOut43, 5, 28},
    {kOut44, 3, 16},
    {kOut45, 3, 12},
    {kOut46, 3, 12},
    {kOut47, 3, 12},
    {kOut48, 2, 8},
    {kOut49, 2, 8},
    {kOut4A, 2, 8},
    {kOut4B, 3, 264},
    {kOut4C, 5, 20},
    {kOut4D, 3, 16},
    {kOut4E, 3, 16},
    {kOut4F, 2, 8},
    {kOut50, 8, 152},
    {kOut51, 2, 8},
    {kOut52, 9, 156},
    {kOut53, 12, 192},
    {kOut54, 3, 252},
    {kOut55, 4, 16},
    {kOut56, 5, 20},
    {kOut57, 3, 12},
    {kOut58, 3, 12},
    {kOut59, 2, 8},
    {kOut5A, 8, 32},
    {kOut5B, 2, 8},
    {kOut5C, 3, 12},
    {kOut5D, 3, 12},
    {kOut5E, 2, 8},
    {kOut5F, 1, 4},
    {kOut60, 1, 4},
    {kOut61, 2, 8},
    {kOut62, 5, 20},
    {kOut63, 4, 44},
    {kOut64, 6, 24},
    {kOut65, 5, 20},
    {kOut66, 3, 12},
    {kOut67, 2, 68},
    {kOutC7, 3, 72},
    {kOut68, 3, 72},
};

namespace {

// A request record under construction.
class Wr {
public:
    // The size is zeroed in the initialiser list because U already appends in the body; the code
    // therefore lands at offset 0, ahead of any field.
    explicit Wr(u32 code) : m_size(0) { U(code); }
    void U(u32 v) { Put(&v, 4); }
    // Copies the float's bit pattern without converting it, so 1.0f fills its slot as 0x3F800000.
    void F(float v) { Put(&v, 4); }
    // Appends 12 bytes: two floats for a 0x12 slot, then the plane for the integer slot after it.
    // The point is read unconditionally, so it must not be null.
    void Point(const MapPoint* p) {
        F(p->x);
        F(p->y);
        U(p->plane);
    }
    // A bounded copy that always ends in a terminator: at most max - 1 characters.
    void Str(const wchar* text, u32 max) {
        // The buffer starts as zeros, so positions the copy leaves alone go out as zero and not as
        // stack leftovers. A null text is sent as an empty string. The full 2 * max bytes are
        // appended whatever the text's length, which keeps later fields at fixed offsets; max may
        // be at most 128.
        wchar buffer[128] = {};
        StrCopyW(buffer, text ? text : u"", max);
        Put(buffer, 2 * max);
    }
    // Appends the count, then max words with the unused ones zero: count 2 of max 4 gives 4 + 16
    // bytes. Neither number is checked here, so callers bound count to max before the call, and
    // max may be at most 16. With a count of 0 the elements are not read and may be null.
    void List(u32 count, const u32* elements, u32 max) {
        U(count);
        u32 buffer[16] = {};
        if (count) memcpy(buffer, elements, 4 * count);
        Put(buffer, 4 * max);
    }
    // The same layout as List with one byte per element: 3 bytes of max 16 become a count of 3,
    // the 3 bytes and 13 zeros. Callers bound count to max, which may be at most 256.
    void Bytes(u32 count, const u8* bytes, u32 max) {
        U(count);
        u8 buffer[256] = {};
        if (count) memcpy(buffer, bytes, count);
        Put(buffer, max);
    }
    u32 Send() { return CharMsgSendRecord(m_bytes, m_size); }

private:
    // Every append ends here, so this one check guards the record buffer. It has to come before
    // the copy, since m_size is the write offset as well as the length so far.
    void Put(const void* p, u32 n) {
        ED_ASSERT(m_size + n <= sizeof m_bytes, kSrc, __LINE__);
        memcpy(m_bytes + m_size, p, n);
        m_size += n;
    }
    // Holds the largest row of the table, 0x4B with 264 bytes. It is not cleared, which is
    // harmless to the record because Send passes just the m_size bytes already written.
    u8 m_bytes[272];
    u32 m_size;
};

}  // namespace

// A connection that exists but is not yet, or no longer, established counts as none. The 1 means
// the record was handed over; it says nothing about delivery.
u32 CharMsgSendRecord(const void* record, u32 bytes) {
    MsgConn* conn = GcGetGameConn();
    if (!conn || conn->state != MSG_STATE_ESTABLISHED) return 0;
    MsgConnSend(conn, bytes, record);
    return 1;
}

// Each append fills the next slot of the format, so the order of these lines is the order of the
// record. The code and three fields make 4 + 3 * 4 = 16 bytes, as the row says.
u32 CharMsgSend0E(u32 agent, u32 changeId, u32 attribute) {
    Wr w(0x0E);
    w.U(agent);
    w.U(changeId);
    w.U(attribute);
    return w.Send();
}

u32 CharMsgSend0F(u32 agent, u32 changeId, u32 attribute) {
    Wr w(0x0F);
    w.U(agent);
    w.U(changeId);
    w.U(attribute);
    return w.Send();
}

u32 CharMsgSend12(u32 questId) {
    Wr w(0x12);
    w.U(questId);
    return w.Send();
}

u32 CharMsgSend13(u32 questId) {
    Wr w(0x13);
    w.U(questId);
    return w.Send();
}

// The record is the 4-byte code alone; the constructor has already written it.
u32 CharMsgSend14() {
    Wr w(0x14);
    return w.Send();
}

u32 CharMsgSend17(u32 agent, u32 value) {
    Wr w(0x17);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend18(u32 agent1, u32 agent2) {
    Wr w(0x18);
    w.U(agent1);
    w.U(agent2);
    return w.Send();
}

u32 CharMsgSend19(u32 agent) {
    Wr w(0x19);
    w.U(agent);
    return w.Send();
}

u32 CharMsgSend1C(u32 agent, u32 value) {
    Wr w(0x1C);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend20(u32 agent, u32 skill, u32 copy, u32 targetAgent) {
    Wr w(0x20);
    w.U(agent);
    w.U(skill);
    w.U(copy);
    w.U(targetAgent);
    return w.Send();
}

u32 CharMsgSend21(u32 agent, u32 skill, u32 copy) {
    Wr w(0x21);
    w.U(agent);
    w.U(skill);
    w.U(copy);
    return w.Send();
}

u32 CharMsgSend23(u32 hero) {
    Wr w(0x23);
    w.U(hero);
    return w.Send();
}

u32 CharMsgSend24(u32 hero) {
    Wr w(0x24);
    w.U(hero);
    return w.Send();
}

u32 CharMsgSend25(u32 value) {
    Wr w(0x25);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend26(u32 agent, u32 value) {
    Wr w(0x26);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend27(u32 agent, u32 value) {
    Wr w(0x27);
    w.U(agent);
    w.U(value);
    return w.Send();
}

// The value goes before the agent here, the reverse of senders such as CharMsgSend27, because the
// format has 0x104 ahead of 0x10.
u32 CharMsgSend28(u32 value, u32 agent) {
    Wr w(0x28);
    w.U(value);
    w.U(agent);
    return w.Send();
}

u32 CharMsgSend2A(u32 agent, u32 value) {
    Wr w(0x2A);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend2B(u32 agent, u32 value1, u32 value2) {
    Wr w(0x2B);
    w.U(agent);
    w.U(value1);
    w.U(value2);
    return w.Send();
}

u32 CharMsgSend2C(u32 agent, u32 value) {
    Wr w(0x2C);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend2E() {
    Wr w(0x2E);
    return w.Send();
}

u32 CharMsgSend2F(u32 value) {
    Wr w(0x2F);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend32(u32 value1, u32 value2) {
    Wr w(0x32);
    w.U(value1);
    w.U(value2);
    return w.Send();
}

u32 CharMsgSend34() {
    Wr w(0x34);
    return w.Send();
}

u32 CharMsgSend35(u32 value) {
    Wr w(0x35);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend36(u32 value) {
    Wr w(0x36);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend37(u32 agent, u32 value) {
    Wr w(0x37);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend38(u32 value) {
    Wr w(0x38);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend39(u32 agent) {
    Wr w(0x39);
    w.U(agent);
    return w.Send();
}

u32 CharMsgSend3B(u32 value1, u32 value2, u32 value3) {
    Wr w(0x3B);
    w.U(value1);
    w.U(value2);
    w.U(value3);
    return w.Send();
}

u32 CharMsgSend3F(u32 agent, u32 value) {
    Wr w(0x3F);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend41(u32 value) {
    Wr w(0x41);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend42(u32 value) {
    Wr w(0x42);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend45(u32 agent, u32 value) {
    Wr w(0x45);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend47(u32 agent, u32 value) {
    Wr w(0x47);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend48(u32 agent) {
    Wr w(0x48);
    w.U(agent);
    return w.Send();
}

u32 CharMsgSend49(u32 value) {
    Wr w(0x49);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend4A(u32 value) {
    Wr w(0x4A);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend4C(u32 skill, u32 copy, u32 targetAgent, u32 value) {
    Wr w(0x4C);
    w.U(skill);
    w.U(copy);
    w.U(targetAgent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend4F(u32 agent) {
    Wr w(0x4F);
    w.U(agent);
    return w.Send();
}

u32 CharMsgSend51(u32 value) {
    Wr w(0x51);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend55(u32 value1, u32 value2, u32 value3) {
    Wr w(0x55);
    w.U(value1);
    w.U(value2);
    w.U(value3);
    return w.Send();
}

u32 CharMsgSend56(u32 agent, u32 value1, u32 value2, u32 value3) {
    Wr w(0x56);
    w.U(agent);
    w.U(value1);
    w.U(value2);
    w.U(value3);
    return w.Send();
}

u32 CharMsgSend57(u32 agent, u32 value) {
    Wr w(0x57);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend58(u32 agent, u32 value) {
    Wr w(0x58);
    w.U(agent);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend59(u32 value) {
    Wr w(0x59);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend5B(u32 value) {
    Wr w(0x5B);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend5C(u32 hero, u32 value) {
    Wr w(0x5C);
    w.U(hero);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend5D(u32 value1, u32 value2) {
    Wr w(0x5D);
    w.U(value1);
    w.U(value2);
    return w.Send();
}

u32 CharMsgSend5E(u32 value) {
    Wr w(0x5E);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend5F() {
    Wr w(0x5F);
    return w.Send();
}

u32 CharMsgSend60() {
    Wr w(0x60);
    return w.Send();
}

u32 CharMsgSend61(u32 value) {
    Wr w(0x61);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend62(u32 agent, u32 slot, u32 skill, u32 copy) {
    Wr w(0x62);
    w.U(agent);
    w.U(slot);
    w.U(skill);
    w.U(copy);
    return w.Send();
}

u32 CharMsgSend64(u32 agent, u32 skillA, u32 copyA, u32 skillB, u32 copyB) {
    Wr w(0x64);
    w.U(agent);
    w.U(skillA);
    w.U(copyA);
    w.U(skillB);
    w.U(copyB);
    return w.Send();
}

u32 CharMsgSend65(u32 agent, u32 skill, u32 copy, u32 otherSlot) {
    Wr w(0x65);
    w.U(agent);
    w.U(skill);
    w.U(copy);
    w.U(otherSlot);
    return w.Send();
}

u32 CharMsgSend66(u32 value1, u32 value2) {
    Wr w(0x66);
    w.U(value1);
    w.U(value2);
    return w.Send();
}

// Both lists share one count, so each array must hold that many elements. A count above 16 is cut
// to 16 without a report, and the cut comes first because List copies count words into a 16-word
// buffer.
u32 CharMsgSend10(u32 agent, u32 count, const u32* first, const u32* second) {
    if (count > 16) count = 16;
    Wr w(0x10);
    w.U(agent);
    w.List(count, first, 16);
    w.List(count, second, 16);
    return w.Send();
}

u32 CharMsgSend16(u32 questId, u32 flag) {
    Wr w(0x16);
    w.U(questId);
    w.U(flag);
    return w.Send();
}

u32 CharMsgSend1E(u32 agent, const MapPoint* point) {
    Wr w(0x1E);
    w.U(agent);
    w.Point(point);
    return w.Send();
}

u32 CharMsgSend1F(const MapPoint* point) {
    Wr w(0x1F);
    w.Point(point);
    return w.Send();
}

u32 CharMsgSend2D(u32 skill, u32 copy, u32 targetAgent, u32 value) {
    Wr w(0x2D);
    w.U(skill);
    w.U(copy);
    w.U(targetAgent);
    w.U(value);
    return w.Send();
}

// Sends each pair as one word, the first number in the low half and the second in the high half.
u32 CharMsgSend31(u32 value, u32 count, const i32 (*pairs)[2]) {
    if (count > 16) EdAssertFail("", kSrc, ED_LINE(41));
    u32 elements[16];
    // The mask keeps a negative first number from spreading its sign bits over the second: {-1, 2}
    // becomes 0x2FFFF, and {3, 5} becomes 0x50003. Bits of either number above the low 16 are
    // lost.
    for (u32 i = 0; i < count; i++) elements[i] = (u32)pairs[i][1] << 16 | ((u32)pairs[i][0] & 0xFFFF);
    Wr w(0x31);
    w.U(value);
    w.List(count, elements, 16);
    return w.Send();
}

// The parameters are not in record order: wordValue fills the 0x404 slot first, then byteValue the
// 0x104 slot.
u32 CharMsgSend3A(u32 byteValue, u32 wordValue, u32 count, const u32* elements) {
    if (count > 4) EdAssertFail("", kSrc, ED_LINE(52));
    Wr w(0x3A);
    w.U(wordValue);
    w.U(byteValue);
    w.List(count, elements, 4);
    return w.Send();
}

// With the terminator counted in each buffer, the first text keeps at most 31 characters and the
// second 5; longer ones are cut.
u32 CharMsgSend3C(u32 value, const wchar* first, const wchar* second) {
    Wr w(0x3C);
    w.U(value);
    w.Str(first, 32);
    w.Str(second, 6);
    return w.Send();
}

// The block must hold seven words. They fill the seven slots after value in array order, for 4 + 4
// + 28 = 36 bytes.
u32 CharMsgSend3E(u32 value, const u32* block) {
    Wr w(0x3E);
    w.U(value);
    for (u32 i = 0; i < 7; i++) w.U(block[i]);
    return w.Send();
}

// The vector supplies two floats, which fill the second 0x12 slot just as the point's coordinates
// fill the first.
u32 CharMsgSend43(const MapPoint* point, const float* vector, u32 value) {
    Wr w(0x43);
    w.Point(point);
    w.F(vector[0]);
    w.F(vector[1]);
    w.U(value);
    return w.Send();
}

u32 CharMsgSend44(const MapPoint* point) {
    Wr w(0x44);
    w.Point(point);
    return w.Send();
}

// Both floats travel as raw bits in 0x404 slots, the same format code that integers use, so F and
// not U must append them.
u32 CharMsgSend46(float angle, float rate) {
    Wr w(0x46);
    w.F(angle);
    w.F(rate);
    return w.Send();
}

// The record is 264 bytes whatever the count, since the bytes are padded with zeros to 256.
u32 CharMsgSend4B(u32 count, const u8* bytes) {
    if (count > 256) EdAssertFail("", kSrc, ED_LINE(96));
    Wr w(0x4B);
    w.Bytes(count, bytes, 256);
    return w.Send();
}

u32 CharMsgSend4D(const MapPoint* point) {
    Wr w(0x4D);
    w.Point(point);
    return w.Send();
}

u32 CharMsgSend4E(const MapPoint* point) {
    Wr w(0x4E);
    w.Point(point);
    return w.Send();
}

// Sends one of two messages: 0x50 when both byte arrays are null, otherwise 0x53, which carries a
// byte list after each word list. The counts are checked first because they also bound the local
// byte buffer below.
u32 CharMsgSend50(u32 byte, u32 value1, u32 count1, const u32* elements1, const u32* bytes1, u32 value2, u32 count2,
                   const u32* elements2, const u32* bytes2) {
    if (count1 > 16 || count2 > 16) EdAssertFail("", kSrc, ED_LINE(116));
    bool withBytes = bytes1 || bytes2;
    Wr w(withBytes ? 0x53 : 0x50);
    auto lowBytes = [&](u32 count, const u32* words) {
        u8 b[16];
        // Keeps the low byte of each word, so 0x105 goes out as 5. If just one of the two arrays
        // was given, the other list is filled with ones, because 0x53 needs both lists with counts
        // matching their word lists.
        for (u32 i = 0; i < count; i++) b[i] = words ? (u8)words[i] : 1;
        w.Bytes(count, b, 16);
    };
    w.U(byte);
    w.U(value1);
    w.List(count1, elements1, 16);
    if (withBytes) lowBytes(count1, bytes1);
    w.U(value2);
    w.List(count2, elements2, 16);
    if (withBytes) lowBytes(count2, bytes2);
    return w.Send();
}

u32 CharMsgSend52(u32 byte, u32 flag, u32 value1, u32 count1, const u32* elements1, u32 value2, u32 count2,
                   const u32* elements2) {
    if (count1 > 16 || count2 > 16) EdAssertFail("", kSrc, ED_LINE(136));
    Wr w(0x52);
    w.U(byte);
    // Any nonzero flag becomes 1, so a flag such as 0x100 still fits its narrow slot.
    w.U(flag ? 1 : 0);
    w.U(value1);
    w.List(count1, elements1, 16);
    w.U(value2);
    w.List(count2, elements2, 16);
    return w.Send();
}

// Text beyond 121 characters is cut to leave room for the terminator; the record is 4 + 4 + 244 =
// 252 bytes.
u32 CharMsgSend54(u32 byte, const wchar* text) {
    Wr w(0x54);
    w.U(byte);
    w.Str(text, 122);
    return w.Send();
}

// A count above 8 is cut without a report, so just the first eight skills are sent.
u32 CharMsgSend63(u32 agent, u32 count, const u32* skills) {
    if (count > 8) count = 8;
    Wr w(0x63);
    w.U(agent);
    w.List(count, skills, 8);
    return w.Send();
}

// The text comes before the value, and its 64-byte buffer puts the value at offset 68 even when
// the text is short or null.
u32 CharMsgSendC7(const wchar* text, u32 value) {
    Wr w(0xC7);
    w.Str(text, 32);
    w.U(value);
    return w.Send();
}
