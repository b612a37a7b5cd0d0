#include "scanner/PeekPad.h"

#include "scanner/PeekPadQueue.h"
#include "scanner/Scanner.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"
#include "view/KeyboardMgr.h"
#include "view/ViewManagerAPI.h"
#include "view/view.h"
#include "win/ScreenRecord.h"
#include "win/input.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

constexpr uint8_t ESC = 0x1B, DEL = 0x7F, STX = 0x02, ETB = 0x17;
constexpr uint32_t kStepGap = 15;   // ms between link steps
constexpr uint32_t kClearPause = 60; // ms between banner and clear
const char kBanner[] = "Orvalis";

enum : uint32_t {
    FOLLOW_CURSOR = 0x01,
    WRAPAROUND = 0x02,
    PANNING = 0x04,
    LINE_SCROLLING = 0x08,
};

// Read by the redraw thread and the task's thread.
struct Settings {
    std::atomic<int> anchorLine{1};
    std::atomic<int> anchorColumn{19};
    std::atomic<int> lineOffset{0};
    std::atomic<int> columnOffset{0};
    std::atomic<uint32_t> flags{FOLLOW_CURSOR | PANNING};
    std::atomic<int> brightness{3};
    std::atomic<int> arrows{0};
    std::atomic<int> version{2};
};
Settings settings;

// The process clock stands still while the program idles; the link's
// gaps and pause are real time.
uint32_t Now() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The command queue and the port, under the driver's own lock.
//
// The accessory must never hold the terminal up: the redraw thread sends
// its screens with the view lock held, and the task's thread its
// acknowledgements. So a write takes only what the port takes at once;
// the rest waits in the queue, where a newer screen replaces one not yet
// begun, and the link's writer sends it as soon as the port takes bytes
// again (an accessory that held the output off with XOFF lets it go).
class Link {
public:
    void Hand(oslSerialPort* p, uint16_t set) {
        std::lock_guard<std::mutex> hold(lock);
        port = p;
        charset = set;
        queue.Clear();
        backlog = false;
        ++generation;
    }
    // Changes with every port handed over, so a link started on an earlier
    // port starts again.
    uint32_t Generation() {
        std::lock_guard<std::mutex> hold(lock);
        return port != nullptr ? generation : 0;
    }
    void Forget() {
        {
            std::lock_guard<std::mutex> hold(lock);
            port = nullptr;
            backlog = false;
        }
        changed.notify_all();
    }
    uint16_t Charset() {
        std::lock_guard<std::mutex> hold(lock);
        return charset;
    }
    // Queues the command and writes what the port takes of the queue now;
    // what it does not take stays queued (PeekPadQueue.h).
    void Send(const std::string& command, PeekPadQueue::Kind kind = PeekPadQueue::COMMAND) {
        {
            std::lock_guard<std::mutex> hold(lock);
            queue.Add(kind, command);
            lastWrite = Now();
            Write();
        }
        changed.notify_all();
    }

    // The writer's side. Waits until bytes are left over for the port (or
    // `stop`), and gives the port; null on stop.
    oslSerialPort* Backlog(const std::atomic<bool>& stop) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop.load() || (backlog && port != nullptr); });
        return stop.load() ? nullptr : port;
    }
    // The port `p` takes bytes again (or not, by `st` of its wait).
    void Resume(oslSerialPort* p, oslStatus st) {
        std::lock_guard<std::mutex> hold(lock);
        if (p != port || !backlog) return;
        if (st == OSL_OK) {
            lastWrite = Now();
            Write();
        } else if (st != OSL_TIMED_OUT) {
            // A port that cannot say: the next command sends the rest.
            backlog = false;
        }
    }
    // After a change of the writer's stop flag: taking the lock first, the
    // writer either sees the flag or is waiting already.
    void Wake() {
        { std::lock_guard<std::mutex> hold(lock); }
        changed.notify_all();
    }

    std::atomic<uint32_t> lastWrite{0};

