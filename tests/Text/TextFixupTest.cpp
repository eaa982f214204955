// Grammar fix-ups per language, and the tag table.
#include "Base/Rtl/Str.h"
#include "Support/TestAssert.h"
#include "Text/TextFixture.h"
#include "Text/TextFixup.h"
#include "Text/TextInternal.h"

class TextFixupTest : public TextTest {
public:
    U16 Fix(const U16& in, u32 language, u32 female = 0) {
        TextArray out;
        TextFixupApply(TextGetContext(), &out, (const wchar*)in.c_str(), language, female);
        EXPECT_TRUE(out.count > 0 && out.data[out.count - 1] == 0);
        return U16((const char16_t*)out.data);
    }
};

namespace {

std::string Narrow(const U16& s) {
    std::string r;
    for (char16_t c : s) r += c < 128 ? (char)c : '?';
    return r;
}

}  // namespace

struct FixCase {
    u32 language;
    const char16_t* in;
    const char16_t* out;
};

namespace {

void RunCases(TextFixupTest* t, U16 (TextFixupTest::*fix)(const U16&, u32, u32), const FixCase* cases, size_t n,
              u32 female = 0) {
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(U16(cases[i].out), (t->*fix)(cases[i].in, cases[i].language, female))
            << "language " << cases[i].language << ": " << Narrow(cases[i].in);
    }
}

}  // namespace

#define RUN(cases) RunCases(this, &TextFixupTest::Fix, cases, sizeof(cases) / sizeof(cases[0]))

TEST_F(TextFixupTest, TableIsInHashOrder) {
    const TextFixupTag* t = TextFixupTable();
    // The rows as listed are already in ascending hash order.
    static const char16_t* listed[TEXT_FIXUP_TAG_COUNT] = {
        u"ixa_mnx", u"m", u"proper", u"u", u"e", u"e", u"과와", u"einem", u"pn", u"pf", u"den", u"an", u"nosep",
        u"s", u"s", u"s", u"s", u"_", u"f", u"rbracket", u"은는", u"en", u"un", u"un", u"un", u"plur", u"a",
        u"eines", u"el", u"lbracket", u"hi", u"i", u"으로로", u"er", u"sep", u"der", u"unkuzav", u"f:\"", u"des",
        u"einen", u"null", u"n", u"n", u"sing", u"le", u"p", u"es", u"ein", u"the", u"al", u"pm", u"dem",
        u"이가", u"il", u"\"", u"b", u"을를", u"pl:\"", u"x"};
    for (u32 i = 0; i < TEXT_FIXUP_TAG_COUNT; i++) {
        if (i) {
            EXPECT_LE(t[i - 1].hash, t[i].hash) << i;
        }
        if (listed[i]) {
            ASSERT_NE(nullptr, t[i].name) << i;
            EXPECT_EQ(U16(listed[i]), U16(t[i].name)) << i;
        }
    }
    EXPECT_EQ(0x0477E01Au, t[0].hash);
    EXPECT_EQ(0x7E23DCAAu, t[36].hash);
    EXPECT_EQ(0x782D2CF2u, StrHashIW((const wchar*)u"sep", -1));
    EXPECT_EQ(0x2D1887E4u, StrHashIW((const wchar*)u"an", -1));

    // Lookup by language (or any) and position (or anywhere).
    u32 n = StrHashIW((const wchar*)u"n", -1);
    const TextFixupTag* german = TextFixupLookup(n, 3, 0);
    ASSERT_NE(nullptr, german);
    EXPECT_EQ(3u, german->language);
    EXPECT_EQ(3u, german->kind);
    const TextFixupTag* prop = TextFixupLookup(n, 3, 1);
    ASSERT_NE(nullptr, prop);
    EXPECT_EQ(4u, prop->kind);
    EXPECT_EQ(nullptr, TextFixupLookup(n, 0, 0));
    EXPECT_EQ(nullptr, TextFixupLookup(StrHashIW((const wchar*)u"e", -1), 0, 0));
    EXPECT_NE(nullptr, TextFixupLookup(StrHashIW((const wchar*)u"sep", -1), 9, 0));
}

