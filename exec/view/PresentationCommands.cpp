// The "PMGR" console commands: character-set tables, the output character
// set of the manager's screen, display and screen dumps, and the
// keyboard, scanner and touch-screen traces.
#include "view/PresentationMgr.h"

#include "display/Displayer.h"
#include "text/mapping.h"
#include "win/scrRegistry.h"
#include "win/screen.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {

// Printed whole when no command matches, which includes D or c with an id that ParseId refuses.
const char* const kHelp[] = {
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

// A whole number in the base after the command letter: true with the
// value when the rest is one number of at most 16 bits.
bool ParseId(const std::string& text, int base, uint16_t* id) {
    // Eight digits are the most that can't overflow the 32-bit value: even FFFFFFFF in base 16
    // still fits. The 16-bit limit is tested after the loop.
    if (text.empty() || text.size() > 8) return false;
    uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (digit >= base) return false;
        // For example "1b5" in base 16 runs 1, then 1 * 16 + 11 = 27, then 27 * 16 + 5 = 437.
        value = value * uint32_t(base) + uint32_t(digit);
    }
    if (value > 0xFFFF) return false;
    *id = uint16_t(value);
    return true;
}

struct Trace {
    char letter;
    const char* name; // as the messages call it
};

} // namespace

oslStatus PresentationMgr::Handle(ConsoleCommandMsg* m) {
    std::string args;
    // The arguments are copied out first, because the message is deleted here before the command
    // runs.
    m->GetArgs(&args, true);
    delete m;
    Command(args);
    return OSL_OK;
}

void PresentationMgr::Command(const std::string& args) {
    // The line goes through "%s", so a percent sign in it is printed and not taken as a format.
    auto print = [this](const char* line) { oslConsoleTask::Printf(console, "%s", line); };
    const char command = args.empty() ? '\0' : args[0];
    const std::string rest = args.empty() ? std::string() : args.substr(1);
    uint16_t id = 0;

    // The id is decimal here but hexadecimal for c: "D437" and "c1b5" name the same set.
    if (command == 'D' && ParseId(rest, 10, &id)) {
        // Converts each byte value on its own, as a one-byte source. The target has room for two
        // 16-bit units, of which the first is printed; a byte that yields none shows as U+0000
        // beside the converter's result.
        for (int byte = 0; byte < 256; ++byte) {
            uint8_t in = uint8_t(byte);
            uint8_t out[4] = {};
            CsBuffer source{id, 1, 1, &in};
            CsBuffer target{CS_ID_UCS2, sizeof out, 0, out};
            const int result = cs_convert(&source, &target, CS_MODE_KEEP);
            char16_t unit = 0;
            if (target.length >= 2) std::memcpy(&unit, out, 2);
            oslConsoleTask::Printf(console, "%d -> %d U+%04x\n", byte, result, unsigned(unit));
        }
        return;
    }
    if (command == 'c' && ParseId(rest, 16, &id)) {
        if (selectcharset(id) != 0)
            oslConsoleTask::Printf(console, "Error switching to character set %X\n", unsigned(id));
        return;
    }
    if (command == 'd') {
        Displayer* display = Displayer::Instance();
        print("Display Dump\n\n");
        oslConsoleTask::Printf(console, "Size = %d pixels wide by %d pixels high\n\n",
                               int(display->Width()), int(display->Height()));
        oslConsoleTask::Printf(console, "Colour support: %s\n\n",
                               display->IsColour() ? "Yes" : "No");
        print("Primary bitmap data:");
        display->Dump(1);
        print("\nSecondary bitmap data:");
        display->Dump(0);
        return;
    }
    if (command == 's') {
        size_t length = 0;
        // The id ends at a blank or after four characters: "sTbar" looks for Tbar, while "s Tbar"
        // has an id of length 0 and lists the screens.
        while (length < rest.size() && length < 4 && rest[length] != ' ')
            ++length;
        if (length == 0) {
            scrreg_List();
        } else {
            // Zero-filled for ids shorter than four characters. A full four-character id has no
            // terminator, so this is not a C string.
            char wanted[4] = {};
            std::memcpy(wanted, rest.data(), length);
            ScreenRecord* screen = nullptr;
            if (scrreg_FindLocked(wanted, &screen) == OSL_OK) {
                scr_Dump(screen);
                // The search hands the screen back locked; it stays locked through the dump and
                // must be released here.
                scr_Unlock(screen);
            } else {
                print("Screen not found.");
            }
        }
        print("Done.");
        return;
    }
    static const Trace traces[] = {{'K', "keyboard"}, {'S', "scanner"}, {'T', "touch screen"}};
    // Runs parallel to the traces table: entry i is the flag that traces[i] names, so both must be
    // changed together.
    std::atomic<bool>* flags[] = {&keyboardDebug, &scannerDebug, &touchDebug};
    for (int i = 0; i < 3; ++i) {
        if (command != traces[i].letter) continue;
        // Only the exact words switch a trace; "K" alone or "KON" prints the two hints and leaves
        // the flag as it was.
        if (rest == "on" || rest == "off") {
            flags[i]->store(rest == "on");
            oslConsoleTask::Printf(console, "%s debug output is %s", traces[i].name, rest.c_str());
        } else {
            // The format is %c followed by the letters "on", so the letter K gives "Kon"; the next
            // one gives "Koff" the same way.
            oslConsoleTask::Printf(console, "enter %con to turn %s debug on", traces[i].letter,
                                   traces[i].name);
            oslConsoleTask::Printf(console, "enter %coff to turn %s debug off", traces[i].letter,
                                   traces[i].name);
        }
        return;
    }
    for (const char* line : kHelp)
        print(line);
}
