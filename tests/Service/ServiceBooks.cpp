// What the test service gives the book reader and the feats board (--books served): a turning
// book of three pages (page 1 bound) and the page item of page 2 in bag 0 beside the
// inventory's items, and a cipher book of three pages; a book opened when the player uses it,
// a bound page set in the book's page bits; then the townsperson offers a feats board of four
// entries, which the service answers from its ranking. The books' art, the pictures of their
// pages and the cipher book's model are content the town's manifest brings.
#include "Av/CpsContentWriter.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

using gctest::V;

uint32_t Word(const gctest::Message& m, size_t i) { return m.v.size() > i ? (uint32_t)m.v[i].n : 0; }
std::u16string Name(uint32_t id) { return std::u16string(1, (char16_t)(0x100 + id % 0x100)); }

// A book item of a row with its page bits (modifiers 647 and 648), as new (0x162 and 0x164) or
// changed (0x165); a merchant pays a little for it.
void SendBook(gctest::Peer& p, uint32_t item, uint32_t row, uint32_t bits, bool changed) {
    const V base[] = {item, kInventoryItemFileId, 43u, 0u, kItemPlainColour, 0u, 0u, 0x1000000u, 6u};
    const std::vector<V> details = {0u, 1u, Name(item), 2u, 647u << 20 | row, 648u << 20 | bits, 0u};
    std::vector<V> v(std::begin(base), std::end(base));
    if (changed) {
        v.insert(v.end(), details.begin(), details.end());
        p.Send(0x165, v);
        return;
    }
    p.Send(0x162, v);
    std::vector<V> d = {item};
    d.insert(d.end(), details.begin(), details.end());
    p.Send(0x164, d);
}

// The art table's files, the corner and tab buttons' and the scroll bar's image lists, the
// album's pictures, the pictures of the books and their pages, and the cipher book's model
// with its picture.
constexpr uint32_t kCipherPageFile = 332762, kCipherEdgeFile = 329763, kCipherSlotFile = 335309, kLeftPageFile = 329742,
                   kLeftPlainPageFile = 329744, kMissingMarkFile = 329765, kRightPageFile = 329746, kSheetFile = 329768,
                   kShadeFiles[2] = {332766, 332768}, kPageCornerFile = 332770, kCornerButtonFile = 329741,
                   kTabFiles[2] = {329767, 332772}, kScrollArrowsFile = 329770, kScrollTrackFile = 329771,
                   kScrollThumbFile = 329772, kAlbumFile = 332773, kAlbumSlotFile = 332775;
constexpr uint32_t kModelFile = 329762, kModelPicture = 332795, kBookPicture = 332796, kCipherPicture = 332797;
constexpr uint32_t kCloseSequence = 0x30502BC2;
// The cipher book's pages: items of these kinds, each with its icon.
constexpr uint32_t kCipherPageKinds[3] = {5011, 5012, 5013};

std::string Chars(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

template <class F>
void AddPicture(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, F texel) {
    out.push_back({id, id, Chars(CpsTestDds(w, h, texel)), {}});
}
// A picture of one colour, small: the book scales each picture over its place.
void AddPlain(std::vector<ContentFile>& out, uint32_t id, uint32_t argb) {
    AddPicture(out, id, 16, 16, [&](uint32_t, uint32_t) { return argb; });
}
// Cells of w x h in a picture, each a plain square with a darker rim of 2 texels; the cells
// brighten along each row (a button's states: normal, under the mouse, pressed).
void AddCells(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, uint32_t cw, uint32_t ch) {
    AddPicture(out, id, w, h, [&](uint32_t x, uint32_t y) {
        const uint32_t cx = x % cw, cy = y % ch, step = 0x30 * (x / cw % 3);
        const bool rim = cx < 2 || cy < 2 || cx >= cw - 2 || cy >= ch - 2;
        return rim ? 0xFF403020u : 0xFF806040u + (step << 16 | step << 8 | step);
    });
}

}  // namespace

void AddBookArt(std::vector<ContentFile>& out) {
    AddPlain(out, kCipherPageFile, kBooksCipherPageColour);
    AddPlain(out, kCipherEdgeFile, 0xFFA08060u);
    AddPicture(out, kCipherSlotFile, 64, 64,
               [](uint32_t x, uint32_t y) { return x < 4 || y < 4 || x >= 60 || y >= 60 ? 0xFF604020u : 0x00000000u; });
    AddPlain(out, kLeftPageFile, kBooksLeftPageColour);
    AddPlain(out, kLeftPlainPageFile, kBooksLeftPageColour);
    AddPicture(out, kMissingMarkFile, 32, 32, [](uint32_t x, uint32_t y) {
        const int d = (int)x - (int)y, e = (int)x + (int)y - 31;
        return d * d < 9 || e * e < 9 ? 0xFF902020u : 0x00000000u;
    });
    AddPlain(out, kRightPageFile, kBooksRightPageColour);
    AddPlain(out, kSheetFile, 0xFFE8DCC0u);
    // The shading strips darken toward the fold.
    for (uint32_t s = 0; s < 2; s++)
        AddPicture(out, kShadeFiles[s], 128, 4, [s](uint32_t x, uint32_t) {
            const uint32_t towardFold = s ? 127 - x : x;
            return (towardFold * 2) << 24;
        });
    AddPicture(out, kPageCornerFile, 64, 64, [](uint32_t x, uint32_t y) { return x >= y ? 0xFFC0A070u : 0x00000000u; });
    AddCells(out, kCornerButtonFile, 256, 64, 32, 32);
    for (uint32_t file : kTabFiles) AddCells(out, file, 64, 128, 64, 36);
    AddCells(out, kScrollArrowsFile, 64, 16, 16, 16);
    AddPlain(out, kScrollTrackFile, 0xFF5A4630u);
    AddCells(out, kScrollThumbFile, 16, 16, 16, 16);
    AddPlain(out, kAlbumFile, 0xFF7A6048u);
    AddCells(out, kAlbumSlotFile, 64, 64, 64, 64);
    AddPlain(out, kBookPicture, kBooksPictureColour);
    AddPlain(out, kCipherPicture, kBooksPictureColour);
    // The cipher book's model: a flat box across the view, facing its camera (which looks from
    // +y at the origin), with the close animation's sequence.
    packedmesh::Mesh box;
    packedmesh::AddBox(box, {-2.5f, -1, -5}, {2.5f, 1, 5});
    AddPlain(out, kModelPicture, kBooksModelColour);
    const std::vector<u8> model = MakeImage(2, {{3000, packedmesh::Geometry(box, true)},
                                                {3001, cpscontent::PackedOneSequenceAnimation(0, 0, kCloseSequence)},
                                                {3003, packedmesh::TextureNames({kModelPicture})}});
    out.push_back({kModelFile, kModelFile, Chars(model), {kModelPicture}});
}

