// The "cfg" and "cfgf" console commands end to end: a line typed on the
// console's pseudo-terminal reaches the configuration task, and its answer
// comes back framed as the console frames every output line. The flash
// store runs on real block files in a temporary folder.
#include "../osl/test_support.h"
#include "FlashFolder.h"
#include "FlashImage.h"
#include "LogCapture.h"

#include "cfg/cfg.h"
#include "cfg/cfgCommand.h"
#include "cfg/cfgFCore.h"
#include "cfg/cfgFDebug.h"
#include "cfg/oslConfigTask.h"
#include "cfg/oslRepository.h"
#include "lib/Buffer.h"
#include "osl/oslConsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using osltest::Pty;
using Lines = std::vector<std::string>;

// A pointer as the system's format engine prints "%p".
std::string Ptr(const void* p) {
    // Expected lines compare addresses as text, so they go through buf_Printf too: how snprintf
    // spells "%p" is up to the host's C library. The string copies the bytes by length before the
    // buffer is freed.
    Buffer* b = buf_Create(nullptr, 0);
    buf_Printf(b, "%p", p);
    std::string s(reinterpret_cast<const char*>(buf_Data(b)), buf_Length(b));
    buf_Free(b);
    return s;
}

// Fills up on the right with blanks and does not cut: "app.3.name" has 10 characters, so a width
// of 30 adds 20. The comparison comes first because width - text.size() is unsigned and would wrap
// to a huge count for a longer text.
std::string Padded(const std::string& text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// Gives four lower-case digits with a first, so 0x50 and 0x1e become "501e". That is the order in
// which the dump prints a CRC's two bytes.
std::string Hex2(uint8_t a, uint8_t b) {
    char text[8];
    snprintf(text, sizeof text, "%02x%02x", a, b);
    return text;
}

// One string for each output line, without the console's framing, which Run adds. A changed help
// text has to be changed here blank for blank, since Run compares the bytes.
Lines Help() {
    return {
        "=== The ZoruvaZO command line interface ==========================",
        " <test>              Runs DB through test (erases flash, though).",
        " <testRepeatedly>    Runs DB through above test until error occures.",
        " <testCache>         Runs DB cache through consistency check.",
        " <erase>             Invalidates cache and erases flash.",
        " <debugLevel>        Reports the current debug level.",
        " <debugLevel++>      Filter more debug messages.",
        " <debugLevel-->      Filter less debug messages.",
        " <debugLevel all>    Show all debug messages.",
        " <debugLevel few>    Show few debug messages.",
        " <getDirFull>        Shows a list of all keys saved in database.",
        " <commitCache>       Writes changes in cache to flash.",
        " <rollbackCache>     Invalidates data in cache.",
        " <get> <key>         Displays the value for the specified key.",
        " <put> <key> <value> Sets the value for the specified key.",
        " <deltree> <key>     Deletes all config keys with matching prefixes",
        "==================================================================",
    };
}

const char kUnknown[] = "### Unknown command. Type \"cfg help\" for a list of commands.";

// Gives each test its own folder, pseudo-terminal, store, console and configuration task. The
// tests type lines through Run, which also checks the whole answer, and look into the flash block
// through Image to work out the addresses a dump must show.
class ConsoleCommands : public ::testing::Test {
protected:
    // The order matters: the folder is named before the store starts, the environment variable is
    // set before the port is created, and the console runs and has shown its prompt before the
    // task starts. If an ASSERT fails here, GoogleTest skips the test body but still calls
    // TearDown.
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty());
        cfgF_SetFolder(folder.path.c_str());
        // Both debug levels belong to the process, not to an object of this fixture, so a level
        // left by an earlier test would still be in force. TearDown sets them back as well.
        cfg_setDebugLevel(0);
        cfgF_setDebugLevel(0);
        StartRepository();
        setenv("ORVALIS_COM1", pty.path.c_str(), 1);
        oslStatus st = 1;
        console = oslConsoleTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        oslSerialPort* port = oslSerialPort::Create(1, 12, 2, 0, 0, 0, 20, 2000, 256, 0, &st);
        ASSERT_EQ(st, OSL_OK);
        task = oslConfigTask::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        ASSERT_EQ(console->AttachPort(port), OSL_OK);
        ASSERT_EQ(console->Start(), OSL_OK);
        // Takes the first prompt out of the stream. Left there, it would stand in front of the
        // first echo and shift every comparison in Run.
        Expect("\r\033[K\r\n >");
        ASSERT_EQ(task->Start(), OSL_OK);
    }
    // Takes things down in the reverse of their start: the task, the console with its port, then
    // the store. The rollback comes while the store still exists and drops values that a test put
    // but did not commit, so the next test does not read them.
    void TearDown() override {
        delete task;
        delete console; // closes and deletes the port
        unsetenv("ORVALIS_COM1");
        cfg_rollbackCache(0);
        delete repository;
        cfgF_SetFolder(nullptr);
        cfg_setDebugLevel(0);
        cfgF_setDebugLevel(0);
    }
    // Also used by a test that shuts the store down and starts it again. The capture lasts until
    // this function returns, so start-up lines stay out of the test's output.
    void StartRepository() {
        LogCapture quiet; // the store's start-up lines
        // Starts as a value other than OSL_OK, so the check below also fails if Instance leaves
        // the status unwritten.
        oslStatus st = 1;
        repository = oslRepository::Instance(&st);
        ASSERT_EQ(st, OSL_OK);
        // Empties the cache, so that after a restart within one test the values come from flash or
        // the defaults and not from what was cached before.
        ASSERT_EQ(cfg_rollbackCache(0), OSL_OK);
    }

    // Reads just as many bytes as it expects. Surplus output is not noticed here but stays in the
    // stream and fails the next Expect, so a command that should print nothing is fully checked
    // only by the command after it.
    void Expect(const std::string& wire) { EXPECT_EQ(Pty::Receive(pty.master, wire.size()), wire); }
    // Types the line and reads its echo, then exactly these output lines.
    void Run(const std::string& line, const Lines& output) {
        // The carriage return ends the typed line; the console echoes the line and prompts again.
        // Each output line then starts with "\r\033[K", which goes back to the first column and
        // erases the prompt, and ends with a new prompt. An empty output list therefore expects
        // the echo and one prompt.
        pty.Send(line + "\r");
        std::string wire = line + "\r\n >";
        for (const std::string& l : output)
            wire += "\r\033[K" + l + "\r\n >";
        Expect(wire);
    }

    // The active block's image. Looked up under the database lock, which
    // the configuration task held while it changed the block: its changes
    // are seen here (the pseudo-terminal orders nothing for threads).
    const uint8_t* Image() const {
        // The lock covers the lookup, while callers read the bytes after it is released. Call this
        // between commands, once Run has read the answer, and not while a command may still be
        // changing the block. The result is null without a core, and At and CrcLine do not check
        // for that.
        cfg_lock();
        cfgFCore* core = cfgF_Core();
        const uint8_t* image = core ? core->Image(core->ActiveBlock()) : nullptr;
        cfg_unlock();
        return image;
    }
    std::string At(uint32_t offset) const { return Ptr(Image() + offset); }
    // The short dump line of a CRC record.
    std::string CrcLine(uint32_t offset, const char* obsolete) const {
        // A CRC record takes five bytes: a header, a two-byte length and the CRC in bytes 3 and 4.
        // "%5s" keeps the columns in place: "(OBS)" fills the five places, and an empty text
        // leaves five blanks. The CRC is read when the expected line is built, so build it after
        // the commit that wrote the record.
        const uint8_t* e = Image() + offset;
        char tail[32];
        snprintf(tail, sizeof tail, "  %5s Size: 5", obsolete);
        return At(offset) + ": CRC:" + Hex2(e[3], e[4]) + tail;
    }

    FlashFolder folder;
    Pty pty;
    // The fixture owns these three objects. They start as null so that TearDown can delete them
    // even when SetUp stopped early, and a test that deletes one itself must set it to null or
    // replace it.
    oslRepository* repository = nullptr;
    oslConsoleTask* console = nullptr;
    oslConfigTask* task = nullptr;
};

