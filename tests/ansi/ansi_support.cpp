#include "ansi_support.h"

#include "cfg/cfg.h"
#include "cfg/cfgFlash.h"
#include "cfg/oslRepository.h"
#include "lib/Buffer.h"
#include "rman/RmanTask.h"
#include "text/mapping.h"
#include "text/resData.h"
#include "text/uniTable.h"
#include "win/TextLine.h"
#include "win/screen.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// --- Recorded ----------------------------------------------------------------

Recorded& recorded() {
    // One object for the whole process, because the factories take no argument that could lead a
    // part to its test.
    static Recorded r;
    return r;
}

std::u16string Recorded::Chars() {
    std::lock_guard<std::mutex> g(lock);
    return chars;
}

bool Recorded::WaitForChars(const std::u16string& text, int ms) {
    std::unique_lock<std::mutex> g(lock);
    // Returns at once when the text is already there, and false when the time runs out; the search
    // covers everything since the last Clear.
    return changed.wait_for(g, std::chrono::milliseconds(ms),
                            [&] { return chars.find(text) != std::u16string::npos; });
}

bool Recorded::WaitForCount(size_t n, int ms) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return chars.size() >= n; });
}

void Recorded::Clear() {
    // Also drops the hook and opens the gate, so that a test which left the interpreter stalled
    // does not hold up the next one.
    std::lock_guard<std::mutex> g(lock);
    chars.clear();
    pending.clear();
    mediaCopies.clear();
    echoDrops.clear();
    keyboardRuns = 0;
    onChar = nullptr;
    gateOpen = true;
}

namespace {

// Takes characters from the session and records them without interpreting any. A test can stall it
// by closing the gate, or act at an exact character through onChar.
class RecordingInterpreter : public ANSIInterpreter {
public:
    void Process(ANSITerm& term) override {
        Recorded& r = recorded();
        for (;;) {
            while (!r.gateOpen) {
                // Stalled without the session mutex, as a form wait would be.
                const uint32_t levels = term.Mutex()->UnlockAll();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The mutex may be held several levels deep; the same number is taken again so
                // that the session's own unlocks still match.
                term.Mutex()->RelockAll(levels);
            }
            const int c = term.get_cfh();
            std::function<void(ANSITerm&, int)> hook;
            {
                std::lock_guard<std::mutex> g(r.lock);
                r.chars.push_back(char16_t(c));
                // Pushed together with the character, so that entry i of pending belongs to
                // character i.
                r.pending.push_back(term.BatchPending());
                hook = r.onChar;
            }
            r.changed.notify_all();
            // Called on a copy after the lock is released, so the hook may itself call Chars or
            // Clear, which take the same lock.
            if (hook) hook(term, c);
        }
    }
};

// Sends every key as the character terminal does: the transmit timer
// restarts, the key's byte goes into the output buffer.
class RecordingKeyboard : public ANSIKeyboard {
public:
    void Run(ANSITerm& term) override {
        ++recorded().keyboardRuns;
        for (;;) {
            const int key = term.WaitForKey();
            term.xmit_mkt();
            term.HostPutc(uint8_t(key));
        }
    }
    void DropEchoEntries(uint32_t n) override {
        std::lock_guard<std::mutex> g(recorded().lock);
        recorded().echoDrops.push_back(n);
    }
};

// Only media copies leave a trace; the other calls do nothing.
class RecordingPrinter : public ANSIPrinter {
public:
    void Setup(uint32_t, uint32_t) override {}
    void OpenAsyncInput() override {}
    void CloseAsyncInput() override {}
    void MediaCopy(const uint32_t* params, int count) override {
        std::lock_guard<std::mutex> g(recorded().lock);
        // Copies the parameters, so the record does not depend on the caller's array.
        recorded().mediaCopies.emplace_back(params, params + count);
    }
    void Close() override {}
};

} // namespace

// Must be in place before a session is made and outlive it; SessionWorld sets it up and takes it
// down in that order.
RecordingParts::RecordingParts() {
    recorded().Clear();
    ansi_SetInterpreterFactory([]() -> ANSIInterpreter* { return new RecordingInterpreter; });
    ansi_SetKeyboardFactory([]() -> ANSIKeyboard* { return new RecordingKeyboard; });
    ansi_SetPrinterFactory([](ANSITerm&) -> ANSIPrinter* { return new RecordingPrinter; });
}

RecordingParts::~RecordingParts() {
    ansi_SetInterpreterFactory(nullptr);
    ansi_SetKeyboardFactory(nullptr);
    ansi_SetPrinterFactory(nullptr);
}

