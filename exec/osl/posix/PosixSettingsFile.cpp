/*
 * Holds the settings in memory as a GLib key file and moves them to and from one INI file per
 * application name. Load and Save work on the whole file, while the section and value methods
 * touch only the copy in memory, so a change reaches the disk when Save runs. Folder picks the
 * place from the environment or the password database, and Path adds the name, which all instances
 * share behind a lock. The name checks are separate calls: the read and write methods don't run
 * them.
 */
#include "osl/posix/PosixSettingsFile.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex nameLock;
std::string appName = "Unknown";

// Without these flags GLib drops comments and translated keys while parsing, and the next Save
// would erase them from the user's file.
const GKeyFileFlags kLoadFlags =
    static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// An empty result means no usable home: no entry for the user, a failed lookup or a relative
// directory.
std::string PasswordHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the fallback size. The strings in
    // `entry` point into this buffer, so the home is copied out before it goes away.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::string();
    return IsAbsolute(found->pw_dir) ? std::string(found->pw_dir) : std::string();
}

// Creates every missing folder of an absolute path, each 0700.
bool MakeFolders(const std::string& folder) {
    // Starts at 1 to skip the root slash. For "/a/b" it makes "/a" at 2 and "/a/b" at 4, where the
    // end of the string stands in for a slash.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file, so the last part must still prove to be
    // a folder.
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may take only part of the data, so the loop goes on from where it stopped. A result of 0
// counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Reads at most MAX_FILE_BYTES; 4 missing, 8 unreadable or too large.
oslStatus ReadFile(const std::string& path, std::string* content) {
    // Without blocking: a FIFO at the path would otherwise wait for a writer
    // for good. It is not a plain file, so it is found unreadable below.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // ENOTDIR means that a parent in the path is a plain file, so the settings file can't exist
    // either.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? OSL_NOT_FOUND : OSL_CORRUPT_DATA;
    struct stat st {};
    oslStatus status = OSL_OK;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) status = OSL_CORRUPT_DATA;
    char chunk[4096];
    while (status == OSL_OK) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) status = OSL_CORRUPT_DATA;
        if (n <= 0) break;
        // Checked before appending, so `content` never grows past the limit: 1048576 bytes still
        // load, one more fails.
        if (content->size() + static_cast<size_t>(n) > PosixSettingsFile::MAX_FILE_BYTES)
            status = OSL_CORRUPT_DATA;
        else
            content->append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return status;
}

bool HasNoControls(const char* text) {
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters, such as 0xC3,
    // would be negative there and be refused as controls.
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return false;
    return true;
}

} // namespace

void PosixSettingsFile::SetAppName(const std::string& name) {
    std::lock_guard<std::mutex> g(nameLock);
    appName = name;
}

std::string PosixSettingsFile::AppName() {
    std::lock_guard<std::mutex> g(nameLock);
    return appName;
}

oslStatus PosixSettingsFile::Folder(std::string* folder) {
    const char* config = getenv("XDG_CONFIG_HOME");
    std::string base;
    if (IsAbsolute(config)) {
        base = config;
    } else {
        const char* home = getenv("HOME");
        std::string homeDir = IsAbsolute(home) ? std::string(home) : PasswordHome();
        if (homeDir.empty()) return OSL_NOT_FOUND;
        base = homeDir + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    *folder = base + "/Quillmar";
    return OSL_OK;
}

oslStatus PosixSettingsFile::Path(std::string* path) {
    std::string folder;
    oslStatus st = Folder(&folder);
    if (st != OSL_OK) return st;
    *path = folder + "/" + AppName() + ".ini";
    return OSL_OK;
}

PosixSettingsFile::PosixSettingsFile() : keys(g_key_file_new()) {}

PosixSettingsFile::~PosixSettingsFile() {
    g_key_file_free(keys);
}

oslStatus PosixSettingsFile::Load() {
    // The old content goes first, so that each failure below leaves an empty key file. `keys` is
    // never null between calls, and the other methods rely on that.
    g_key_file_free(keys);
    keys = g_key_file_new();
    std::string path;
    oslStatus st = Path(&path);
    std::string content;
    if (st == OSL_OK) st = ReadFile(path, &content);
    if (st != OSL_OK) return st;
    if (!g_key_file_load_from_data(keys, content.data(), content.size(), kLoadFlags, nullptr)) {
        // A failed parse may have stored some groups already, so the half-filled key file is
        // replaced.
        g_key_file_free(keys);
        keys = g_key_file_new();
        return OSL_CORRUPT_DATA;
    }
    return OSL_OK;
}

oslStatus PosixSettingsFile::Save() {
    std::string folder;
    if (Folder(&folder) != OSL_OK || !MakeFolders(folder)) return OSL_ERROR;
    std::string path = folder + "/" + AppName() + ".ini";
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys, &length, nullptr);
    if (data == nullptr) return OSL_ERROR;

    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the X's in place, so `temporary` then holds the real name for rename and
    // unlink.
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    bool ok = fd >= 0;
    // The data must be on disk before the rename. Otherwise a crash could leave the final name on
    // an incomplete file.
    if (ok) ok = fchmod(fd, 0600) == 0 && WriteAll(fd, data, length) && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0) ok = false;
    g_free(data);
    if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (fd >= 0) unlink(temporary.c_str());
        return OSL_ERROR;
    }
    // The rename itself must reach the disk too.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place here, so a failure to sync the folder doesn't turn the
    // result into an error.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return OSL_OK;
}

