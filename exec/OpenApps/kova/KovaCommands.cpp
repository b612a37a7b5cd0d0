#include "OpenApps/kova/KovaCommands.h"

#include <array>
#include <cstring>

namespace {

// --- Handlers -------------------------------------------------------------

// Scope commands need host queueing.
void RequireQueueing(KovaSession& s, const KovaCmd& cmd) {
    if (!kova_Queueing(s)) kova_fatal(s, "disabled-cmd: %.*s", int(cmd.length), (const char*)cmd.bytes);
}

// A scope may open only while the main list receives.
void RequireNoScope(KovaSession& s, const KovaCmd& cmd) {
    if (s.receiving != &s.mainList)
        kova_fatal(s, "que-scope: %.*s", int(cmd.length), (const char*)cmd.bytes);
}

int QueueScope(KovaSession& s, const KovaCmd& cmd) {
    RequireQueueing(s, cmd);
    RequireNoScope(s, cmd);
    kova_flush(s);
    s.receiving = &s.queueList;
    return 1;
}

int ProcedureScope(KovaSession& s, const KovaCmd& cmd) {
    RequireQueueing(s, cmd);
    RequireNoScope(s, cmd);
    KovaList* slot = kova_ProcedureSlot(s, cmd.bytes[1]);
    kova_flush(s);
    seg_FreeChain(s, slot->head);
    slot->head = nullptr;
    slot->blockCount = 0;
    s.receiving = slot;
    return 1;
}

// The 'B' is kept at the end of the scope, so every queued block and every
// procedure ends with one.
int ScopeEnd(KovaSession& s, const KovaCmd& cmd) {
    RequireQueueing(s, cmd);
    s.commitPos = s.writePos;
    kova_flush(s);
    s.receiving = &s.mainList;
    return 0;
}

int PendingMessage(KovaSession& s, const KovaCmd& cmd) {
    RequireQueueing(s, cmd);
    s.pendingMessages = seg_Append(s.pendingMessages, seg_Make(s, cmd.bytes, cmd.length));
    return 1;
}

// A block start: kept, so that in order everything of its list up to the
// newest 'l' is skipped.
int BlockStart(KovaSession& s, const KovaCmd&) {
    if (s.receiving != &s.mainList && s.receiving != &s.queueList) return 1;
    ++s.receiving->blockCount;
    s.screen->LockForHost(s);
    return 0;
}

int Beep(KovaSession& s, const KovaCmd& cmd) {
    ++s.beepCount;
    if (cmd.next == 'o') ++s.beepCount;
    return 0;
}

int Ignored(KovaSession&, const KovaCmd&) {
    return 1;
}

int StoreByte(KovaSession& s, const KovaCmd& cmd) {
    s.storedByte = cmd.bytes[1];
    return 0;
}

int Insert(KovaSession& s, const KovaCmd& cmd) {
    s.insertedList = seg_Append(s.insertedList, seg_Make(s, cmd.bytes + 2, cmd.length - 2));
    return 0;
}

int ConfirmSequence(KovaSession& s, const KovaCmd& cmd) {
    if (cmd.length == 3 && s.seqChar != 0 && cmd.bytes[2] == s.seqChar) s.seqChar = 0;
    return 0;
}

// 'z' at receipt frees the procedures but host selection and is kept; in
// order it resets the pages.
int ResetAll(KovaSession& s, const KovaCmd&) {
    if (!s.inOrder) {
        kova_FreeProcedures(s, true);
        return 0;
    }
    s.screen->ResetPages(s);
    return 0;
}

// 'X': the procedure of the letter; the current list goes on afterwards.
int RunProcedure(KovaSession& s, const KovaCmd& cmd) {
    run_procedure(s, kova_ProcedureSlot(s, cmd.bytes[1])->head);
    return 0;
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// The supervisor sub-commands: letter, the bytes it needs after it, action.
struct Supervisor {
    uint8_t letter;
    uint8_t arguments;
    void (*run)(KovaSession& s, const uint8_t* args);
};

const Supervisor kSupervisor[] = {
    {'L', 2, [](KovaSession& s, const uint8_t* a) {
         s.kbdDisable = uint8_t(HexDigit(a[0]) << 4 | HexDigit(a[1]));
     }},
    {'l', 2, [](KovaSession& s, const uint8_t* a) {
         s.kbdDisable = s.kbdDisableDefault = uint8_t(HexDigit(a[0]) << 4 | HexDigit(a[1]));
     }},
    {'a', 2, [](KovaSession& s, const uint8_t* a) {
         s.autoRepFn = uint8_t(a[0] - 0x30);
         s.autoRepTO = uint8_t(a[1] - 0x30);
     }},
    {'c', 1, [](KovaSession& s, const uint8_t* a) {
         kova_SelectCharset(s, a[0] == '0' ? 8 : s.params.charset);
     }},
    {'k', 0, [](KovaSession&, const uint8_t*) {}},
    {'s', 0, [](KovaSession&, const uint8_t*) {}},
};

// The tail is copied into an 80-byte scratch buffer first; a longer one is
// refused at receipt as in order.
int SupervisorCommand(KovaSession& s, const KovaCmd& cmd) {
    int size = kova_Num(cmd.bytes[1]);
    if (size < 0 || size > KOVA_SCRATCH) kova_fatal(s, "size %d", size);
    uint8_t scratch[KOVA_SCRATCH];
    std::memcpy(scratch, cmd.bytes + 2, size_t(size));
    uint8_t letter = size > 0 ? scratch[0] : ' ';
    for (const Supervisor& sub : kSupervisor) {
        if (sub.letter != letter || size == 0) continue;
        if (size - 1 < sub.arguments) break;
        sub.run(s, scratch + 1);
        return 1;
    }
    kova_fatal(s, "Illegal_Spvsr %c", letter);
}

// --- The table ------------------------------------------------------------

struct Row {
    uint8_t code;
    uint8_t length;
    uint8_t flags;
    KovaHandler handler;
};

// Commands of the pages, fields, message line and packets: the screen side
// runs them.
int ToScreen(KovaSession& s, const KovaCmd& cmd) {
    return s.screen->Command(s, cmd);
}
constexpr KovaHandler T = &ToScreen;

// Every code with an entry of its own; the rest have length 1 and flags
// 0x01 with the default handler.
const Row kRows[] = {
    {'!', 1, 0x01, T},
    {'#', 1, 0x00, Beep},
    {'$', 2, 0x81, SupervisorCommand},
    {'%', 2, 0x80, SupervisorCommand},
    {'+', 4, 0x00, T},
    {'>', 4, 0x80, T},
    {0x40, 2, 0x00, T},
    {'A', 2, 0x81, PendingMessage},
    {'B', 1, 0x01, ScopeEnd},
    {'C', 1, 0x00, T},
    {'D', 12, 0x01, T},
    {'E', 1, 0x00, T},
    {'F', 2, 0x00, T},
    {'G', 3, 0x00, T},
    {'I', 2, 0x80, Insert},
    {'K', 2, 0x00, StoreByte},
    {'L', 4, 0x81, T},
    {'M', 2, 0x80, T},
    {'N', 2, 0x80, ConfirmSequence},
    {'O', 2, 0x80, T},
    {'P', 2, 0x01, ProcedureScope},
    {'Q', 1, 0x01, QueueScope},
    {'R', 1, 0x00, T},
    {'S', 3, 0x80, T},
    {'T', 5, 0x01, Ignored},
    {'W', 2, 0x00, T},
    {'X', 2, 0x00, RunProcedure},
    {'a', 3, 0x80, T},
    {'b', 3, 0x00, T},
    {'c', 2, 0x00, T},
    {'d', 2, 0x00, T},
    {'e', 2, 0x00, T},
    {'f', 5, 0x80, T},
    {'h', 3, 0x80, T},
    {'i', 7, 0x00, T},
    {'j', 3, 0x80, T},
    {'k', 3, 0x00, T},
    {'l', 1, 0x01, BlockStart},
    {'m', 1, 0x00, T},
    {'o', 2, 0x00, T},
    {'p', 3, 0x00, T},
    {'r', 2, 0x00, T},
    {'s', 2, 0x00, T},
    {'u', 3, 0x80, T},
    {'v', 3, 0x80, T},
    {'w', 3, 0x80, T},
    {'y', 4, 0x80, T},
    {'z', 1, 0x01, ResetAll},
};

constexpr KovaCommand kDefault{1, KOVA_CMD_RECEIPT, &kova_cmd_undefined};

std::array<KovaCommand, 96> MakeTable() {
    std::array<KovaCommand, 96> table;
    table.fill(kDefault);
    for (const Row& r : kRows)
        table[r.code - 0x20] = KovaCommand{r.length, r.flags, r.handler};
    return table;
}

const std::array<KovaCommand, 96> kTable = MakeTable();

} // namespace

const KovaCommand& kova_cmd_lookup(uint8_t code) {
    if (code >= 0x20 && code <= 0x7F) return kTable[code - 0x20];
    return kDefault;
}

int kova_cmd_undefined(KovaSession& s, const KovaCmd& cmd) {
    if (kova_Queueing(s) && !(s.params.runFlags & KOVA_RUN_IGNOREBARCODE))
        kova_fatal(s, "kova-cmd: %.*s", 1, (const char*)cmd.bytes);
    return 1;
}
