// Designation and invocation of the session's character sets, through the
// real character-set library and the generated resource data file.
#include "OpenApps/ansi/ANSICharsets.h"
#include "text/resData.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class Host : public ANSICharsetHost {
public:
    explicit Host(CsOwner id) : id(id) {}
    bool CharsetOwner(CsOwner* owner) override {
        *owner = id;
        return true;
    }
    bool TraceCharsets() override { return tracing; }
    void CharsetTrace(const char*, const char* format, ...) override {
        char line[256];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        lines.push_back(line);
    }
    CsOwner id;
    bool tracing = false;
    std::vector<std::string> lines;
};

class Charsets : public ::testing::Test {
protected:
    void SetUp() override {
        res_UseFile(ORVALIS_QILDATA);
        ASSERT_EQ(ini_chs(), OSL_OK);
        ansi_DefaultParameters(&session);
    }

    // Host bytes through the active set.
    static std::u16string Map(const ANSICharsets& sets, const std::string& bytes) {
        std::string in = bytes;
        char16_t out[64] = {};
        CsBuffer source{0, uint16_t(in.size()), uint16_t(in.size()),
                        reinterpret_cast<uint8_t*>(in.data())};
        CsBuffer destination{CS_ID_UCS2, sizeof out, 0, reinterpret_cast<uint8_t*>(out)};
        if (sets.ToUcs2(&source, &destination) != CS_OK) return u"<error>";
        return std::u16string(out, destination.length / 2);
    }

    ANSIParameters session{};
};

TEST_F(Charsets, DesignationsAndInvocationsMapHostBytes) {
    using Step = std::function<void(ANSICharsets&, ANSIParameters&)>;
    auto designate = [](char designator, char final, char final2 = 0, char intermediate = 0) {
        return Step([=](ANSICharsets& c, ANSIParameters& p) {
            c.Designate(intermediate, designator, final, final2, &p);
        });
    };
    auto shiftGL = [](int g) {
        return Step([=](ANSICharsets& c, ANSIParameters&) { c.ShiftGL(g); });
    };
    auto shiftGR = [](int g) {
        return Step([=](ANSICharsets& c, ANSIParameters&) { c.ShiftGR(g); });
    };
    auto nrcm = [](bool on) {
        return Step([=](ANSICharsets& c, ANSIParameters& p) { c.SetNationalMode(on, &p); });
    };
    const Step utf8On = [](ANSICharsets& c, ANSIParameters&) { c.Utf8On(); };
    const Step utf8Off = [](ANSICharsets& c, ANSIParameters&) { c.Utf8Off(); };
    const Step asciiG0 = [](ANSICharsets& c, ANSIParameters&) { c.AsciiIntoG0(); };
    const Step preferLatin1 = [](ANSICharsets& c, ANSIParameters&) {
        c.SetPreferredSupplemental(3);
    };

    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"defaults: ASCII in GL, DEC supplemental in GR", {}, "A#\xA3\xD7", u"A#£Œ"},
        {"special graphics into G0", {designate('(', '0')}, "lqkx", u"┌─┐│"},
        {"and back to ASCII", {designate('(', '0'), designate('(', 'B')}, "lq", u"lq"},
        {"'>' is ASCII too", {designate('(', '0'), designate('(', '>')}, "q", u"q"},
        {"G1 by SO", {designate(')', '0'), shiftGL(1)}, "q", u"─"},
        {"SI back to G0", {designate(')', '0'), shiftGL(1), shiftGL(0)}, "q", u"q"},
        {"LS2 invokes G2 into GL", {shiftGL(2)}, "#W", u"£Œ"},
        {"national set without DECNRCM changes nothing", {designate('(', 'K')}, "[|", u"[|"},
        {"DECNRCM puts the recorded German set into G0",
         {designate('(', 'K'), nrcm(true)},
         "[\\~",
         u"ÄÖß"},
        {"with DECNRCM on a national set takes effect at once",
         {nrcm(true), designate('(', 'R')},
         "@",
         u"à"},
        {"DECNRCM off restores the default designations",
         {designate('(', 'K'), nrcm(true), nrcm(false)},
         "[",
         u"["},
        {"'A' with a 94-set designator is British", {nrcm(true), designate('(', 'A')}, "#", u"£"},
        {"'A' with a 96-set designator is Latin-1, via LS1R",
         {designate('-', 'A'), shiftGR(1)},
         "\xE9\xA3",
         u"é£"},
        {"'% 5' is DEC supplemental", {designate('(', '%', '5')}, "W", u"Œ"},
        {"'% 6' is national (Portuguese)", {designate('(', '%', '6')}, "[", u"["},
        {"'<' names the user-preferred set",
         {preferLatin1, designate('.', '<'), shiftGR(2)},
         "\xE9",
         u"é"},
        {"an unknown final is ignored", {designate('(', 'X')}, "q", u"q"},
        {"a double-byte designation needs the final C", {designate(')', 'D', 0, '$')}, "q", u"q"},
        {"KS C 5601 in G1 by SO: lead bytes move into GL, trail bytes stay from 0xA1",
         {designate(')', 'C', 0, '$'), shiftGL(1)},
         "\x30\xA1",
         u"\uAC00"},
        {"ESC % G switches to UTF-8", {designate('(', '0'), utf8On}, "\xE2\x94\x80q", u"─q"},
        {"ESC % @ returns to the invoked sets", {designate('(', '0'), utf8On, utf8Off}, "q", u"─"},
        {"SI after UTF-8 selects G0 and G2 again", {utf8On, shiftGL(0)}, "A\xA3", u"A£"},
        {"ESC SP N puts ASCII into G0", {designate('(', '0'), shiftGL(2), asciiG0}, "q", u"q"},
    };
    for (const Case& c : cases) {
        Host host(0x616E7369);
        ANSICharsets sets(&host);
        ANSIParameters p = session;
        sets.ScreenSetup(p.hostCharset);
        for (const Step& step : c.steps)
            step(sets, p);
        EXPECT_EQ(Map(sets, c.bytes), c.text) << c.what;
    }
}

