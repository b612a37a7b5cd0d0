/*
 * Gives typed access to one configuration value through a branch and a key id. Reads, writes and
 * row queries start with Compose, which joins the branch's current full path and the id into
 * fullKey and looks for its row, so a change made to the branch shows up in the next call. Reads
 * and writes then pass fullKey to the cfg functions, while type, limits and defaults come from the
 * row itself. The branch must stay alive as long as the key points to it.
 */
#include "cfg/oslKey.h"

#include "cfg/cfg.h"
#include "cfg/oslBranch.h"
#include "cfg/oslRepository.h"
#include "lib/Buffer.h"
#include "lib/IpAddr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Instance makes the repository when there is none, so constructing the first key can start the
// whole database.
oslStatus RepositoryStatus() {
    oslStatus st = OSL_OK;
    oslRepository::Instance(&st);
    return st;
}

// Relies on the order of the codes in oslKey.h: 0 to 2 are signed, 3 to 5 unsigned. A new integer
// code has to go inside its range, not at the end.
bool IsSigned(int32_t code) {
    return code >= oslKEY_INT8 && code <= oslKEY_INT32;
}
bool IsUnsigned(int32_t code) {
    return code >= oslKEY_UINT8 && code <= oslKEY_UINT32;
}

} // namespace

oslKey::oslKey(oslStatus* status) {
    oslStatus st = RepositoryStatus();
    if (status) *status = st ? st : OSL_NOT_FOUND;
}

oslKey::oslKey(oslStatus* status, oslBranch* branch_) : branch(branch_) {
    oslStatus st = RepositoryStatus();
    if (status) *status = st ? st : Compose();
}

oslKey::oslKey(oslStatus* status, oslBranch* branch_, uint32_t id) : keyId(id), branch(branch_) {
    oslStatus st = RepositoryStatus();
    if (status) *status = st ? st : Compose();
}

oslStatus oslKey::Compose() {
    if (!branch || keyId == cfgID_NULL || branch->GetStatus() != OSL_OK) return OSL_NOT_FOUND;
    cfgKey path;
    branch->GetFullPath(&path);
    int depth = cfg_keyDepth(&path);
    // The id needs a slot of its own: a branch of 9 words takes it as the tenth, one of 10 words
    // cannot. Returning here also leaves fullKey as it was.
    if (depth >= cfgMAX_DEPTH) return OSL_NOT_FOUND;
    fullKey = path;
    fullKey.depth = depth;
    fullKey.words[fullKey.depth++] = keyId;
    return cfg_findProperty(&fullKey) ? OSL_OK : OSL_NOT_FOUND;
}

oslStatus oslKey::Row(const cfgProperty** row) {
    if (oslStatus st = Compose()) return st;
    *row = cfg_findProperty(&fullKey);
    return OSL_OK;
}

// The id is stored before the status is known. It stays set when the result is OSL_NOT_FOUND, and
// a later SetBranch can make the key valid.
oslStatus oslKey::SetKey(uint32_t id) {
    if (id == cfgID_NULL) return OSL_BAD_PARAMETER;
    keyId = id;
    return Compose();
}

oslStatus oslKey::SetKey(const char* name) {
    if (!name || !*name) return OSL_BAD_PARAMETER;
    if (name[0] >= '0' && name[0] <= '9') {
        uint32_t number = 0;
        for (const char* p = name; *p >= '0' && *p <= '9'; ++p) {
            number = number * 10 + uint32_t(*p - '0');
            if (number > 0x7FFFFFFF) return OSL_BAD_PARAMETER;
        }
        return SetKey(number);
    }
    // An unknown word comes back as cfgID_NULL, which the id overload rejects with
    // OSL_BAD_PARAMETER before it changes keyId.
    return SetKey(cfg_wordToId(name));
}

