/*
 * Cuts the host's bytes into commands, keeps them in lists of segments and runs them in order.
 * Data taken by kova_host_input goes through kova_segment, which runs receipt commands at once and
 * gathers complete ones in the receive buffer; kova_flush turns these into a segment of the
 * receiving list, and kova_run works off one segment of the current list. hostmain repeats this
 * without end and holds back after a 'B' until lockState is at least 1. kova_InitHost comes first.
 * An error leaves through kova_fatal, which does not return, so raw memory is freed in catch
 * blocks.
 */
#include "OpenApps/kova/KovaCommands.h"
#include "OpenApps/kova/KovaLog.h"
#include "OpenApps/kova/KovaSession.h"
#include "scanner/Scanner.h"

#include "lib/Buffer.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Until pages, the message line and packets exist: the lock state is all
// the interpreter's loop depends on.
class ScreenStandIn : public KovaScreenSide {
public:
    void ResetPages(KovaSession& s) override { s.lockState = 1; }
    void EraseFields(KovaSession&) override {}
    // The segments handed to Greeting and ShowMessage belong to the screen side, so they are freed
    // here although nothing is shown.
    void Greeting(KovaSession& s, KovaSegment* commands) override { seg_FreeChain(s, commands); }
    bool MessageLineActive(KovaSession&) override { return false; }
    void ClearMessageLine(KovaSession&) override {}
    void ShowMessage(KovaSession& s, KovaSegment* command) override { seg_FreeChain(s, command); }
    void DrawStatusLine(KovaSession&) override {}
    void LockForHost(KovaSession& s) override { s.lockState = 2; }
    void Acknowledge(KovaSession&) override {}
    void RunLocalProcessing(KovaSession& s) override { s.localRequest = 0; }
    void Key(KovaSession&, int) override {}
    void NextTimeout(KovaSession& s) override {
        if (s.lockState < 0) s.lockState = 0;
    }
    void ClockTimeout(KovaSession&) override {}
    void AutoReply(KovaSession&, const char16_t*, int) override {}
    void SerialFrame(KovaSession&, const uint8_t*, size_t) override {}
    void DumpPage(KovaSession& s, int page) override {
        kova_log(s.letter, "deb_page", page < 0 || page > 15 ? "Bad page#" : "Page not allocated");
    }
    void DumpJob(KovaSession&, int) override {}
    void Reset(KovaSession&) override {}
    int Command(KovaSession& s, const KovaCmd& cmd) override { return kova_cmd_undefined(s, cmd); }
};

// One object can serve several sessions, since it has no fields and changes just the session
// passed in.
ScreenStandIn standIn;

void FreeList(KovaSession& s, KovaList& list) {
    seg_FreeChain(s, list.head);
    list.head = nullptr;
    list.blockCount = 0;
}

// Feeds a chain of segments to the segmenter, freeing each; fatal with
// `what` when a command is left incomplete after one. True when any was fed.
bool FeedChain(KovaSession& s, KovaSegment** chain, const char* what) {
    bool fed = false;
    while (*chain) {
        // Once unlinked, the segment is held by this function alone, so the normal path and the
        // exception path both have to free it.
        KovaSegment* segment = *chain;
        *chain = seg_Unlink(s, segment);
        fed = true;
        try {
            kova_segment(s, segment->data, segment->length);
        } catch (...) {
            seg_Free(s, segment);
            throw;
        }
        seg_Free(s, segment);
        if (s.pending != 0) kova_fatal(s, what, s.pending);
    }
    return fed;
}

} // namespace

