/*
 * Passes console lines for two names to the matching command function. The constructor takes both
 * names or, on failure, gives back the first. After that a line arrives through Receive, is
 * posted, and is run and deleted by Handle. Creation happens under instanceLock, and its status is
 * kept for later callers.
 */
#include "cfg/oslConfigTask.h"

#include "cfg/cfgCommand.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

std::mutex instanceLock;
oslConfigTask* instance = nullptr;
oslStatus instanceStatus = OSL_OK;

} // namespace

oslConfigTask* oslConfigTask::Instance(oslStatus* status) {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (!instance) {
        oslStatus st = OSL_OK;
        // The constructor runs with instanceLock held, so nothing it calls may come back to
        // Instance.
        instance = new (std::nothrow) oslConfigTask(&st);
        instanceStatus = instance ? st : OSL_NO_MEMORY;
    }
    if (status) *status = instanceStatus;
    return instance;
}

oslConfigTask::oslConfigTask(oslStatus* status)
    : oslTask(status, OSL_PRIORITY_NORMAL, "oslConfigTask") {
    if (*status != OSL_OK) return;
    console = oslConsoleTask::Instance(status);
    if (*status != OSL_OK) return;
    *status = console->Register("cfg", true, this);
    if (*status != OSL_OK) return;
    *status = console->Register("cfgf", true, this);
    if (*status != OSL_OK) {
        console->Unregister(this);
        return;
    }
    registered = true;
}

oslConfigTask::~oslConfigTask() {
    if (control && control->IsRunning()) End();
    if (registered && console) console->Unregister(this);
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance == this) {
        instance = nullptr;
        instanceStatus = OSL_CORRUPT_DATA;
    }
}

oslStatus oslConfigTask::Handle(ConsoleCommandMsg* m) {
    std::string args;
    m->GetArgs(&args, true);
    oslStatus st = OSL_OK;
    if (strcmp(m->GetName(), "cfg") == 0)
        cfg_Command(args.c_str(), args.size());
    else if (strcmp(m->GetName(), "cfgf") == 0)
        cfgF_Command(args.c_str(), args.size());
    else
        st = OSL_CORRUPT_DATA;
    // Deleted for an unknown name too, so the caller must not touch m after this call.
    delete m;
    return st;
}
