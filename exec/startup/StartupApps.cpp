// The application list: the parameter editor and the configured
// applications 1-20, made one by one, 500 ms apart.
#include "startup/Startup.h"
#include "startup/StartupServices.h"

#include "cfg/oslBranch.h"
#include "cfg/oslKey.h"
#include "lib/Buffer.h"
#include "osl/oslLog.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

// Read afresh at each pause, so a new value counts from the next pause on; a sleep already begun
// keeps its length.
std::atomic<uint32_t> pauseMs{500};

void Pause() {
    oslSleep(pauseMs.load());
}

// An 8-bit text key of the branch; the text is empty on failure.
oslStatus ReadText(oslBranch* branch, const char* name, std::string* text) {
    text->clear();
    oslStatus st = OSL_OK;
    oslKey key(&st, branch); // 4 until it has its name
    // This status replaces the one the key's constructor left, so the 4 of a still unnamed key is
    // never taken for a failure.
    if ((st = key.SetKey(name)) != OSL_OK) return st;
    char* value = nullptr;
    st = key.GetValue(&value, 0);
    // A null value with a good status leaves the text empty and still returns 0, so callers must
    // test for an empty text as well as for an error.
    if (st == OSL_OK && value != nullptr) *text = value;
    // Reached on failure too; the pointer starts as null, which free accepts.
    std::free(value);
    return st;
}

// When the key cannot be named, *value stays as the caller set it, so callers preset it and go by
// the status.
oslStatus ReadUint(oslBranch* branch, const char* name, uint32_t* value) {
    oslStatus st = OSL_OK;
    oslKey key(&st, branch);
    if ((st = key.SetKey(name)) != OSL_OK) return st;
    return key.GetValue(value);
}

// The branch "app.<j>".
oslStatus AppBranch(oslBranch* branch, int j) {
    oslStatus st = branch->SetRoot("app");
    if (st != OSL_OK) return st;
    return branch->SetPath(std::to_string(j).c_str());
}

// Each format takes one %s, which MakeList fills with the status text. The two terminal types
// never get here, as MakeList words their failures itself with %d.
const char* ProgramFailure(uint32_t type) {
    switch (type) {
    case APP_LUMARET:
        return "Creating LumaRet failed: %s";
    case APP_MAPTEST:
        return "Creating MapTest failed: %s";
    case APP_FONTDEMO:
        return "Creating FontDemo failed: %s";
    case APP_SHOWDEMO:
        return "Creating ShowDemo failed: %s";
    default:
        return "Creating ConsoleApplication failed: %s";
    }
}

} // namespace

void startup_testing::SetPause(uint32_t milliseconds) {
    pauseMs.store(milliseconds);
}

void StartupApps::Report(const char* context, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Buffer* text = buf_Create(nullptr, 0);
    if (text != nullptr && buf_VPrintf(text, format, args) >= 0) {
        // The text is formatted first and then passed as an argument, so a percent sign in a name
        // or status text is not read as a format again.
        std::string message(reinterpret_cast<const char*>(buf_Data(text)), buf_Length(text));
        osl_Log(" >StartupApps::%s: %s\n", context, message.c_str());
    } else {
        // Without memory for the message its format stands for it.
        osl_Log(" >StartupApps::%s: %s\n", context, format);
    }
    buf_Free(text);
    va_end(args);
}

// An error does not undo the list: tasks made before it stay in their slots and keep running until
// the destructor ends them.
StartupApps::StartupApps(oslStatus* status) {
    oslStatus st = MakeList();
    if (status) *status = st;
}

StartupApps::~StartupApps() {
    for (oslThread*& task : slots) {
        // Slots stay null for unconfigured applications, unnamed terminals and whatever follows
        // the first error.
        if (task == nullptr) continue;
        task->End();
        delete task;
        task = nullptr;
    }
}

