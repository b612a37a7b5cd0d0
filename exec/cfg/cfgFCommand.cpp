// The "cfgf" console command: inspects the flash blocks.
//
// Every byte of a block may be damaged, so the dump walks it with the
// format's own checked readers and never reads outside the block. The
// values of "hidden." keys are shown by their length only.
#include "cfg/cfgCommand.h"

#include "cfg/cfg.h"
#include "cfg/cfgConsoleLines.h"
#include "cfg/cfgFCore.h"
#include "cfg/cfgFDebug.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// The hexadecimal of a full line ends at column 3 * 7 + 1 = 22, clear of the characters from
// column 28. With 10 bytes per line it would end at 28 and collide, so change the two constants
// together.
enum {
    kBytesPerLine = 8,
    kCharColumn = 28,
    // The longest key text the dump shows.
    kKeyTextSize = 80,
};

// Holds the database lock, which also guards the flash images.
class Locked {
public:
    // Remembers whether the lock was obtained: cfg_lock fails before cfg_init, and the destructor
    // must then not unlock.
    Locked() : held(cfg_lock() == OSL_OK) {}
    ~Locked() {
        if (held) cfg_unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    bool held;
};

// The store and its active block, or null after saying why not.
cfgFCore* Store(cfgConsoleLines& out) {
    // Call it with the lock held. A null result has already been reported, so the callers just
    // return.
    cfgFCore* core = cfgF_Core();
    if (core && core->ActiveBlock() != cfgFCore::NO_BLOCK) return core;
    out.Printf("### Flash store not available.\n");
    return nullptr;
}

char Letter(int block) {
    return char('A' + block);
}

void Info(cfgConsoleLines& out) {
    Locked hold;
    cfgFCore* core = Store(out);
    if (!core) return;
    int block = core->ActiveBlock();
    const uint8_t* image = core->Image(block);
    out.Printf("\nBlock %c: ", Letter(block));
    out.Printf("startPtr:%p  ", static_cast<const void*>(image));
    out.Printf("insertPtr:%p  ", static_cast<const void*>(image + core->InsertPoint(block)));
    out.Printf("Free:%i ", int(core->Free()));
    out.Printf("Stored:%i\n", int(core->Stored(block)));
}

// The one command here that changes a block, so cfgF_CommandWrites has to recognise its letter.
void Corrupt(cfgConsoleLines& out) {
    Locked hold;
    cfgFCore* core = Store(out);
    if (!core) return;
    if (core->CorruptCRC() == OSL_OK)
        out.Printf("The block is now coruppted\n");
    else
        out.Printf("Could not corrupt Block\n");
}

void Level(cfgConsoleLines& out, const std::string& arg) {
    // One digit is read: "d12" sets level 1, while "d" or "dx" reports the level.
    if (arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9')
        cfgF_setDebugLevel(arg[1] - '0');
    else
        out.Printf("Current debug level: %d\n", cfgF_getDebugLevel());
}

void Help(cfgConsoleLines& out) {
    out.Printf("b: Info on the parameter block.\n");
    out.Printf("d[0-9]: change debug message level, 0=least 9=most (%d)\n", cfgF_getDebugLevel());
    out.Printf("i[a|b][v]: Interpret the parameter block.\n");
}

// ---- the block dump -------------------------------------------------------

// Value bytes, 8 to a line: hexadecimal, then from column 28 the bytes as
// characters. Masked bytes show as stars.
void DumpValue(cfgConsoleLines& out, const uint8_t* value, uint32_t length, bool verbose,
               bool masked) {
    for (uint32_t at = 0; at < length; at += kBytesPerLine) {
        // The last line takes what is left: 11 bytes give a line of 8 and one of 3.
        uint32_t n = length - at < uint32_t(kBytesPerLine) ? length - at : uint32_t(kBytesPerLine);
        char line[kCharColumn + kBytesPerLine + 1];
        memset(line, ' ', sizeof line);
        for (uint32_t i = 0; i < n; ++i) {
            static const char kHex[] = "0123456789abcdef";
            uint8_t b = value[at + i];
            line[3 * i] = masked ? '*' : kHex[b >> 4];
            line[3 * i + 1] = masked ? '*' : kHex[b & 15];
            line[kCharColumn + i] = masked ? '*' : b >= 32 && b <= 126 ? char(b) : '.';
        }
        // Cuts the line after its n characters; the spaces from memset keep the character column
        // aligned when n is below 8.
        line[kCharColumn + n] = '\0';
        out.Printf("%*s%s\n", verbose ? 9 : 12, "", line);
    }
}

void DumpCrc(cfgConsoleLines& out, const uint8_t* image, uint32_t at, uint32_t length,
             bool verbose) {
    const uint8_t* e = image + at;
    bool obsolete = !cfgF_EntryIsValid(image, at);
    if (verbose) {
        out.Printf("CRC @ %p: hd:%02x offs:%02x%02x value:%02x%02x", static_cast<const void*>(e),
                   e[0], e[1], e[2], e[3], e[4]);
        out.Printf("%s\n", obsolete ? " (obsolete)" : "");
    } else {
        out.Printf("%p: ", static_cast<const void*>(e));
        out.Printf("CRC:%02x%02x  %5s ", e[3], e[4], obsolete ? "(OBS)" : "");
        out.Printf("Size: %d\n", int(length));
    }
}

void DumpData(cfgConsoleLines& out, const uint8_t* image, uint32_t at, uint32_t length,
              bool verbose) {
    const uint8_t* e = image + at;
    bool obsolete = !cfgF_EntryIsValid(image, at);
    cfgKey key;
    uint32_t keyBytes = 0;
    char keyText[kKeyTextSize] = "";
    // Null means the key was read. Otherwise the reason stands in its place and keyBytes becomes
    // 0, so the whole body counts as value.
    const char* why = cfgF_DecodeKey(image, at, &key, &keyBytes);
    if (why) {
        snprintf(keyText, sizeof keyText, "(%s)", why);
        keyBytes = 0;
    } else {
        cfg_keyToString(&key, keyText, sizeof keyText);
    }
    // An entry whose key cannot be read may be anyone's: its bytes are not
    // shown either.
    const bool masked = why || cfg_isHiddenKey(&key);
    // Cannot wrap below zero, because DumpEntries passes on no length shorter than the header.
    const uint32_t body = length - cfgF_ENTRY_HEADER_SIZE;
    const uint8_t* value = e + cfgF_ENTRY_HEADER_SIZE + keyBytes;
    const uint32_t valueLength = body - keyBytes;
    if (verbose) {
        // An entry without a body has no depth byte of its own, so 0 is printed instead of reading
        // on.
        out.Printf("Info @ %p: hd:%02x offs:%02x%02x kDepth:%02x  ", static_cast<const void*>(e),
                   e[0], e[1], e[2], body > 0 ? e[3] : 0);
        out.Printf("%s\n", obsolete ? "(obsolete)" : "");
        out.Printf("   %-30s   ", keyText);
        for (uint32_t i = 0; i < keyBytes; ++i)
            out.Printf("%02x ", e[cfgF_ENTRY_HEADER_SIZE + i]);
        out.Printf("\n");
        out.Printf("   Data: %d bytes\n", int(valueLength));
    } else {
        out.Printf("%p: ", static_cast<const void*>(e));
        out.Printf("%-30s  ", keyText);
        out.Printf("%3d bytes of data ", int(valueLength));
        out.Printf("%s\n", obsolete ? "(OBS)" : "");
    }
    DumpValue(out, value, valueLength, verbose, masked);
}

void DumpEntries(cfgConsoleLines& out, const uint8_t* image, bool verbose) {
    if (verbose) out.Printf("-\n");
    // Steps from entry to entry by length until the first valid CRC record, which ends the
    // listing; obsolete ones are shown and passed. Meeting the end kind before that record reports
    // the block as corrupt.
    for (uint32_t at = cfgF_FIRST_ENTRY; at < cfgF_BLOCK_SIZE;) {
        cfgFKind kind = cfgF_EntryKind(image, at);
        if (kind == cfgF_KIND_END) {
            out.Printf("DATA BLOCK IS CORRUPT\n");
            return;
        }
        // An entry too short for its own header, or one that reaches past
        // the block, cannot be shown or stepped over.
        uint32_t length = cfgF_EntryLength(image, at);
        // `at` is below the block size here, so the subtraction cannot wrap, and refusing short
        // lengths also keeps a zero length from looping for ever.
        if (length < cfgF_ENTRY_HEADER_SIZE || length > cfgF_BLOCK_SIZE - at) return;
        if (kind == cfgF_KIND_CRC) {
            // The check above goes by the entry's own length; DumpCrc reads the fields of a fixed
            // record, so that record must fit too.
            if (at > cfgF_BLOCK_SIZE - cfgF_CRC_RECORD_SIZE) return;
            DumpCrc(out, image, at, length, verbose);
            if (verbose) out.Printf("-\n");
            if (cfgF_EntryIsValid(image, at)) return;
        } else {
            DumpData(out, image, at, length, verbose);
            if (verbose) out.Printf("-\n");
        }
        at += length;
    }
}

void Dump(cfgConsoleLines& out, const std::string& arg) {
    Locked hold;
    cfgFCore* core = Store(out);
    if (!core) return;
    // "i" dumps the active block, "iv" the same with more detail, "ia" block A and "iav" block A
    // with more detail. An active block is needed even when another is named, as Store returns
    // null without one.
    char which = arg.size() > 1 ? arg[1] : '\0';
    bool verbose = which == 'v' || (arg.size() > 2 && arg[2] == 'v');
    int block = core->ActiveBlock();
    if (which == 'a' || which == 'A' || which == 'b' || which == 'B') {
        block = which == 'a' || which == 'A' ? cfgFCore::BLOCK_A : cfgFCore::BLOCK_B;
        out.Printf("\nBlock %c: ", Letter(block));
    } else {
        out.Printf("\nActive block (%c): ", Letter(block));
    }
    const uint8_t* image = core->Image(block);
    // A status that matches none of the tests below prints its number alone.
    uint8_t status = image[0];
    out.Printf("Status: 0x%02x %s%s%s%s\t", status, status == cfgF_STATUS_FULL ? "Full " : "",
               status == cfgF_STATUS_ACTIVE ? "Active " : "",
               status == cfgF_STATUS_ERASED ? "Empty " : "",
               cfgF_IsObsoleteBlock(status) ? "Obs. " : "");
    out.Printf("Version: %d\n", image[1]);
    DumpEntries(out, image, verbose);
}

} // namespace

void cfgF_Command(const char* text, size_t length) {
    try {
        std::string arg(text ? text : "", text ? strnlen(text, length) : 0);
        if (arg.empty()) return;
        // Its destructor sends an unfinished last line when the try block ends.
        cfgConsoleLines out;
        // The first letter alone picks the command, so "block" runs Info, and an unknown letter,
        // as in "help", prints the help.
        switch (arg[0]) {
        case 'b':
            Info(out);
            break;
        case 'c':
            Corrupt(out);
            break;
        case 'd':
            Level(out, arg);
            break;
        case 'i':
            Dump(out, arg);
            break;
        default:
            Help(out);
            break;
        }
    } catch (const std::bad_alloc&) {
        // Nothing can be said without memory; the task goes on.
    }
}

// Agrees with cfgF_Command, which also goes by the first byte: a leading zero byte makes an empty
// argument there and is not 'c' here.
bool cfgF_CommandWrites(const char* text, size_t length) {
    return text != nullptr && length > 0 && text[0] == 'c';
}