TEST_F(Charsets, SingleShiftTakesOnlyTheNextCharacterFromG2) {
    Host host(0x616E7369);
    ANSICharsets sets(&host);
    sets.ScreenSetup(97);
    sets.SingleShift(2);
    EXPECT_EQ(Map(sets, "W"), u"Œ");
    sets.EndSingleShift(); // the character has been drawn
    EXPECT_EQ(Map(sets, "W"), u"W");
    EXPECT_FALSE(sets.SingleShiftPending());

    // A second shift before a character is drawn still returns to G0.
    sets.SingleShift(2);
    sets.SingleShift(3);
    sets.EndSingleShift();
    EXPECT_EQ(sets.GL(), 0);
}

TEST_F(Charsets, NationalSetIsRecordedInTheSessionWithItsIndex) {
    Host host(0x616E7369);
    ANSICharsets sets(&host);
    sets.ScreenSetup(97);
    ASSERT_TRUE(sets.Designate(0, '+', 'Z', 0, &session));
    EXPECT_EQ(session.nationalSet, 45);
    EXPECT_EQ(session.nationalIndex, 3);
    EXPECT_EQ(sets.G(3), 1); // DECNRCM is off
    sets.SetNationalMode(true, &session);
    EXPECT_EQ(sets.G(3), 45);
    EXPECT_TRUE(session.modeBits & ANSI_MODE_DECNRCM);
}

TEST_F(Charsets, DefaultDesignationsDependOnTheHostSetClass) {
    Host host(0x616E7369);
    ANSICharsets sets(&host);
    sets.ScreenSetup(8); // ISO 8859-1, an 8-bit set: the same set everywhere
    EXPECT_EQ(sets.G(0), 8);
    EXPECT_EQ(sets.G(2), 8);
    EXPECT_EQ(sets.ActiveId(), 8);
    EXPECT_EQ(Map(sets, "\xE9"), u"é");
    sets.ScreenSetup(97);
    EXPECT_EQ(sets.G(2), 1);
    EXPECT_GE(sets.ActiveId(), CS_ID_MIXED);
}

TEST_F(Charsets, SessionsSwitchingInTurnReleaseTheirOwnMixedSets) {
    Host hostA(0x616E7369), hostB(0x616E7362);
    ANSICharsets a(&hostA), b(&hostB);
    a.ScreenSetup(97);
    b.ScreenSetup(97);
    const char finals[] = {'0', 'B', 'K', 'R'};
    ANSIParameters pa = session, pb = session;
    pa.modeBits |= ANSI_MODE_DECNRCM;
    pb.modeBits |= ANSI_MODE_DECNRCM;
    // Far more switches than there are mixed sets: each one gives back the
    // set it replaces.
    for (int i = 0; i < 40; ++i) {
        a.Designate(0, '(', finals[i % 4], 0, &pa);
        b.Designate(0, '(', finals[(i + 1) % 4], 0, &pb);
        ASSERT_GE(a.ActiveId(), CS_ID_MIXED) << i;
        ASSERT_GE(b.ActiveId(), CS_ID_MIXED) << i;
        ASSERT_NE(a.ActiveId(), b.ActiveId()) << i;
    }
    EXPECT_EQ(Map(a, "q"), finals[39 % 4] == '0' ? u"─" : u"q");
}