// --- DirectHost ----------------------------------------------------------------

namespace {

// Builds one frame: the type, the data with each 0xFF doubled, then the end mark 0xFF 0xEF. For
// example, type 'H' with 41 FF becomes 48 41 FF FF FF EF.
Bytes Framed(char type, const Bytes& data) {
    Bytes f = {uint8_t(type)};
    for (uint8_t b : data) {
        f.push_back(b);
        if (b == 0xFF) f.push_back(0xFF);
    }
    f.push_back(0xFF);
    f.push_back(0xEF);
    return f;
}

} // namespace

bool DirectHost::SendH(const Bytes& data) {
    return conn->Write(Framed('H', data));
}

bool DirectHost::SendType(char type, const Bytes& data) {
    return conn->Write(Framed(type, data));
}

// Cuts the next frame out of the bytes read so far and reads more only when none is complete.
// Bytes after the end mark stay in pending for the next call, as does a partial frame when time
// runs out.
bool DirectHost::Next(Frame* frame, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // A whole frame: up to 0xFF 0xEF, with 0xFF 0xFF an escaped 0xFF.
        for (size_t i = 0; i + 1 < pending.size(); ++i) {
            if (pending[i] != 0xFF) continue;
            if (pending[i + 1] == 0xFF) {
                // Steps over both bytes of the pair; otherwise the second 0xFF could be taken with
                // a following 0xEF as the end mark.
                ++i;
                continue;
            }
            if (pending[i + 1] != 0xEF) continue;
            Bytes raw(pending.begin(), pending.begin() + i);
            // Removes the frame and its two-byte end mark.
            pending.erase(pending.begin(), pending.begin() + i + 2);
            size_t j = 0;
            frame->termNo.clear();
            // Leading digits are the terminal number and the next byte is the type: "12R" gives
            // termNo "12" and type 'R'. A frame of digits alone gets type 0.
            while (j < raw.size() && raw[j] >= '0' && raw[j] <= '9')
                frame->termNo.push_back(char(raw[j++]));
            frame->type = j < raw.size() ? char(raw[j++]) : 0;
            frame->payload.clear();
            for (; j < raw.size(); ++j) {
                frame->payload.push_back(raw[j]);
                // A 0xFF in the payload is kept once and its double skipped.
                if (raw[j] == 0xFF) ++j;
            }
            return true;
        }
        // Worked out afresh for each read, so that many small reads together still keep to the one
        // deadline.
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 end - std::chrono::steady_clock::now())
                                 .count());
        if (left <= 0) return false;
        Bytes more = conn->Read(1, left);
        if (more.empty()) return false;
        pending.insert(pending.end(), more.begin(), more.end());
    }
}

bool DirectHost::NextR(Bytes* payload, int ms) {
    Frame f;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Frames of other types are read and thrown away until an 'R' frame comes; the deadline covers
    // all of them together.
    while (std::chrono::steady_clock::now() < end) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 end - std::chrono::steady_clock::now())
                                 .count());
        if (!Next(&f, left)) return false;
        if (f.type == 'R') {
            *payload = f.payload;
            return true;
        }
    }
    return false;
}

// --- LowPortHost ----------------------------------------------------------------

LowPortHost::LowPortHost() {
    // Start somewhere different for every process, so that test programs
    // running side by side rarely try the same ports.
    const int start = 2000 + int(getpid() % 7000);
    for (int i = 0; i < 8000 && port == 0; ++i) {
        // Tries all ports from 2000 to 9999 once, wrapping at the end. Process 12345 starts at
        // 7345, and after 9999 goes on with 2000. If every one is taken, port stays 0 and fd is
        // not set.
        const int candidate = 2000 + (start - 2000 + i) % 8000;
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(candidate));
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 8) == 0) {
            fd = s;
            port = uint16_t(candidate);
        } else {
            close(s);
        }
    }
}

LowPortHost::~LowPortHost() {
    if (fd >= 0) close(fd);
}

std::unique_ptr<HostConnection> LowPortHost::Accept(int ms) {
    // Waits no longer than ms for a connection; a timeout and a failed accept both give null.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return nullptr;
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return nullptr;
    return std::make_unique<HostConnection>(c);
}

// --- SessionWorld ----------------------------------------------------------------

