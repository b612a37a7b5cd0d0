/*
 * Fills a KOVA session's parameter block from the configuration repository and judges whether the
 * session can run with it. Two tables pair the path and key words of a setting with a small
 * function that stores its value, so one reader serves them all. tpman_init lays down defaults,
 * then takes the first table, the soft-key labels and the second table through one shared branch
 * object, whose path is set again for each step. A value that cannot be read is logged and the
 * default stays. The block holds the values as read; kova_CheckParams later rounds and limits the
 * geometry in a separate structure.
 */
#include "OpenApps/kova/KovaParams.h"

#include "OpenApps/kova/KovaLog.h"
#include "cfg/cfgKey.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "lib/Buffer.h"
#include "lib/oslStatus.h"

#include <algorithm>
#include <cstring>

namespace {

// Selects the GetValue overload in ReadKey. Whatever the type, the value then travels to the row's
// function as a uint32_t.
enum class Type { BOOL, UINT, INT };

// A plain function pointer, so the lambdas in the tables must not capture anything.
typedef void (*Apply)(KovaParams& p, uint32_t value);

// One key of the branch: up to two path words, the key word, its type and
// what its value sets.
struct ParamKey {
    const char* path1;
    const char* path2;
    const char* key;
    Type type;
    Apply apply;
};

// Clears as well as sets, because some bits are already on by default: runFlags starts as 0x006F,
// and "video" read as false must leave 0x006D. Any nonzero value sets the bit, which is how the
// number in serial.si.mode becomes a flag.
template <uint16_t KovaParams::*Word, uint16_t Bit> void SetBit(KovaParams& p, uint32_t on) {
    if (on) p.*Word |= Bit;
    else p.*Word &= uint16_t(~Bit);
}

#define RUN(bit) &SetBit<&KovaParams::runFlags, bit>
#define OPT(bit) &SetBit<&KovaParams::optionFlags, bit>
#define SER(bit) &SetBit<&KovaParams::serialFlags, bit>
#define EXT(bit) &SetBit<&KovaParams::extraFlags, bit>
// Converts without a range check, so a field narrower than 32 bits keeps the low bits: 300 stored
// in a uint8_t becomes 44.
#define TO(field, type) [](KovaParams& p, uint32_t v) { p.field = type(v); }

// In the order of the parameter block's groups.
const ParamKey kKeys[] = {
    {nullptr, nullptr, "termno", Type::UINT, TO(termNo, uint16_t)},
    {"screen", nullptr, "colnum", Type::UINT, TO(columns, uint32_t)},
    {"screen", nullptr, "rownum", Type::UINT, TO(rows, uint32_t)},
    {"screen", nullptr, "pagessaved", Type::UINT, TO(pagesSaved, uint32_t)},
    {"screen", nullptr, "fieldsperpage", Type::UINT, TO(fieldsPerPage, uint32_t)},
    {"screen", nullptr, "appparameter", Type::INT, TO(appParameter, int32_t)},
    {"fields", "fontsize", "default", Type::UINT, TO(fontSize, uint32_t)},
    // run flags
    {"fields", nullptr, "video", Type::BOOL, RUN(KOVA_RUN_VIDEO)},
    {"features", nullptr, "queueing", Type::BOOL, RUN(KOVA_RUN_QUEUEING)},
    {"features", nullptr, "kbdlocked", Type::BOOL, RUN(KOVA_RUN_KBDLOCKED)},
    {"features", nullptr, "lclprocess", Type::BOOL, RUN(KOVA_RUN_LCLPROCESS)},
    {"serial", nullptr, "out", Type::BOOL, RUN(KOVA_RUN_SERIAL_OUT)},
    {"serial", nullptr, "in", Type::BOOL, RUN(KOVA_RUN_SERIAL_IN)},
    {"fields", nullptr, "openfkeyonly", Type::BOOL, RUN(KOVA_RUN_OPENFKEYONLY)},
    {"fields", nullptr, "entrymode", Type::UINT,
     [](KovaParams& p, uint32_t v) {
         // The two mode bits are cleared before the new ones go in, or an old mode would mix with
         // the new. Mode 2 on 0x006F gives 0x046F; a value of 5 is cut to 1 and cannot spill into
         // the neighbouring flags.
         p.runFlags = uint16_t((p.runFlags & ~(3u << KOVA_RUN_ENTRYMODE_SHIFT)) |
                               ((v & 3u) << KOVA_RUN_ENTRYMODE_SHIFT));
     }},
    {"tests", nullptr, "pagetest", Type::BOOL, RUN(KOVA_RUN_PAGETEST)},
    {"fields", nullptr, "ignorebarcodefield", Type::BOOL, RUN(KOVA_RUN_IGNOREBARCODE)},
    // option flags
    {"scanner", nullptr, "contnextfield", Type::BOOL, OPT(KOVA_OPT_CONTNEXTFIELD)},
    {"scanner", nullptr, "appendenter", Type::BOOL, OPT(KOVA_OPT_APPENDENTER)},
    {"scanner", nullptr, "appendf0", Type::BOOL, OPT(KOVA_OPT_APPENDF0)},
    {"screen", "scroll", "origin", Type::BOOL, OPT(KOVA_OPT_SCROLL_ORIGIN)},
    {"screen", "scroll", "field", Type::BOOL, OPT(KOVA_OPT_SCROLL_FIELD)},
    {"fields", nullptr, "fieldorder", Type::BOOL, OPT(KOVA_OPT_FIELDORDER)},
    {"fields", nullptr, "entertof0", Type::BOOL, OPT(KOVA_OPT_ENTERTOF0)},
    {"fields", nullptr, "enteronarrow", Type::BOOL, OPT(KOVA_OPT_ENTERONARROW)},
    {"fields", nullptr, "allfieldvideo", Type::BOOL, OPT(KOVA_OPT_ALLFIELDVIDEO)},
    {"characters", nullptr, "uppercase", Type::BOOL, OPT(KOVA_OPT_UPPERCASE)},
    {"features", nullptr, "nextx", Type::BOOL, OPT(KOVA_OPT_NEXTX)},
    {"features", nullptr, "sendmile", Type::BOOL, OPT(KOVA_OPT_SENDMILE)},
    {"scanner", nullptr, "mixedaiag", Type::BOOL, OPT(KOVA_OPT_MIXEDAIAG)},
    // serial flags
    {"serial", "so", "crc", Type::BOOL, SER(KOVA_SER_SO_CRC)},
    {"serial", "si", "crc", Type::BOOL, SER(KOVA_SER_SI_CRC)},
    {"features", nullptr, "binaryprint", Type::BOOL, SER(KOVA_SER_BINARYPRINT)},
    {"serial", "si", "mode", Type::UINT, SER(KOVA_SER_SI_TO_HOST)},
    // extra flags
    {"scanner", nullptr, "rejectifalpha", Type::BOOL, EXT(KOVA_EXTRA_REJECTIFALPHA)},
    {"fields", "editmode", "enhanced", Type::BOOL, EXT(KOVA_EXTRA_ENHANCED)},
    {"features", "lclprocess", "saveonreset", Type::BOOL, EXT(KOVA_EXTRA_SAVEONRESET)},
    // characters
    {"characters", nullptr, "charset", Type::UINT, TO(charset, uint16_t)},
    {"characters", nullptr, "vmatchchar", Type::UINT, TO(vMatchChar, uint16_t)},
    {"characters", nullptr, "hmatchchar", Type::UINT, TO(hMatchChar, uint16_t)},
    {"characters", nullptr, "fillchar", Type::UINT, TO(fillChar, uint16_t)},
    // tests
    {"tests", nullptr, "autorepfn", Type::UINT, TO(autoRepFn, uint8_t)},
    {"tests", nullptr, "autorepto", Type::UINT, TO(autoRepTO, uint8_t)},
    // video
    {"screen", "video", "blink", Type::UINT, TO(video[1], uint8_t)},
    {"screen", "video", "bold", Type::UINT, TO(video[2], uint8_t)},
    {"screen", "video", "reverse", Type::UINT, TO(video[3], uint8_t)},
    // serial framing
    {"serial", "si", "prefix", Type::UINT, TO(siPrefix, uint8_t)},
    {"serial", "si", "suffix", Type::UINT, TO(siSuffix, uint8_t)},
    {"serial", "si", "fkey", Type::UINT, TO(siKey, uint8_t)},
    {"serial", "so", "prefix", Type::UINT, TO(soPrefix, uint8_t)},
    {"serial", "so", "suffix", Type::UINT, TO(soSuffix, uint8_t)},
};

// Read after the labels.
const ParamKey kLastKeys[] = {
    {"screen", nullptr, "colouroverride", Type::BOOL, TO(colourOverride, int32_t)},
    {"screen", nullptr, "foreground", Type::UINT, TO(foreground, int32_t)},
    {"screen", nullptr, "background", Type::UINT, TO(background, int32_t)},
    {"features", nullptr, "printer", Type::UINT, TO(printer, int32_t)},
    {"serial", nullptr, "port", Type::UINT, TO(serialPort, int32_t)},
    {"anchorview", nullptr, "enabled", Type::BOOL, TO(anchorOn, int32_t)},
    {"anchorview", "origin", "x", Type::UINT, TO(originX, int32_t)},
    {"anchorview", "origin", "y", Type::UINT, TO(originY, int32_t)},
};

#undef RUN
#undef OPT
#undef SER
#undef EXT
#undef TO

// The table id of a key word, as the log lines print it.
int WordId(const char* word) {
    return int(cfg_wordToId(word) & ~cfgID_KEYWORD);
}

uint32_t Word(const char* word) {
    return cfg_wordToId(word);
}

// Reads one table row and hands the value to its function. Both failure exits come before the
// apply call, so the field keeps what tpman_defaults gave it.
void ReadKey(KovaParams* p, char letter, oslBranch& branch, const ParamKey& k) {
    oslStatus st;
    // The branch is shared by all rows, so the path is set even for a row without path words;
    // termno must not be looked up under the path of an earlier read.
    if (k.path2) st = branch.SetPath(Word(k.path1), Word(k.path2), cfgID_NULL);
    else if (k.path1) st = branch.SetPath(Word(k.path1), cfgID_NULL);
    else st = branch.SetPath(cfgID_NULL);
    if (st != OSL_OK) {
        if (k.path2)
            kova_log(letter, "tpman_init", "SetPath to key %d %d failed", WordId(k.path1),
                     WordId(k.path2));
        else
            kova_log(letter, "tpman_init", "SetPath to key %d failed", k.path1 ? WordId(k.path1) : 0);
        return;
    }
    // The constructor reports through st, so the value is read only when the key could be made;
    // the check below the reads then covers both kinds of failure.
    oslKey key(&st, &branch, Word(k.key));
    uint32_t value = 0;
    if (st == OSL_OK) {
        if (k.type == Type::BOOL) {
            bool on = false;
            st = key.GetValue(&on);
            value = on;
        } else if (k.type == Type::INT) {
            int32_t v = 0;
            st = key.GetValue(&v);
            // The sign survives the trip through uint32_t: -1 travels as 0xFFFFFFFF and the row's
            // int32_t conversion makes it -1 again.
            value = uint32_t(v);
        } else {
            st = key.GetValue(&value);
        }
    }
    if (st != OSL_OK) {
        kova_log(letter, "tpman_init", "GetValue for key %d failed", WordId(k.key));
        return;
    }
    k.apply(*p, value);
}

// The label keys are the numbers 1 to 30 below screen.label, and key k lands in labels[k - 1]. If
// the path itself cannot be set, the loop still runs, logging and emptying each label.
void ReadLabels(KovaParams* p, char letter, oslBranch& branch) {
    oslStatus st = branch.SetPath(Word("screen"), Word("label"), cfgID_NULL);
    for (int k = 1; k <= KOVA_LABELS; ++k) {
        char16_t* label = p->labels[k - 1];
        // Clearing the whole label first supplies the terminating 0, since the copy below adds
        // none.
        std::memset(label, 0, sizeof p->labels[0]);
        Buffer* text = nullptr;
        // A fresh copy of the path's status for each label, so that one unreadable label does not
        // make the following ones fail.
        oslStatus got = st;
        if (got == OSL_OK) {
            oslKey key(&got, &branch, uint32_t(k));
            if (got == OSL_OK) got = key.GetValue(&text);
        }
        if (got != OSL_OK || text == nullptr) {
            kova_log(letter, "tpman_init", "GetValue for path %d %d key %d failed",
                     WordId("screen"), WordId("label"), k);
            buf_Free(text);
            continue;
        }
        // The buffer's length is in bytes, two for each char16_t. A text of 24 bytes is 12 units
        // and is cut to 9, which keeps the tenth cell 0.
        size_t units = buf_Length(text) / 2;
        if (units > KOVA_LABEL_CELLS - 1) units = KOVA_LABEL_CELLS - 1;
        std::memcpy(label, buf_Data(text), units * 2);
        buf_Free(text);
    }
}

// Watches one key when key is given, otherwise the whole branch at path; recursive matters only
// for a branch. A failure returns without a log line, and the session goes on without that
// notification.
void Monitor(oslRepository* repository, oslBranch& branch, const char* path, const char* key,
             bool recursive, MonitorMsg::Receiver* receiver) {
    if (key) {
        if (branch.SetPath(path ? Word(path) : cfgID_NULL, cfgID_NULL) != OSL_OK) return;
        oslStatus st;
        oslKey k(&st, &branch, Word(key));
        if (st == OSL_OK) repository->MonitorKey(&k, 0, receiver, true);
    } else {
        if (branch.SetPath(path) != OSL_OK) return;
        repository->MonitorBranch(&branch, recursive, 0, receiver, true);
    }
}

} // namespace