// "help", "testCache" and the debug level words are taken in any case, while "get" is not. Each
// unknown line gets the same single answer.
TEST_F(ConsoleCommands, HelpAndWhatIsNotACommand) {
    Run("cfg HELP", Help());
    Run("cfg ?", Help());
    Run("cfg Get app.1.name", {kUnknown}); // "get" must be written as it is
    Run("cfg testRepeatedly", {"### Test harness not compiled in."});
    Run("cfg TESTCACHE", {"### Test harness not compiled in."});
    // With two blanks this is no longer the command "debugLevel all"; the blank is part of the
    // command's text.
    Run("cfg debugLevel  all", {kUnknown});
    // The format characters must come back unchanged in the echo and must not disturb the answer.
    Run("cfg nonsense %s%n", {kUnknown});
}

// Each line starts from the level the one before it left: 0, held at 0, 1, 2, 3, held at 3, 2, 0.
// The steps stop at both ends instead of wrapping round.
TEST_F(ConsoleCommands, DebugLevels) {
    Run("cfg debugLevel", {"=== Debug is OFF ( 0 )."});
    Run("cfg debugLevel--", {"=== Debug is OFF ( 0 )."});
    Run("cfg debugLevel++", {"=== Debug Level is LOW ( 1 )."});
    Run("cfg DEBUGLEVEL++", {"=== Debug Level is MEDIUM ( 2 )."});
    Run("cfg debugLevel all", {"=== Debug Level is HIGH ( 3 )."});
    Run("cfg debugLevel++", {"=== Debug Level is HIGH ( 3 )."});
    Run("cfg debugLevel--", {"=== Debug Level is MEDIUM ( 2 )."});
    Run("cfg debugLevel few", {"=== Debug is OFF ( 0 )."});
    // Asks the database itself, so the answers above are known to come from a level that was
    // really changed.
    EXPECT_EQ(cfg_getDebugLevel(), 0);
}

