// The "PMGR" console commands end to end: a line typed on the console's
// pseudo-terminal reaches the presentation manager, and what it prints
// comes back as the console frames it; the traces it turns on show the
// keys, taps and scans as they pass.
#include "presentation_support.h"

#include "display/Displayer.h"
#include "win/keycodes.h"

#include <gtest/gtest.h>

namespace {

using namespace pmgrtest;
using Lines = std::vector<std::string>;

const Lines kHelp = {
    "c[id]  set output character set (in hex)\n",
    "D[id]  dump conversion to Unicode of charset id\n",
    "d      dump contents of the display to the console",
    "s[id]  list screen ids, dump screen contents to the console",
    "Ton    turn touch screen debug on",
    "Toff   turn touch screen debug off",
    "Kon    turn keyboard debug on",
    "Koff   turn keyboard debug off",
    "Son    turn scanner debug on",
    "Soff   turn scanner debug off",
};

class PmgrCommands : public PresentationTest {
protected:
    // Output that no typed line caused, framed as the console frames it.
    void ExpectOutput(const Lines& outputs) {
        std::string wire;
        for (const std::string& out : outputs)
            wire += "\r\033[K" + out + "\r\n >";
        Expect(wire);
    }
};

TEST_F(PmgrCommands, TracesAreSwitchedOnAndOff) {
    const struct {
        char letter;
        std::string name;
    } traces[] = {{'K', "keyboard"}, {'S', "scanner"}, {'T', "touch screen"}};
    for (const auto& t : traces) {
        const std::string k(1, t.letter);
        const Lines help = {"enter " + k + "on to turn " + t.name + " debug on",
                            "enter " + k + "off to turn " + t.name + " debug off"};
        Run("PMGR " + k + "on", {t.name + " debug output is on"});
        Run("PMGR " + k + "off", {t.name + " debug output is off"});
        // "on" and "off" must end the text.
        Run("PMGR " + k + "onx", help);
        Run("PMGR " + k + "Off", help);
        Run("PMGR " + k, help);
    }
    EXPECT_FALSE(manager->KeyboardDebug());
}

TEST_F(PmgrCommands, AnythingElsePrintsTheHelp) {
    Run("PMGR x", kHelp);
    Run("PMGR", kHelp);
    Run("PMGR %s%n", kHelp);
    Run("PMGR cZZ", kHelp); // not a hexadecimal id
    Run("PMGR D", kHelp);
    Run("PMGR Aon", kHelp); // no audio trace among the commands
}

TEST_F(PmgrCommands, KeyboardTraceShowsEachKey) {
    Run("PMGR Kon", {"keyboard debug output is on"});
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    // A 16-bit code whose low byte is printable is not that character.
    for (uint16_t code : {uint16_t('a'), uint16_t(0x141), uint16_t(0x1B), KEY_DISPLAY_MENU})
        keyboard->SendKey(code, 0);
    ExpectOutput({"KeyBoard Input to Test:0x61 (a)", "KeyBoard Input to Test:0x141 (.)",
                  "KeyBoard Input to Test:0x1b (.)", "KeyBoard Input to Test:0xe041 (.)"});
}

// While the screen in front takes a password, the trace shows nothing of
// the keys.
TEST_F(PmgrCommands, KeyboardTraceHidesSecretInput) {
    Run("PMGR Kon", {"keyboard debug output is on"});
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    ASSERT_EQ(scr_SetSecretInput(true), 0);
    keyboard->SendKey('s', 0);
    keyboard->SendKey(KEY_ENTER, 0);
    ExpectOutput({"KeyBoard Input to Test:* (*)", "KeyBoard Input to Test:* (*)"});
    ASSERT_EQ(scr_SetSecretInput(false), 0);
    keyboard->SendKey('s', 0);
    ExpectOutput({"KeyBoard Input to Test:0x73 (s)"});
    Send({}); // the trace comes before the key is queued
    EXPECT_EQ(TakeKeys(), (std::vector<uint16_t>{'s', KEY_ENTER, 's'}));
}

TEST_F(PmgrCommands, TouchAndScannerTraces) {
    ASSERT_EQ(setforeground("Test"), OSL_OK);
    Run("PMGR Ton", {"touch screen debug output is on"});
    keyboard->SendTouch(5, -6);
    ExpectOutput({"Touch Screen Input to Test:(X=5,Y=-6)"});
    Run("PMGR Son", {"scanner debug output is on"});
    scanner.Scan(u"AB\x1b\u0141");
    // The low byte of each character; control bytes are not sent on.
    ExpectOutput({"Scanner Input to Test: AB.A"});
    log.Until("Arm"); // the scan is queued
    EXPECT_EQ(TakeKeys(), std::vector<uint16_t>{KEY_DATA});
}

TEST_F(PmgrCommands, OutputCharacterSetOfTheManagersScreen) {
    Run("PMGR c1234", {"Error switching to character set 1234"});
    Run("PMGR c63", {}); // 99, UTF-8
    Run("PMGR K", {"enter Kon to turn keyboard debug on", "enter Koff to turn keyboard debug off"});
    ScreenLock hold(views.pmgr);
    EXPECT_EQ(views.pmgr->charset.charset, CS_ID_UTF8);
}

TEST_F(PmgrCommands, ConversionTableOfACharacterSet) {
    Lines table;
    for (int byte = 0; byte < 256; ++byte) {
        // A byte on its own is UTF-8 only below 0x80: what the conversion
        // says of the others is the conversion's to say.
        uint8_t in = uint8_t(byte), out[4] = {};
        CsBuffer source{CS_ID_UTF8, 1, 1, &in};
        CsBuffer target{CS_ID_UCS2, 4, 0, out};
        const int result = cs_convert(&source, &target, CS_MODE_KEEP);
        if (byte < 0x80) {
            ASSERT_EQ(result, 0);
        }
        const unsigned unit = target.length >= 2 ? unsigned(out[0] | out[1] << 8) : 0;
        char line[64];
        snprintf(line, sizeof line, "%d -> %d U+%04x", byte, result, unit);
        table.push_back(line);
    }
    EXPECT_EQ(table[65], "65 -> 0 U+0041");
    Run("PMGR D99", table);
}

TEST_F(PmgrCommands, DisplayDump) {
    Displayer* display = Displayer::Instance();
    display->createFrameBitmaps(0, 0, 3, 2);
    display->FillColour(0, 0, 3, 2, 5);
    const std::string colour = display->IsColour() ? "Yes" : "No";
    const std::string row = display->IsColour() ? "555" : "111";
    Run("PMGR d", {"Display Dump\n\n", "Size = 3 pixels wide by 2 pixels high\n\n",
                   "Colour support: " + colour + "\n\n", "Primary bitmap data:", row, row,
                   "\nSecondary bitmap data:", row, row});
}

TEST_F(PmgrCommands, ScreenListAndDump) {
    Lines list = {"Screen ids:"};
    for (int i = 0; i < SCRREG_SLOTS; ++i)
        if (ScreenRecord* s = scrreg_Slot(i)) list.push_back("    " + Id(s));
    ASSERT_EQ(list.size(), 4u) << "PMGR, INDC and Test";
    list.push_back("Done.");
    Run("PMGR s", list);

    Lines dump;
    {
        LogCapture capture; // the dump as the window library writes it
        scr_Dump(getscreen());
        for (std::string line : capture.Lines()) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            dump.push_back(line);
        }
    }
    ASSERT_GT(dump.size(), 20u);
    EXPECT_EQ(dump[0], "    id: Test");
    dump.push_back("Done.");
    Run("PMGR sTest", dump);
    Run("PMGR sTest and more", dump); // the id ends at a blank
    Run("PMGR sNone", {"Screen not found.", "Done."});
}

} // namespace