// For "app.97.ansi.screen" the id becomes that of screen and the branch's path app.97.ansi. Other
// keys on the same branch move with it. A text without words or a missing branch returns before
// anything is changed.
oslStatus oslKey::SetKey(oslFullPath path) {
    if (!path.text) return OSL_BAD_PARAMETER;
    cfgKey key;
    cfg_stringToKey(&key, path.text);
    int depth = cfg_keyDepth(&key);
    if (depth == 0 || key.words[depth - 1] == cfgID_NULL) return OSL_BAD_PARAMETER;
    if (!branch) return OSL_NOT_FOUND;
    keyId = key.words[depth - 1];
    key.depth = depth - 1;
    if (key.depth == 0) key.words[0] = cfgID_NULL;
    cfgKey empty{};
    empty.words[0] = cfgID_NULL;
    // Emptied before the path is set: an old root would otherwise stand in front of the new path,
    // and the two together could exceed 10 words.
    branch->SetRoot(&empty);
    if (oslStatus st = branch->SetPath(&key)) return st;
    return Compose();
}

// The id is written whatever the status is. oslRepository::MonitorKey relies on this and ignores
// the status, so it can watch a key that has no row.
oslStatus oslKey::GetKeyId(uint32_t* id) {
    if (!id) return OSL_BAD_PARAMETER;
    *id = keyId;
    return Compose();
}

oslStatus oslKey::GetKeyName(const char** name) {
    if (!name) return OSL_BAD_PARAMETER;
    const char* text = cfg_idToWord(keyId);
    if (!text) return OSL_NOT_FOUND;
    *name = text;
    return OSL_OK;
}

oslStatus oslKey::SetBranch(oslBranch* branch_) {
    branch = branch_;
    return Compose();
}

oslStatus oslKey::GetBranch(oslBranch** out) {
    if (!out) return OSL_BAD_PARAMETER;
    *out = branch;
    return OSL_OK;
}

oslStatus oslKey::GetFullKey(cfgKey* key) {
    if (!key) return OSL_BAD_PARAMETER;
    oslStatus st = Compose();
    if (st == OSL_OK) *key = fullKey;
    return st;
}

oslStatus oslKey::GetType(int32_t* code) {
    if (!code) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    switch (row->type) {
    case cfgTYPE_BOOL:
        *code = oslKEY_BOOL;
        return OSL_OK;
    case cfgTYPE_INT:
        *code = oslKEY_INT32;
        return OSL_OK;
    case cfgTYPE_UINT:
        *code = oslKEY_UINT32;
        return OSL_OK;
    case cfgTYPE_BINARY:
        *code = oslKEY_BINARY;
        return OSL_OK;
    case cfgTYPE_IP:
        *code = oslKEY_IP;
        return OSL_OK;
    case cfgTYPE_UNISTRING:
        *code = oslKEY_UNISTRING;
        return OSL_OK;
    case cfgTYPE_ASCIISTRING:
        *code = oslKEY_ASCIISTRING;
        return OSL_OK;
    default:
        return OSL_BAD_DATA;
    }
}

oslStatus oslKey::GetLimits(int32_t* minimum, int32_t* maximum) {
    if (!minimum || !maximum) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    if (row->type != cfgTYPE_INT) return OSL_BAD_DATA_TYPE;
    *minimum = int32_t(row->minimum);
    *maximum = int32_t(row->maximum);
    return OSL_OK;
}

oslStatus oslKey::GetLimits(uint32_t* minimum, uint32_t* maximum) {
    if (!minimum || !maximum) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    if (row->type != cfgTYPE_UINT) return OSL_BAD_DATA_TYPE;
    *minimum = row->minimum;
    *maximum = row->maximum;
    return OSL_OK;
}

// ---- reads -----------------------------------------------------------------

oslStatus oslKey::GetValue(int32_t* value) {
    if (oslStatus st = Compose()) return st;
    return cfg_getInt(&fullKey, value);
}

oslStatus oslKey::GetValue(uint32_t* value) {
    if (oslStatus st = Compose()) return st;
    return cfg_getUint(&fullKey, value);
}