// The full length of the command at `at` in `bytes` (`left` of them):
// fixed part and counted tail; fatal when the segment ends first.
size_t kova_CommandLength(KovaSession& s, const uint8_t* at, size_t left) {
    const KovaCommand& c = kova_cmd_lookup(at[0]);
    size_t length = c.length;
    // The fixed part is checked before its last byte is read as the count. A command of 4 fixed
    // bytes that counts 6 more needs 10 bytes left.
    if (left < length) kova_fatal(s, "End of pkt.");
    if (c.flags & KOVA_CMD_TAIL) {
        int tail = kova_Num(at[length - 1]);
        if (tail < 0) kova_fatal(s, "datasize %d", tail);
        length += size_t(tail);
        if (left < length) kova_fatal(s, "End of pkt.");
    }
    return length;
}

KovaScreenSide* kova_ScreenStandIn() {
    return &standIn;
}

// Sets the lists to empty without freeing them, so a session that still holds segments needs
// kova_FreeHost first. A byte budget or screen chosen beforehand is kept.
void kova_InitHost(KovaSession& s) {
    s.commitPos = s.writePos = s.pending = 0;
    s.mainList = KovaList{nullptr, 0};
    s.queueList = KovaList{nullptr, 0};
    for (KovaList& p : s.procedures)
        p = KovaList{nullptr, 0};
    s.insertedList = s.broadcastList = s.pendingMessages = nullptr;
    s.receiving = s.current = &s.mainList;
    s.hostDataSeen = false;
    s.inOrder = false;
    s.cmdCode = 0;
    s.cmdLength = 0;
    s.seqChar = 0;
    s.beepCount = 0;
    s.localRequest = 0;
    s.hostCharset = 8;
    s.secondCharset = 31;
    if (s.byteBudget == 0) s.byteBudget = KOVA_DEFAULT_BUDGET;
    if (s.screen == nullptr) s.screen = kova_ScreenStandIn();
}

void kova_FreeHost(KovaSession& s) {
    FreeList(s, s.mainList);
    FreeList(s, s.queueList);
    for (KovaList& p : s.procedures)
        FreeList(s, p);
    seg_FreeChain(s, s.insertedList);
    seg_FreeChain(s, s.broadcastList);
    seg_FreeChain(s, s.pendingMessages);
    s.insertedList = s.broadcastList = s.pendingMessages = nullptr;
    s.commitPos = s.writePos = s.pending = 0;
    s.receiving = s.current = &s.mainList;
    s.seqChar = 0;
    s.localRequest = 0;
}

// The first error wins: any non-zero fatalLength, also the -1 set while the reset message is being
// built, refuses a later text. Long text is cut so that prefix and text fill at most
// KOVA_FATAL_TEXT bytes, and the closing zero needs one byte more in fatalText.
bool kova_SetFatalText(KovaSession& s, const char* text, size_t length) {
    if (s.fatalLength != 0) return false;
    static const char kPrefix[] = "RESET: ";
    size_t prefix = sizeof kPrefix - 1;
    if (length > KOVA_FATAL_TEXT - prefix) length = KOVA_FATAL_TEXT - prefix;
    std::memcpy(s.fatalText, kPrefix, prefix);
    std::memcpy(s.fatalText + prefix, text, length);
    s.fatalLength = int16_t(prefix + length);
    s.fatalText[s.fatalLength] = 0;
    return true;
}

// Needs the text left by kova_SetFatalText. The message is built as an 'A' command: code, length
// plus 0x30, text; "RESET: p-call" has 13 bytes, so its length byte is 0x3D. The host lists are
// freed before the message is made, because kova_FreeHost would free it too.
void kova_ShowResetMessage(KovaSession& s) {
    int16_t textLength = s.fatalLength;
    s.fatalLength = -1;
    kova_FreeHost(s);
    kova_SelectCharset(s, 8);
    uint8_t message[2 + KOVA_FATAL_TEXT];
    message[0] = 'A';
    message[1] = uint8_t(textLength + 0x30);
    std::memcpy(message + 2, s.fatalText, size_t(textLength));
    s.pendingMessages = seg_Make(s, message, size_t(textLength) + 2);
    s.screen->ClearMessageLine(s);
    s.lockState = 2;
    scanner_SetDisabled(2);
    kova_ShowNextMessage(s);
}

