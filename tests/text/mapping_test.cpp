/*
 * Checks character-set conversion against a small resource file built in memory, with sound sets
 * beside damaged ones. The helpers write the file's tables byte by byte, and the test class
 * registers them anew before each of its tests. Most conversions then run through one wrapper that
 * reports the result code, the bytes written and the source bytes left, and rows of cases compare
 * all three. The later tests leave plain conversion for loading sets into entries and for mixed
 * sets, whose ids are shared between owners, counted per hold and limited in number, so the order
 * of create and release calls matters there.
 */
#include "text/mapping.h"

#include "fixture.h"
#include "text/resData.h"
#include "text/uniTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace fixture;

namespace {

// Sets of the fixture file.
enum : uint16_t {
    ASCII = 97,    // 7-bit identity
    GRAPHICS = 2,  // delta on 97: q and x become box lines
    LATIN = 5,     // 8-bit: Latin-1 with 0xA4 the euro, 0xA5 unmapped, 0xB5 a second e-acute
    DOUBLE = 6,    // double-byte, see DoubleTable
    // BAD_LEVEL, ORPHAN and LOOP are sound enough to be registered, so ini_chs still returns
    // OSL_OK with them in the file; the fault only shows when cs_select has to build the set.
    BAD_LEVEL = 7, // double-byte whose second level claims level 0
    ORPHAN = 8,    // delta on a parent that does not exist
    LOOP = 9,      // delta on itself
    TWIN_A = 11,   // one double-byte record answering to two ids
    TWIN_B = 12,
};

// Appends one six-byte range record: four single bytes, then a 16-bit table offset. The offset
// counts from the first record, not from the range count in front of it.
void Rec(Bytes* b, uint8_t sub, uint8_t first, uint8_t last, uint8_t level, uint16_t offset) {
    b->insert(b->end(), {sub, first, last, level});
    Put16(b, offset);
}

// 0x80 is the euro sign; lead bytes 0x81-0x82 with trail bytes 0x40-0x42:
// 81 40 'A' (a second way to write A), 81 41 U+4E00, 81 42 none,
// 82 40-42 U+4E02-U+4E04. Bytes 0x00-0x7F stand for themselves.
Bytes DoubleTable(uint8_t subLevel = 1) {
    // To follow 82 41 through the table: 82 is the second lead, so its distance is the 12 at @28.
    // Added to the lead record's own place, @6, it leads to the record at @18. Trail 41 is one
    // past 40, so the character is the second one from @36, which is U+4E03.
    Bytes t;
    Put16(&t, 2);                         // two top-level ranges
    Rec(&t, 0, 0x80, 0x80, 0, 24);        // @0
    // With sub set to 1 the offset leads to distances to further records, one for each lead byte,
    // instead of to characters.
    Rec(&t, 1, 0x81, 0x82, 0, 26);        // @6: leads, one sub-range each
    // Passing 0 as subLevel changes just these two records. Every offset still holds, which is why
    // BAD_LEVEL gets through registration.
    Rec(&t, 0, 0x40, 0x42, subLevel, 30); // @12: after 81
    Rec(&t, 0, 0x40, 0x42, subLevel, 36); // @18: after 82
    Put16(&t, 0x20AC);                    // @24
    Put16(&t, 6);                         // @26: 81 -> @12
    Put16(&t, 12);                        //      82 -> @18
    for (uint16_t c : {0x0041, 0x4E00, 0xFFFF, 0x4E02, 0x4E03, 0x4E04})
        Put16(&t, c); // @30
    return t;
}

// 0xB5 and 0xE9 both give U+00E9, so the way back has two candidates and the tests can pin down
// which one wins. 0xFFFF marks a byte without a character.
Bytes LatinTable() {
    std::vector<uint16_t> chars = Identity(256);
    chars[0xA4] = 0x20AC;
    chars[0xA5] = 0xFFFF;
    chars[0xB5] = 0x00E9;
    return Table(chars);
}

// The arguments after the id are the table type (0 table, 1 delta, 2 ranges) and the class (1
// seven-bit, 2 eight-bit, 3 double-byte). The FONT chunk holds no set and has to be passed over
// without an error.
Bytes FixtureFile() {
    return Join({
        Chunk("CMAP", Cmap(ASCII, 0, 1, Table(Identity(128)), "ASCII")),
        Chunk("CMAP", Cmap(GRAPHICS, 1, 1, Delta(ASCII, {{0x71, 0x2500}, {0x78, 0x2502}}))),
        Chunk("CMAP", Cmap(LATIN, 0, 2, LatinTable())),
        Chunk("CMAP", Cmap(DOUBLE, 2, 3, DoubleTable())),
        Chunk("CMAP", Cmap(BAD_LEVEL, 2, 3, DoubleTable(0))),
        Chunk("CMAP", Cmap(ORPHAN, 1, 1, Delta(200, {{0x41, 0x42}}))),
        Chunk("CMAP", Cmap(LOOP, 1, 1, Delta(LOOP, {{0x41, 0x42}}))),
        Chunk("CMAP", Cmap({TWIN_A, TWIN_B}, 2, 3, DoubleTable())),
        Chunk("FONT", {1, 2, 3}),
    });
}

class Mapping : public ::testing::Test {
protected:
    // Registers the file again for each test, so that slots and mixed sets used by one test do not
    // reach the next. A failed ASSERT here keeps the test body from running. The TempFile object
    // is gone once this returns, while the tests go on to load sets.
    void SetUp() override {
        TempFile f(FixtureFile());
        res_UseFile(f.path.c_str());
        ASSERT_EQ(ini_chs(), OSL_OK);
    }
};

// The result of one cs_convert call and what it left.
struct Outcome {
    int result;
    std::string out;  // destination bytes
    size_t remaining; // source bytes left (mode 1)
};

// Runs one conversion on a copy of the input. The room is counted in bytes for UCS-2 too, so 8
// holds four units. Both sizes are cut to 16 bits and must stay below 65536.
Outcome Convert(uint16_t from, const std::string& in, uint16_t to, size_t room) {
    std::string src = in, dst(room, '\0');
    CsBuffer s{from, uint16_t(src.size()), uint16_t(src.size()),
               reinterpret_cast<uint8_t*>(src.data())};
    CsBuffer d{to, uint16_t(room), 0, reinterpret_cast<uint8_t*>(dst.data())};
    const int r = cs_convert(&s, &d, CS_MODE_CONSUME);
    // Only the first d.length bytes are returned; the rest of dst is still the filler. In consume
    // mode s.length has been reduced to what was not converted.
    return {r, dst.substr(0, d.length), s.length};
}

// UCS-2 text in host order, as cs_convert reads and writes it.
std::string U(std::u16string units) {
    // The byte count is passed explicitly, since nearly every ASCII character has a zero byte in
    // UCS-2 and would end a C string early.
    return std::string(reinterpret_cast<const char*>(units.data()), 2 * units.size());
}

// UCS-2 has no class of its own and answers like the unknown id 1234, although it can be converted
// from and to. A class of none therefore does not prove that an id is unusable.
TEST_F(Mapping, RegistersTheSetsOfTheFile) {
    EXPECT_EQ(cs_class(ASCII), CS_CLASS_7BIT);
    EXPECT_EQ(cs_class(GRAPHICS), CS_CLASS_7BIT);
    EXPECT_EQ(cs_class(LATIN), CS_CLASS_8BIT);
    EXPECT_EQ(cs_class(DOUBLE), CS_CLASS_DOUBLE);
    EXPECT_EQ(cs_class(CS_ID_UTF8), CS_CLASS_UTF8);
    EXPECT_EQ(cs_class(CS_ID_UCS2), CS_CLASS_NONE);
    EXPECT_EQ(cs_class(1234), CS_CLASS_NONE);
    EXPECT_TRUE(cs_isdoublebyte(DOUBLE));
    EXPECT_FALSE(cs_isdoublebyte(LATIN));
}

// Uses no fixture class, because here ini_chs is meant to fail. A file without any set and a file
// that cannot be opened give the same code, and UTF-8 converts even then because it needs no
// chunk.
TEST(MappingFile, WithoutCharacterSetsOnlyUtf8IsThere) {
    TempFile f(Chunk("FONT", {1, 2, 3, 4}));
    res_UseFile(f.path.c_str());
    EXPECT_EQ(ini_chs(), OSL_NOT_FOUND);
    EXPECT_EQ(cs_class(CS_ID_UTF8), CS_CLASS_UTF8);
    EXPECT_EQ(Convert(CS_ID_UTF8, "\xC3\xA9", CS_ID_UCS2, 8).out, U(u"\u00E9"));
    res_UseFile("/nonexistent/QilData.bin");
    EXPECT_EQ(ini_chs(), OSL_NOT_FOUND);
}

// Each chunk lies about a length or an offset; it is left out with 8, the
// good set beside it is still registered, and nothing is read out of bounds.
TEST(MappingFile, ChunksThatDoNotReadAreLeftOut) {
    // Puts a hand-written record behind the 96 bytes that precede it in a payload. Its first byte
    // counts the ids, bytes 4 and 5 hold the table offset, and the two-byte ids start at byte 6,
    // so 0, 40 there is id 40.
    auto record = [](Bytes rec) {
        Bytes p(96, 0);
        p.insert(p.end(), rec.begin(), rec.end());
        return p;
    };
    // The range cases below each damage a copy of this sound table. Their indexes are written as 2
    // plus the @ position, the 2 being the range count in front.
    Bytes ranges = DoubleTable();
    struct Case {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"no record", Bytes(96, 0)},
        {"ids beyond the payload", record({200, 0, 0, 1, 0, 6, 0, 40})},
        {"no id", record({0, 0, 0, 1, 0, 6})},
        {"table offset beyond the payload", record({1, 0, 0, 1, 0, 250, 0, 40})},
        {"name without end", record({1, 1, 0, 1, 0, 8, 0, 40, 'a', 'b'})},
        {"short table",
         [&] {
             // Drops the last 16-bit character, so 127 of the 128 that a 7-bit table needs are
             // left.
             Bytes p = Cmap(40, 0, 1, Table(Identity(128)));
             p.resize(p.size() - 2);
             return p;
         }()},
        {"table type for a double-byte class", Cmap(40, 0, 3, Table(Identity(128)))},
        {"unknown type", Cmap(40, 9, 1, Table(Identity(128)))},
        {"memory form in the file", Cmap(40, 3, 5, Table(Identity(128)))},
        {"delta pairs beyond the table",
         [] {
             // Byte 3 is the low byte of the pair count: the table now claims 50 pairs where one
             // follows.
             Bytes t = Delta(ASCII, {{0x41, 0x42}});
             t[3] = 50;
             return Cmap(40, 1, 1, t);
         }()},
        {"delta byte beyond a 7-bit table", Cmap(40, 1, 1, Delta(ASCII, {{0x80, 0x42}}))},
        {"range count beyond the table",
         [&] {
             // 200 records of six bytes would take 1200 bytes, and the whole table has 44.
             Bytes t = ranges;
             t[1] = 200;
             return Cmap(40, 2, 3, t);
         }()},
        {"range table offset beyond the table",
         [&] {
             // Changes the high byte, which turns offset 24 into 0x7F18, or 32536.
             Bytes t = ranges;
             t[2 + 4] = 0x7F; // first record's table offset
             return Cmap(40, 2, 3, t);
         }()},
        {"lead distance beyond the table",
         [&] {
             // Changes the high byte of the distance for lead 81, so 6 becomes 0x4006 and points
             // far behind the table.
             Bytes t = ranges;
             t[2 + 26] = 0x40;
             return Cmap(40, 2, 3, t);
         }()},
        {"range whose first byte is above its last",
         [&] {
             // The first record now runs from 0x90 to 0x80; a length worked out as last minus
             // first would be negative.
             Bytes t = ranges;
             t[2 + 1] = 0x90;
             return Cmap(40, 2, 3, t);
         }()},
    };
    // The damaged chunk comes first, so finding ASCII afterwards shows that the scan went on past
    // it. The return code still reports the damage although a set was registered.
    for (const Case& c : cases) {
        TempFile f(Join(
            {Chunk("CMAP", c.payload), Chunk("CMAP", Cmap(ASCII, 0, 1, Table(Identity(128))))}));
        res_UseFile(f.path.c_str());
        EXPECT_EQ(ini_chs(), OSL_CORRUPT_DATA) << c.what;
        EXPECT_EQ(cs_class(40), CS_CLASS_NONE) << c.what;
        EXPECT_EQ(cs_class(ASCII), CS_CLASS_7BIT) << c.what;
    }
}