private:
    // Under `lock`: one write of the queue, without waiting. A write that
    // fails leaves its bytes for the next command's write.
    void Write() {
        backlog = false;
        if (port == nullptr || queue.Empty()) return;
        const std::string pending = queue.Pending();
        uint32_t written = 0;
        const oslStatus st = port->WriteNow(reinterpret_cast<const uint8_t*>(pending.data()),
                                            uint32_t(pending.size()), &written);
        // Also a failed write may have sent a part: that part is gone.
        queue.Sent(std::min<size_t>(written, pending.size()));
        backlog = st == OSL_OK && !queue.Empty();
    }

    std::mutex lock;
    std::condition_variable changed;
    oslSerialPort* port = nullptr;
    uint16_t charset = 0;
    PeekPadQueue queue;
    bool backlog = false; // the port took less than the queue: the writer waits for room
    uint32_t generation = 0;
};
Link wire;

std::string Command(char code, const std::string& argument = {}) {
    std::string c;
    c += char(ESC);
    c += code;
    c += argument;
    c += char(DEL);
    return c;
}
// Never to version 2, which has no brightness.
void SendBrightness() {
    if (settings.version.load() == 2) return;
    wire.Send(Command('B', std::string(1, char('6' - settings.brightness.load()))),
              PeekPadQueue::BRIGHTNESS);
}

// --- The display driver (the redraw thread) --------------------------------------

struct Driver {
    std::atomic<int> state{0};
    uint32_t lastStep = 0;
    uint32_t pauseUntil = 0;
    char built[41] = {};
    char sent[41] = {};
    int lastColumn = -1, lastRow = -1;
    int pan = 0;
    uint32_t linked = 0; // the port generation of the link
};
Driver driver;

int LineLength() {
    return settings.version.load() == 2 ? 20 : 10;
}

// Positions before the window stay blank; past its last column or row
// they show the last one.
char Shown(const WindowRecord* w, int row, int column) {
    if (row < 0 || column < 0 || w->innerRows <= 0 || w->innerColumns <= 0) return ' ';
    row = std::min(row, w->innerRows - 1);
    column = std::min(column, w->innerColumns - 1);
    const TextLine* line = &w->lines[row];
    if (line_IsEnd(line) || uint32_t(column) >= line->used) return ' ';
    const char16_t c = line_GetChar(line, uint32_t(column));
    if (c == 0) return ' ';
    // The C1 controls are no printable characters of the 8-bit set.
    if (c >= 0x80 && c < 0xA0) return '*';
    return c < 256 ? char(c) : '*';
}

void BuildMirror(ViewEntry* view) {
    const int L = LineLength();
    std::memset(driver.built, ' ', size_t(2 * L));
    driver.built[2 * L] = 0;
    ScreenRecord* s = view->screen;
    if (s == nullptr) return;
    ScreenLock held(s);
    const WindowRecord* w = s->active;
    if (w == nullptr || w->lines == nullptr) return;
    const uint32_t flags = settings.flags.load();
    const int anchorColumn = settings.anchorColumn.load();
    const int anchorLine = settings.anchorLine.load();
    int c = 0, r = 0;
    if (flags & FOLLOW_CURSOR) {
        c = w->cursorColumn;
        r = w->activeTop + w->cursorRow;
        if ((flags & PANNING) || r != driver.lastRow || c != driver.lastColumn + 1) driver.pan = 0;
        else if (++driver.pan + anchorColumn >= L) driver.pan = 0;
    } else {
        driver.pan = 0;
    }
    driver.lastColumn = c, driver.lastRow = r;
    const int X = std::clamp(c + settings.columnOffset.load() - driver.pan, 0,
                             w->innerColumns + L - 1);
    const int Y = std::clamp(r + settings.lineOffset.load(), 0, std::max(0, w->innerRows - 1));
    if (flags & WRAPAROUND) {
        const int from = X - anchorColumn - L * anchorLine;
        for (int i = 0; i < 2 * L; ++i)
            driver.built[i] = Shown(w, Y, from + i);
    } else {
        const int from = X - anchorColumn;
        for (int line = 0; line < 2; ++line)
            for (int i = 0; i < L; ++i)
                driver.built[line * L + i] = Shown(w, Y - anchorLine + line, from + i);
    }
}

