// The ANSI session as an application of the start-up's list (type 1).
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslThread.h"
#include "startup/StartupServices.h"

// The application maker for type 1: a session (not started) named by the
// request's letter and name, with the status of its construction; null
// with 2 when it cannot be allocated. The program installs it with
// startup_SetAppMaker(APP_ANSI, &ansi_MakeApplication).
oslThread* ansi_MakeApplication(const StartupAppRequest& request, oslStatus* status);
