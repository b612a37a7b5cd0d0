// The services and applications that the device start-up makes and the
// shut-down ends, as far as they are built elsewhere.
//
// Each is reached through a small interface and a factory that the service
// installs (the program does so before the start-up runs). The factories
// of the serial task (oslSerialTask), the scanner service (ScannerTask,
// which then serves the presentation manager's scans) and the display
// accessory (PeekPadTask, which the view redraw then steps) make the real
// ones; another service
// whose factory is not installed has a stand-in that does nothing; an
// application type whose maker is not installed is unknown to the
// application list ("Unknown Application type %d"), except the parameter
// editor, which is then left out without ending the list.
#pragma once

#include "lib/oslStatus.h"
#include "osl/oslSerialPort.h"
#include "osl/oslThread.h"

#include <cstdint>

// A task of the start-up: started once, ended at shut-down.
class StartupService {
public:
    virtual ~StartupService() = default;
    virtual oslStatus Start() = 0;
    virtual oslStatus End() = 0;
};

// The serial task (with the system monitor): serial devices for the
// applications (class 1) and printers (class 0).
class StartupSerialTask : public StartupService {
public:
    // Takes the port over; id is its character set.
    virtual oslStatus AddPort(oslSerialPort* port, int portClass, uint16_t id) = 0;
};

// The scanner service: one scanner device per port.
class StartupScannerTask : public StartupService {
public:
    // A scanner device for the port, whose bytes are in the character set;
    // the device takes the port over (also on failure).
    virtual oslStatus AddScanner(oslSerialPort* port, uint16_t charset) = 0;
};

// Factories: null with a status when the service cannot be made. The
// serial and scanner tasks and the display accessory are deleted by the
// shut-down; the three pop-up tools are process-wide and only ended. The
// pop-up toolbar (view/PopUpToolbar.h) is the toolbar's factory unless
// another is installed.
typedef StartupSerialTask* (*StartupSerialTaskFactory)(oslStatus* status);
typedef StartupScannerTask* (*StartupScannerTaskFactory)(oslStatus* status);
// The display accessory for a port in its character set; it takes the port
// over (also on failure).
typedef StartupService* (*StartupPeekPadFactory)(oslSerialPort* port, uint16_t charset,
                                                 oslStatus* status);
typedef StartupService* (*StartupToolFactory)(oslStatus* status);

StartupSerialTaskFactory startup_SetSerialTaskFactory(StartupSerialTaskFactory factory);
StartupScannerTaskFactory startup_SetScannerTaskFactory(StartupScannerTaskFactory factory);
StartupPeekPadFactory startup_SetPeekPadFactory(StartupPeekPadFactory factory);

enum StartupTool : int {
    STARTUP_TOOL_CUSTOMCHARS = 0, // the custom-character picker, 5 grid columns
    STARTUP_TOOL_CALCULATOR = 1,
    STARTUP_TOOL_TOOLBAR = 2,
    STARTUP_TOOL_COUNT = 3,
};
StartupToolFactory startup_SetToolFactory(StartupTool tool, StartupToolFactory factory);

// --- Applications ---------------------------------------------------------

// Application types (app.#.type).
enum ApplicationType : uint32_t {
    APP_NONE = 0,
    APP_ANSI = 1,
    APP_KOVA = 2,
    APP_LUMARET = 3,  // falling-blocks game
    APP_MAPTEST = 4,  // character-set test
    APP_FONTDEMO = 5,
    APP_SHOWDEMO = 6,
    APP_CONSOLE = 7,
    APP_TYPE_LIMIT = 8,
};

// What the application list knows of the application it makes.
struct StartupAppRequest {
    int number;       // 1-20 ("app.#")
    uint32_t type;    // 1-7
    const char* name; // never empty
    uint8_t letter;   // terminals: the low 8 bits of "pid"; else 0
};

// Builds (not starts) the application's task. Null with status 2 when it
// cannot be allocated; otherwise the object with the status of its
// construction (the list deletes an object whose status is not 0).
typedef oslThread* (*StartupAppMaker)(const StartupAppRequest& request, oslStatus* status);
// Installs the maker of a type 1-7 (null: the type is unknown) and returns
// the previous one.
StartupAppMaker startup_SetAppMaker(uint32_t type, StartupAppMaker maker);

// The parameter editor, a process-wide instance: the object with status 0,
// or null with 2 when it cannot be allocated or with the status of its
// construction (the instance then deleted itself). The list starts it.
typedef oslThread* (*StartupPEditMaker)(oslStatus* status);
StartupPEditMaker startup_SetPEditMaker(StartupPEditMaker maker);

// The installed factories (the stand-ins' when none is), for the start-up.
StartupSerialTaskFactory startup_SerialTaskFactory();
StartupScannerTaskFactory startup_ScannerTaskFactory();
StartupPeekPadFactory startup_PeekPadFactory();
StartupToolFactory startup_ToolFactory(StartupTool tool);
// Null for a type that is not built, or a type outside 1-7.
StartupAppMaker startup_AppMaker(uint32_t type);
// Null while the parameter editor is not built.
StartupPEditMaker startup_PEditMaker();