void SendMirror() {
    const int L = LineLength();
    for (int i = 0; i < 2 * L; ++i) {
        char& ch = driver.built[i];
        if (ch == 0) ch = ' ';
        else if (uint8_t(ch) < 32 || uint8_t(ch) == 127) ch = '.';
    }
    if (settings.flags.load() & LINE_SCROLLING)
        std::memcpy(driver.built, driver.sent + (driver.pan != 0 ? 0 : L), size_t(L));
    if (std::memcmp(driver.built, driver.sent, size_t(2 * L)) == 0) return;
    wire.Send(Command('S', std::string(1, char(0x40)) + std::string(driver.built, size_t(2 * L))),
              PeekPadQueue::FRAME);
    std::memcpy(driver.sent, driver.built, sizeof driver.sent);
}

// --- The input parser (the task's thread) -----------------------------------------

struct Parser {
    int state = 0;
    std::string message;
    std::atomic<bool> restart{false}; // set by the link start
};
Parser parser;

void SendKey(uint16_t key) {
    oslStatus st = OSL_OK;
    if (KeyboardMgr* keyboard = KeyboardMgr::Instance(&st); keyboard && st == OSL_OK)
        keyboard->SendKey(key, 0);
}

void Arrow(int direction) { // +1 up, -1 down
    switch (settings.arrows.load()) {
    case 0:
        peekpad_SetBrightness(uint32_t(std::clamp(settings.brightness.load() + direction, 0, 5)));
        return;
    case 1:
        settings.columnOffset = std::clamp(settings.columnOffset.load() - direction, -80, 80);
        break;
    default:
        settings.lineOffset = std::clamp(settings.lineOffset.load() - direction, -25, 25);
        break;
    }
    view_Manager()->MarkCurrentForRedraw();
}

void Complete() {
    wire.Send(Command('G'));
    std::string data;
    data.swap(parser.message);
    parser.state = 0;
    if (data.empty()) return;
    const uint32_t n = uint32_t(data.size());
    postdata(uint32_t(wire.Charset()) | n << 16, n, reinterpret_cast<const uint8_t*>(data.data()));
}

bool Terminates(uint8_t byte, bool last) {
    if (settings.version.load() == 0) return byte == 0x43 && last;
    return byte == ETB;
}

void Parse(uint8_t byte, bool last) {
    switch (parser.state) {
    case 0:
        switch (byte) {
        case STX:
            parser.message.clear();
            parser.state = scanner_IsDisabled() ? 3 : 1;
            return;
        case 0x43: SendKey(127); return;
        case 'E': SendKey(13); return;
        case 'U': Arrow(+1); return;
        case 'D': Arrow(-1); return;
        case 'F': parser.state = 4; return;
        default: SendKey(byte); return;
        }
    case 1:
        parser.state = 2;
        if (byte >= 'a' && byte <= 'j') return;
        [[fallthrough]];
    case 2:
        if (Terminates(byte, last)) {
            Complete();
        } else if (byte == STX) {
            parser.state = 1;
        } else if (parser.message.size() >= PEEKPAD_MESSAGE_LIMIT) {
            // Nothing this long is a scan: drop it, and its rest up to the
            // terminator, rather than type the rest as keys.
            parser.message.clear();
            parser.message.shrink_to_fit();
            parser.state = 3;
        } else {
            parser.message.push_back(char(byte));
        }
        return;
    case 3:
        if (Terminates(byte, last)) parser.state = 0;
        return;
    default: // 4: a function key
        parser.state = 0;
        if (byte >= '1' && byte <= '3') SendKey(uint16_t(0xE001 + (byte - '1')));
        else Parse(byte, last);
        return;
    }
}