TEST_F(TextFixupTest, GenericTags) {
    static const FixCase cases[] = {
        {0, u"12[sep]345[plur]", u"12,345"},
        {3, u"12[sep]345[plur]", u"12.345"},
        {2, u"1[sep]234[sep]567[plur] pièces", u"1.234.567 pièces"},
        {1, u"1[sep]000[plur]", u"1,000"},
        {0, u"[nosep]12[sep]345[plur]", u"12345"},
        {0, u"[nosep] 12[sep]345[plur]", u" 12,345"},  // the blank ends the word
        {0, u"[lbracket]a[rbracket][null]", u"[a]"},
        {0, u"\\[an\\] apple \\\\ \\x", u"[an] apple \\ x"},
        {0, u"<c=@warning>[an] egg</c>", u"<c=@warning>an egg</c>"},
        {0, u"<[an]>", u"<[an]>"},  // markup is passed through whole
        {0, u"2[plur] knife[pl:\"knives\"] and 1[sing] knife[pl:\"knives\"]", u"2 knives and 1 knife"},
        {0, u"3[plur] mouse[\"mice\"]", u"3 mice"},
        {0, u"one[b] 2[plur] cat[s]", u"one 2 cats"},
        {0, u"2[plur] cat[b][s]", u"2 cat"},  // "[b]" ends the reach of the number
        {0, u"a\x03" u"b\x01" u"c", u"abc"},
        {0, u"[", u"["},
        {0, u"end\\\x01" u"\x03next\\", u"endnext"},  // a backslash at the end of a run escapes nothing
        {0, u"a[b", u"a[b"},
    };
    RUN(cases);

    // Unknown tags are logged and shown as they are; the rest is still fixed up.
    logged.Clear();
    EXPECT_EQ(U16(u"[zz] an ox"), Fix(u"[zz] [an] ox", 0));
    EXPECT_TRUE(logged.Contains("Invalid text fixup [zz] hash"));
    EXPECT_TRUE(logged.Contains("in text string \"[zz] [an] ox\""));
    // A property tag after a word is not one of its rows.
    logged.Clear();
    EXPECT_EQ(U16(u"sword[m]"), Fix(u"sword[m]", 0));
    EXPECT_TRUE(logged.Contains("position 0"));
}

TEST_F(TextFixupTest, FemaleAlternatives) {
    EXPECT_EQ(U16(u"Hero wins"), Fix(u"Hero[f:\"Heroine\"] wins", 0, 0));
    EXPECT_EQ(U16(u"Heroine wins"), Fix(u"Hero[f:\"Heroine\"] wins", 0, 1));
    EXPECT_EQ(U16(u"Der Held"), Fix(u"Der Held[f:\"Die Heldin\"]", 3, 0));
    EXPECT_EQ(U16(u"Der Die Heldin"), Fix(u"Der Held[f:\"Die Heldin\"]", 3, 1));  // only the word
    EXPECT_EQ(U16(u"x, Heroine"), Fix(u"x, Hero[f:\"Heroine\"]", 0, 1));
    // An override anywhere in the text decides for every alternative in it.
    EXPECT_EQ(U16(u"Heroine and Queen"), Fix(u"Hero[f:\"Heroine\"] and [unkuzav]King[f:\"Queen\"]", 0, 0));
    EXPECT_EQ(U16(u"Hero and King"), Fix(u"[IXA_MNX]Hero[f:\"Heroine\"] and King[f:\"Queen\"]", 0, 1));
    EXPECT_EQ(U16(u"Hero and King"), Fix(u"[ixa_mnx]Hero[f:\"Heroine\"] and [unkuzav]King[f:\"Queen\"]", 0, 1));
}

TEST_F(TextFixupTest, English) {
    static const FixCase cases[] = {
        {0, u"[an] apple", u"an apple"},
        {0, u"[an] Elf", u"an Elf"},
        {0, u"[an] 8-ball", u"an 8-ball"},
        {0, u"[an] sword", u"a sword"},
        {0, u"[an]", u"a(n)"},
        {0, u"[an] [u]gold", u"gold"},
        {0, u"[an] [proper]Ayla", u"Ayla"},
        {0, u"[the] sword", u"the sword"},
        {0, u"[the] gold [u]", u"gold "},
        {0, u"[the][u] gold", u" gold"},
        {0, u"[the] [proper]Ayla and [the] sword", u"Ayla and the sword"},
        {0, u"3[plur] sword[s]", u"3 swords"},
        {0, u"1[sing] sword[s]", u"1 sword"},
        {0, u"[p]swords[s]", u"swordss"},
        {8, u"[an] apple, 3[plur] egg[s]", u"an apple, 3 eggs"},  // other languages fall back
        {3, u"[an] apple", u"an apple"},
    };
    RUN(cases);
}

TEST_F(TextFixupTest, French) {
    static const FixCase cases[] = {
        {2, u"[le] arbre", u"l'arbre"},
        {2, u"[le] Yeux", u"l'Yeux"},
        {2, u"[le] [m]chat", u"le chat"},
        {2, u"[le] [f]maison", u"la maison"},
        {2, u"[le] pont", u"le(la) pont"},
        {2, u"[le] [p]chats", u"les chats"},
        {2, u"[le] [u]eau", u"eau"},
        {2, u"[un] [m]chat", u"un chat"},
        {2, u"[un] [f]table", u"une table"},
        {2, u"[un] chose", u"un(e) chose"},
        {2, u"[un] [pm]chats", u"des chats"},
        {2, u"[un] [proper][f]Lune", u"la Lune"},
        {2, u"[un] [proper]Arles", u"l'Arles"},
        {2, u"2[plur] chat[s], 2[plur] jeu[x]", u"2 chats, 2 jeux"},
        {2, u"2[plur] cheval[al]", u"2 chevaux"},
        {2, u"1[sing] cheval[al]", u"1 cheval"},
    };
    RUN(cases);
}