oslStatus StartupApps::MakeList() {
    oslStatus st = OSL_OK;
    {
        oslBranch security(&st);
        st = security.SetRoot("system.security");
        uint32_t level = 0;
        if (st == OSL_OK) st = ReadUint(&security, "default", &level);
        if (st == OSL_OK) {
            oslStatus unnamed; // a key reports 4 until it has its name
            oslKey current(&unnamed, &security);
            st = current.SetKey("current");
            if (st == OSL_OK) st = current.SetValue(level, oslKEY_UINT32);
        }
        if (st != OSL_OK) {
            Report("StartupApps", "Error setting current security level");
            return st;
        }
    }
    Pause();
    if ((st = StartupPEdit()) != OSL_OK) {
        Report("StartupApps", "Error %d initialising PEdit", int(st));
        return st;
    }
    // The loop condition ends the list after a failed creation, which has been reported by then; a
    // failed read of type or name breaks out without a report. Either way st carries the error to
    // the constructor.
    for (int j = 1; j <= 20 && st == OSL_OK; ++j) {
        oslBranch app(&st);
        uint32_t type = APP_NONE;
        if ((st = AppBranch(&app, j)) != OSL_OK) break;
        if ((st = ReadUint(&app, "type", &type)) != OSL_OK) break;
        // An unconfigured number costs no pause: with only applications 1 and 3 set, the list
        // pauses three times, 1500 ms by default.
        if (type == APP_NONE) continue;
        std::string name;
        if ((st = ReadText(&app, "name", &name)) != OSL_OK) break;
        // The substitute reaches only CreateProgram. CreateTerminal reads the name again itself,
        // so it still sees that a terminal has none.
        if (name.empty()) name = "Unknown";
        Pause();
        // Tested ahead of both branches because CreateTerminal and CreateProgram call the maker
        // without checking it for null.
        if (startup_AppMaker(type) == nullptr) {
            // A type that is not built is as unknown as one never defined.
            st = OSL_BAD_DATA;
            Report("StartupApps", "Unknown Application type %d", int(type));
        } else if (type == APP_ANSI || type == APP_KOVA) {
            st = CreateTerminal(j, type);
            if (st != OSL_OK)
                Report("StartupApps", type == APP_ANSI ? "Creating Ansi failed: %d"
                                                       : "Creating Kova failed: %d",
                       int(st));
        } else {
            st = CreateProgram(j, type, name.c_str());
            if (st != OSL_OK) Report("StartupApps", ProgramFailure(type), osl_StatusText(st));
        }
    }
    return st;
}

oslStatus StartupApps::StartupPEdit() {
    StartupPEditMaker maker = startup_PEditMaker();
    if (maker == nullptr) return OSL_OK; // no editor in this build: the list goes on
    oslStatus st = OSL_OK;
    oslThread* editor = maker(&st);
    if (editor == nullptr) {
        // A failed instance deleted itself; nothing is left to delete here.
        if (st == OSL_OK || st == OSL_NO_MEMORY) {
            Report("StartupPEdit", "Memory allocation error creating pedit");
            return OSL_NO_MEMORY;
        }
        Report("StartupPEdit", "Error %d creating pedit", int(st));
        return st;
    }
    // Stored before the start, so that the destructor still ends and deletes an editor whose Start
    // fails.
    slots[0] = editor;
    return editor->Start();
}

// CreateANSI and CreateKOVA.
oslStatus StartupApps::CreateTerminal(int j, uint32_t type) {
    const bool ansi = type == APP_ANSI;
    const char* context = ansi ? "CreateANSI" : "CreateKOVA";
    const char* kind = ansi ? "ansi" : "kova";
    oslStatus st = OSL_OK;
    oslBranch app(&st);
    if ((st = AppBranch(&app, j)) != OSL_OK) return st;
    std::string name;
    if ((st = ReadText(&app, "name", &name)) != OSL_OK) {
        Report(context, "Error %d reading name from respository", int(st));
        return st;
    }
    uint32_t pid = 0;
    // Tested before the pid is read, so an unnamed ansi session is skipped even when its pid is
    // unreadable. For kova the pid comes first, and its read error ends the list. Skipping returns
    // 0, so the list goes on.
    if (ansi && name.empty()) {
        Report(context, "Cannot create unnamed %s session", kind);
        return OSL_OK;
    }
    if ((st = ReadUint(&app, "pid", &pid)) != OSL_OK) {
        Report(context, "Error %d reading pid from respository", int(st));
        return st;
    }
    if (name.empty()) {
        Report(context, "Cannot create unnamed %s session", kind);
        return OSL_OK;
    }
    // Only the low byte of the pid is passed on: 300 (0x12C) arrives as 44 (0x2C).
    const StartupAppRequest request{j, type, name.c_str(), uint8_t(pid & 0xFF)};
    oslThread* session = startup_AppMaker(type)(request, &st);
    if (session == nullptr) {
        Report(context, "Memory allocation error creating %s session", kind);
        return OSL_NO_MEMORY;
    }
    if (st != OSL_OK) {
        // The session is not in a slot yet, so the destructor would not find it; it has to be
        // deleted here.
        delete session;
        Report(context, "Error %d creating %s session", int(st), kind);
        return st;
    }
    session->Start();
    slots[j] = session;
    return OSL_OK;
}

// The built-in programs, types 3-7.
oslStatus StartupApps::CreateProgram(int j, uint32_t type, const char* name) {
    oslStatus st = OSL_OK;
    const StartupAppRequest request{j, type, name, 0};
    oslThread* program = startup_AppMaker(type)(request, &st);
    // Without a program the maker's own status is dropped and the failure counts as lack of
    // memory; MakeList reports it.
    if (program == nullptr) return OSL_NO_MEMORY;
    if (st != OSL_OK) {
        delete program;
        return st;
    }
    // From here the list owns the program, even if Start fails; that status then ends the list in
    // MakeList.
    slots[j] = program;
    return program->Start();
}
