// The registry functions over the application's settings file. Values are
// written as "dword:0000007b" or "hex:01,02,03", the forms of an exported
// registry, so that hand edits stay readable and each value keeps its type.
#include "lib/util.h"
#include "osl/oslRegistry.h"
#include "osl/posix/PosixSettingsFile.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

// While false, WriteValue reports success and leaves the file alone.
std::atomic<bool> writeEnabled{true};
// One load-change-save at a time within the process.
std::mutex fileLock;

const char kDwordTag[] = "dword:";
const char kBinaryTag[] = "hex:";

// compare stops at the end of a text shorter than the tag, which then is simply unequal.
bool StartsWith(const std::string& text, const char* tag) {
    return text.compare(0, strlen(tag), tag) == 0;
}

// "dword:" and exactly eight hex digits.
bool ParseDword(const std::string& text, uint32_t* value) {
    const size_t start = strlen(kDwordTag);
    // "dword:0000007b" has 6 + 8 = 14 characters and gives 123. A nonzero result of hex_ReadNumber
    // counts as a failure.
    return text.size() == start + 8 && !hex_ReadNumber(text.c_str() + start, value, 8);
}

// "hex:" then two-digit bytes separated by commas; "hex:" alone is empty.
bool ParseBinary(const std::string& text, std::vector<uint8_t>* bytes) {
    bytes->clear();
    // ReadValue has already matched the tag, so this skip stays inside the text.
    const char* pairs = text.c_str() + strlen(kBinaryTag);
    if (*pairs == '\0') return true;
    size_t count = 0;
    // The buffer is released with free on every way out, also when assign throws.
    std::unique_ptr<uint8_t, decltype(&free)> parsed(hex_ToBytes(pairs, &count), &free);
    if (!parsed) return false;
    bytes->assign(parsed.get(), parsed.get() + count);
    return true;
}

// 0 with the bytes and whether the value is a number; 4 no section; 1 no
// value or one of neither form.
int ReadValue(const char* section, const char* name, std::vector<uint8_t>* bytes, bool* isDword,
              uint32_t* dword) {
    if (!PosixSettingsFile::IsGroupName(section)) return OSL_NOT_FOUND;
    std::lock_guard<std::mutex> g(fileLock);
    PosixSettingsFile file;
    // A file that cannot be loaded, for whatever reason, reads as a missing section.
    if (file.Load() != OSL_OK || !file.HasSection(section)) return OSL_NOT_FOUND;
    std::string raw;
    // The key is checked after the section, so a bad key in a missing section answers 4, not 1.
    if (!PosixSettingsFile::IsKeyName(name) || !file.ReadRaw(section, name, &raw)) return OSL_ERROR;
    if (StartsWith(raw, kDwordTag)) {
        *isDword = true;
        return ParseDword(raw, dword) ? OSL_OK : OSL_ERROR;
    }
    *isDword = false;
    if (StartsWith(raw, kBinaryTag)) return ParseBinary(raw, bytes) ? OSL_OK : OSL_ERROR;
    return OSL_ERROR;
}

int WriteValue(const char* section, const char* name, const std::string& raw) {
    // Tested before the names, so with writing off even a malformed name answers OSL_OK.
    if (!writeEnabled.load()) return OSL_OK;
    if (!PosixSettingsFile::IsGroupName(section) || !PosixSettingsFile::IsKeyName(name))
        return OSL_ERROR;
    // Held from Load to Save: two writers that had both loaded the old file would otherwise each
    // save without the other's value.
    std::lock_guard<std::mutex> g(fileLock);
    PosixSettingsFile file;
    oslStatus st = file.Load();
    // A file that exists but cannot be read is left alone rather than
    // replaced by one that holds only this value.
    if (st != OSL_OK && st != OSL_NOT_FOUND) return OSL_ERROR;
    file.WriteRaw(section, name, raw);
    return file.Save() == OSL_OK ? OSL_OK : OSL_ERROR;
}

} // namespace

int reg_SetAppName(const char* name) {
    if (name == nullptr) return OSL_BAD_PARAMETER;
    size_t length = strlen(name);
    // A slash, "." and ".." are refused because they would act as steps in a path rather than as a
    // plain name.
    if (length == 0 || length > 200 || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0)
        return OSL_BAD_PARAMETER;
    PosixSettingsFile::SetAppName(name);
    return OSL_OK;
}

