/*
 * Lets the console change the debug levels of the radio manager's log while it runs. Instance
 * makes the single object and starts it; Start registers the command name and then the thread. A
 * command is posted to that thread, where Handle takes out its text and Command parses it, sets
 * levels and prints the answer. instanceLock guards the pointer and the stored status.
 */
#include "rman/RmanDebug.h"

#include "rman/RmanLog.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

std::mutex instanceLock;
RmanDebug* instance = nullptr;
// Keeps the outcome of the first call, so later callers learn of a failed start.
oslStatus instanceStatus = OSL_OK;

const char kLevels[] = "r> Debug Levels: Cellular802 %u\n"
                       "r>               TCPDirect   %u\n"
                       "r>               Telnet      %u\n"
                       "r>               RmanTask    %u\n";
const char kHelp[] = "r> Rman console commands:\n"
                     "r>   d [c/d/t/r] ####    Set debug level for Cellular 802,\n"
                     "r>                       TCP Direct, Telnet, or Rman.\n";

// The channel letters, in channel order.
const char kLetters[RMAN_LOG_CHANNELS + 1] = "cdtr";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t SkipSpaces(const std::string& text, size_t at) {
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    return at;
}

// A decimal number from `at` after white space; false without a digit or
// when it does not fit.
bool ReadNumber(const std::string& text, size_t at, unsigned* value) {
    at = SkipSpaces(text, at);
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    unsigned long long n = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        n = n * 10 + unsigned(text[at] - '0');
        // Checked after each digit, so the 64-bit n cannot overflow: 4294967295 is accepted and
        // 4294967296 refused.
        if (n > 0xFFFFFFFFull) return false;
    }
    *value = unsigned(n);
    return true;
}

} // namespace

RmanDebug* RmanDebug::Instance(oslStatus* status) {
    std::lock_guard<std::mutex> hold(instanceLock);
    // An object whose start failed is kept and not tried again; callers get it together with the
    // error status.
    if (instance == nullptr) {
        oslStatus st = OSL_OK;
        instance = new (std::nothrow) RmanDebug(&st);
        if (instance != nullptr && st == OSL_OK) st = instance->Start();
        instanceStatus = instance ? st : OSL_NO_MEMORY;
    }
    if (status) *status = instanceStatus;
    return instance;
}

RmanDebug::RmanDebug(oslStatus* status) : oslTask(status, OSL_PRIORITY_NORMAL, "RmanDebug") {
    // Counted before the status check, because the destructor calls its counterpart even after a
    // failed construction step.
    rman_DebugObjectMade();
    if (*status != OSL_OK) return;
    console = oslConsoleTask::Instance(status);
}

RmanDebug::~RmanDebug() {
    // The thread is stopped before instanceLock is taken, so the lock is not held during the wait
    // for it.
    if (control && control->IsRunning()) End();
    std::lock_guard<std::mutex> hold(instanceLock);
    // Clearing both lets a later Instance call make a new object.
    if (instance == this) {
        instance = nullptr;
        instanceStatus = OSL_OK;
    }
    rman_DebugObjectGone();
}

oslStatus RmanDebug::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    if (console == nullptr) return OSL_NOT_CONFIGURED;
    oslStatus st = console->Register("rman", true, this);
    if (st != OSL_OK) return st;
    st = oslTask::Start();
    // Takes the registration back, so the console does not keep a receiver that has no thread.
    if (st != OSL_OK) console->Unregister(this);
    return st;
}

oslStatus RmanDebug::End() {
    // No new command is delivered while the thread winds down.
    if (console) console->Unregister(this);
    return oslTask::End();
}

oslStatus RmanDebug::Handle(ConsoleCommandMsg* m) {
    std::string args;
    m->GetArgs(&args, true);
    // Handle owns the message and frees it; the text was copied into args first.
    delete m;
    Command(args);
    return OSL_OK;
}

void RmanDebug::Command(const std::string& args) {
    if (args.empty() || args[0] != 'd') {
        oslConsoleTask::Printf(console, "%s", kHelp);
        return;
    }
    // "d", a letter and a number sets one channel; "d" and a number sets
    // all four. A digit where the letter would stand begins the number,
    // so "d 12" sets all four to 12 rather than naming channel '1'.
    const size_t second = SkipSpaces(args, 1);
    unsigned level = 0;
    if (second < args.size() && (args[second] < '0' || args[second] > '9')) {
        // strchr also finds the terminating zero, hence the extra test on *letter. For "d t 3" the
        // letter is at position 2, so channel 2 gets level 3.
        const char* letter = std::strchr(kLetters, args[second]);
        if (letter != nullptr && *letter != '\0' && ReadNumber(args, second + 1, &level))
            rman_SetDebugLevel(int(letter - kLetters), level);
    } else if (ReadNumber(args, 1, &level)) {
        for (int c = 0; c < RMAN_LOG_CHANNELS; ++c)
            rman_SetDebugLevel(c, level);
    }
    oslConsoleTask::Printf(console, kLevels, rman_DebugLevel(RMAN_LOG_CELL802),
                           rman_DebugLevel(RMAN_LOG_TCPDIRECT), rman_DebugLevel(RMAN_LOG_TELNET),
                           rman_DebugLevel(RMAN_LOG_RMANTASK));
}
