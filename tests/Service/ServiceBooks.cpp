// What the test service gives the book reader and the feats board (--books served): a turning
// book of three pages (page 1 bound) and the page item of page 2 in bag 0 beside the
// inventory's items; the book opened when the player uses it, a bound page set in the book's
// page bits; then the townsperson offers a feats board of four entries, which the service
// answers from its ranking.
#include "Service/Service.h"

namespace dmservice {

namespace {

using gctest::V;

uint32_t Word(const gctest::Message& m, size_t i) { return m.v.size() > i ? (uint32_t)m.v[i].n : 0; }
std::u16string Name(uint32_t id) { return std::u16string(1, (char16_t)(0x100 + id % 0x100)); }

// The book item with its page bits (modifiers 647 and 648), as new (0x162 and 0x164) or changed
// (0x165).
void SendBook(gctest::Peer& p, uint32_t bits, bool changed) {
    const V base[] = {kBooksBook, kInventoryItemFileId, 43u, 0u, 0u, 0u, 0u, 0x1000000u, 0u};
    const std::vector<V> details = {0u, 1u, Name(kBooksBook), 2u, 647u << 20 | kBooksRow, 648u << 20 | bits, 0u};
    std::vector<V> v(std::begin(base), std::end(base));
    if (changed) {
        v.insert(v.end(), details.begin(), details.end());
        p.Send(0x165, v);
        return;
    }
    p.Send(0x162, v);
    std::vector<V> d = {kBooksBook};
    d.insert(d.end(), details.begin(), details.end());
    p.Send(0x164, d);
}

}  // namespace

std::string BookTables() {
    // Row kBooksRow: a turning book (kind 0) without action, subtitle or picture; its pages are
    // the items of the three page kinds, page 1 one that can be taken out.
    std::string row = "book " + std::to_string(kBooksRow) + " 0 0 100298 0";
    for (uint32_t page = 0; page < 3; page++)
        row += " " + std::to_string(kBooksPageKinds[page]) + " " + std::to_string(page) + (page ? " 0" : " 4") + " 0";
    return row + "\n";
}

void SendBooks(gctest::Peer& p, uint32_t agent) {
    SendBook(p, 0b001, false);
    p.Send(0x141, {agent, kBooksBook, kInventoryBags[0], kBooksBookPosition});
    p.Send(0x162, {kBooksPage, kInventoryItemFileId, 11u, 0u, 0u, 0u, 0u, 0u, 0u});
    p.Send(0x164, {kBooksPage, kBooksPageKinds[1], 1u, Name(kBooksPage), 0u, 0u});
    p.Send(0x141, {agent, kBooksPage, kInventoryBags[0], kBooksBookPosition + 1});
}

std::string AnswerBookRequest(gctest::Peer& p, uint32_t agent, const gctest::Message& m) {
    switch (m.id) {
    case 0x84:
        if (Word(m, 0) != kBooksBook) return "";
        p.Send(0x13A, {kBooksBook, 0u});
        return "game: use request 0x84 (item " + std::to_string(kBooksBook) + "), the book opened";
    case 0x6B: return "game: book action 0x6B (book " + std::to_string(Word(m, 0)) + ")";
    case 0x6D:
        return "game: take-out request 0x6D (book " + std::to_string(Word(m, 0)) + ", slot " +
               std::to_string(Word(m, 1)) + ")";
    case 0x6C: {
        const uint32_t slot = Word(m, 2);
        std::string line = "game: bind request 0x6C (book " + std::to_string(Word(m, 0)) + ", item " +
                           std::to_string(Word(m, 1)) + ", slot " + std::to_string(slot) + ")";
        if (Word(m, 0) == kBooksBook && Word(m, 1) == kBooksPage && slot == 1) {
            // The page goes into the book; then the townsperson offers its feats board.
            if (agent) p.Send(0x150, {agent, kBooksPage});
            SendBook(p, 0b011, true);
            p.Send(0x83, {kTownspersonAgent, 2u, kBooksBoard});
            line += ", page 2 bound, the feats board offered";
        }
        return line;
    }
    case 0x93: {
        const uint32_t board = Word(m, 0), category = Word(m, 1);
        if (board == kBooksBoard && category == 0)
            for (uint32_t rank = 0; rank < kBooksFeatEntries; rank++)
                p.Send(0x194, {board, rank == 0 ? 1u : 0u, category, rank, 1000 - 100 * rank, u"Wren", 1u, u"first"});
        p.Send(0x195, {board, category});
        return "game: feats request 0x93 (board " + std::to_string(board) + ", category " + std::to_string(category) +
               ")";
    }
    default: return "";
    }
}

}  // namespace dmservice