// One row of the conversion tables. A result of -12 means a source sequence or character that
// cannot be converted; -10 means that the destination has no room or that the source ends inside a
// character, so that a later call could go on.
struct Case {
    const char* what;
    uint16_t from;
    std::string in;
    uint16_t to;
    size_t room;
    int result;
    std::string out;
    size_t remaining;
};

// Uses EXPECT and not ASSERT, so one bad row shows all its differences and the rows after it still
// run.
void Check(const Case& c) {
    const Outcome o = Convert(c.from, c.in, c.to, c.room);
    EXPECT_EQ(o.result, c.result) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_EQ(o.remaining, c.remaining) << c.what;
}

// A conversion stops in front of the character it cannot handle and keeps what came before. For a,
// A5, b the output is U+0061 and two bytes remain, A5 itself and the b. A room of 5 takes two
// whole units and leaves the odd byte unused.
TEST_F(Mapping, TableSetsBothWays) {
    const Case cases[] = {
        {"7-bit to UCS-2", ASCII, "AB", CS_ID_UCS2, 8, 0, U(u"AB"), 0},
        {"7-bit table has no byte 0x80", ASCII, "A\x80", CS_ID_UCS2, 8, -12, U(u"A"), 1},
        {"delta changes its bytes", GRAPHICS, "qxA", CS_ID_UCS2, 8, 0, U(u"\u2500\u2502A"), 0},
        {"delta seven-bit", GRAPHICS, "\xF1", CS_ID_UCS2, 8, -12, "", 1},
        {"8-bit table", LATIN, "\xA4\xE9", CS_ID_UCS2, 8, 0, U(u"\u20AC\u00E9"), 0},
        {"unmapped byte", LATIN,
         "a\xA5"
         "b",
         CS_ID_UCS2, 8, -12, U(u"a"), 2},
        {"no room", LATIN, "abc", CS_ID_UCS2, 5, -10, U(u"ab"), 1},
        {"lower byte wins", CS_ID_UCS2, U(u"\u00E9\u20AC"), LATIN, 8, 0, "\xB5\xA4", 0},
        {"unmappable character", CS_ID_UCS2, U(u"a\u4E00"), LATIN, 8, -12, "a", 2},
        {"7-bit has no e-acute", CS_ID_UCS2, U(u"\u00E9"), ASCII, 8, -12, "", 2},
        {"destination full", CS_ID_UCS2, U(u"abc"), ASCII, 2, -10, "ab", 2},
        {"half a unit waits", CS_ID_UCS2, U(u"a") + "\x41", ASCII, 8, -10, "a", 1},
        {"box lines back", CS_ID_UCS2, U(u"\u2502"), GRAPHICS, 8, 0, "x", 0},
    };
    for (const Case& c : cases)
        Check(c);
}