void SessionWorld::SetUp() {
    char pattern[] = "/tmp/ansi-cfg-XXXXXX";
    folder = mkdtemp(pattern);
    cfgF_SetFolder(folder.c_str());
    // Starts as an error, so the check passes only if Instance really reports success.
    oslStatus st = 1;
    oslRepository::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    rman_SetSettings(nullptr);
    ASSERT_EQ(scr_InitLibrary(), OSL_OK);
    res_UseFile(ORVALIS_QILDATA);
    ASSERT_EQ(ini_chs(), OSL_OK);
    console = oslConsoleTask::Instance(&st);
    ASSERT_EQ(st, OSL_OK);
    log = std::make_unique<LogCapture>();
    parts = std::make_unique<RecordingParts>();
}

void SessionWorld::TearDown() {
    // The session goes first, while the parts, console and configuration it runs on still exist;
    // the repository goes only after the cache is rolled back.
    StopSession();
    oslStatus st;
    delete RmanTask::Instance(&st);
    parts.reset();
    log.reset();
    delete console;
    cfg_rollbackCache(0);
    delete oslRepository::Instance(&st);
    cfgF_SetFolder(nullptr);
    // With an error code remove_all does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::u16string SessionWorld::Row(int row) {
    return UnderScreen([&](ScreenRecord& s) {
        // Takes the used cells as they are: empty ones become spaces, but unlike ansi_RowText the
        // trailing spaces stay.
        const TextLine& line = s.active->lines[row - 1];
        std::u16string text;
        for (uint32_t i = 0; i < line.used; ++i)
            text += line.text[i] == 0 ? u' ' : line.text[i];
        return text;
    });
}

void SessionWorld::StopSession() {
    term.reset();
}

namespace {

cfgKey KeyOf(const std::string& text) {
    cfgKey key{};
    cfg_stringToKey(&key, text.c_str());
    return key;
}

} // namespace

void SessionWorld::Put(const std::string& key, uint32_t value) {
    cfgKey k = KeyOf(key);
    // Tried as a number first; only a type mismatch leads to the second attempt, and any other
    // error fails the test.
    oslStatus st = cfg_putUint(&k, value);
    if (st == OSL_BAD_DATA_TYPE) st = cfg_putBool(&k, int32_t(value)); // a bool key
    ASSERT_EQ(st, OSL_OK) << key;
}

void SessionWorld::PutText(const std::string& key, const std::string& value) {
    cfgKey k = KeyOf(key);
    ASSERT_EQ(cfg_putAsciiString(&k, value.c_str()), OSL_OK) << key;
}

void SessionWorld::PutUni(const std::string& key, const std::u16string& value) {
    cfgKey k = KeyOf(key);
    Buffer* text = buf_Create(nullptr, 0);
    ASSERT_NE(text, nullptr);
    // The length is in bytes, two for each UTF-16 unit: "ab" inserts 4.
    if (!value.empty()) buf_Insert(text, 0, value.data(), 2 * value.size());
    // EXPECT rather than ASSERT, because ASSERT would return before the buffer is freed.
    EXPECT_EQ(cfg_putUniString(&k, text), OSL_OK) << key;
    buf_Free(text);
}

void SessionWorld::Configure(uint32_t termNo, uint32_t hostType) {
    Put("app.97.ansi.termno", termNo);
    Put("app.97.host.type", hostType);
    PutText("app.97.host.addr", "127.0.0.1");
    Put("app.97.host.port", host.Port());
}

void SessionWorld::StartSession(const char* id) {
    oslStatus st = OSL_OK;
    term = std::make_unique<ANSITerm>(&st, id);
    ASSERT_EQ(st, OSL_OK);
    ASSERT_EQ(term->Start(), OSL_OK);
    // Start returns before the session is necessarily under way, so this waits up to ten seconds
    // for it to leave its initial state.
    ASSERT_TRUE(WaitUntil([&] { return term->State() != ANSI_STATE_INIT; }, 10000));
}

std::unique_ptr<DirectHost> SessionWorld::AcceptDirect(uint32_t termNo) {
    auto conn = host.Accept(10000);
    if (!conn) return nullptr;
    auto direct = std::make_unique<DirectHost>(std::move(conn));
    Frame greeting;
    // The session has to open with an 'I' frame carrying its own terminal number; anything else
    // gives null, which makes Connect fail.
    if (!direct->Next(&greeting, 10000) || greeting.type != 'I' ||
        greeting.termNo != std::to_string(termNo))
        return nullptr;
    return direct;
}

void SessionWorld::Connect(uint32_t termNo) {
    // The address, port and terminal number have to be stored before the session starts. The host
    // has been listening since it was built, so a link made before AcceptDirect runs waits in the
    // queue.
    Configure(termNo);
    StartSession();
    direct = AcceptDirect(termNo);
    ASSERT_TRUE(direct);
}