// A selection that found no room for its mixed set is tried again by the
// next designation of the same set, though that designation changes no G.
TEST_F(Charsets, ASelectionThatFoundNoRoomIsTriedAgainByTheSameDesignation) {
    Host host(0x616E7369);
    ANSICharsets sets(&host);
    sets.ScreenSetup(97);
    // Another owner takes every other mixed set.
    const CsOwner other = 0x6F746872;
    std::vector<uint16_t> taken;
    for (const uint16_t national : {33, 74, 37, 41, 47, 39, 48, 34, 35, 36, 45, 43}) {
        uint16_t id = 0;
        if (cs_createmixed(national, 1, &id, other) == CS_OK) taken.push_back(id);
    }
    ASSERT_FALSE(taken.empty());
    sets.Designate(0, '(', '0', 0, &session);
    EXPECT_EQ(Map(sets, "q"), u"q");
    ASSERT_EQ(cs_releasemixed(taken.back(), other), CS_OK);
    sets.Designate(0, '(', '0', 0, &session);
    EXPECT_EQ(Map(sets, "q"), u"─");
    for (const uint16_t id : taken)
        cs_releasemixed(id, other);
}

// Switching to a set and back (line drawing on and off) keeps both sets;
// a session so holds at most two mixed sets however it switches.
TEST_F(Charsets, ASessionHoldsTheSetItLeftAndNoMore) {
    Host host(0x616E7369);
    ANSICharsets sets(&host);
    sets.ScreenSetup(97);
    ANSIParameters national = session;
    national.modeBits |= ANSI_MODE_DECNRCM;
    const char finals[] = {'0', 'B', '0', 'K', 'R', 'B', '0', 'B'};
    for (int round = 0; round < 10; ++round)
        for (const char f : finals)
            sets.Designate(0, '(', f, 0, &national);
    EXPECT_EQ(Map(sets, "q"), u"q");
    sets.Designate(0, '(', '0', 0, &national);
    EXPECT_EQ(Map(sets, "q"), u"─");
    // Every mixed set but the two the session holds is free for another.
    const CsOwner other = 0x6F746872;
    int made = 0;
    for (const uint16_t set : {33, 74, 37, 41, 47, 39, 48, 36, 45, 43}) {
        uint16_t id = 0;
        made += cs_createmixed(set, 1, &id, other) == CS_OK ? 1 : 0;
    }
    EXPECT_EQ(made, CS_MIXED_COUNT - 2);
}