void kova_fatal(KovaSession& s, const char* format, ...) {
    Buffer* text = buf_Create(nullptr, 0);
    va_list args;
    va_start(args, format);
    int n = text ? buf_VPrintf(text, format, args) : -1;
    va_end(args);
    // The text is copied to the stack so that the buffer can be freed before Fatal, which does not
    // come back. When formatting fails, the bare format string is reported instead.
    char out[KOVA_FATAL_TEXT];
    size_t length = 0;
    if (n >= 0) {
        length = buf_Length(text) < sizeof out ? buf_Length(text) : sizeof out;
        std::memcpy(out, buf_Data(text), length);
    } else {
        length = std::strlen(format) < sizeof out ? std::strlen(format) : sizeof out;
        std::memcpy(out, format, length);
    }
    buf_Free(text);
    s.side->Fatal(out, length);
    // Fatal never returns; should a side break that promise, end here.
    std::abort();
}

// Sets both sets together: 83 gives the pair 8 and 83, 85 gives 73 and 85, 89 gives 9 and 85, and
// an id not listed is used itself, paired with 31.
void kova_SelectCharset(KovaSession& s, uint16_t id) {
    switch (id) {
    case 82:
    case 83:
    case 90:
        s.hostCharset = 8;
        s.secondCharset = id;
        break;
    case 84:
    case 85:
    case 86:
        s.hostCharset = 73;
        s.secondCharset = id;
        break;
    case 89:
        s.hostCharset = 9;
        s.secondCharset = 85;
        break;
    default:
        s.hostCharset = id;
        s.secondCharset = 31;
        break;
    }
}

// The text in what is a format that receives the rejected value as its one int.
int kova_RangedNum(KovaSession& s, uint8_t byte, int low, int high, const char* what) {
    int value = kova_Num(byte);
    if (value < low || value > high) kova_fatal(s, what, value);
    return value;
}

// Letters from '/' to 0x7F map to slots from 0 up, so 'A' (0x41) is slot 18. Slot 0 is the one
// kova_FreeProcedures can keep.
KovaList* kova_ProcedureSlot(KovaSession& s, uint8_t letter) {
    if (letter < '/' || letter > 0x7F) kova_fatal(s, "proc %d", int(letter) - 0x2F);
    KovaList* slot = &s.procedures[letter - '/'];
    // A first segment with a non-zero offset is partly read, so its procedure can be neither
    // replaced nor called again at this point.
    if (slot->head && slot->head->offset != 0) kova_fatal(s, "p-call");
    return slot;
}

void kova_FreeProcedures(KovaSession& s, bool keepHostSelection) {
    for (int i = keepHostSelection ? 1 : 0; i < KOVA_PROCEDURES; ++i) {
        // A scope still receiving into the slot keeps receiving into an
        // empty one.
        FreeList(s, s.procedures[i]);
    }
}

// --- The segmenter ------------------------------------------------------------

void kova_flush(KovaSession& s) {
    // Just the bytes below commitPos are complete commands. A half-received command behind them
    // slides to the front of the buffer, so positions and pointers taken before a flush no longer
    // hold.
    if (s.commitPos > 0) {
        KovaSegment* segment = seg_Make(s, s.receiveBuffer, size_t(s.commitPos));
        s.receiving->head = seg_Append(s.receiving->head, segment);
    }
    int incomplete = s.writePos - s.commitPos;
    if (incomplete > 0 && s.commitPos > 0)
        std::memmove(s.receiveBuffer, s.receiveBuffer + s.commitPos, size_t(incomplete));
    s.commitPos = 0;
    s.writePos = incomplete;
}