// A two-byte sequence is read or left as a whole: 81 42 leads to 0xFFFF, and both bytes remain. A
// lead byte at the very end gives -10, since its trail byte may still come, while 82 43 can never
// become valid and gives -12.
TEST_F(Mapping, DoubleByteSetsBothWays) {
    const Case cases[] = {
        {"bytes below 0x80 stand for themselves", DOUBLE, "A\x1B", CS_ID_UCS2, 8, 0, U(u"A\x1B"),
         0},
        {"single byte range", DOUBLE, "\x80", CS_ID_UCS2, 8, 0, U(u"\u20AC"), 0},
        {"two-byte sequences", DOUBLE, "\x81\x41\x82\x42", CS_ID_UCS2, 8, 0, U(u"\u4E00\u4E04"), 0},
        {"hole in a range", DOUBLE, "a\x81\x42", CS_ID_UCS2, 8, -12, U(u"a"), 2},
        {"trail byte outside the ranges", DOUBLE, "\x82\x43", CS_ID_UCS2, 8, -12, "", 2},
        {"byte outside every range", DOUBLE, "\x90", CS_ID_UCS2, 8, -12, "", 1},
        {"sequence cut at the end", DOUBLE, "a\x81", CS_ID_UCS2, 8, -10, U(u"a"), 1},
        {"no room for the unit", DOUBLE, "\x81\x41", CS_ID_UCS2, 1, -10, "", 2},
        {"to double bytes", CS_ID_UCS2, U(u"\u4E04\u20ACA"), DOUBLE, 8, 0,
         "\x82\x42\x80"
         "A",
         0},
        {"a character with two forms takes the single byte", CS_ID_UCS2, U(u"A"), DOUBLE, 8, 0, "A",
         0},
        {"two bytes do not fit", CS_ID_UCS2, U(u"a\u4E00"), DOUBLE, 2, -10, "a", 2},
        {"not in the set", CS_ID_UCS2, U(u"\u4E01"), DOUBLE, 8, -12, "", 2},
    };
    for (const Case& c : cases)
        Check(c);
}

