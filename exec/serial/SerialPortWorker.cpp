#include "serial/SerialPortWorker.h"

#include "osl/oslLog.h"
#include "win/MessagePopup.h"

#include <chrono>
#include <string>

namespace {

const char kOpenError[] = "** Error opening serial port **\n\nPerhaps the port is already open in\n"
                          "another application?";

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t Cost(const SerialMsg& w) {
    return SerialPortWorker::WORK_COST + (w.op == SerialMsg::WRITE ? w.length : 0);
}

} // namespace

SerialPortWorker::SerialPortWorker(oslSerialPort* p,
                                   oslSerialPort::SerialPortInputMsg::Receiver* receiver,
                                   const std::atomic<bool>* low)
    : oslThread(OSL_PRIORITY_NORMAL, 0, "oslSerialWriter"), port(p), input(receiver),
      lowMemory(low) {}

SerialPortWorker::~SerialPortWorker() {
    End();
    for (SerialMsg* w : work)
        delete w;
}

oslStatus SerialPortWorker::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    oslStatus st = control->StartThread(this);
    // A thread left at normal priority still does the work.
    return st == OSL_SETPRIORITY_FAILED ? OSL_OK : st;
}

oslStatus SerialPortWorker::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!finishing) {
            finishing = true;
            endAt = NowMs();
        }
    }
    changed.notify_all();
    return control->JoinThread();
}

void SerialPortWorker::Add(SerialMsg* w) {
    held += Cost(*w);
    {
        std::lock_guard<std::mutex> hold(lock);
        work.push_back(w);
    }
    changed.notify_all();
}

void SerialPortWorker::Finish(uint32_t ms) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (finishing) return;
        finishing = true;
        endAt = NowMs() + ms;
    }
    changed.notify_all();
}

bool SerialPortWorker::PastTheEnd() const {
    const long long end = endAt.load();
    return end != 0 && NowMs() >= end;
}

SerialMsg* SerialPortWorker::Next() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return !work.empty() || finishing; });
    return work.empty() ? nullptr : work.front();
}

void SerialPortWorker::Done(SerialMsg* w) {
    held -= Cost(*w);
    {
        std::lock_guard<std::mutex> hold(lock);
        work.pop_front();
    }
    delete w;
}

int SerialPortWorker::Main() {
    while (SerialMsg* w = Next()) {
        switch (w->op) {
        case SerialMsg::OPEN:
            if (PastTheEnd()) break; // its close follows, nothing would use it
            port->SetReceiver(input);
            if (port->Open(w->mode) != OSL_OK) showMessagePopup(kOpenError);
            break;
        case SerialMsg::CLOSE:
            port->Close();
            break;
        case SerialMsg::WRITE:
            if (!lowMemory->load()) Write(*w);
            break;
        }
        Done(w);
    }
    // As text: the format engine's numbers stop at 32 bits.
    if (const uint64_t lost = dropped.load())
        osl_Log("s>COM%u: %s bytes the port did not take were dropped\n", port->GetPortNumber(),
                std::to_string(lost).c_str());
    return 0;
}

// What the port takes now, then a wait for room, a slice at a time so that
// the time limit is seen while the port takes nothing.
void SerialPortWorker::Write(const SerialMsg& w) {
    uint32_t sent = 0;
    bool roomSaid = false;
    while (sent < w.length) {
        uint32_t written = 0;
        oslStatus st = port->WriteNow(w.bytes + sent, w.length - sent, &written);
        sent += written < w.length - sent ? written : w.length - sent;
        // A port that fails or is not open drops the write, as its own
        // write would.
        if (st != OSL_OK || sent == w.length) return;
        if (PastTheEnd()) break;
        if (written == 0 && roomSaid) oslSleep(WAIT_SLICE_MS); // room said, none taken
        st = port->WaitWritable(WAIT_SLICE_MS);
        // A port whose writes wait by themselves has given up on the rest.
        if (st != OSL_OK && st != OSL_TIMED_OUT) return;
        roomSaid = st == OSL_OK;
    }
    CountDropped(w.length - sent);
}
