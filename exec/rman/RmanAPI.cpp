/*
 * Gives a session its access to the shared RmanTask and passes data back to its receiver. Open
 * records the terminal number and kind, which Close and Send then use to name the link to the
 * task; linked guards both, so nothing reaches the task without a successful Open.
 */
#include "rman/RmanAPI.h"

#include "rman/RmanTask.h"

#include <cstring>

RmanAPI::RmanAPI() : initStatus(OSL_OK) {
    task = RmanTask::Instance(&initStatus);
}

RmanAPI::~RmanAPI() {
    if (linked) Close();
}

oslStatus RmanAPI::Open(uint16_t number, int sessionKind, uint8_t sessionFlags,
                        RmanAPI_Receiver* sessionReceiver) {
    if (initStatus != OSL_OK || task == nullptr) return OSL_NOT_FOUND;
    if (number > RMAN_MAX_TERMNO || sessionReceiver == nullptr || sessionKind < 1 ||
        sessionKind > 4 || linked)
        return OSL_BAD_PARAMETER;
    termNo = number;
    kind = sessionKind;
    flags = sessionFlags;
    receiver = sessionReceiver;
    oslStatus st = task->Open(termNo, kind, flags, receiver);
    linked = st == OSL_OK;
    return st;
}

oslStatus RmanAPI::Close() {
    if (!linked) return OSL_ERROR;
    // Cleared before the task is asked, so the client counts as closed whatever the task answers,
    // and the destructor does not close again.
    linked = false;
    return task->Close(termNo, kind);
}

oslStatus RmanAPI::Send(char type, const uint8_t* data, int length) {
    if (!linked) return OSL_ACCESS_DENIED;
    return task->Send(termNo, kind, type, data, length);
}

oslStatus rman_Deliver(RmanAPI_Receiver* receiver, char type, const uint8_t* data,
                       uint32_t length) {
    if (receiver == nullptr) return OSL_ERROR;
    uint8_t* buffer = receiver->ToSession(type, nullptr, length);
    if (buffer == nullptr) return OSL_ERROR;
    // An empty message may come with a null data pointer, which memcpy must not be given.
    if (length > 0) memcpy(buffer, data, length);
    receiver->ToSession(type, buffer, length);
    return OSL_OK;
}

void rman_Notify(RmanAPI_Receiver* receiver, char type) {
    if (receiver) receiver->ToSession(type, nullptr, 0);
}
