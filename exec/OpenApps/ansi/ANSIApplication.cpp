#include "OpenApps/ansi/ANSIApplication.h"

#include "OpenApps/ansi/ANSITerm.h"

#include <cstring>
#include <new>

oslThread* ansi_MakeApplication(const StartupAppRequest& request, oslStatus* status) {
    // The id is the letter followed by the name (the session keeps 16
    // characters of it).
    char id[1 + ANSITerm::NAME_SIZE] = {};
    id[0] = char(request.letter);
    if (request.name != nullptr) std::strncpy(id + 1, request.name, ANSITerm::NAME_SIZE - 1);
    oslStatus st = OSL_OK;
    ANSITerm* session = new (std::nothrow) ANSITerm(&st, id);
    if (status) *status = session == nullptr ? OSL_NO_MEMORY : st;
    return session;
}
