/*
 * Watches two configuration values on a thread of its own and latches one flag when a change
 * matters. SetUpMonitoring reads both values as the baseline and registers this object as the
 * receiver; Main then dispatches messages until it is stopped. Receive only queues a monitor
 * message, and Handle compares the key's value with the baseline, which is not updated afterwards.
 */
#include "rman/RmanParameterThread.h"

#include "rman/RmanLog.h"
#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "cfg/oslRepository.h"

#define PARAM_LOG(...) rman_log(RMAN_LOG_RMANTASK, 2, __VA_ARGS__)

namespace {

// Reads one value of the branch and registers a deferred monitor on the
// key, with the key word's id as the information word.
template <class T>
oslStatus ReadAndMonitor(oslRepository* repository, const char* path, const char* name, T* value,
                         uint32_t* id, MonitorMsg::Receiver* receiver) {
    oslStatus st = OSL_OK;
    oslBranch branch(&st);
    if ((st = branch.SetRoot(path)) != OSL_OK) return st;
    oslKey key(&st, &branch);
    if ((st = key.SetKey(name)) != OSL_OK) return st;
    if ((st = key.GetKeyId(id)) != OSL_OK) return st;
    // The value is read before the monitor is registered, so Handle has a baseline when the first
    // message is dispatched.
    if ((st = key.GetValue(value)) != OSL_OK) return st;
    // Deferred: a change counts once it was committed.
    return repository->MonitorKey(&key, *id, receiver, true);
}

} // namespace

RmanParameterThread::RmanParameterThread(oslStatus* status)
    : oslTask(status, OSL_PRIORITY_IDLE, "RmanParameterThread") {
    // Not oslTask::Start: the stop flag stays set until monitoring is set up.
    if (*status == OSL_OK) *status = control->StartThread(this);
}

RmanParameterThread::~RmanParameterThread() {
    End();
}

// A thread that already ended by itself, as after a failed set-up, is not waited for. The
// destructor ignores this status.
oslStatus RmanParameterThread::End() {
    if (control == nullptr || !control->IsRunning()) return OSL_ACCESS_DENIED;
    return oslTask::End();
}

oslStatus RmanParameterThread::SetUpMonitoring() {
    // Only the device's repository is watched; none is made for the watch.
    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Existing(&st);
    if (st == OSL_OK)
        st = ReadAndMonitor(repository, "cellular802", "radioaddr", &radioAddress, &radioAddrId,
                            this);
    if (st == OSL_OK)
        st = ReadAndMonitor(repository, "radio.dot11", "cellular802", &cellular802,
                            &cellular802Id, this);
    PARAM_LOG("r>Monitoring radio parameters %s\n", osl_StatusText(st));
    return st;
}

int RmanParameterThread::Main() {
    if (SetUpMonitoring() == OSL_OK) {
        stopped = false;
        while (!stopped)
            WaitAndDispatch();
    }
    // This runs after a failed set-up too, because the first monitor may be registered when the
    // second one fails.
    oslStatus st = OSL_OK;
    oslRepository* repository = oslRepository::Existing(&st);
    if (st == OSL_OK) repository->StopMonitoring(this);
    PARAM_LOG("r>Rman parameter monitoring thread exiting...\n");
    return 0;
}

// Deletes the message on every path. A commit that writes the same value back raises nothing. An
// address going from 5 to 6 counts only if the switch was on at set-up; if it was off, turning it
// on raises the flag by itself, so the remembered address need not follow changes.
oslStatus RmanParameterThread::Handle(MonitorMsg* m) {
    oslKey* key = nullptr;
    if (!changed && m->GetKey(&key, false) == OSL_OK && key != nullptr) {
        if (m->info == cellular802Id) {
            bool now = false;
            if (key->GetValue(&now) == OSL_OK && now != cellular802) {
                changed = true;
                PARAM_LOG("r>802.VZ enabled/disabled\n");
            }
        } else if (m->info == radioAddrId && cellular802) {
            uint32_t now = 0;
            if (key->GetValue(&now) == OSL_OK && now != radioAddress) {
                changed = true;
                PARAM_LOG("r>Radio address changed\n");
            }
        }
    }
    delete m;
    return OSL_OK;
}