TEST_F(TextFixupTest, German) {
    static const FixCase cases[] = {
        {3, u"[der] [m]Hund", u"der Hund"},
        {3, u"[der] [n]Haus", u"das Haus"},
        {3, u"[der] Ding", u"das Ding"},
        {3, u"[den] [f]Katze", u"die Katze"},
        {3, u"[dem] [n]Haus", u"dem Haus"},
        {3, u"[dem] [f]Frau", u"der Frau"},
        {3, u"[des] [f]Frau", u"der Frau"},
        {3, u"[des] [m]Mannes", u"des Mannes"},
        {3, u"[der] [p]Hunde", u"die Hunde"},
        {3, u"[dem] [pm]Hunden", u"den Hunden"},
        {3, u"[des] [pn]Häuser", u"der Häuser"},
        {3, u"[ein] [m]Hund", u"ein Hund"},
        {3, u"[ein] [f]Katze", u"eine Katze"},
        {3, u"[ein] [pf]Katzen", u"Katzen"},
        {3, u"[ein] [proper][m]Hans", u"der Hans"},
        {3, u"[einen] [m]Hund", u"einen Hund"},
        {3, u"[einem] [f]Frau", u"einer Frau"},
        {3, u"[eines] [n]Hauses", u"eines Hauses"},
        {3, u"[einen] [proper][f]Anna", u"die Anna"},
        {3, u"[der] [u]Wasser", u"Wasser"},
        {3, u"2[plur] Hund[e], 1[sing] Hund[e]", u"2 Hunde, 1 Hund"},
        {3, u"2[plur] Frau[en] Kind[er] Tante[n] Auto[s]", u"2 Frauen Kinder Tanten Autos"},
    };
    RUN(cases);
}

TEST_F(TextFixupTest, Italian) {
    static const FixCase cases[] = {
        {4, u"[il] [m]libro", u"il libro"},
        {4, u"[il] [m]zaino", u"lo zaino"},
        {4, u"[il] [pm]studenti", u"gli studenti"},
        {4, u"[il] [pm]libri", u"i libri"},
        {4, u"[il] [f]amica", u"l'amica"},
        {4, u"[il] [f]casa", u"la casa"},
        {4, u"[il] [pf]case", u"le case"},
        {4, u"[il] [m]psicologo", u"lo psicologo"},
        {4, u"[il] [m]iato", u"lo iato"},
        {4, u"[il] [m]hotel", u"l'hotel"},
        {4, u"[il] [m]Sale", u"il Sale"},
        {4, u"[il]", u""},
        {4, u"[un] [m]libro", u"un libro"},
        {4, u"[un] [f]amica", u"un'amica"},
        {4, u"[un] [m]gnomo", u"uno gnomo"},
        {4, u"[un] [pm]amici", u"degli amici"},
        {4, u"[un] [pm]libri", u"dei libri"},
        {4, u"[un] [pf]case", u"delle case"},
        {4, u"[un] [u]acqua", u"acqua"},
        {4, u"[un] [proper][m]Po", u"il Po"},
        {4, u"2[plur] [m]libri e 1[sing] [m]libro", u"2 libri e 1 libro"},
        {4, u"2[plur] libro[i], 2[plur] casa[e], 2[plur] uomo[_]", u"2 libri, 2 case, 2 uom"},
        {4, u"2[plur] amico[hi], 2[plur] tema[a], 1[sing] libro[i]", u"2 amichi, 2 tema, 1 libro"},
        {4, u"2[plur] bar[i]", u"2 bar"},
    };
    RUN(cases);
}

TEST_F(TextFixupTest, Spanish) {
    static const FixCase cases[] = {
        {5, u"[el] [m]libro", u"el libro"},
        {5, u"[el] [f]casa", u"la casa"},
        {5, u"[el] [pm]libros", u"los libros"},
        {5, u"[el] [pf]casas", u"las casas"},
        {5, u"[un] [f]casa", u"una casa"},
        {5, u"[un] [pm]libros", u"unos libros"},
        {5, u"[un] [m][p]libros", u"unos libros"},
        {5, u"[un] [pf]casas", u"unas casas"},
        {5, u"[un] cosa", u"un cosa"},
        {5, u"[un] [proper][f]Ana", u"la Ana"},
        {5, u"[el] [u]agua", u"agua"},
        {5, u"2[plur] libro[s], 2[plur] flor[es]", u"2 libros, 2 flores"},
    };
    RUN(cases);
}

TEST_F(TextFixupTest, Korean) {
    static const FixCase cases[] = {
        {1, u"사과[이가]", u"사과가"},
        {1, u"책[이가]", u"책이"},
        {1, u"3[이가]", u"3이"},
        {1, u"2[이가]", u"2가"},
        {1, u"[이가] x", u"이(가) x"},
        {1, u"책[은는] 사과[은는]", u"책은 사과는"},
        {1, u"책[을를] 사과[을를]", u"책을 사과를"},
        {1, u"책[과와] 사과[과와]", u"책과 사과와"},
        {1, u"책[으로로] 사과[으로로] -[으로로]", u"책으로 사과로 -로"},
        {1, u"ok[으로로]", u"ok(으)로"},
    };
    RUN(cases);
}