// --- Settings -----------------------------------------------------------------------

template <class T> bool Read(const char* name, T* value) {
    oslStatus st = OSL_OK; // an empty branch reports 4 until it has a path
    oslBranch branch(&st);
    if (branch.SetRoot("peekpad") != OSL_OK) return false;
    oslStatus unnamed;
    oslKey key(&unnamed, &branch);
    return key.SetKey(name) == OSL_OK && key.GetValue(value) == OSL_OK;
}

} // namespace

// Sends what the port could not take at once, as soon as it takes bytes
// again.
class PeekPadTask::Writer : public oslThread {
public:
    Writer() : oslThread(OSL_PRIORITY_NORMAL, 0, "PeekPadWriter") {}
    oslStatus Start() override {
        if (control == nullptr) return OSL_NO_MEMORY;
        stop = false;
        return control->StartThread(this);
    }
    oslStatus End() override {
        if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
        stop = true;
        wire.Wake();
        return control->JoinThread();
    }
    int Main() override {
        while (oslSerialPort* port = wire.Backlog(stop)) {
            // Bounded, so that an end is seen also while the port is kept.
            const oslStatus st = port->WaitWritable(kWriterWait);
            wire.Resume(port, st);
        }
        return 0;
    }

private:
    static constexpr uint32_t kWriterWait = 500; // ms
    std::atomic<bool> stop{false};
};

void peekpad_ReadSettings() {
    uint32_t u = 0;
    int32_t i = 0;
    bool b = false;
    if (Read("anchorline", &u)) settings.anchorLine = int(std::min<uint32_t>(u, 1));
    if (Read("anchorcolumn", &u)) settings.anchorColumn = int(std::min<uint32_t>(u, 19));
    if (Read("lineoffset", &i)) settings.lineOffset = std::clamp<int32_t>(i, -25, 25);
    if (Read("columnoffset", &i)) settings.columnOffset = std::clamp<int32_t>(i, -80, 80);
    uint32_t flags = 0;
    const struct {
        const char* name;
        uint32_t flag;
        bool byDefault;
    } bits[] = {{"followcursor", FOLLOW_CURSOR, true},
                {"wraparound", WRAPAROUND, false},
                {"panning", PANNING, true},
                {"linescrolling", LINE_SCROLLING, false}};
    for (const auto& bit : bits)
        if (Read(bit.name, &b) ? b : bit.byDefault) flags |= bit.flag;
    settings.flags = flags;
    if (Read("brightness", &u)) settings.brightness = int(std::min<uint32_t>(u, 5));
    if (Read("arrows", &u)) settings.arrows = int(std::min<uint32_t>(u, 2));
    if (Read("version", &u)) settings.version = int(std::min<uint32_t>(u, 2));
}

