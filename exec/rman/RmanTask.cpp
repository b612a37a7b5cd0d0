/*
 * Runs the radio manager's single thread and the list of open sessions it serves. Open picks a
 * link type through GetHostType, builds the link and puts the session at the head of the list;
 * Main polls the listed links, and Send and Close find theirs by terminal number and kind. The
 * task's mutex guards the list and the calls into the links. The stop flag is never cleared once
 * set, so after it the loop ends, the sessions are deleted and further opens are refused.
 */
#include "rman/RmanTask.h"

#include "rman/Cell802Protocol.h"
#include "rman/RmanDebug.h"
#include "rman/RmanLog.h"
#include "rman/RmanParameterThread.h"
#include "rman/TCPDirectProtocol.h"
#include "rman/Telnet/TelnetDirectProtocol.h"

#include <mutex>
#include <new>

#define TASK_LOG(level, ...) rman_log(RMAN_LOG_RMANTASK, level, __VA_ARGS__)

namespace {

// Guards the three variables below; the session list has the task's own mutex instead.
std::mutex instanceLock;
RmanTask* instance = nullptr;
oslStatus instanceStatus = OSL_OK;
RmanDebug* debug = nullptr; // made with the first instance, deleted with it

// Null when memory is lacking. Types 2 and 10 both take the default branch. The settings are
// fetched at each call, so newly installed ones reach the links opened afterwards.
RmanProtocol* MakeProtocol(uint32_t hostType, uint16_t termNo, int kind, uint8_t flags,
                           RmanAPI_Receiver* receiver) {
    RmanSettings& settings = *rman_Settings();
    switch (hostType) {
    case RMAN_HOST_TELNET:
        return new (std::nothrow) TelnetDirectProtocol(termNo, kind, flags, receiver, settings);
    case RMAN_HOST_TCPDIRECT:
        return new (std::nothrow) TCPDirectProtocol(termNo, kind, flags, receiver, settings);
    default:
        return new (std::nothrow) Cell802Protocol(termNo, kind, flags, receiver);
    }
}

} // namespace

// A task that could not start is still kept as the instance, already stopped, and its status is
// repeated on later calls. Only a failed allocation leaves no instance, and then the next call
// tries again.
RmanTask* RmanTask::Instance(oslStatus* status) {
    std::lock_guard<std::mutex> guard(instanceLock);
    if (instance == nullptr) {
        oslStatus st = OSL_OK;
        instance = new (std::nothrow) RmanTask(&st);
        instanceStatus = instance ? st : OSL_NO_MEMORY;
    }
    // The "rman" console comes with the radio manager; a console that
    // could not be had leaves the links working without it.
    if (instance != nullptr && debug == nullptr) debug = RmanDebug::Instance(nullptr);
    if (status) *status = instanceStatus;
    return instance;
}

RmanTask::RmanTask(oslStatus* status) : oslThread(OSL_PRIORITY_NORMAL, 0, "RmanTask") {
    oslStatus st = OSL_OK;
    mutex = oslMutex::Create(&st);
    if (st == OSL_OK && mutex == nullptr) st = OSL_NO_MEMORY;
    // The mutex has to exist before the thread starts, because Main locks it on its first pass.
    if (st == OSL_OK) st = Start();
    if (st != OSL_OK) stop = true;
    *status = st;
}

// The thread is joined before the sessions and the mutex go, since its loop uses both. The shared
// variables are reset only when they belong to this object.
RmanTask::~RmanTask() {
    End();
    DeleteSessions(); // the loop does this; it may never have run
    delete mutex;
    std::lock_guard<std::mutex> guard(instanceLock);
    if (instance == this) {
        instance = nullptr;
        instanceStatus = OSL_OK;
        delete debug;
        debug = nullptr;
    }
}

oslStatus RmanTask::Start() {
    if (control == nullptr) return OSL_NO_MEMORY;
    if (control->IsRunning()) return OSL_SERVICE_UNAVAILABLE;
    return control->StartThread(this);
}

// The loop tests the flag between passes, so the join can last for the rest of a poll pass, a 100
// ms sleep and the closing of the links.
oslStatus RmanTask::End() {
    stop = true;
    if (control == nullptr || !control->IsRunning()) return OSL_OK;
    return control->JoinThread();
}

int RmanTask::Main() {
    oslStatus st = OSL_OK;
    RmanParameterThread* parameters = new (std::nothrow) RmanParameterThread(&st);
    while (!stop) {
        // Held for the whole pass, so no session can be closed while its link is being polled, and
        // released before the sleep so that Open, Close and Send get their turn.
        mutex->Lock();
        for (RmanSession* s = head; s != nullptr; s = s->next)
            if (s->protocol && (s->receiver == nullptr || s->receiver->CanTakeMore())) {
                if (s->receiver) s->receiver->PollBegins();
                s->protocol->Poll();
                if (s->receiver) s->receiver->PollEnds();
            }
        mutex->Unlock();
        // When the watcher could not be allocated, the loop simply runs without the watch.
        if (parameters && parameters->ParametersChanged()) {
            TASK_LOG(2, "r>Radio parameters have changed\n");
            stop = true;
            break;
        }
        oslSleep(POLL_MS);
    }
    delete parameters;
    // The stop flag is set by now. An Open that took the mutex earlier has its session freed here,
    // and a later one sees the flag and is refused, so no session is left behind.
    DeleteSessions();
    TASK_LOG(2, "r>Rman sessions closed! Exiting...\n");
    return 0;
}