// Two kinds of malformed input leave different remainders. A sequence that is complete but
// forbidden, such as an overlong form or an encoded surrogate, stays in the source whole. When a
// continuation byte is wrong, the bytes before it are consumed and the source is left at the wrong
// byte: E2 82 A leaves only the A.
TEST_F(Mapping, Utf8BothWays) {
    const uint16_t V = CS_ID_UTF8, W = CS_ID_UCS2;
    const Case cases[] = {
        {"two bytes", V, "\xC3\xA9", W, 8, 0, U(u"\u00E9"), 0},
        {"four bytes make a pair", V, "\xF0\x9F\x98\x80", W, 8, 0, U(u"\U0001F600"), 0},
        {"three bytes", V, "\xE2\x82\xAC", W, 8, 0, U(u"\u20AC"), 0},
        {"last before the surrogates", V, "\xED\x9F\xBF", W, 8, 0, U(u"\uD7FF"), 0},
        {"overlong two", V, "\xC0\x80", W, 8, -12, "", 2},
        {"overlong three", V, "\xE0\x80\x80", W, 8, -12, "", 3},
        {"overlong four", V, "\xF0\x8F\xBF\xBF", W, 8, -12, "", 4},
        {"encoded surrogate", V, "a\xED\xA0\x80", W, 8, -12, U(u"a"), 3},
        {"encoded low surrogate", V, "\xED\xBF\xBF", W, 8, -12, "", 3},
        {"above U+10FFFF", V, "\xF4\x90\x80\x80", W, 8, -12, "", 4},
        {"lead F5", V, "\xF5\x80\x80\x80", W, 8, -12, "", 4},
        {"lone continuation", V, "\x80", W, 8, -12, "", 1},
        {"bad continuation: the lead is consumed", V,
         "\xC3"
         "A",
         W, 8, -12, "", 1},
        {"bad third byte", V,
         "\xE2\x82"
         "A",
         W, 8, -12, "", 1},
        {"cut at the end", V, "a\xE2\x82", W, 8, -10, U(u"a"), 2},
        {"no room for the pair", V, "\xF0\x9F\x98\x80", W, 3, -10, "", 4},
        {"to two bytes", W, U(u"\u0100"), V, 8, 0, "\xC4\x80", 0},
        {"to four bytes", W, U(u"\U0001F600"), V, 8, 0, "\xF0\x9F\x98\x80", 0},
        {"to three bytes", W, U(u"\u20AC"), V, 8, 0, "\xE2\x82\xAC", 0},
        {"lone low surrogate", W, U(u"a") + U(std::u16string(1, char16_t(0xDC00))), V, 8, -12, "a",
         2},
        {"high surrogate then a letter", W, U(std::u16string{char16_t(0xD800), u'A'}), V, 8, -12,
         "", 4},
        {"high surrogate at the end waits", W, U(std::u16string{u'a', char16_t(0xD800)}), V, 8, -10,
         "a", 2},
        {"character does not fit whole", W, U(u"a\u20AC"), V, 3, -10, "a", 2},
    };
    for (const Case& c : cases)
        Check(c);
}