// Follows single values through the text conversions of "get" and "put". The answers repeat the
// key as it was typed, while the lookup ignores its case: a value put as app.1.name is found as
// App.1.NAME.
TEST_F(ConsoleCommands, GetAndPut) {
    Run("cfg get app.1.name", {">>> app.1.name = \"\""});
    // "get" takes one key and nothing after it; blanks alone may follow, as the "App.1.NAME  "
    // line below shows.
    Run("cfg get app.1.name x", {"### Syntax error: invalid key."});
    Run("cfg put app.1.name Host A", {"::: Put \"app.1.name\" as \"Host A\"."});
    Run("cfg get App.1.NAME  ", {">>> App.1.NAME = \"Host A\""});
    Run("cfg get app.97.ansi.screen.rownum", {">>> app.97.ansi.screen.rownum = \"24\""});
    // Two lines answer a failed conversion: one from cfg_putUIString with the reason, then one
    // from the command with the key. The value stays as it was.
    Run("cfg put peekpad.lineoffset 3x", {"### cfg_putUIString: Can't translate int \"3x\".",
                                          "### Error putting \"peekpad.lineoffset\" as \"3x\"."});
    // Blanks between key and value are skipped, however many there are; they do not become part of
    // the value.
    Run("cfg put peekpad.lineoffset    -3", {"::: Put \"peekpad.lineoffset\" as \"-3\"."});
    Run("cfg get peekpad.lineoffset", {">>> peekpad.lineoffset = \"-3\""});
    Run("cfg get app.name",
        {"### cfg_getUIString: Bad key \"app.name\".", "### Could not retrieve \"app.name\"."});
    // Entities are shown decoded; escapes read back as they were typed.
    Run("cfg put app.97.host.addr a\"<b>", {"::: Put \"app.97.host.addr\" as \"a\"<b>\"."});
    Run("cfg get app.97.host.addr", {">>> app.97.host.addr = \"a\"<b>\""});
    Run("cfg put app.97.ansi.xmitmode.devattr \\u001b[c\\x",
        {"::: Put \"app.97.ansi.xmitmode.devattr\" as \"\\u001b[c\\x\"."});
    Run("cfg get app.97.ansi.xmitmode.devattr",
        {">>> app.97.ansi.xmitmode.devattr = \"\\u001b[c\\u005cx\""});
    // A key token or a value too long to be taken whole is refused.
    std::string longKey = "app.1." + std::string(100, 'n');
    Run("cfg get " + longKey, {"### Syntax error: invalid key."});
    Run("cfg put " + longKey + " v", {"### Syntax error: invalid key."});
    Run("cfg put app.1.name " + std::string(100, 'v'),
        {"### Error putting \"app.1.name\": value longer than 99 characters."});
    // The longest value that is taken: 99 characters and the closing zero make 100 bytes. One
    // character more was refused above instead of being cut.
    Run("cfg put app.1.name " + std::string(99, 'v'),
        {"::: Put \"app.1.name\" as \"" + std::string(99, 'v') + "\"."});
    // What the console shows of a long value is cut; the value is not.
    Run("cfg get app.1.name", {">>> app.1.name = \"" + std::string(99, 'v') + "\""});
    // Nothing typed is ever a format.
    Run("cfg put app.2.name %s%n%p", {"::: Put \"app.2.name\" as \"%s%n%p\"."});
    Run("cfg get app.2.name", {">>> app.2.name = \"%s%n%p\""});
}