// The count in pending carries a command across calls: above zero, fixed bytes are missing; below
// zero, tail bytes are; zero lies between commands. A command of 2 fixed bytes that counts 5 more
// goes 2, 1, 0, -5 and back up to 0, wherever the input is split.
void kova_segment(KovaSession& s, const uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count) {
        if (s.pending == 0) {
            const KovaCommand& c = kova_cmd_lookup(bytes[i]);
            // Every command must fit whole below the flush mark.
            if (s.writePos + c.length > KOVA_FLUSH_AT) kova_flush(s);
            s.pending = c.length;
        }
        if (s.pending > 0) {
            size_t n = count - i < size_t(s.pending) ? count - i : size_t(s.pending);
            std::memcpy(s.receiveBuffer + s.writePos, bytes + i, n);
            s.writePos += int(n);
            s.pending -= int(n);
            i += n;
            if (s.pending > 0) return;
            const KovaCommand& c = kova_cmd_lookup(s.receiveBuffer[s.commitPos]);
            if (c.flags & KOVA_CMD_TAIL) {
                int tail = kova_Num(s.receiveBuffer[s.writePos - 1]);
                if (tail < 0) {
                    // The bad command is taken out of the buffer before the error, as nothing
                    // after kova_fatal runs.
                    s.writePos = s.commitPos;
                    s.pending = 0;
                    kova_fatal(s, "datasize %d", tail);
                }
                if (s.writePos + tail > KOVA_FLUSH_AT) kova_flush(s);
                s.pending = -tail;
            }
        }
        if (s.pending < 0) {
            size_t want = size_t(-s.pending);
            size_t n = count - i < want ? count - i : want;
            std::memcpy(s.receiveBuffer + s.writePos, bytes + i, n);
            s.writePos += int(n);
            s.pending += int(n);
            i += n;
            if (s.pending < 0) return;
        }
        // The command is complete.
        s.inOrder = false;
        const uint8_t* at = s.receiveBuffer + s.commitPos;
        const KovaCommand& c = kova_cmd_lookup(at[0]);
        if (c.flags & KOVA_CMD_RECEIPT) {
            KovaCmd cmd{at, size_t(s.writePos - s.commitPos), 0};
            s.cmdCode = at[0];
            s.cmdLength = int(cmd.length);
            // A non-zero result drops the command by pulling writePos back. The handler may have
            // flushed meanwhile, so commitPos is read afresh and the old pointer is not used
            // again.
            if (c.handler(s, cmd) != 0) {
                s.writePos = s.commitPos;
                continue;
            }
        }
        s.commitPos = s.writePos;
    }
}

// --- The executor -------------------------------------------------------------

void kovaexe(KovaSession& s, const KovaCmd& cmd) {
    s.inOrder = true;
    s.cmdCode = cmd.bytes[0];
    s.cmdLength = int(cmd.length);
    if (s.debugLevel >= 50)
        kova_log(s.letter, "kovaexe", "KOVAC: %s", kova_Escape(cmd.bytes, cmd.length).c_str());
    kova_cmd_lookup(cmd.bytes[0]).handler(s, cmd);
}

// Skipping still has to see two codes: 'N', which can clear the awaited seqChar, and 'l', which
// lowers the count raised at receipt. Without them the skipping would not end.
void kova_skip_cmd(KovaSession& s, const KovaCmd& cmd) {
    switch (cmd.bytes[0]) {
    case 'N':
        kovaexe(s, cmd);
        break;
    case 'l':
        --s.current->blockCount;
        break;
    default:
        break;
    }
}

