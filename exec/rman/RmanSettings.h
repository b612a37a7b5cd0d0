// Every configuration read of the host link, behind one interface.
//
// The radio manager and its protocols look up a few keys: the cellular-802
// switch, the number of applications, each application's terminal number,
// host type, host address and port. RmanSettings names those lookups; the
// configuration repository supplies the real implementation, tests a table
// of their own. Every lookup returns 0 with the value or the status of the
// failed read, as the repository's key reads do; a key that was never
// written reads its properties-table default.
#pragma once

#include "lib/oslStatus.h"

#include <cstddef>
#include <cstdint>

// Session kinds (the second argument of an Open).
enum : int {
    RMAN_KIND_KOVA = 1,
    RMAN_KIND_ANSI = 2,
};

// Properties-table defaults and limits of the keys read here.
enum : uint32_t {
    RMAN_DEFAULT_MAXNUMAPPS = 8, // app.maxnumapps, 0 to 20
    RMAN_MAX_MAXNUMAPPS = 20,
    RMAN_DEFAULT_TERMNO = 1,       // app.#.ansi.termno and app.#.kova.termno, 1 to 1024
    RMAN_DEFAULT_HOST_TYPE = 1,    // app.#.host.type
    RMAN_DEFAULT_HOST_PORT = 9999, // app.#.host.port, 0 to 9999
    RMAN_FIRST_ANSI_ID = 97,       // 'a'
    RMAN_FIRST_KOVA_ID = 116,      // 't'
    RMAN_HOST_ADDR_SIZE = 25,      // a host address text with its terminator
};

class RmanSettings {
public:
    virtual ~RmanSettings() = default;

    // radio.dot11.cellular802 (bool, default off).
    virtual oslStatus Cellular802(bool* on) = 0;
    // app.maxnumapps; a failure also means the branch "app" cannot be used.
    virtual oslStatus MaxNumApps(uint32_t* count) = 0;
    // app.<id>.kova.termno for RMAN_KIND_KOVA, app.<id>.ansi.termno for
    // RMAN_KIND_ANSI; 3 for another kind.
    virtual oslStatus TermNo(uint32_t id, int kind, uint32_t* termNo) = 0;
    // app.<id>.host.type.
    virtual oslStatus HostType(uint32_t id, uint32_t* type) = 0;
    // app.<id>.host.addr into `size` bytes with the terminator; 7 when the
    // text does not fit.
    virtual oslStatus HostAddr(uint32_t id, char* text, size_t size) = 0;
    // app.<id>.host.port.
    virtual oslStatus HostPort(uint32_t id, uint32_t* port) = 0;
};

// The settings the radio manager hands to the links it makes: the
// configuration repository's keys, unless another implementation was
// installed (tests do); null puts the repository back. An installed object
// must stay alive until the radio manager is gone.
void rman_SetSettings(RmanSettings* settings);
RmanSettings* rman_Settings();

// The first application id, from the kind's first id up to and including
// first id + app.maxnumapps, whose terminal number for `kind` equals
// `termNo`. 0 with the id; 4 when none matches or the application keys
// cannot be read; 3 for a kind without a configuration word.
oslStatus rman_FindApplication(RmanSettings& settings, int kind, uint32_t termNo, uint32_t* id);

// Host address and port of the application that carries `termNo` for
// `kind`; true when both were found (a port that cannot be read is 9999).
bool rman_HostOf(RmanSettings& settings, int kind, uint32_t termNo,
                 char (&addr)[RMAN_HOST_ADDR_SIZE], uint16_t* port);