// Masking belongs to the console commands, not to the database. "get" on a hidden key prints
// nothing, "put" shows stars in the value's place, and the listing leaves the key out; the key's
// case makes no difference.
TEST_F(ConsoleCommands, SecretsAreNeverShown) {
    Run("cfg get hidden.security.supervisor.password", {});
    Run("cfg get HIDDEN.security.supervisor.password", {});
    Run("cfg debugLevel", {"=== Debug is OFF ( 0 )."}); // nothing came before it
    // One star stands for each character typed: six for "s3cret", three for "101" and two for "4x"
    // below. The error lines are masked too, including the one from the number conversion.
    Run("cfg put hidden.security.user.password s3cret",
        {"::: Put \"hidden.security.user.password\" as \"******\"."});
    Run("cfg put Hidden.security.user.level 101",
        {"### Error putting \"Hidden.security.user.level\" as \"***\"."});
    Run("cfg put hidden.security.user.level 4x",
        {"### cfg_putUIString: Can't translate unsigned \"**\".",
         "### Error putting \"hidden.security.user.level\" as \"**\"."});
    Run("cfg put app.3.name visible", {"::: Put \"app.3.name\" as \"visible\"."});
    Run("cfg getDirFull", {">>> app.3.name = \"visible\""});
    // The defaults stay as they are, only out of sight.
    cfgKey key;
    // Read through the function instead of the console, the value comes back in clear.
    cfg_stringToKey(&key, "hidden.security.supervisor.password");
    char value[16];
    char* buffer = value;
    ASSERT_EQ(cfg_getAsciiString(&key, &buffer, sizeof value), OSL_OK);
    EXPECT_STREQ(value, "480713");

    // The block dump shows a hidden key's length, not its bytes.
    Run("cfg commitCache", {"=== Committing cache...", "=== Cache committed successfully."});
    const uint8_t* image = Image();
    ASSERT_NE(image, nullptr);
    // The first entry starts at offset 2. Bytes 1 and 2 of an entry hold its length, high byte
    // first and header included, so adding it gives the next entry: the CRC record of 5 bytes
    // leads from 2 to 7. Three steps give the four offsets that the dump below must show.
    std::vector<uint32_t> at = {2};
    for (int i = 0; i < 3; ++i)
        at.push_back(at.back() + (uint32_t(image[at.back() + 1]) << 8 | image[at.back() + 2]));
    // The old CRC record, then the cache in descending key order
    // (app.3.name, then the hidden key), then the new CRC record.
    std::string masked = "** ** ** ** ** ** ** ";
    // The hex column is 28 characters wide and each byte takes three. The seven hidden bytes,
    // "s3cret" with its zero, take 21 and need 7 blanks; the eight of "visible" take 24 and need
    // 4.
    masked.resize(28, ' ');
    std::string shown = "76 69 73 69 62 6c 65 00 ";
    shown.resize(28, ' ');
    Run("cfgf i",
        {"", "Active block (A): Status: 0xfe Active \tVersion: 1", CrcLine(at[0], "(OBS)"),
         At(at[1]) + ": " + Padded("app.3.name", 30) + "    8 bytes of data ",
         std::string(12, ' ') + shown + "visible.",
         At(at[2]) + ": " + Padded("hidden.security.user.password", 30) + "    7 bytes of data ",
         std::string(12, ' ') + masked + "*******", CrcLine(at[3], "")});
}