oslStatus PosixSettingsFile::Remove() {
    std::string path;
    if (Path(&path) != OSL_OK) return OSL_NOT_FOUND;
    if (unlink(path.c_str()) == 0) return OSL_OK;
    return errno == ENOENT || errno == ENOTDIR ? OSL_NOT_FOUND : OSL_ERROR;
}

bool PosixSettingsFile::IsGroupName(const char* group) {
    if (group == nullptr || *group == '\0' || !g_utf8_validate(group, -1, nullptr)) return false;
    return HasNoControls(group) && strpbrk(group, "[]") == nullptr;
}

bool PosixSettingsFile::IsKeyName(const char* key) {
    if (key == nullptr || *key == '\0' || !g_utf8_validate(key, -1, nullptr)) return false;
    size_t length = strlen(key);
    // The empty name was refused above, so `length - 1` can't wrap. A line starting with '#' would
    // be read back as a comment.
    if (key[0] == '#' || key[0] == ' ' || key[length - 1] == ' ') return false;
    return HasNoControls(key) && strpbrk(key, "=[]") == nullptr;
}

bool PosixSettingsFile::HasSection(const char* group) const {
    if (g_key_file_has_group(keys, group)) return true;
    // The backslash is part of the prefix, so "Ports" matches "Ports\COM1" but not "PortsOld".
    std::string prefix = std::string(group) + "\\";
    gchar** groups = g_key_file_get_groups(keys, nullptr);
    bool found = false;
    for (gchar** g = groups; g && *g && !found; ++g)
        found = strncmp(*g, prefix.c_str(), prefix.size()) == 0;
    g_strfreev(groups);
    return found;
}

bool PosixSettingsFile::RemoveSection(const char* group) {
    std::string prefix = std::string(group) + "\\";
    // This list is a copy of the names, so removing groups while walking it is fine.
    gchar** groups = g_key_file_get_groups(keys, nullptr);
    bool found = false;
    for (gchar** g = groups; g && *g; ++g) {
        if (strcmp(*g, group) == 0 || strncmp(*g, prefix.c_str(), prefix.size()) == 0) {
            g_key_file_remove_group(keys, *g, nullptr);
            found = true;
        }
    }
    g_strfreev(groups);
    return found;
}

bool PosixSettingsFile::ReadRaw(const char* group, const char* key, std::string* value) const {
    gchar* raw = g_key_file_get_value(keys, group, key, nullptr);
    if (raw == nullptr) return false;
    *value = raw;
    g_free(raw);
    return true;
}

// Differs from ReadRaw only in the escapes: for `a\sb` in the file this gives "a b", while ReadRaw
// gives the text unchanged.
bool PosixSettingsFile::ReadText(const char* group, const char* key, std::string* value) const {
    gchar* text = g_key_file_get_string(keys, group, key, nullptr);
    if (text == nullptr) return false;
    *value = text;
    g_free(text);
    return true;
}

// GLib creates the group and the key when they are missing, and replaces an existing value.
void PosixSettingsFile::WriteRaw(const char* group, const char* key, const std::string& value) {
    g_key_file_set_value(keys, group, key, value.c_str());
}
