/*
 * Runs the operator's console as a task. VPrintf formats output in the caller's thread, charges it
 * against a bound and posts it; the handler later writes it between an erased input line and a
 * redrawn prompt. Input from the port arrives as messages too, so the line editor's fields carry
 * no lock. A carriage return hands the line to DispatchLine, which finds the first word in the
 * registry and sends the rest to its receivers. instanceLock guards the singleton, registryLock
 * the registrations, and portLock covers writing and detaching.
 */
#include "osl/oslConsole.h"

#include "lib/Buffer.h"
#include "osl/oslLog.h"
#include "osl/oslThread.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

// ---- messages ---------------------------------------------------------

oslStatus ConsoleTaskMsg::GetText(std::string* out, bool take) {
    if (!has || out == nullptr) return OSL_ACCESS_DENIED;
    if (take) {
        *out = std::move(text);
        // A moved-from string has an unspecified value, so it is cleared. The flag, not emptiness,
        // makes a second call fail, because an empty text is a valid one.
        text.clear();
        has = false;
    } else {
        *out = text;
    }
    return OSL_OK;
}

namespace {

// Copies at most size - 1 characters and always terminates.
void CopyName(char* to, size_t size, const char* from) {
    // The scan stops at size - 1, so 40 characters give n = 31 for a 32-byte field. A null source
    // gives the empty name, and memcpy still gets a valid pointer.
    size_t n = from ? strnlen(from, size - 1) : 0;
    std::memcpy(to, from ? from : "", n);
    to[n] = '\0';
}

} // namespace

ConsoleCommandMsg::ConsoleCommandMsg(const char* n, std::string a) : args(std::move(a)) {
    CopyName(name, NAME_SIZE, n);
}

oslStatus ConsoleCommandMsg::GetArgs(std::string* out, bool take) {
    // Unlike GetText, a null out is no error here, and the arguments stay in the message even when
    // take is set.
    if (out == nullptr) return OSL_OK;
    if (take) {
        *out = std::move(args);
        args.clear();
    } else {
        *out = args;
    }
    return OSL_OK;
}

// One registration. Items of equal name stand next to each other in the list: Register keeps it
// so, and DispatchLine and ListNames depend on it. The receiver is not owned.
struct oslConsoleTask::AppNameItem : oslListItem {
    char name[ConsoleCommandMsg::NAME_SIZE];
    ConsoleCommandMsg::Receiver* receiver;
};

// ---- the singleton ----------------------------------------------------