// Zeroing the block first leaves the terminal number at 0, which kova_CheckParams refuses, so a
// session whose termno could not be read does not pass on defaults alone.
void tpman_defaults(KovaParams* p) {
    std::memset(p, 0, sizeof *p);
    p->columns = 80;
    p->rows = 24;
    p->pagesSaved = 16;
    p->fieldsPerPage = 80;
    // Always, video, queueing, started, lclprocess and serial output are on; the keyboard lock is
    // off. No table row touches the always and started bits, so reading the keys leaves them set.
    p->runFlags = 0x006F;
    // Besides named options this includes 0x0002, 0x0020 and 0x0040, which have no name in the
    // enum and no table row, so they stay on whatever is configured.
    p->optionFlags = 0x0F67;
    p->charset = 8;
    p->fillChar = '.';
    p->video[1] = 64;
    p->video[2] = 128;
    p->video[3] = 32;
    p->siPrefix = p->soPrefix = 10;
    p->siSuffix = p->soSuffix = 13;
    p->printer = 1;
    p->serialPort = 1;
    p->originX = p->originY = 1;
}

void tpman_init(KovaParams* p, char letter, MonitorMsg::Receiver* monitor) {
    // Replaced before anything else, since the letter is part of the branch root and of the log
    // lines.
    if (letter == 0) letter = 't';
    tpman_defaults(p);
    uint8_t platform = osl_PlatformType();
    p->platformDigit = char(platform + 0x30);
    const char* name = osl_PlatformName(platform);
    // Copies at most 10 characters; the eleventh cell is still 0 from the defaults and ends a
    // longer name.
    std::strncpy(p->platformName, name ? name : "", sizeof p->platformName - 1);

    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Instance(&st);
    // Returning here, or when the root cannot be set, leaves a complete block of defaults, but no
    // monitor is registered.
    if (repository == nullptr || st != OSL_OK) {
        kova_log(letter, "tpman_init", "Access to Repository not successfully initialized");
        return;
    }
    oslBranch branch(&st);
    // The letter's code is itself a word of the root. Going through uint8_t keeps a char above 127
    // from being sign-extended into a different word.
    if (branch.SetRoot(Word("app"), uint32_t(uint8_t(letter)), Word("kova"), cfgID_NULL) != OSL_OK) {
        kova_log(letter, "tpman_init", "SetRoot to key cfgID_app %c cfgID_kova failed", letter);
        return;
    }
    for (const ParamKey& k : kKeys)
        ReadKey(p, letter, branch, k);
    ReadLabels(p, letter, branch);
    for (const ParamKey& k : kLastKeys)
        ReadKey(p, letter, branch, k);

    if (monitor) {
        Monitor(repository, branch, "anchorview", "enabled", false, monitor);
        Monitor(repository, branch, "anchorview.origin", nullptr, true, monitor);
        Monitor(repository, branch, "characters", "charset", false, monitor);
    }
}