void RmanTask::DeleteSessions() {
    if (mutex == nullptr) return;
    oslLockGuard guard(mutex);
    // The list ends up empty, so the destructor's call after the loop's own finds nothing to
    // delete.
    while (head != nullptr) {
        RmanSession* s = head;
        head = s->next;
        s->active = false;
        delete s->protocol;
        delete s;
    }
}

// The cellular switch is tested before any application is looked up, so while it is on even a
// terminal without an application gets type 10. A switch that cannot be read counts as off.
oslStatus RmanTask::GetHostType(uint16_t termNo, int kind, uint32_t* hostType) {
    RmanSettings& settings = *rman_Settings();
    bool cellular = false;
    if (settings.Cellular802(&cellular) == OSL_OK && cellular) {
        *hostType = RMAN_HOST_CELL802_ALL;
        return OSL_OK;
    }
    uint32_t id = 0;
    oslStatus st = rman_FindApplication(settings, kind, termNo, &id);
    if (st != OSL_OK) return st;
    uint32_t value = RMAN_DEFAULT_HOST_TYPE;
    st = settings.HostType(id, &value);
    if (st != OSL_OK) return st;
    if (value > RMAN_HOST_CELL802) return OSL_BAD_PARAMETER;
    *hostType = value;
    return OSL_OK;
}

oslStatus RmanTask::FindSession(uint16_t termNo, int kind, RmanSession** node) {
    for (RmanSession* s = head; s != nullptr; s = s->next) {
        if (s->termNo == termNo && s->kind == kind) {
            if (node) *node = s;
            return OSL_OK;
        }
    }
    return OSL_ERROR;
}

oslStatus RmanTask::Open(uint16_t termNo, int kind, uint8_t flags, RmanAPI_Receiver* receiver) {
    uint32_t hostType = 0;
    // The configuration is read before the mutex is taken, so these lookups do not hold up
    // polling.
    oslStatus st = GetHostType(termNo, kind, &hostType);
    if (st != OSL_OK) return st;
    if (hostType > RMAN_HOST_CELL802 && hostType != RMAN_HOST_CELL802_ALL) return OSL_BAD_PARAMETER;
    // A telnet link has no acknowledgements to give.
    if (hostType == RMAN_HOST_TELNET && (flags & OPT_ACK)) {
        TASK_LOG(1, "r>Open of terminal %u refused: a telnet host cannot acknowledge sends\n",
                 termNo);
        return OSL_NOT_SUPPORTED;
    }

    oslLockGuard guard(mutex);
    if (stop) {
        TASK_LOG(1, "r>Open of terminal %u refused: the radio manager has stopped\n", termNo);
        return OSL_SERVICE_UNAVAILABLE;
    }
    if (FindSession(termNo, kind, nullptr) == OSL_OK) return OSL_BAD_PARAMETER;

    RmanSession* s = new (std::nothrow) RmanSession;
    if (s == nullptr) return OSL_NO_MEMORY;
    s->termNo = termNo;
    s->kind = kind;
    s->receiver = receiver;
    s->flags = flags;
    s->active = true;
    // The link connects in its constructor; a pending or failed connection
    // is retried from Poll.
    s->protocol = MakeProtocol(hostType, termNo, kind, flags, receiver);
    if (s->protocol == nullptr) {
        delete s;
        return OSL_NO_MEMORY;
    }
    s->next = head;
    head = s;
    return OSL_OK;
}

oslStatus RmanTask::Close(uint16_t termNo, int kind) {
    oslLockGuard guard(mutex);
    // This points at the pointer that leads to the session, either head or a next field, so
    // removing the first session needs no special case.
    RmanSession** link = &head;
    while (*link != nullptr && !((*link)->termNo == termNo && (*link)->kind == kind))
        link = &(*link)->next;
    RmanSession* s = *link;
    if (s == nullptr) return OSL_ERROR;
    s->active = false;
    *link = s->next;
    // Deleted with the mutex still held, so neither a poll nor a Send can be inside the link.
    delete s->protocol;
    delete s;
    return OSL_OK;
}

oslStatus RmanTask::Send(uint16_t termNo, int kind, char type, const uint8_t* data, int length) {
    // The range is checked before the cast to 16 bits, which would turn 65536 into 0. Null data is
    // accepted with length 0.
    if (length < 0 || length > 0xFFFF || (data == nullptr && length > 0)) return OSL_BAD_PARAMETER;
    // Held across the link's own Send, which keeps Close from deleting the link meanwhile but also
    // delays polling until it returns.
    oslLockGuard guard(mutex);
    RmanSession* s = nullptr;
    if (FindSession(termNo, kind, &s) != OSL_OK || !s->active || s->protocol == nullptr)
        return OSL_ACCESS_DENIED;
    return s->protocol->Send(data, static_cast<uint16_t>(length), type);
}