namespace {

std::mutex instanceLock;
oslConsoleTask* instance = nullptr;
oslStatus instanceStatus = OSL_OK;

// Holds the instance lock while the line is posted, so that the console
// cannot be deleted under a log line of another thread.
void ConsoleLogSink(const char* format, va_list args) {
    std::lock_guard<std::mutex> g(instanceLock);
    // A thread may have fetched this sink just before the destructor replaced it; instance is then
    // null and VPrintf drops the line.
    oslConsoleTask::VPrintf(instance, format, args);
}

// The carriage return goes to the first column, and ESC [ K clears from there to the end of the
// line.
const char kEraseLine[] = "\r\033[K"; // first four bytes of "\r\033[K >"
const char kPrompt[] = " >";
const char kNewPrompt[] = "\r\n >";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

oslConsoleTask* oslConsoleTask::Instance(oslStatus* status) {
    std::lock_guard<std::mutex> g(instanceLock);
    if (instance == nullptr) {
        oslStatus st = OSL_OK;
        instance = new (std::nothrow) oslConsoleTask(&st);
        // A failed allocation leaves instance null, so the next call tries again. A console whose
        // constructor reported an error is kept, and later calls return that same error.
        instanceStatus = instance ? st : OSL_NO_MEMORY;
        if (instance) osl_SetLogSink(&ConsoleLogSink);
    }
    if (status) *status = instanceStatus;
    return instance;
}

oslConsoleTask::oslConsoleTask(oslStatus* status)
    : oslTask(status, OSL_PRIORITY_NORMAL, "oslConsoleTask") {
    oslStatus st = OSL_OK;
    registryLock = oslMutex::Create(&st);
    // An error from the base class wins over one from the lock, so the first failure is the one
    // reported.
    if (*status == OSL_OK) *status = st;
}

oslConsoleTask::~oslConsoleTask() {
    {
        // Comes first: a log line being posted holds this lock and finishes before the console is
        // withdrawn, and later ones find no console.
        std::lock_guard<std::mutex> g(instanceLock);
        if (instance == this) {
            instance = nullptr;
            osl_SetLogSink(nullptr);
        }
    }
    // The task has to end before the port and registryLock go, since its handlers use both.
    if (control && control->IsRunning()) End();
    oslSerialPort* p = port.exchange(nullptr);
    if (p) {
        p->Close();
        delete p;
    }
    delete registryLock;
}

namespace {

// The steady clock does not jump when the system time is set, so time-outs and the end-of-output
// deadline stay true.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---- ports ------------------------------------------------------------

oslStatus oslConsoleTask::AttachPort(oslSerialPort* newPort) {
    if (control && control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    if (newPort == nullptr) return OSL_BAD_PARAMETER;
    oslSerialPort* old = port.exchange(nullptr);
    // Attaching the port that is already attached must not delete it, as it is about to be opened
    // again.
    if (old && old != newPort) {
        old->Close();
        delete old;
    }
    newPort->SetReceiver(this);
    oslStatus st = newPort->Open(3);
    // The earlier port is gone by now, so a failed open leaves the console with none.
    if (st != OSL_OK) {
        newPort->SetReceiver(nullptr);
        return st;
    }
    port = newPort;
    // An empty text becomes a bare line end, and the framing around it puts the first prompt on
    // the new port.
    Printf(this, "%s", "");
    return OSL_OK;
}

oslStatus oslConsoleTask::DetachPort() {
    // Taken after any write in progress, so that no output is half written
    // to a port that goes away; nothing here waits for the console thread,
    // which may be past its loop already.
    oslSerialPort* p = nullptr;
    {
        std::lock_guard<std::mutex> g(portLock);
        // From here on WritePort finds no port, and input messages still queued from the old one
        // fail the comparison in their handler.
        p = port.exchange(nullptr);
    }
    if (p) {
        p->Close();
        p->SetReceiver(nullptr);
    }
    return OSL_OK;
}

oslStatus oslConsoleTask::PortNumber(int* number) {
    oslSerialPort* p = port.load();
    if (p == nullptr) return OSL_NOT_CONFIGURED;
    if (number) *number = p->GetPortNumber();
    return OSL_OK;
}

void oslConsoleTask::WritePort(const std::string& bytes) {
    std::lock_guard<std::mutex> g(portLock);
    oslSerialPort* p = port.load();
    if (p == nullptr) return;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint32_t left = static_cast<uint32_t>(bytes.size());
    // The port's own wait would hold the console for the whole output
    // time-out (or for good, with none) while nothing reads: the console
    // waits for room itself, a slice at a time, so that End's limit on the
    // output still to write holds while a write waits too.
    uint32_t timeout = 0;
    if (p->GetOutputTimeout(&timeout) != OSL_OK) timeout = 0;
    long long progress = NowMs();
    bool roomSaid = false;
    while (left > 0) {
        uint32_t written = 0;
        oslStatus st = p->WriteNow(data, left, &written);
        // left is unsigned: a count above it would wrap the subtraction and run the loop past the
        // end of the data.
        if (written > left) written = left;
        data += written;
        left -= written;
        if (st != OSL_OK || left == 0) return;
        const long long now = NowMs();
        if (written > 0)
            progress = now;
        else if (roomSaid)
            oslSleep(WAIT_SLICE_MS); // room said, none taken: no busy loop
        // Nothing more written within the output time-out: the rest is
        // given up, as the port's own write would.
        if ((timeout != 0 && now - progress >= timeout) || PastEndOfOutput()) return;
        st = p->WaitWritable(WAIT_SLICE_MS);
        if (st == OSL_NOT_SUPPORTED) break; // a port whose writes wait by themselves
        if (st != OSL_OK && st != OSL_TIMED_OUT) return;
        roomSaid = st == OSL_OK;
    }
    // Such a port (the console application's) writes the rest as it can.
    while (left > 0) {
        uint32_t written = 0;
        oslStatus st = p->Write(data, left, &written);
        if (written > left) written = left;
        data += written;
        left -= written;
        // Only a time-out that still moved some bytes earns another try; without progress the loop
        // could run for ever.
        if (st != OSL_TIMED_OUT || written == 0) break;
    }
}

// ---- output -----------------------------------------------------------

oslStatus oslConsoleTask::Printf(oslConsoleTask* console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    oslStatus st = VPrintf(console, format, args);
    va_end(args);
    return st;
}

oslStatus oslConsoleTask::VPrintf(oslConsoleTask* console, const char* format, va_list args) {
    if (console == nullptr || console->port.load() == nullptr) return OSL_OK;
    Buffer* buf = buf_Create(nullptr, 0);
    if (buf == nullptr) return OSL_NO_MEMORY;
    // Formatting uses up a va_list, so it works on a copy and the caller's stays usable.
    va_list copy;
    va_copy(copy, args);
    int n = buf_VPrintf(buf, format, copy);
    va_end(copy);
    if (n < 0) {
        buf_Free(buf);
        return OSL_NO_MEMORY;
    }
    const char* data = reinterpret_cast<const char*>(buf_Data(buf));
    size_t length = buf_Length(buf);
    std::string text;
    text.reserve(length + length / 8 + 2);
    for (size_t i = 0; i < length; ++i) {
        // A terminal needs the carriage return as well: "a\nb" goes out as "a\r\nb\r\n", the last
        // line end being added below.
        if (data[i] == '\n') text.push_back('\r');
        text.push_back(data[i]);
    }
    buf_Free(buf);
    if (text.empty() || text.back() != '\n') text.append("\r\n");

    // A port slower than the lines (a trace on a serial console) must not
    // let them pile up without end.
    const size_t cost = text.size() + LINE_COST;
    // The cost is added before the test, so two threads cannot both pass on the same remaining
    // room. A text of 4 bytes costs 68, and 15420 such lines fit into the bound of 1048576.
    if (console->queuedCost.fetch_add(cost) + cost > OUTPUT_BOUND) {
        console->queuedCost -= cost;
        console->Dropped();
        return OSL_OUT_OF_SPACE;
    }
    ConsoleTaskMsg* m = new (std::nothrow) ConsoleTaskMsg(ConsoleTaskMsg::OUTPUT, std::move(text));
    if (m == nullptr) {
        console->queuedCost -= cost;
        return OSL_NO_MEMORY;
    }
    m->cost = cost;
    oslStatus st = m->Send(console);
    // After a failed Send the message still belongs to the sender, and its share of the bound has
    // to be given back, or the room would shrink for good.
    if (st != OSL_OK) {
        console->queuedCost -= cost;
        delete m;
    }
    return st;
}

void oslConsoleTask::Dropped() {
    // Counted before the flag is tested, so a note already waiting includes this line. The note
    // itself has cost 0 and gets through although the bound is reached.
    ++droppedLines;
    if (dropNoteQueued.exchange(true)) return;
    ConsoleTaskMsg* note = new (std::nothrow) ConsoleTaskMsg(ConsoleTaskMsg::OUTPUT, "");
    if (note != nullptr) note->dropNote = true;
    if (note == nullptr || note->Send(this) != OSL_OK) {
        delete note;
        dropNoteQueued = false; // the next drop tries again
    }
}

void oslConsoleTask::ReleaseResources() {
    endOfOutput = NowMs() + END_OUTPUT_MS;
}

void oslConsoleTask::BeforeLoop() {
    // A deadline left from an earlier End would make a restarted task drop its output.
    endOfOutput = 0;
}

bool oslConsoleTask::PastEndOfOutput() const {
    const long long end = endOfOutput.load();
    return end != 0 && NowMs() > end;
}

oslStatus oslConsoleTask::Handle(ConsoleTaskMsg* m) {
    if (m->kind != ConsoleTaskMsg::OUTPUT) {
        delete m;
        return OSL_CORRUPT_DATA;
    }
    // The share is returned when the message leaves the queue, so the bound measures waiting
    // output and not the line being written.
    queuedCost -= m->cost;
    const bool note = m->dropNote;
    std::string text;
    m->GetText(&text, true);
    delete m;
    if (note) {
        // The flag is cleared before the count is taken: a line dropped in between queues a new
        // note. The other way round, that line would find the flag set and stay unreported until a
        // later drop.
        dropNoteQueued = false;
        if (!PastEndOfOutput()) WriteDropNote();
        return OSL_OK;
    }
    if (PastEndOfOutput()) {
        ++droppedLines;
        return OSL_OK;
    }
    WriteOutput(text);
    return OSL_OK;
}

oslStatus oslConsoleTask::Handle(ShutdownMsg* m) {
    // Reports lines dropped after the deadline, for which no note was queued.
    WriteDropNote();
    return oslTask::Handle(m);
}

void oslConsoleTask::WriteDropNote() {
    const unsigned long dropped = droppedLines.exchange(0);
    if (dropped != 0) WriteOutput("s>Console: " + std::to_string(dropped) + " lines dropped\r\n");
}

void oslConsoleTask::WriteOutput(const std::string& text) {
    std::string out;
    out.reserve(text.size() + line.size() + 16);
    out.append(kEraseLine);
    out.append(text);
    out.append(kPrompt);
    out.append(line);
    // Puts the cursor back into the half-typed line: with "abcd" and cursor 1 it moves 3 columns
    // left. At the end of the line nothing is sent, as terminals take a count of 0 as 1.
    if (cursor < line.size()) out.append("\033[" + std::to_string(line.size() - cursor) + "D");
    WritePort(out);
}

// ---- input ------------------------------------------------------------

oslStatus oslConsoleTask::Handle(oslSerialPort::SerialPortInputMsg* m) {
    uint8_t* bytes = nullptr;
    const uint32_t length = m->length;
    // Read before the message is deleted. Taking the data makes this handler the owner of the
    // bytes, so they are freed below even when they are ignored.
    const bool fromPort = m->port == port.load();
    m->GetData(&bytes, true);
    delete m;
    // Bytes of a port that was detached meanwhile are dropped.
    if (fromPort && bytes != nullptr)
        for (uint32_t i = 0; i < length; ++i)
            InputByte(bytes[i]);
    delete[] bytes;
    return OSL_OK;
}

void oslConsoleTask::InputEscape(uint8_t byte) {
    switch (byte) {
    case 'A': // history
        if (hasLastLine) {
            line = lastLine;
            cursor = line.size();
            WritePort(std::string(kEraseLine) + kPrompt + line);
        }
        break;
    case 'B':
        insertMode = !insertMode;
        break;
    case 'C':
        if (cursor < line.size()) {
            WritePort("\033[C");
            ++cursor;
        }
        break;
    case 'D':
        if (cursor > 0) {
            WritePort("\033[D");
            --cursor;
        }
        break;
    default:
        break;
    }
}

void oslConsoleTask::InputByte(uint8_t byte) {
    // The escape state outlives the call, since a sequence may be split over several input
    // messages. An ESC followed by anything but '[' is swallowed together with that byte.
    if (escState == 1) {
        escState = byte == '[' ? 2 : 0;
        return;
    }
    if (escState == 2) {
        // Parameter bytes are skipped and the final byte decides: of "1;5C" only the 'C' reaches
        // InputEscape, which moves right by one.
        if (byte >= 0x20 && byte <= 0x3F) return;
        escState = 0;
        InputEscape(byte);
        return;
    }
    switch (byte) {
    case 8:
    case 127:
        if (cursor == 0) return;
        line.erase(cursor - 1, 1);
        --cursor;
        if (cursor == line.size())
            WritePort("\b \b");
        else
            WritePort("\b\0337" + line.substr(cursor) + " \0338");
        return;
    case 13: {
        WritePort(kNewPrompt);
        // Recall is one line deep, and an empty line replaces it too.
        lastLine = line;
        hasLastLine = true;
        std::string entered = line;
        line.clear();
        cursor = 0;
        DispatchLine(entered);
        return;
    }
    case 3:
    case 21:
        // Shows the control key in caret form: 3 + 64 is 'C' and 21 + 64 is 'U'. The line is
        // discarded without being dispatched or remembered.
        WritePort(std::string("^") + static_cast<char>(byte + 64) + kNewPrompt);
        line.clear();
        cursor = 0;
        return;
    case 27:
        escState = 1;
        return;
    // The one-byte form of ESC [, so the introducer is already complete.
    case 0x9B:
        escState = 2;
        return;
    default:
        break;
    }
    // Only printable ASCII gets into the line, so one byte is one column, which the cursor
    // arithmetic relies on.
    if (byte < 0x20 || byte > 0x7E) return;
    const char c = static_cast<char>(byte);
    if (insertMode && cursor < line.size()) {
        // The typed line is capped; what does not fit is ignored.
        if (line.size() >= MAX_LINE) return;
        WritePort(std::string(1, c) + "\0337" + line.substr(cursor) + "\0338");
        line.insert(cursor, 1, c);
    } else {
        // Overwriting inside a full line is still allowed because its length does not grow; only
        // appending stops at the cap.
        if (cursor >= line.size() && line.size() >= MAX_LINE) return;
        WritePort(std::string(1, c));
        if (cursor < line.size())
            line[cursor] = c;
        else
            line.push_back(c);
    }
    ++cursor;
}

// ---- registry and dispatch --------------------------------------------

oslConsoleTask::AppNameItem* oslConsoleTask::FindFirst(const char* name) {
    for (oslListItem* i = registry.First(); i; i = registry.Next()) {
        AppNameItem* item = static_cast<AppNameItem*>(i);
        if (std::strcmp(item->name, name) == 0) return item;
    }
    return nullptr;
}

oslStatus oslConsoleTask::Register(const char* name, bool replace,
                                   ConsoleCommandMsg::Receiver* receiver) {
    if (name == nullptr) return OSL_BAD_PARAMETER;
    // Looked up in the form it is stored in, as a line's first word is.
    char cut[ConsoleCommandMsg::NAME_SIZE];
    CopyName(cut, sizeof cut, name);
    name = cut;
    oslLockGuard g(registryLock);
    AppNameItem* first = FindFirst(name);
    if (first != nullptr && replace) {
        // FindFirst left the list's cursor on the match, so Next gives its neighbour. Equal names
        // are adjacent, so this one look tells whether the name has several registrations.
        AppNameItem* next = static_cast<AppNameItem*>(registry.Next());
        if (next != nullptr && std::strcmp(next->name, name) == 0) return OSL_ACCESS_DENIED;
        first->receiver = receiver;
        return OSL_OK;
    }
    AppNameItem* item = new (std::nothrow) AppNameItem;
    if (item == nullptr) return OSL_NO_MEMORY;
    CopyName(item->name, sizeof item->name, name);
    item->receiver = receiver;
    if (first == nullptr) {
        registry.Append(item);
    } else {
        FindFirst(name); // the cursor back on the first registration
        // The newest registration goes in front of the older ones of its name, so it is sent the
        // line first.
        registry.InsertBeforeCursor(item);
    }
    return OSL_OK;
}

oslStatus oslConsoleTask::Unregister(ConsoleCommandMsg::Receiver* receiver) {
    oslLockGuard g(registryLock);
    bool found = false;
    for (oslListItem* i = registry.First(); i;) {
        AppNameItem* item = static_cast<AppNameItem*>(i);
        if (item->receiver == receiver) {
            registry.Remove(item);
            delete item;
            found = true;
            // Starts over after a removal, which ends because each round has one item fewer. One
            // receiver may hold several names, and all of them go.
            i = registry.First();
        } else {
            i = registry.Next();
        }
    }
    return found ? OSL_OK : OSL_NOT_FOUND;
}

void oslConsoleTask::ListNames() {
    if (port.load() == nullptr) return;
    Printf(this, "%s", "\nApplication Names ...\n");
    oslLockGuard g(registryLock);
    const char* previous = nullptr;
    bool any = false;
    for (oslListItem* i = registry.First(); i; i = registry.Next()) {
        AppNameItem* item = static_cast<AppNameItem*>(i);
        any = true;
        // Comparing with the last printed name is enough to list each name once, as equal names
        // are adjacent.
        if (previous && std::strcmp(previous, item->name) == 0) continue;
        Printf(this, "%s\n", item->name);
        previous = item->name;
    }
    if (!any) Printf(this, "%s", "    No Applications found.\n");
}

oslStatus oslConsoleTask::DispatchLine(const std::string& rawLine) {
    // Clean: drop CRs; a BS removes the character before it.
    std::string clean;
    for (char c : rawLine) {
        if (c == '\r') continue;
        if (c == '\b') {
            // "ab\bc" becomes "ac"; a backspace with nothing before it is ignored.
            if (!clean.empty()) clean.pop_back();
            continue;
        }
        clean.push_back(c);
    }
    size_t i = 0;
    while (i < clean.size() && IsSpace(clean[i]))
        ++i;
    size_t start = i;
    while (i < clean.size() && !IsSpace(clean[i]))
        ++i;
    std::string name = clean.substr(start, i - start);
    // Cut to the length Register stores, so an overlong word still matches its registration.
    if (name.size() > MAX_NAME) name.resize(MAX_NAME);
    while (i < clean.size() && IsSpace(clean[i]))
        ++i;
    size_t end = clean.size();
    while (end > i && IsSpace(clean[end - 1]))
        --end;
    std::string args = clean.substr(i, end - i);

    if (name.empty()) {
        ListNames();
        return OSL_OK;
    }
    // The port may keep some lines from the tasks (the console
    // application's screen below the supervisor level).
    oslSerialPort* p = port.load();
    if (p != nullptr && !p->AcceptsCommand(name.c_str(), args)) return OSL_ACCESS_DENIED;
    oslLockGuard g(registryLock);
    AppNameItem* item = FindFirst(name.c_str());
    if (item == nullptr) return OSL_NOT_FOUND;
    // Goes on from the cursor FindFirst set and stops at the first other name. Each receiver gets
    // its own message; when one fails, those before it already have theirs.
    for (oslListItem* it = item; it; it = registry.Next()) {
        AppNameItem* reg = static_cast<AppNameItem*>(it);
        if (std::strcmp(reg->name, name.c_str()) != 0) break;
        ConsoleCommandMsg* m = new (std::nothrow) ConsoleCommandMsg(reg->name, args);
        if (m == nullptr) return OSL_NO_MEMORY;
        oslStatus st = m->Send(reg->receiver);
        if (st != OSL_OK) {
            delete m;
            return st;
        }
    }
    return OSL_OK;
}