oslStatus oslKey::GetValue(bool* value) {
    if (!value) return OSL_BAD_PARAMETER;
    if (oslStatus st = Compose()) return st;
    int32_t got = 0;
    oslStatus st = cfg_getBool(&fullKey, &got);
    if (st == OSL_OK) *value = got == 1;
    return st;
}

oslStatus oslKey::GetValue(IpAddr* value) {
    if (!value) return OSL_BAD_PARAMETER;
    if (oslStatus st = Compose()) return st;
    uint8_t bytes[4] = {};
    void* buffer = bytes;
    oslStatus st = cfg_get(&fullKey, cfgTYPE_IP, &buffer, sizeof bytes);
    // Bytes 1, 2, 3, 4 give 0x01020304. SetValue splits the number in the same order, so the two
    // must change together. The casts come before the shifts because a promoted uint8_t is a
    // signed int, and a first byte above 127 would reach its sign bit.
    if (st == OSL_OK)
        value->Set(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
                   bytes[3]);
    return st;
}

oslStatus oslKey::GetValue(Buffer** value) {
    if (oslStatus st = Compose()) return st;
    return cfg_getUniString(&fullKey, value);
}

oslStatus oslKey::GetValue(char** buffer, uint32_t size) {
    if (oslStatus st = Compose()) return st;
    return cfg_getAsciiString(&fullKey, buffer, size);
}

// The key stays on the new id after the call, as it does in the other overloads that take an id.
// When SetKey fails, the value is left alone.
oslStatus oslKey::GetValue(uint32_t id, int32_t* value) {
    oslStatus st = SetKey(id);
    return st ? st : GetValue(value);
}
oslStatus oslKey::GetValue(uint32_t id, uint32_t* value) {
    oslStatus st = SetKey(id);
    return st ? st : GetValue(value);
}
oslStatus oslKey::GetValue(uint32_t id, bool* value) {
    oslStatus st = SetKey(id);
    return st ? st : GetValue(value);
}
oslStatus oslKey::GetValue(uint32_t id, IpAddr* value) {
    oslStatus st = SetKey(id);
    return st ? st : GetValue(value);
}
oslStatus oslKey::GetValue(uint32_t id, Buffer** value) {
    oslStatus st = SetKey(id);
    return st ? st : GetValue(value);
}
oslStatus oslKey::GetValue(uint32_t id, char** buffer, uint32_t size) {
    oslStatus st = SetKey(id);
    return st ? st : GetValue(buffer, size);
}

// ---- writes ----------------------------------------------------------------

oslStatus oslKey::SetValue(int32_t value, int32_t code) {
    if (oslStatus st = Compose()) return st;
    // Tested after Compose, so a key without a row reports OSL_NOT_FOUND even when the code is
    // wrong too. The code only has to be a signed one; it does not narrow the value here.
    if (!IsSigned(code)) return OSL_BAD_DATA_TYPE;
    return cfg_putInt(&fullKey, value);
}

oslStatus oslKey::SetValue(uint32_t value, int32_t code) {
    if (oslStatus st = Compose()) return st;
    if (!IsUnsigned(code)) return OSL_BAD_DATA_TYPE;
    return cfg_putUint(&fullKey, value);
}

oslStatus oslKey::SetValue(bool value) {
    if (oslStatus st = Compose()) return st;
    return cfg_putBool(&fullKey, value);
}

oslStatus oslKey::SetValue(const IpAddr& value) {
    if (oslStatus st = Compose()) return st;
    uint32_t v = value.GetValue();
    const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return cfg_put(&fullKey, cfgTYPE_IP, bytes, sizeof bytes);
}

oslStatus oslKey::SetValue(const Buffer* value) {
    if (oslStatus st = Compose()) return st;
    return cfg_putUniString(&fullKey, value);
}

oslStatus oslKey::SetValue(const char* value) {
    if (oslStatus st = Compose()) return st;
    return cfg_putAsciiString(&fullKey, value);
}