// Runs at most one segment of the current list. The result is 0 when the list was empty, -1 when
// the segment ran to its end and 'B' when a block end stopped it.
int kova_run(KovaSession& s) {
    if (s.localRequest != 0) s.screen->RunLocalProcessing(s);
    KovaList* list = s.current;
    // The receive buffer belongs to the receiving list, so its complete commands are pulled in
    // just when that same list has run dry.
    if (list->head == nullptr && list == s.receiving) kova_flush(s);
    int result = 0;
    if (KovaSegment* segment = list->head) {
        result = -1;
        while (segment->offset < segment->length) {
            const uint8_t* at = segment->data + segment->offset;
            size_t length = kova_CommandLength(s, at, size_t(segment->length - segment->offset));
            segment->offset = uint16_t(segment->offset + length);
            // Tested before skipping, so a skipped block ends here too. ScopeEnd flushes straight
            // after a 'B', which leaves nothing behind it in the segment.
            if (at[0] == 'B') {
                result = 'B';
                break;
            }
            KovaCmd cmd{at, length, seg_Peek(s, segment)};
            // With two 'l' received, blockCount is 2 and commands are skipped until both have been
            // passed; what follows the newest one runs.
            if (s.seqChar == 0 && list->blockCount <= 0) kovaexe(s, cmd);
            else kova_skip_cmd(s, cmd);
        }
        list->head = seg_Unlink(s, segment);
        seg_Free(s, segment);
    }
    // Beeps are gathered until the list is empty and then give one sound: a count of 1 plays sound
    // 0, a higher count sound 1.
    if (list->head == nullptr && s.beepCount != 0) {
        --s.beepCount;
        int sound = 0;
        if (s.beepCount != 0) {
            s.beepCount = 0;
            sound = 1;
        }
        s.side->PlaySound(sound);
    }
    s.inOrder = false;
    return result;
}

// --- Host input and the loop ------------------------------------------------------

void kova_host_input(KovaSession& s) {
    char kind = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // In the middle of a command, inserted or broadcast bytes would land inside it. Just host data
    // is segmented then, and a broadcast waits in its list.
    if (s.pending != 0) {
        if (!s.side->TakeRadioEvent(&kind, &data, &length)) return;
        if (kind == 'B') {
            KovaSegment* segment = nullptr;
            try {
                segment = seg_Make(s, data, length);
            } catch (...) {
                std::free(data);
                throw;
            }
            s.broadcastList = seg_Append(s.broadcastList, segment);
            std::free(data);
            return;
        }
    } else {
        bool fed = FeedChain(s, &s.insertedList, "ins-seg %d");
        // The call stands before the || so that the broadcasts are fed even when inserted commands
        // were.
        fed = FeedChain(s, &s.broadcastList, "broadcast-seg %d") || fed;
        if (fed) return;
        if (!s.side->TakeRadioEvent(&kind, &data, &length)) return;
        if (!s.hostDataSeen) {
            s.hostDataSeen = true;
            s.screen->EraseFields(s);
        }
    }
    // The data is the session's until freed; a fatal error in the middle
    // must not leak it.
    try {
        kova_segment(s, data, length);
    } catch (...) {
        std::free(data);
        throw;
    }
    std::free(data);
}

void kova_ShowNextMessage(KovaSession& s) {
    if (s.pendingMessages == nullptr || s.screen->MessageLineActive(s)) return;
    KovaSegment* message = s.pendingMessages;
    s.pendingMessages = seg_Unlink(s, message);
    s.screen->ShowMessage(s, message);
}

void hostmain(KovaSession& s) {
    s.current = &s.mainList;
    for (;;) {
        int result = kova_run(s);
        while (result == 'B') {
            // After a 'B' no further commands run until the lock state reaches 1, but messages and
            // input go on.
            while (s.lockState < 1) {
                kova_ShowNextMessage(s);
                kova_host_input(s);
            }
            for (;;) {
                s.current = &s.mainList;
                if (s.seqChar != 0) {
                    result = -1; // the main list runs again, skipping up to the 'N'
                    break;
                }
                // The main list goes before the queue. A result of -1 leaves both inner loops with
                // s.current unchanged, so a queued block once begun is carried on by the outer
                // kova_run.
                if ((result = kova_run(s)) != 0) break;
                s.current = &s.queueList;
                if ((result = kova_run(s)) != 0) break;
                kova_ShowNextMessage(s);
                kova_host_input(s);
            }
        }
        if (result == 0) {
            kova_ShowNextMessage(s);
            kova_host_input(s);
        }
    }
}