int peekpad_Step(ViewEntry* view) {
    const uint32_t now = Now();
    const uint32_t last = std::max(driver.lastStep, wire.lastWrite.load());
    if (now - last < kStepGap) return 1;
    driver.lastStep = now;
    const int L = LineLength();
    switch (driver.state.load()) {
    case 0:
        driver.state = 1;
        return 1;
    case 1:
        driver.linked = wire.Generation();
        if (driver.linked == 0) return 0;
        driver.state = 2;
        return 1;
    case 2:
        std::memset(driver.built, ' ', size_t(2 * L));
        std::memset(driver.sent, ' ', size_t(2 * L));
        driver.built[2 * L] = driver.sent[2 * L] = 0;
        driver.lastColumn = driver.lastRow = -1;
        driver.pan = 0;
        driver.pauseUntil = 0;
        parser.restart = true;
        driver.state = 3;
        return 1;
    case 3:
        SendBrightness();
        driver.state = 4;
        return 1;
    case 4:
        wire.Send(Command('S', std::string(1, char(0x40)) + kBanner));
        driver.pauseUntil = Now() + kClearPause;
        driver.state = 5;
        return 1;
    case 5:
        wire.Send(Command('H', "0"));
        driver.state = 6;
        return 1;
    case 6:
        if (int32_t(Now() - driver.pauseUntil) >= 0) driver.state = 7;
        return 1;
    case 7:
        wire.Send(Command(0x43));
        driver.state = 8;
        return 1;
    case 8:
        if (wire.Generation() != driver.linked) {
            driver.state = 9;
            return 1;
        }
        BuildMirror(view);
        SendMirror();
        return 0;
    default:
        // The port itself was forgotten by the task that let it go.
        driver.state = 1;
        return 0;
    }
}

void peekpad_SetBrightness(uint32_t value) {
    settings.brightness = int(std::min<uint32_t>(value, 5));
    if (driver.state.load() == 8) SendBrightness();
}

void peekpad_OnSerialInput(const uint8_t* bytes, uint32_t n) {
    if (parser.restart.exchange(false)) {
        parser.state = 0;
        parser.message.clear();
    }
    for (uint32_t i = 0; i < n; ++i)
        Parse(bytes[i], i + 1 == n);
}

int peekpad_LinkState() {
    return driver.state.load();
}

// --- The task --------------------------------------------------------------------------

PeekPadTask::PeekPadTask(oslStatus* status, oslSerialPort* p, uint16_t set)
    : oslTask(status, OSL_PRIORITY_NORMAL, "PeekPadTask"), port(p), charset(set) {
    if (status && *status != OSL_OK) return;
    writer = new (std::nothrow) Writer;
    if (writer == nullptr && status) *status = OSL_NO_MEMORY;
}

PeekPadTask::~PeekPadTask() {
    if (control && control->IsRunning()) End();
    delete writer;
    delete port;
}

void PeekPadTask::BeforeLoop() {
    port->SetReceiver(this);
    if (port->Open(3) != OSL_OK) {
        port->SetReceiver(nullptr);
        stopped = true; // the link waits for a port for ever
        return;
    }
    peekpad_ReadSettings();
    wire.Hand(port, charset);
    // Without the writer what the port cannot take at once waits for the
    // next command.
    if (writer) writer->Start();
    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Instance(&st);
    if (repository == nullptr || st != OSL_OK) return;
    oslBranch branch(&st);
    if (branch.SetRoot("peekpad") != OSL_OK) return;
    oslStatus unnamed;
    oslKey key(&unnamed, &branch);
    if (key.SetKey("brightness") == OSL_OK &&
        repository->MonitorKey(&key, BRIGHTNESS_KEY_INFO, this, false) == OSL_OK)
        monitoring = true;
}

void PeekPadTask::AfterLoop() {
    if (monitoring) {
        oslStatus st = OSL_OK;
        if (oslRepository* repository = oslRepository::Instance(&st))
            repository->StopMonitoring(this);
        monitoring = false;
    }
    wire.Forget();
    port->SetReceiver(nullptr);
    port->Close(); // also ends the writer's wait for room
    if (writer) writer->End();
}

oslStatus PeekPadTask::Handle(oslSerialPort::SerialPortInputMsg* m) {
    peekpad_OnSerialInput(m->bytes, m->length);
    delete m;
    return OSL_OK;
}

oslStatus PeekPadTask::Handle(MonitorMsg* m) {
    oslKey* key = nullptr;
    uint32_t value = 0;
    const bool read = m->GetKey(&key, false) == OSL_OK && key && key->GetValue(&value) == OSL_OK;
    delete m;
    if (!read) return OSL_BAD_DATA;
    peekpad_SetBrightness(value);
    return OSL_OK;
}