// Even a plain copy may not cut at any unit. With 4 bytes of room, A and the first half of the
// pair would fit, but only A is written. With 6, the letter e would lose its second mark, so the
// copy stops before the e.
TEST_F(Mapping, Ucs2ToUcs2NeverSplitsACharacter) {
    const uint16_t W = CS_ID_UCS2;
    const Case cases[] = {
        {"a pair does not fit", W, U(u"A\U0001F600"), W, 4, -10, U(u"A"), 4},
        {"all fits", W, U(u"A\U0001F600"), W, 6, 0, U(u"A\U0001F600"), 0},
        {"a base keeps its marks", W, U(u"ae\u0301\u0302"), W, 6, -10, U(u"a"), 6},
        {"last high surrogate stays behind", W, U(std::u16string{u'a', char16_t(0xD83D)}), W, 8,
         -10, U(u"a"), 2},
    };
    for (const Case& c : cases)
        Check(c);
}

// These conversions take two steps, and an error in the second has to be turned back into a
// position in the original source. Of the characters already decoded, those that were not written
// must be returned as the source bytes they came from.
TEST_F(Mapping, NeitherSideUcs2GoesThroughAWorkBuffer) {
    const Case cases[] = {
        {"8-bit to UTF-8", LATIN,
         "\xA4"
         "a",
         CS_ID_UTF8, 8, 0,
         "\xE2\x82\xAC"
         "a",
         0},
        {"double-byte to 8-bit", DOUBLE,
         "\x80"
         "b",
         LATIN, 8, 0,
         "\xA4"
         "b",
         0},
        {"source error wins", LATIN, "a\xA5", CS_ID_UTF8, 8, -12, "a", 1},
        {"destination error", LATIN, "a\xA4", ASCII, 8, -12, "a", 1},
        // 81 40 is a second form of A: the A that does not fit gives back
        // both its bytes, not the one byte that A encodes to.
        {"lossy source rewinds by its own bytes", DOUBLE, "\x81\x40\x81\x40", CS_ID_UTF8, 1, -10,
         "A", 2},
        {"unmappable after a lossy one", DOUBLE, "\x81\x40\x82\x40", ASCII, 8, -12, "A", 2},
        {"destination full", DOUBLE, "\x82\x40\x82\x41", CS_ID_UTF8, 4, -10, "\xE4\xB8\x82", 2},
    };
    for (const Case& c : cases)
        Check(c);

    // 300 characters go 100 at a time.
    std::string text(300, 'x');
    std::string out(1000, '\0');
    // The source buffer is set up once. Consume mode moves its pointer and length forward, so each
    // call goes on where the last one ended.
    CsBuffer s{LATIN, 300, 300, reinterpret_cast<uint8_t*>(text.data())};
    int calls = 0, r;
    size_t produced = 0;
    do {
        // Each call gets an empty destination that begins behind the bytes already produced.
        CsBuffer d{CS_ID_UTF8, uint16_t(out.size() - produced), 0,
                   reinterpret_cast<uint8_t*>(out.data() + produced)};
        r = cs_convert(&s, &d, CS_MODE_CONSUME);
        produced += d.length;
        ++calls;
    } while (r == CS_NO_MEMORY && s.length > 0 && calls < 10);
    EXPECT_EQ(r, CS_OK);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(produced, 300u);
}

TEST_F(Mapping, ModesLeaveTheSourceAsAsked) {
    for (int mode : {CS_MODE_KEEP, CS_MODE_CONSUME, CS_MODE_SHIFT}) {
        for (uint16_t to : {uint16_t(CS_ID_UCS2), uint16_t(CS_ID_UTF8)}) {
            // Built anew in each round because shift mode overwrites the source. The third byte
            // has no character in LATIN, so every round stops after two.
            std::string text = "ab\xA5z";
            uint8_t* start = reinterpret_cast<uint8_t*>(text.data());
            CsBuffer s{LATIN, 4, 4, start};
            uint8_t out[16];
            CsBuffer d{to, sizeof out, 0, out};
            EXPECT_EQ(cs_convert(&s, &d, mode), CS_BAD_PARAMETER);
            // Two characters were written: four bytes as UCS-2, two as UTF-8.
            EXPECT_EQ(d.length, to == CS_ID_UCS2 ? 4 : 2);
            if (mode == CS_MODE_KEEP) {
                EXPECT_EQ(s.data, start);
                EXPECT_EQ(s.length, 4);
            } else if (mode == CS_MODE_CONSUME) {
                // Consume moves the pointer past the converted bytes and leaves the bytes
                // themselves where they are.
                EXPECT_EQ(s.data, start + 2);
                EXPECT_EQ(s.length, 2);
            } else {
                // Shift keeps the pointer and moves the unread bytes to the front, so the caller
                // can append new input behind them.
                EXPECT_EQ(s.data, start);
                EXPECT_EQ(s.length, 2);
                EXPECT_EQ(text.substr(0, 2), "\xA5z");
            }
        }
    }
    // With empty buffers there is nothing to convert, so the error can only come from the mode 3,
    // which is not one of the three.
    CsBuffer s{LATIN, 0, 0, nullptr}, d{CS_ID_UCS2, 0, 0, nullptr};
    EXPECT_EQ(cs_convert(&s, &d, 3), CS_BAD_PARAMETER);
    EXPECT_EQ(cs_convert(nullptr, &d, 0), CS_BAD_PARAMETER);
}