// Shows which layer each command touches: "put" and "deltree" change the cache, "commitCache"
// moves the changes to flash, "rollbackCache" drops them, and "erase" empties both.
TEST_F(ConsoleCommands, CacheFlashAndSubtrees) {
    Run("cfg put viewmgr.increment.x 6", {"::: Put \"viewmgr.increment.x\" as \"6\"."});
    Run("cfg put app.10.name B", {"::: Put \"app.10.name\" as \"B\"."});
    Run("cfg put app.2.name C", {"::: Put \"app.2.name\" as \"C\"."});
    Run("cfg put app.1.name A", {"::: Put \"app.1.name\" as \"A\"."});
    Run("cfg put app.1.type 0", {"::: Put \"app.1.type\" as \"0\"."}); // its default: not stored
    Run("cfg commitCache", {"=== Committing cache...", "=== Cache committed successfully."});
    Run("cfg put app.2.type 1", {"::: Put \"app.2.type\" as \"1\"."}); // only in the cache
    // Ascending byte order of the texts.
    Run("cfg getDirFull",
        {">>> app.1.name = \"A\"", ">>> app.10.name = \"B\"", ">>> app.2.name = \"C\"",
         ">>> app.2.type = \"1\"", ">>> viewmgr.increment.x = \"6\""});
    // Drops app.2.type, which was put after the commit; the values committed before it stay in
    // flash and are listed again further down.
    Run("cfg rollbackCache", {"=== Invalidating cache...", "=== Cache erased successfully."});
    Run("cfg get app.2.type", {">>> app.2.type = \"0\""}); // the default again
    Run("cfg deltree  app.2", {"::: Removed subtree \"app.2\""});
    Run("cfg get app.2.name", {">>> app.2.name = \"\""});
    Run("cfg deltree app.1.name", {"::: Removed subtree \"app.1.name\""});
    Run("cfg deltree", {"::: Removed subtree \"\""}); // names no key: resets nothing
    Run("cfg deltree " + std::string(100, 'a'),
        {"### Error removing subtree \"" + std::string(100, 'a') + "\""});
    // Flash still holds the reset keys until the next commit deletes them.
    Run("cfg getDirFull", {">>> app.1.name = \"\"", ">>> app.10.name = \"B\"",
                           ">>> app.2.name = \"\"", ">>> viewmgr.increment.x = \"6\""});
    Run("cfg erase", {"=== Erasing database...", "--- Erasing cache...", "--- Erasing flash...",
                      "=== Database empty."});
    Run("cfg getDirFull", {});
    Run("cfg get viewmgr.increment.x", {">>> viewmgr.increment.x = \"5\""});
}

TEST_F(ConsoleCommands, AFailedCommitIsReported) {
    // More than the flash store stages in one commit.
    for (int i = 1; i <= 60; ++i) {
        cfgKey key;
        cfg_stringToKey(&key, ("app." + std::to_string(i) + ".name").c_str());
        ASSERT_EQ(cfg_putAsciiString(&key, std::string(90, 'x').c_str()), OSL_OK);
    }
    Run("cfg commitCache",
        {"=== Committing cache...", "### Error encountered while putting element into flash.",
         "### Error writing cache."});
    // The failed commit left the cache as it was, so the values can still be read.
    Run("cfg get app.60.name", {">>> app.60.name = \"" + std::string(90, 'x') + "\""});
}

