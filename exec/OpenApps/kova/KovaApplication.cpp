/*
 * Builds a terminal session whose id is the application's letter, or 't' for letter 0, followed by
 * its name; failed allocation gives OSL_NO_MEMORY.
 */
#include "OpenApps/kova/KovaApplication.h"

#include "OpenApps/kova/OpenKova.h"

#include <new>
#include <string>

oslThread* kova_MakeApplication(const StartupAppRequest& request, oslStatus* status) {
    std::string id(1, request.letter != 0 ? char(request.letter) : 't');
    id += request.name ? request.name : "";
    oslStatus st = OSL_OK;
    OpenKova* session = new (std::nothrow) OpenKova(&st, id.c_str());
    if (status) *status = session ? st : OSL_NO_MEMORY;
    return session;
}