// An entry carries its own conversion function and the data for it, and can be used without
// cs_convert. Loading over a filled entry replaces its set.
TEST_F(Mapping, SelectLoadsSetsIntoEntries) {
    CharsetEntry e;
    EXPECT_EQ(cs_select(LATIN, 0, &e), CS_OK);
    EXPECT_EQ(e.charset, LATIN);
    uint8_t in[] = {0xA4};
    uint8_t out[4];
    CsBuffer s{LATIN, 1, 1, in}, d{CS_ID_UCS2, 4, 0, out};
    EXPECT_EQ(e.toUcs2(e.toUcs2Data.get(), &s, &d, CS_MODE_CONSUME), CS_OK);
    EXPECT_EQ(d.length, 2);
    char16_t c;
    // The output is a plain byte array, so the unit is copied out instead of being read through a
    // cast pointer.
    memcpy(&c, out, 2);
    EXPECT_EQ(c, 0x20AC);
    EXPECT_EQ(cs_select(LATIN, 0, &e), CS_OK); // already held
    EXPECT_EQ(cs_select(CS_ID_UCS2, 0, &e), CS_OK);
    EXPECT_EQ(e.charset, CS_ID_UCS2);
    EXPECT_EQ(cs_select(1234, 0, &e), CS_FAILURE);
    EXPECT_EQ(cs_select(LATIN, 0, nullptr), CS_FAILURE);
    // Sets that cannot be built fail cleanly.
    EXPECT_EQ(cs_select(BAD_LEVEL, 0, &e), CS_FAILURE);
    EXPECT_EQ(Convert(BAD_LEVEL, "a", CS_ID_UCS2, 4).result, CS_BAD_PARAMETER);
    EXPECT_EQ(cs_select(ORPHAN, 0, &e), CS_FAILURE);
    EXPECT_EQ(cs_select(LOOP, 0, &e), CS_FAILURE);
    // The failed calls in between left the entry as it was, still with the last set that loaded.
    EXPECT_EQ(e.charset, CS_ID_UCS2);
}

// The first set answers for bytes below 0x80 and the second for those above, with the high bit
// taken off: F1 becomes 71, which GRAPHICS maps to U+2500. Byte 85 comes out as U+0085, not as the
// U+0005 that the second set has at 05.
TEST_F(Mapping, MixedSetsOfSevenBitHalves) {
    const CsOwner a = 0x616E7369, b = 0x6B6F7661;
    uint16_t id = 0, again = 0;
    ASSERT_EQ(cs_createmixed(ASCII, GRAPHICS, &id, a), CS_OK);
    EXPECT_EQ(id, CS_ID_MIXED);
    EXPECT_EQ(cs_class(id), CS_CLASS_8BIT);
    EXPECT_EQ(Convert(id, "q\xF1\x85", CS_ID_UCS2, 8).out, U(u"q\u2500\u0085"));
    EXPECT_EQ(Convert(CS_ID_UCS2, U(u"\u2502x"), id, 8).out, "\xF8x");
    EXPECT_EQ(cs_createmixed(ASCII, GRAPHICS, &again, a), CS_OK);
    EXPECT_EQ(again, id);

    // An 8-bit set cannot be a half and an unknown id cannot be loaded, which both give
    // CS_FAILURE. A missing result pointer or UTF-8 as a half is a bad parameter.
    EXPECT_EQ(cs_createmixed(LATIN, ASCII, &again, a), CS_FAILURE);
    EXPECT_EQ(cs_createmixed(ASCII, 1234, &again, a), CS_FAILURE);
    EXPECT_EQ(cs_createmixed(ASCII, GRAPHICS, nullptr, a), CS_BAD_PARAMETER);
    EXPECT_EQ(cs_createmixed(ASCII, CS_ID_UTF8, &again, a), CS_BAD_PARAMETER);

    CharsetEntry e;
    EXPECT_EQ(cs_select(id, b, &e), CS_FAILURE); // only to an owner that holds it
    EXPECT_EQ(cs_releasemixed(id, b), CS_FAILURE);
    EXPECT_EQ(cs_select(id, a, &e), CS_OK);
    // Ids outside the range of mixed sets are bad parameters, unlike a valid id that the owner
    // does not hold, which gives CS_FAILURE.
    EXPECT_EQ(cs_releasemixed(0x0FFF, a), CS_BAD_PARAMETER);
    EXPECT_EQ(cs_releasemixed(CS_ID_MIXED + CS_MIXED_COUNT, a), CS_BAD_PARAMETER);
    // a asked twice: two holds to give back.
    EXPECT_EQ(cs_releasemixed(id, a), CS_OK);
    CharsetEntry still, gone;
    EXPECT_EQ(cs_select(id, a, &still), CS_OK);
    EXPECT_EQ(cs_releasemixed(id, a), CS_OK);
    EXPECT_EQ(cs_releasemixed(id, a), CS_FAILURE);
    EXPECT_EQ(cs_select(id, a, &gone), CS_FAILURE);
}