bool WaitEnded(ANSITerm& term, int ms) {
    return WaitUntil([&] { return term.State() == ANSI_STATE_ENDED; }, ms);
}

// --- Host text, whole and cut --------------------------------------------------

std::u16string ansi_Cells(int column, const std::u16string& text) {
    // Columns count from 1, so column 3 begins with two spaces. A wide character is followed by a
    // filler for its second cell, as the screen keeps it.
    std::u16string cells(size_t(column - 1), u' ');
    for (char16_t c : text) {
        cells += c;
        if (uni_CharWidth(c) == 2) cells += WIDE_FILLER;
    }
    return cells;
}

void HostTextCuts::SetUp() {
    // Has to come first: it installs the recording interpreter that the next line takes out again.
    SessionWorld::SetUp();
    ansi_SetInterpreterFactory(nullptr); // the session's own interpreter
}

// NULs (which draw nothing) put the cut at the end of a 100-byte batch and
// fill the last batch, so that no batch ends by time. The bytes go to the
// session's receiver as the radio manager hands them over (without waiting
// for its next poll of the link); the cursor report that follows them
// comes back over the link.
std::string HostTextCuts::Send(const HostTextCase& c, size_t cut) {
    // ESC c resets the terminal, so each cut starts from a fresh screen. The literal is in two
    // pieces because "c" is a hex digit and would be read as part of the escape.
    std::string all = "\x1b"
                      "c";
    // With 2 bytes so far and a cut of 3, this adds 95 NULs, so the first 3 host bytes end the
    // batch at 100. The outer remainder turns a full 100 into none.
    all += std::string((100 - (all.size() + cut) % 100) % 100, '\0');
    // ESC [ 6 n asks for the cursor position; its answer also shows that all the text before it
    // was processed.
    all += c.host + "\x1b[6n";
    all += std::string((100 - all.size() % 100) % 100, '\0');
    ANSITerm::ANSIRmanReceiver* receiver = term->Receiver();
    // The first call, with a null buffer, gets the space to fill; the second hands the filled
    // buffer over.
    uint8_t* buffer = receiver->ToSession(RMAN_TYPE_HOST, nullptr, uint32_t(all.size()));
    if (buffer == nullptr) return "";
    std::memcpy(buffer, all.data(), all.size());
    receiver->ToSession(RMAN_TYPE_HOST, buffer, uint32_t(all.size()));
    std::string reply;
    // The answer may be spread over several frames, and its closing 'R' ends the wait. If none
    // comes, what has arrived is returned and the comparison fails.
    while (reply.find('R') == std::string::npos) {
        Bytes answer;
        if (!direct->NextR(&answer)) break;
        reply.append(answer.begin(), answer.end());
    }
    return reply;
}

void HostTextCuts::RunCases(uint32_t hostSet, const std::vector<HostTextCase>& cases) {
    // Stored before Connect so that the session starts with this character set.
    Put("app.97.ansi.host.charset", hostSet);
    Connect();
    for (const HostTextCase& c : cases)
        RunCase(c);
}

void HostTextCuts::RunCase(const HostTextCase& c) {
    ASSERT_FALSE(c.host.empty()) << c.what;
    const std::string cursor =
        "\x1b[" + std::to_string(c.row) + ";" + std::to_string(c.column) + "R";
    // Cut 0 puts the first host byte at the start of a batch; the others end a batch inside the
    // text, also in the middle of an escape sequence or a multi-byte character.
    for (size_t cut = 0; cut < c.host.size(); ++cut) {
        const std::string reply = Send(c, cut);
        bool same = reply == cursor;
        // Rows the case does not name must be empty, so stray output anywhere on the 24 rows fails
        // too.
        for (int r = 1; r <= 24 && same; ++r) {
            const auto e = c.rows.find(r);
            same = Row(r) == (e == c.rows.end() ? u"" : e->second);
        }
        if (same) continue;
        // Wide characters' fillers as _, other characters beyond ASCII as #.
        std::string screen;
        for (int r = 1; r <= 24; ++r) {
            std::string shown;
            for (char16_t u : Row(r))
                shown += u == WIDE_FILLER ? '_' : u < 0x80 ? char(u) : '#';
            if (!shown.empty()) screen += "\n  row " + std::to_string(r) + ": " + shown;
        }
        ADD_FAILURE() << c.what << ", cut at byte " << cut << ": cursor "
                      << (reply.empty() ? "none" : reply.substr(1)) << screen;
        // One failing cut is reported for each case, since later cuts would mostly repeat it.
        break;
    }
}