int reg_ReadDword(const char* section, const char* name, uint32_t* value) {
    if (value == nullptr) return OSL_BAD_PARAMETER;
    // Strings and vectors may run out of memory below; the caller gets a status instead of the
    // exception.
    try {
        std::vector<uint8_t> bytes;
        bool isDword = false;
        uint32_t number = 0;
        int st = ReadValue(section, name, &bytes, &isDword, &number);
        if (st != OSL_OK) return st;
        if (!isDword) {
            // A value in the binary form also reads as a number when it has at most four bytes.
            if (bytes.size() > 4) return OSL_ERROR;
            // The lowest byte is stored first, so the loop runs backwards: 7b,01 gives 1 and then
            // 0x17b, which is 379. An empty value gives 0.
            for (size_t i = bytes.size(); i-- > 0;)
                number = number << 8 | bytes[i];
        }
        *value = number;
        return OSL_OK;
    } catch (const std::bad_alloc&) {
        return OSL_NO_MEMORY;
    }
}

int reg_ReadBool(const char* section, const char* name, bool* value) {
    if (value == nullptr) return OSL_BAD_PARAMETER;
    uint32_t number = 0;
    int st = reg_ReadDword(section, name, &number);
    // On failure the caller's variable is left as it was, so a default placed there survives.
    if (st == OSL_OK) *value = number != 0;
    return st;
}

int reg_ReadBinary(const char* section, const char* name, std::vector<uint8_t>* bytes) {
    if (bytes == nullptr) return OSL_BAD_PARAMETER;
    try {
        std::vector<uint8_t> read;
        bool isDword = false;
        uint32_t number = 0;
        int st = ReadValue(section, name, &read, &isDword, &number);
        if (st != OSL_OK) return st;
        // The reverse of the conversion in reg_ReadDword: 0x0000007b comes back as the bytes 7b,
        // 00, 00, 00.
        if (isDword) {
            read.clear();
            for (int i = 0; i < 4; ++i)
                read.push_back(static_cast<uint8_t>(number >> (8 * i)));
        }
        // The caller's vector changes only here, after everything has succeeded.
        bytes->swap(read);
        return OSL_OK;
    } catch (const std::bad_alloc&) {
        return OSL_NO_MEMORY;
    }
}

int reg_WriteDword(const char* section, const char* name, uint32_t value) {
    // sizeof includes the tag's closing zero: 7 + 8 = 15 bytes hold six tag characters, eight
    // digits and the zero.
    char raw[sizeof kDwordTag + 8];
    snprintf(raw, sizeof raw, "%s%08x", kDwordTag, value);
    try {
        return WriteValue(section, name, raw);
    } catch (const std::bad_alloc&) {
        return OSL_ERROR;
    }
}

int reg_WriteBool(const char* section, const char* name, bool value) {
    return reg_WriteDword(section, name, value ? 1u : 0u);
}

int reg_WriteBinary(const char* section, const char* name, const uint8_t* bytes, uint32_t length) {
    // Null is accepted only with length 0, which stands for an empty value.
    if (bytes == nullptr && length != 0) return OSL_ERROR;
    std::unique_ptr<char, decltype(&free)> pairs(hex_FromBytes(bytes, length), &free);
    if (!pairs) return OSL_ERROR;
    try {
        return WriteValue(section, name, kBinaryTag + std::string(pairs.get()));
    } catch (const std::bad_alloc&) {
        return OSL_ERROR;
    }
}

int reg_DeleteSection(const char* section) {
    if (section == nullptr) return OSL_BAD_PARAMETER;
    std::lock_guard<std::mutex> g(fileLock);
    // An empty name means the settings as a whole, so no section is looked up and the file is not
    // loaded first.
    if (*section == '\0') return PosixSettingsFile::Remove();
    if (!PosixSettingsFile::IsGroupName(section)) return OSL_NOT_FOUND;
    try {
        PosixSettingsFile file;
        oslStatus st = file.Load();
        if (st == OSL_NOT_FOUND) return OSL_NOT_FOUND;
        if (st != OSL_OK) return OSL_ERROR;
        // When the section is absent, the function leaves before Save and the file is not
        // rewritten.
        if (!file.RemoveSection(section)) return OSL_NOT_FOUND;
        return file.Save() == OSL_OK ? OSL_OK : OSL_ERROR;
    } catch (const std::bad_alloc&) {
        return OSL_NO_MEMORY;
    }
}

bool reg_IsWriteEnabled() {
    return writeEnabled.load();
}

void reg_SetWriteEnabled(bool enabled) {
    writeEnabled.store(enabled);
}