// Ten distinct pairs of the fixture's sets that can be mixed, and an
// eleventh.
const std::pair<uint16_t, uint16_t> kPairs[CS_MIXED_COUNT + 1] = {
    {ASCII, ASCII},  {GRAPHICS, GRAPHICS}, {ASCII, DOUBLE}, {DOUBLE, ASCII},
    {GRAPHICS, DOUBLE}, {DOUBLE, GRAPHICS}, {ASCII, GRAPHICS}, {DOUBLE, DOUBLE},
    {TWIN_A, ASCII}, {TWIN_B, ASCII},     {GRAPHICS, ASCII},
};

// Every owner that asks for one pair shares its set: twenty sessions take
// one of the ten, which bound the distinct pairs; the set stays while any
// of them holds it.
TEST_F(Mapping, OwnersOfOnePairShareOneMixedSet) {
    uint16_t shared = 0;
    for (CsOwner owner = 1; owner <= 20; ++owner) {
        uint16_t id = 0;
        ASSERT_EQ(cs_createmixed(ASCII, GRAPHICS, &id, owner), CS_OK) << owner;
        if (owner == 1) shared = id;
        EXPECT_EQ(id, shared) << owner;
        CharsetEntry e;
        EXPECT_EQ(cs_select(id, owner, &e), CS_OK) << owner;
        EXPECT_EQ(Convert(id, "\xF1", CS_ID_UCS2, 4).out, U(u"\u2500"));
    }
    uint16_t ids[CS_MIXED_COUNT + 1];
    for (int k = 0; k < CS_MIXED_COUNT; ++k) {
        // This pair is already held by the twenty owners. Skipping it leaves nine new pairs, which
        // fill the ten entries together with it.
        if (kPairs[k] == std::pair<uint16_t, uint16_t>{ASCII, GRAPHICS}) continue;
        ASSERT_EQ(cs_createmixed(kPairs[k].first, kPairs[k].second, &ids[k], 100), CS_OK) << k;
    }
    const auto [first, second] = kPairs[CS_MIXED_COUNT];
    EXPECT_EQ(cs_createmixed(first, second, &ids[CS_MIXED_COUNT], 100), CS_NO_MEMORY);
    // Stops at owner 19 on purpose: a single remaining hold must be enough to keep the entry from
    // being reused.
    for (CsOwner owner = 1; owner < 20; ++owner)
        ASSERT_EQ(cs_releasemixed(shared, owner), CS_OK) << owner;
    EXPECT_EQ(cs_createmixed(first, second, &ids[CS_MIXED_COUNT], 100), CS_NO_MEMORY)
        << "owner 20 still holds the shared set";
    CharsetEntry e;
    EXPECT_EQ(cs_select(shared, 20, &e), CS_OK);
    ASSERT_EQ(cs_releasemixed(shared, 20), CS_OK);
    ASSERT_EQ(cs_createmixed(first, second, &ids[CS_MIXED_COUNT], 100), CS_OK);
    EXPECT_EQ(ids[CS_MIXED_COUNT], shared); // the one entry nobody held
}

TEST_F(Mapping, MixedSetsRunOutAndTakeOverReleasedOnes) {
    uint16_t ids[CS_MIXED_COUNT];
    // Each set gets its own owner, 100 to 109, so that releasing one leaves the others held.
    for (int k = 0; k < CS_MIXED_COUNT; ++k)
        ASSERT_EQ(cs_createmixed(kPairs[k].first, kPairs[k].second, &ids[k], CsOwner(100 + k)),
                  CS_OK)
            << k;
    uint16_t id;
    EXPECT_EQ(cs_createmixed(GRAPHICS, ASCII, &id, 99), CS_NO_MEMORY);

    // A screen's copy of a set keeps working after the set is taken over.
    CharsetEntry held;
    ASSERT_EQ(cs_select(ids[6], 106, &held), CS_OK); // ASCII and GRAPHICS
    ASSERT_EQ(cs_releasemixed(ids[3], 103), CS_OK);
    ASSERT_EQ(cs_releasemixed(ids[6], 106), CS_OK);
    ASSERT_EQ(cs_createmixed(GRAPHICS, ASCII, &id, 99), CS_OK);
    EXPECT_EQ(id, ids[6]); // the last entry without owner
    // The new set has the halves the other way round: 71 is now the box line and F1 the letter q.
    EXPECT_EQ(Convert(id, "\x71\xF1", CS_ID_UCS2, 8).out, U(u"\u2500q"));
    uint8_t in[] = {0xF1}, out[2];
    // The id in this buffer now names the new set, yet the entry converts with the data it took
    // when it was loaded.
    CsBuffer s{ids[6], 1, 1, in}, d{CS_ID_UCS2, 2, 0, out};
    EXPECT_EQ(held.toUcs2(held.toUcs2Data.get(), &s, &d, CS_MODE_CONSUME), CS_OK);
    char16_t c;
    memcpy(&c, out, 2);
    EXPECT_EQ(c, 0x2500); // the old set's mapping
    // A released set is handed to the next owner of the same pair.
    ASSERT_EQ(cs_createmixed(kPairs[3].first, kPairs[3].second, &id, 42), CS_OK);
    EXPECT_EQ(id, ids[3]);
}