// "d" with a digit sets the level without an answer; without a digit it reports the level. This
// level is separate from the one "cfg debugLevel" changes.
TEST_F(ConsoleCommands, FlashInfoAndLevels) {
    Run("cfgf", {});
    Run("cfgf d7", {});
    Run("cfgf dx", {"Current debug level: 7"});
    EXPECT_EQ(cfgF_getDebugLevel(), 7);
    Run("cfgf d", {"Current debug level: 7"});
    Run("cfgf x", {"b: Info on the parameter block.",
                   "d[0-9]: change debug message level, 0=least 9=most (7)",
                   "i[a|b][v]: Interpret the parameter block."});
    // Back to 0 before the block is looked at, so that debug messages cannot mix with the lines
    // compared here.
    Run("cfgf d0", {});
    // A fresh block holds two leading bytes and a CRC record of five, which makes 7 stored and
    // leaves 65536 - 7 = 65529 free. The insert pointer stands on the CRC record, not behind it.
    Run("cfgf b",
        {"", "Block A: startPtr:" + At(0) + "  insertPtr:" + At(2) + "  Free:65529 Stored:7"});
}

TEST_F(ConsoleCommands, FlashDump) {
    Run("cfgf i", {"", "Active block (A): Status: 0xfe Active \tVersion: 1", CrcLine(2, "")});
    Run("cfgf ib", {"", "Block B: Status: 0xfb Obs. \tVersion: 255", "DATA BLOCK IS CORRUPT"});

    Run("cfg put app.maxnumapps 10", {"::: Put \"app.maxnumapps\" as \"10\"."});
    Run("cfg commitCache", {"=== Committing cache...", "=== Cache committed successfully."});
    // The number 10 is stored in four bytes, low byte first. None of them is a printable
    // character, so the text column shows four dots.
    std::string value = "0a 00 00 00 ";
    value.resize(28, ' ');
    value += "....";
    // The commit retired the first CRC record and wrote its entry after it.
    const Lines entries = {
        CrcLine(2, "(OBS)"),
        At(7) + ": " + Padded("app.maxnumapps", 30) + "    4 bytes of data ",
        std::string(12, ' ') + value,
        CrcLine(19, ""),
    };
    // A block letter, here in upper case, picks the block and gives the heading "Block A". Without
    // a usable letter, as in "ix" below, the active block is shown under the longer heading with
    // the same entries.
    Lines dump = {"", "Block A: Status: 0xfe Active \tVersion: 1"};
    dump.insert(dump.end(), entries.begin(), entries.end());
    Run("cfgf iA", dump);
    dump[1] = "Active block (A): Status: 0xfe Active \tVersion: 1";
    Run("cfgf ix", dump);

    // The first CRC is that of a fresh block and can be written out; the second is read from the
    // image at 19 + 3 and 19 + 4. Retiring a record cleared one bit of its header, from bf to 3f.
    // The data entry's length, 000c, is 3 bytes of header and length, 5 of key and 4 of value.
    const uint8_t* e = Image();
    Lines verbose = {"",
                     "Active block (A): Status: 0xfe Active \tVersion: 1",
                     "-",
                     "CRC @ " + At(2) + ": hd:3f offs:0005 value:501e (obsolete)",
                     "-",
                     "Info @ " + At(7) + ": hd:9f offs:000c kDepth:02  ",
                     "   " + Padded("app.maxnumapps", 30) + "   02 c9 01 8f 01 ",
                     "   Data: 4 bytes",
                     std::string(9, ' ') + value,
                     "-",
                     "CRC @ " + At(19) + ": hd:bf offs:0005 value:" + Hex2(e[22], e[23]),
                     "-"};
    Run("cfgf iv", verbose);
    Run("cfgf i v", verbose);
    verbose[1] = "Block A: Status: 0xfe Active \tVersion: 1";
    Run("cfgf iav", verbose);
    // The used bytes are 19 + 5 = 24, which leaves 65536 - 24 = 65512 free. Stored counts 19
    // because the retired CRC record's five bytes are left out.
    Run("cfgf b",
        {"", "Block A: startPtr:" + At(0) + "  insertPtr:" + At(19) + "  Free:65512 Stored:19"});
}