oslStatus oslKey::Add(int32_t delta) {
    int32_t code;
    if (oslStatus st = GetType(&code)) return st;
    if (IsUnsigned(code)) {
        uint32_t value;
        if (oslStatus st = GetValue(&value)) return st;
        // A negative delta works through unsigned wrap-around: -1 becomes 0xFFFFFFFF, and 5 plus
        // that is 4.
        return SetValue(value + uint32_t(delta), code);
    }
    if (IsSigned(code)) {
        int32_t value;
        if (oslStatus st = GetValue(&value)) return st;
        // Added as unsigned because signed overflow is undefined in C++. The sum wraps round:
        // 0x7FFFFFFF plus 1 becomes the lowest negative number.
        return SetValue(int32_t(uint32_t(value) + uint32_t(delta)), code);
    }
    return OSL_NOT_SUPPORTED;
}

// ---- defaults --------------------------------------------------------------

oslStatus oslKey::GetDefault(int32_t* value) {
    if (!value) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    if (row->type != cfgTYPE_INT) return OSL_BAD_DATA_TYPE;
    *value = int32_t(cfg_readNumber(row->defaultNumber));
    return OSL_OK;
}

oslStatus oslKey::GetDefault(uint32_t* value) {
    if (!value) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    if (row->type != cfgTYPE_UINT) return OSL_BAD_DATA_TYPE;
    *value = cfg_readNumber(row->defaultNumber);
    return OSL_OK;
}

oslStatus oslKey::GetDefault(bool* value) {
    if (!value) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    if (row->type != cfgTYPE_BOOL) return OSL_BAD_DATA_TYPE;
    *value = cfg_readNumber(row->defaultNumber) == 1;
    return OSL_OK;
}

oslStatus oslKey::GetDefault(IpAddr* value) {
    if (!value) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    if (row->type != cfgTYPE_IP) return OSL_BAD_DATA_TYPE;
    // Four bytes are read below, so a default of any other length must stop here.
    if (row->defaultLength != 4) return OSL_CORRUPT_DATA;
    const uint8_t* b = cfg_defaultBytes(row);
    value->Set(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    return OSL_OK;
}

oslStatus oslKey::GetDefault(Buffer** value) {
    if (!value) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    if (row->type != cfgTYPE_UNISTRING) return OSL_BAD_DATA_TYPE;
    Buffer* text = *value ? *value : buf_Create(&buf_TextPolicy, row->defaultLength);
    if (!text || cfg_setUnits(text, cfg_defaultBytes(row), row->defaultLength) != OSL_OK) {
        // Only a text object made here is freed; the caller keeps its own. When the creation
        // failed both pointers are null and there is nothing to free.
        if (text != *value) buf_Free(text);
        return OSL_NO_MEMORY;
    }
    *value = text;
    return OSL_OK;
}

oslStatus oslKey::GetDefault(char** buffer, uint32_t* size) {
    if (!buffer || !size) return OSL_BAD_PARAMETER;
    const cfgProperty* row;
    if (oslStatus st = Row(&row)) return st;
    if (row->type != cfgTYPE_ASCIISTRING) return OSL_BAD_DATA_TYPE;
    const char* text = row->defaultData ? row->defaultData : "";
    // The length ends at the first zero or at defaultLength, so the row's data needs no
    // terminator.
    size_t length = strnlen(text, row->defaultLength);
    if (*buffer) {
        // Without this test *size - 1 would wrap round to 0xFFFFFFFF and the copy could overrun
        // the buffer.
        if (*size == 0) return OSL_REACHED_LIMIT;
        // For "hello" and *size 4, n is 3: the buffer gets "hel" and a zero, and the result is
        // OSL_REACHED_LIMIT. With *size 6 all five characters fit.
        size_t n = length < *size - 1 ? length : *size - 1;
        memcpy(*buffer, text, n);
        (*buffer)[n] = '\0';
        return n == length ? OSL_OK : OSL_REACHED_LIMIT;
    }
    // Comes from malloc, so the caller must release it with free, not delete.
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) return OSL_NO_MEMORY;
    memcpy(copy, text, length);
    copy[length] = '\0';
    *buffer = copy;
    *size = uint32_t(length + 1);
    return OSL_OK;
}