// Twenty sessions on the default host set share one mixed set, so the ten
// bound the distinct pairs in use. A session that finds no room keeps its
// last set (a new one takes its GL set alone) and the console says why,
// once; with room again it gets its pair.
TEST_F(Charsets, SessionsShareMixedSetsAndOneWithoutRoomKeepsDrawing) {
    std::vector<std::unique_ptr<Host>> hosts;
    std::vector<std::unique_ptr<ANSICharsets>> sessions;
    for (int i = 0; i < 20; ++i) {
        hosts.push_back(std::make_unique<Host>(CsOwner(0x616E7300 + 'a' + i)));
        sessions.push_back(std::make_unique<ANSICharsets>(hosts.back().get()));
        sessions.back()->ScreenSetup(97);
        for (int again = 0; again < 3; ++again)
            sessions.back()->Select(); // asked again: still one hold
        ASSERT_EQ(sessions.back()->ActiveId(), sessions[0]->ActiveId()) << i;
        EXPECT_EQ(Map(*sessions.back(), "A\xA3"), u"A£") << i;
    }
    const uint16_t shared = sessions[0]->ActiveId();
    ASSERT_GE(shared, CS_ID_MIXED);
    // Nine more pairs held by someone else fill the ten.
    const uint16_t nationals[] = {33, 34, 35, 36, 37, 39, 41, 43, 45};
    std::vector<uint16_t> others;
    for (uint16_t n : nationals) {
        uint16_t id = 0;
        ASSERT_EQ(cs_createmixed(n, 1, &id, 999), CS_OK) << n;
        others.push_back(id);
    }

    Host& host = *hosts[0];
    ANSICharsets& first = *sessions[0];
    ANSIParameters nrcm = session;
    nrcm.modeBits |= ANSI_MODE_DECNRCM;
    for (int twice = 0; twice < 2; ++twice)
        first.Designate(0, '(', '0', 0, &nrcm); // DEC special graphics: an eleventh pair
    EXPECT_EQ(first.ActiveId(), shared);
    EXPECT_EQ(Map(first, "q\xA3"), u"q£");
    ASSERT_EQ(host.lines.size(), 1u) << "once for the pair, not for every request";
    char stays[100];
    snprintf(stays, sizeof stays,
             "no mixed set of 2 and 1: all ten mixed sets are in use by other pairs; set %x stays",
             unsigned(shared));
    EXPECT_EQ(host.lines[0], stays);

    Host freshHost(0x616E7378);
    ANSICharsets fresh(&freshHost);
    fresh.ScreenSetup(2);
    EXPECT_EQ(fresh.ActiveId(), 2);
    EXPECT_EQ(Map(fresh, "qx"), u"─│");
    ASSERT_EQ(freshHost.lines.size(), 1u);
    EXPECT_EQ(freshHost.lines[0], "no mixed set of 2 and 1: all ten mixed sets are in use by "
                                  "other pairs; set 2 alone is used");

    // The shared set is held while any session uses it.
    for (size_t i = 1; i < sessions.size(); ++i)
        sessions[i].reset();
    fresh.Select();
    EXPECT_EQ(fresh.ActiveId(), 2) << "session 'a' still holds the shared set";
    CharsetEntry e;
    ASSERT_EQ(cs_releasemixed(others[0], 999), CS_OK);
    first.Select();
    const uint16_t graphics = first.ActiveId();
    EXPECT_GE(graphics, CS_ID_MIXED);
    EXPECT_EQ(Map(first, "q"), u"─");
    // It keeps the set it left, for switching back, with the one hold of
    // its, though it asked four times: a switch to a third pair gives it
    // back.
    EXPECT_EQ(cs_select(shared, hosts[0]->id, &e), CS_OK);
    first.Designate(0, '(', 'K', 0, &nrcm); // German, a pair someone else holds
    CharsetEntry after;
    EXPECT_NE(cs_select(shared, hosts[0]->id, &after), CS_OK);
    fresh.Select();
    EXPECT_EQ(fresh.ActiveId(), graphics) << "the two now share the pair";
}

TEST_F(Charsets, TraceLinesNameEachDesignationAndSelection) {
    Host host(0x616E7369);
    ANSICharsets sets(&host);
    sets.ScreenSetup(97);
    host.tracing = true;
    sets.Designate(0, '(', '0', 0, &session);
    ASSERT_EQ(host.lines.size(), 3u);
    EXPECT_EQ(host.lines[0], "CHS: SBCS, final byte='0'(30), fc2='.'(0)");
    EXPECT_EQ(host.lines[1], "CHS: intermediate character = '('(28), chset=2");
    EXPECT_EQ(host.lines[2].rfind("CHS: new ansicharset=", 0), 0u) << host.lines[2];
    host.lines.clear();
    sets.Select();
    EXPECT_EQ(host.lines[0].rfind("CHS: same ansicharset=", 0), 0u) << host.lines[0];
    // Back to the set before, which the session kept: the same line as
    // when the library hands it out again.
    host.tracing = false;
    const uint16_t graphics = sets.ActiveId();
    sets.Designate(0, '(', 'B', 0, &session);
    const uint16_t ascii = sets.ActiveId();
    host.tracing = true;
    host.lines.clear();
    sets.Designate(0, '(', '0', 0, &session);
    EXPECT_EQ(sets.ActiveId(), graphics);
    char line[80];
    std::snprintf(line, sizeof line, "CHS: new ansicharset=%x, left=2, right=1",
                  unsigned(graphics));
    EXPECT_EQ(host.lines.back(), line);
    sets.Designate(0, '(', 'B', 0, &session);
    EXPECT_EQ(sets.ActiveId(), ascii);
    host.lines.clear();
    sets.SelectSets(8, 8);
    EXPECT_EQ(host.lines[0], "CHS: left=right, ansicharset=8, left=8, right=8");
}

} // namespace