std::vector<uint32_t> BookFileIds() {
    return {kCipherPageFile,  kCipherEdgeFile,   kCipherSlotFile, kLeftPageFile,  kLeftPlainPageFile,
            kMissingMarkFile, kRightPageFile,    kSheetFile,      kShadeFiles[0], kShadeFiles[1],
            kPageCornerFile,  kCornerButtonFile, kTabFiles[0],    kTabFiles[1],   kScrollArrowsFile,
            kScrollTrackFile, kScrollThumbFile,  kAlbumFile,      kAlbumSlotFile, kBookPicture,
            kCipherPicture,   kModelPicture,     kModelFile};
}

std::string BookTables() {
    // Row kBooksRow: a turning book (kind 0) without action or subtitle, with a picture; its
    // pages are the items of the three page kinds, page 1 one that can be taken out and that
    // shows the picture too.
    std::string row = "book " + std::to_string(kBooksRow) + " 0 0 100298 " + std::to_string(kBookPicture);
    // Appended piece by piece: g++ 12 at -O3 takes `" " + std::string&&` for an overlapping copy.
    for (uint32_t page = 0; page < 3; page++) {
        row.append(" ").append(std::to_string(kBooksPageKinds[page])).append(" ").append(std::to_string(page));
        row.append(page ? " 0 0" : " 4 ").append(page ? "" : std::to_string(kBookPicture));
    }
    // Row kBooksCipherRow: a cipher book (kind 1) of three pages, each with its icon.
    std::string cipher = "book " + std::to_string(kBooksCipherRow) + " 1 0 100298 0";
    for (uint32_t page = 0; page < 3; page++)
        cipher.append(" ")
            .append(std::to_string(kCipherPageKinds[page]))
            .append(" ")
            .append(std::to_string(page))
            .append(" 4 ")
            .append(std::to_string(kCipherPicture));
    return row + "\n" + cipher + "\n";
}

void SendBooks(gctest::Peer& p, uint32_t agent) {
    SendBook(p, kBooksBook, kBooksRow, 0b001, false);
    p.Send(0x141, {agent, kBooksBook, kInventoryBags[0], kBooksBookPosition});
    SendBook(p, kBooksCipher, kBooksCipherRow, 0, false);
    p.Send(0x141, {agent, kBooksCipher, kInventoryBags[0], kBooksCipherPosition});
    p.Send(0x162, {kBooksPage, kInventoryItemFileId, 11u, 0u, kItemPlainColour, 0u, 0u, 0u, 2u});
    p.Send(0x164, {kBooksPage, kBooksPageKinds[1], 1u, Name(kBooksPage), 0u, 0u});
    p.Send(0x141, {agent, kBooksPage, kInventoryBags[0], kBooksBookPosition + 1});
}

std::string AnswerBookRequest(gctest::Peer& p, uint32_t agent, const gctest::Message& m, bool bindRemoves) {
    switch (m.id) {
    case 0x84:
        if (Word(m, 0) != kBooksBook && Word(m, 0) != kBooksCipher) return "";
        p.Send(0x13A, {Word(m, 0), 0u});
        return "game: use request 0x84 (item " + std::to_string(Word(m, 0)) + "), the book opened";
    case 0x6B: return "game: book action 0x6B (book " + std::to_string(Word(m, 0)) + ")";
    case 0x6D:
        return "game: take-out request 0x6D (book " + std::to_string(Word(m, 0)) + ", slot " +
               std::to_string(Word(m, 1)) + ")";
    case 0x6C: {
        const uint32_t slot = Word(m, 2);
        std::string line = "game: bind request 0x6C (book " + std::to_string(Word(m, 0)) + ", item " +
                           std::to_string(Word(m, 1)) + ", slot " + std::to_string(slot) + ")";
        if (Word(m, 0) == kBooksBook && Word(m, 1) == kBooksPage && slot == 1 && bindRemoves) {
            // The player's inventory goes with everything in it, then the book, in no bag now.
            if (agent) p.Send(0x145, {agent});
            p.Send(0x161, {0u, kBooksBook});
            line += ", the player's inventory removed and the book destroyed";
        } else if (Word(m, 0) == kBooksBook && Word(m, 1) == kBooksPage && slot == 1) {
            // The page goes into the book; then the townsperson offers its feats board.
            if (agent) p.Send(0x150, {agent, kBooksPage});
            SendBook(p, kBooksBook, kBooksRow, 0b011, true);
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
