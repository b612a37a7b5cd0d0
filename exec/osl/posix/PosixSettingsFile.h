// The application's settings file: an INI file kept with GLib's key file
// parser, loaded whole, changed in memory and replaced atomically (a
// temporary file in the same folder, fsync, rename; mode 0600, folders
// 0700). It serves the registry functions and the serial-port map.
#pragma once

#include "lib/oslStatus.h"

#include <string>

typedef struct _GKeyFile GKeyFile;

class PosixSettingsFile {
public:
    // Files larger than this are not read: the settings are a few lines.
    enum : size_t { MAX_FILE_BYTES = 1024 * 1024 };

    // The application name chosen by reg_SetAppName ("Unknown" at first).
    static void SetAppName(const std::string& name);
    static std::string AppName();

    // "$XDG_CONFIG_HOME/Quillmar" (an absolute XDG_CONFIG_HOME only), else
    // "$HOME/.config/Quillmar", else the password database's home; 4 when
    // no home is known.
    static oslStatus Folder(std::string* folder);
    // Folder() + "/" + AppName() + ".ini".
    static oslStatus Path(std::string* path);

    PosixSettingsFile();
    ~PosixSettingsFile();
    PosixSettingsFile(const PosixSettingsFile&) = delete;
    PosixSettingsFile& operator=(const PosixSettingsFile&) = delete;

    // 0 loaded; 4 no file (or no home); 8 unreadable, too large or not a
    // settings file. After a failure the content is empty.
    oslStatus Load();
    // Writes the content to Path(): 0, or 1 on any failure (the old file
    // then stays as it was).
    oslStatus Save();
    // Removes the file: 0, 4 when there was none, 1 on other failures.
    static oslStatus Remove();

    // Names the file can hold: UTF-8 without control characters; a group
    // without brackets; a key without '=', brackets, a leading '#' or
    // space, or a trailing space.
    static bool IsGroupName(const char* group);
    static bool IsKeyName(const char* key);

    // A group exists, or a group named "<group>\..." does.
    bool HasSection(const char* group) const;
    // Removes the group and every "<group>\..." group; false when none.
    bool RemoveSection(const char* group);

    // The value as written in the file; false when missing.
    bool ReadRaw(const char* group, const char* key, std::string* value) const;
    // The value with the key file's escapes resolved; false when missing.
    bool ReadText(const char* group, const char* key, std::string* value) const;
    // Sets a raw value (no escapes are added): callers write plain tokens.
    void WriteRaw(const char* group, const char* key, const std::string& value);

private:
    GKeyFile* keys;
};