// A double-byte half moves only its first byte; the trail byte stays as it is. In the low half 81
// 41 is therefore written 01 41, and the single byte 80 becomes 00.
TEST_F(Mapping, MixedDoubleByteSets) {
    uint16_t low = 0, high = 0, none = 0;
    ASSERT_EQ(cs_createmixed(ASCII, DOUBLE, &low, 1), CS_OK);
    EXPECT_EQ(cs_class(low), CS_CLASS_DOUBLE_MIXED);
    EXPECT_EQ(Convert(low, "A\x81\x41\x80", CS_ID_UCS2, 16).out, U(u"A\u4E00\u20AC"));
    EXPECT_EQ(Convert(CS_ID_UCS2, U(u"\u4E03A"), low, 8).out, "\x82\x41"
                                                              "A");

    // The double-byte set moves into the low half, ASCII into the high.
    ASSERT_EQ(cs_createmixed(DOUBLE, ASCII, &high, 1), CS_OK);
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    EXPECT_EQ(Convert(high, std::string("\x00\x01\x41\xC1", 4), CS_ID_UCS2, 16).out,
              U(u"\u20AC\u4E00A"));
    // A has two forms here, 01 40 and C1: the lower sequence wins.
    EXPECT_EQ(Convert(CS_ID_UCS2, U(u"A\u4E04"), high, 8).out, "\x01\x40\x02\x42");

    // A mixed set cannot itself be a half of another one.
    EXPECT_EQ(cs_createmixed(low, ASCII, &none, 1), CS_BAD_PARAMETER);
    EXPECT_EQ(cs_createmixed(CS_ID_UTF8, DOUBLE, &none, 1), CS_BAD_PARAMETER);
}

TEST_F(Mapping, DoubleByteSetMixedWithItself) {
    // The set itself, or two ids of its one record: both halves are that set.
    for (auto [first, second] : {std::pair{DOUBLE, DOUBLE}, std::pair{TWIN_A, TWIN_B}}) {
        SCOPED_TRACE(first);
        uint16_t id = 0;
        ASSERT_EQ(cs_createmixed(first, second, &id, 7), CS_OK);
        // The same characters are reached from both halves: 00 and 80 give the euro sign, 01 41
        // and 81 41 give U+4E00.
        EXPECT_EQ(Convert(id, std::string("\x00\x01\x41\x80\x81\x41", 6), CS_ID_UCS2, 16).out,
                  U(u"\u20AC\u4E00\u20AC\u4E00"));
        EXPECT_EQ(cs_releasemixed(id, 7), CS_OK);
    }
}

// Shifting an empty rest must cope with a null pointer. The two targets cover the direct
// conversion and the one through the work buffer.
TEST_F(Mapping, EmptySourceWithoutDataShifts) {
    for (uint16_t from : {uint16_t(LATIN), uint16_t(DOUBLE), uint16_t(CS_ID_UTF8)})
        for (uint16_t to : {uint16_t(CS_ID_UCS2), uint16_t(CS_ID_UTF8)}) {
            uint8_t out[8];
            CsBuffer s{from, 0, 0, nullptr}, d{to, sizeof out, 0, out};
            EXPECT_EQ(cs_convert(&s, &d, CS_MODE_SHIFT), CS_OK);
            EXPECT_EQ(d.length, 0);
        }
}

// The file holds one set more than there are slots. Registering takes none, so ini_chs succeeds,
// and the shortage shows only when the last set is loaded.
TEST(MappingFile, SlotsRunOut) {
    std::vector<Bytes> chunks;
    for (uint16_t id = 200; id < 200 + CS_SLOTS + 1; ++id)
        chunks.push_back(Chunk("CMAP", Cmap(id, 0, 1, Table(Identity(128)))));
    TempFile f(Join(chunks));
    res_UseFile(f.path.c_str());
    ASSERT_EQ(ini_chs(), OSL_OK);
    CharsetEntry e;
    // The same entry is loaded over and over, yet the slots fill up: replacing the set in an entry
    // does not give its slot back.
    for (uint16_t id = 200; id < 200 + CS_SLOTS; ++id)
        ASSERT_EQ(cs_select(id, 0, &e), CS_OK);
    EXPECT_EQ(cs_select(200 + CS_SLOTS, 0, &e), CS_FAILURE);
    // The shortage is CS_NO_MEMORY from cs_convert but a plain CS_FAILURE from cs_select.
    EXPECT_EQ(Convert(200 + CS_SLOTS, "a", CS_ID_UCS2, 4).result, CS_NO_MEMORY);
    EXPECT_EQ(Convert(200, "a", CS_ID_UCS2, 4).out, U(u"a")); // loaded ones still work
}

} // namespace