TEST_F(ConsoleCommands, ACorruptedBlockIsFoundAtTheNextStart) {
    Run("cfg put app.maxnumapps 10", {"::: Put \"app.maxnumapps\" as \"10\"."});
    Run("cfg commitCache", {"=== Committing cache...", "=== Cache committed successfully."});
    EXPECT_TRUE(cfgF_CheckCRC());
    // The command overwrites the CRC of the live record with 0000, as the dump below shows; the
    // data entry keeps its bytes. The check therefore passes before it and fails after it.
    Run("cfgf c", {"The block is now coruppted"});
    EXPECT_FALSE(cfgF_CheckCRC());
    Run("cfgf i", {"", "Active block (A): Status: 0xfe Active \tVersion: 1", CrcLine(2, "(OBS)"),
                   At(7) + ": " + Padded("app.maxnumapps", 30) + "    4 bytes of data ",
                   std::string(12, ' ') + Padded("0a 00 00 00", 28) + "....",
                   At(19) + ": CRC:0000        Size: 5"});
    // Shut down and start again: the block is set aside, the value lost.
    delete task;
    // TearDown deletes the task and the console again, which does nothing for null. The repository
    // needs no null because StartRepository gives it a new object.
    task = nullptr;
    delete console;
    console = nullptr;
    delete repository;
    StartRepository();
    cfgKey key;
    cfg_stringToKey(&key, "app.maxnumapps");
    // Set to a value other than the default, so the 8 must come from the call.
    uint32_t apps = 0;
    EXPECT_EQ(cfg_getUint(&key, &apps), OSL_OK);
    EXPECT_EQ(apps, 8u);
}

// A damaged entry is shown by its length only: nobody knows whose it is.
TEST(FlashDump, DamagedEntriesAreShownWithoutTheirBytes) {
    FlashFolder folder;
    FlashImage block;
    // The key part claims 11 words, more than a key can have, so the dump counts its 12 bytes as
    // data. With three bytes of header and length the entry takes 15, and the next one starts at 2
    // + 15 = 17.
    std::vector<uint8_t> deep(12, 0x02); // depth 11
    deep[0] = 11;
    block.Entry(cfgF_HEADER_DATA, deep);
    block.Data("app.97.ansi.screen.rownum", {7, 0}); // a number too short
    FlashFolder::Write(folder.A(), block.Close());
    cfgF_SetFolder(folder.path.c_str());
    LogCapture log;
    oslStatus st = 1;
    oslRepository* repository = oslRepository::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    const uint8_t* image = cfgF_Core()->Image(cfgFCore::BLOCK_A);
    // Steps over the second entry by its length, stored in its bytes 1 and 2, to reach the CRC
    // record.
    const uint32_t crc = 17 + (uint32_t(image[18]) << 8 | image[19]);
    log.Clear();
    // Called directly, without a console, so the captured lines end in a plain newline and carry
    // no prompts.
    cfgF_Command("i", 1);
    // A row shows eight bytes, so the 12 hidden ones take a row of eight and a row of four. The
    // second entry's key can be read, so its two bytes are shown although they are too few for its
    // type.
    std::string masked = "** ** ** ** ** ** ** ** ";
    masked.resize(28, ' ');
    std::string second = "07 00 ";
    second.resize(28, ' ');
    EXPECT_EQ(log.Text(),
              "\nActive block (A): Status: 0xfe Active \tVersion: 1\n" + Ptr(image + 2) + ": " +
                  Padded("(key deeper than 10 words)", 30) + "   12 bytes of data \n" +
                  std::string(12, ' ') + masked + "********\n" + std::string(12, ' ') +
                  "** ** ** **" + std::string(17, ' ') + "****\n" + Ptr(image + 17) + ": " +
                  Padded("app.97.ansi.screen.rownum", 30) + "    2 bytes of data \n" +
                  std::string(12, ' ') + second + "..\n" + Ptr(image + crc) +
                  ": CRC:" + Hex2(image[crc + 3], image[crc + 4]) + "        Size: 5\n");
    delete repository;
    cfgF_SetFolder(nullptr);
}

} // namespace
