/*
 * Looks up the host link's configuration and finds the application that serves a terminal.
 * rman_Settings returns the installed object, by default one that reads the repository.
 * rman_HostOf uses rman_FindApplication to turn a kind and terminal number into an application id,
 * then reads that id's host keys. The installed pointer is the only state that changes here, and
 * it is atomic.
 */
#include "rman/RmanSettings.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"

#include <atomic>
#include <cstdio>

namespace {

// The configuration repository's keys. Each lookup builds its branch and
// key afresh, so the object holds no state and any thread may use it.
class RepositorySettings : public RmanSettings {
public:
    oslStatus Cellular802(bool* on) override { return Read("radio.dot11", "cellular802", on); }
    oslStatus MaxNumApps(uint32_t* count) override { return Read("app", "maxnumapps", count); }
    oslStatus TermNo(uint32_t id, int kind, uint32_t* termNo) override {
        const char* word = kind == RMAN_KIND_KOVA   ? "kova"
                           : kind == RMAN_KIND_ANSI ? "ansi"
                                                    : nullptr;
        if (word == nullptr) return OSL_BAD_PARAMETER;
        char branch[32];
        // The largest id, 4294967295, gives a path of 19 characters, which fits the 32 with its
        // terminator.
        std::snprintf(branch, sizeof branch, "app.%u.%s", id, word);
        return Read(branch, "termno", termNo);
    }
    oslStatus HostType(uint32_t id, uint32_t* type) override {
        return Read(HostBranch(id).text, "type", type);
    }
    oslStatus HostAddr(uint32_t id, char* text, size_t size) override {
        if (text == nullptr || size == 0) return OSL_BAD_PARAMETER;
        return Read(HostBranch(id).text, "addr", text, static_cast<uint32_t>(size));
    }
    oslStatus HostPort(uint32_t id, uint32_t* port) override {
        return Read(HostBranch(id).text, "port", port);
    }

private:
    struct BranchText {
        char text[32];
    };
    // Returned by value: the callers pass the temporary's text to Read, and the temporary lives
    // until that full expression ends.
    static BranchText HostBranch(uint32_t id) {
        BranchText b;
        std::snprintf(b.text, sizeof b.text, "app.%u.host", id);
        return b;
    }
    // The trailing arguments choose the GetInto overload: a lone pointer reads a typed value, a
    // text pointer with a size reads a string. The first step that fails ends the lookup with its
    // status.
    template <class... Out> static oslStatus Read(const char* path, const char* name, Out... out) {
        oslStatus st = OSL_OK;
        oslBranch branch(&st);
        st = branch.SetRoot(path);
        if (st != OSL_OK) return st;
        oslKey key(&st, &branch); // 4 until it has its id
        st = key.SetKey(name);
        if (st != OSL_OK) return st;
        return GetInto(key, out...);
    }
    template <class T> static oslStatus GetInto(oslKey& key, T* value) {
        return key.GetValue(value);
    }
    // The key gets the address of this function's own copy of the pointer, so the caller's pointer
    // cannot change.
    static oslStatus GetInto(oslKey& key, char* text, uint32_t size) {
        return key.GetValue(&text, size);
    }
};

RepositorySettings repository;
std::atomic<RmanSettings*> installed{&repository};

} // namespace

void rman_SetSettings(RmanSettings* settings) {
    installed.store(settings ? settings : &repository);
}

RmanSettings* rman_Settings() {
    return installed.load();
}

oslStatus rman_FindApplication(RmanSettings& settings, int kind, uint32_t termNo, uint32_t* id) {
    uint32_t first;
    if (kind == RMAN_KIND_KOVA)
        first = RMAN_FIRST_KOVA_ID;
    else if (kind == RMAN_KIND_ANSI)
        first = RMAN_FIRST_ANSI_ID;
    else
        return OSL_BAD_PARAMETER;

    uint32_t count = RMAN_DEFAULT_MAXNUMAPPS;
    if (settings.MaxNumApps(&count) != OSL_OK) return OSL_NOT_FOUND;
    // The cap bounds the search at 21 ids, however large the configured count is.
    if (count > RMAN_MAX_MAXNUMAPPS) count = RMAN_MAX_MAXNUMAPPS;

    // Both ends count: with 8 applications the ANSI ids run from 97 to 105. An id whose terminal
    // number cannot be read is passed over and does not end the search.
    for (uint32_t app = first; app <= first + count; ++app) {
        uint32_t value = 0;
        if (settings.TermNo(app, kind, &value) == OSL_OK && value == termNo) {
            *id = app;
            return OSL_OK;
        }
    }
    return OSL_NOT_FOUND;
}

// On failure the address is empty and the port is left untouched, so a caller must not use the
// port then.
bool rman_HostOf(RmanSettings& settings, int kind, uint32_t termNo,
                 char (&addr)[RMAN_HOST_ADDR_SIZE], uint16_t* port) {
    uint32_t id = 0;
    addr[0] = '\0';
    if (rman_FindApplication(settings, kind, termNo, &id) != OSL_OK) return false;
    if (settings.HostAddr(id, addr, sizeof addr) != OSL_OK) {
        addr[0] = '\0';
        return false;
    }
    // Ends the text inside the array even if an installed settings object left it without a
    // terminator.
    addr[sizeof addr - 1] = '\0';
    uint32_t value = RMAN_DEFAULT_HOST_PORT;
    // A value too big for 16 bits falls back to the default, because the cast below would wrap it:
    // 70000 would become 4464.
    if (settings.HostPort(id, &value) != OSL_OK || value > 0xFFFF) value = RMAN_DEFAULT_HOST_PORT;
    *port = static_cast<uint16_t>(value);
    return true;
}
