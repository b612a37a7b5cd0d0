// The settings file: any bytes as the program's INI file, its values read
// by type through the registry functions and the serial-port map, one value
// written back.
#include "fuzz_support.h"
#include "osl/oslRegistry.h"
#include "osl/posix/PosixSerialDevices.h"
#include "osl/posix/PosixSettingsFile.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder = [] {
        fuzz::QuietLog();
        // Set before the first registry call, so that the settings are looked up in the scratch
        // folder and not in the user's own configuration.
        setenv("XDG_CONFIG_HOME", fuzz::Folder().c_str(), 1);
        unsetenv("ORVALIS_COM1");
        std::string f = fuzz::Folder() + "/Quillmar";
        mkdir(f.c_str(), 0700);
        reg_SetAppName("WinOrvalis");
        return f;
    }();
    // The file is opened for writing afresh, so an empty input leaves an empty file and nothing of
    // a longer one before it.
    fuzz::WriteFile(folder + "/WinOrvalis.ini", data, size);

    static const char* const sections[] = {"Window", "Window\\Position", "Serial Ports", ""};
    static const char* const names[] = {"x", "y", "Left", "COM1", ""};
    for (const char* section : sections)
        for (const char* name : names) {
            // The results are neither initialised nor looked at: the input may lack a value or
            // hold it in another form, and each outcome is accepted.
            uint32_t number;
            bool flag;
            std::vector<uint8_t> bytes;
            reg_ReadDword(section, name, &number);
            reg_ReadBool(section, name, &flag);
            reg_ReadBinary(section, name, &bytes);
        }
    for (uint32_t port = 1; port <= 9; ++port) {
        std::string path;
        posixSerial_DevicePath(port, &path);
    }
    // A second reading of the same file, past the registry functions; its values are asked for
    // only when the load succeeded.
    PosixSettingsFile file;
    if (file.Load() == OSL_OK) {
        std::string value;
        file.ReadText("Window", "x", &value);
        file.HasSection("Window");
    }
    // Written last, so that the reads above see the input's bytes and not a file the program has
    // rewritten.
    reg_WriteDword("Window", "x", 12);
    // Empties the folder but keeps it, since it is made only once per process.
    fuzz::ClearFolder(folder);
    return 0;
}