bool kova_IsKey(oslKey* key, char letter, const char* path) {
    cfgKey full{}, below{};
    if (key == nullptr || key->GetFullKey(&full) != OSL_OK || cfg_stringToKey(&below, path) == nullptr)
        return false;
    // The root takes three words, so "anchorview.origin.x" needs a full depth of 6. Testing the
    // depth first also rules out longer keys that merely begin with the path.
    if (full.depth != below.depth + 3 || full.words[0] != Word("app") ||
        full.words[1] != uint32_t(uint8_t(letter)) || full.words[2] != Word("kova"))
        return false;
    return std::equal(below.words, below.words + below.depth, full.words + 3);
}

// Fills out even when it returns false. Excess is handled in two ways: columns, rows and pages
// above their limit become 0 and so fail, while fields per page is capped and can still pass.
bool kova_CheckParams(const KovaParams& p, KovaGeometry* out) {
    KovaGeometry g;
    g.termNo = p.termNo;
    // Odd values are rounded down before the limit is tested, so 81 columns become 80 and are
    // accepted, while 82 become 0.
    g.columns = p.columns & ~1u;
    if (g.columns > 80) g.columns = 0;
    g.rows = p.rows & ~1u;
    if (g.rows > 24) g.rows = 0;
    g.pagesSaved = p.pagesSaved > 16 ? 0 : p.pagesSaved;
    // Rounds up to a multiple of 16: 100 gives 115 / 16 = 7, hence 112. Testing against 224 first
    // also keeps the addition from overflowing on a huge value.
    g.fieldsPerPage = p.fieldsPerPage > 224 ? 224 : (p.fieldsPerPage + 15) / 16 * 16;
    *out = g;
    // The minimums apply to the rounded values, so 17 fields per page count as 32 and pass,
    // whereas 19 columns count as 18 and fail.
    return g.columns >= 20 && g.rows >= 4 && g.pagesSaved >= 2 && g.fieldsPerPage >= 32 &&
           g.termNo != 0;
}
