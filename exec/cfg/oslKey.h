// A configuration key as the tasks use it: a key word (or number), its id,
// on a branch (not owned). The full key, the branch's full path followed by
// the id, is composed for every operation.
//
// Every read and write first works out the key's status and returns it
// when it is not 0: 4 (Not Found) when the key has no branch or no id, its
// branch is not valid, branch and id together exceed 10 words, or the full
// key has no properties-table row. Otherwise the result is that of the
// database function beneath (cfg.h).
//
// A key is used by one task at a time; it holds no lock.
#pragma once

#include "cfg/cfgKey.h"
#include "lib/oslStatus.h"

#include <cstdint>

class oslBranch;
class IpAddr;
struct Buffer;
struct cfgProperty;

// Value-type codes of GetType and SetValue. The database reports 2 for
// "int" and 5 for "uint"; SetValue takes any signed code for a signed value
// and any unsigned one for an unsigned value.
enum : int32_t {
    oslKEY_INT8 = 0,
    oslKEY_INT16 = 1,
    oslKEY_INT32 = 2,
    oslKEY_UINT8 = 3,
    oslKEY_UINT16 = 4,
    oslKEY_UINT32 = 5,
    oslKEY_IP = 6,
    oslKEY_BOOL = 7,
    oslKEY_UNISTRING = 8,
    oslKEY_ASCIISTRING = 9,
    oslKEY_BINARY = 10,
};

// A full dotted key path for oslKey::SetKey, told apart from a key name.
struct oslFullPath {
    const char* text;
};

class oslKey {
public:
    // A key without branch and id: the repository's creation status, or 4.
    explicit oslKey(oslStatus* status);
    // The repository's creation status when it is not 0, else the key's.
    oslKey(oslStatus* status, oslBranch* branch);
    oslKey(oslStatus* status, oslBranch* branch, uint32_t id);
    virtual ~oslKey() = default;

    oslKey(const oslKey&) = delete;
    oslKey& operator=(const oslKey&) = delete;

    // A key-word id or a number; cfgID_NULL gives 3. The key's status.
    oslStatus SetKey(uint32_t id);
    // A name beginning with a decimal digit is a number, any other a key
    // word; 3 for none or for a word that is not in the table.
    oslStatus SetKey(const char* name);
    // The whole key as dotted text: the branch's root is emptied, its path
    // becomes all words but the last (its status is returned when not 0),
    // and the id becomes the last word. 3 for a text without words.
    oslStatus SetKey(oslFullPath path);
    oslStatus GetKeyId(uint32_t* id);
    // The key-word text of the id; 4 when it is a number or not a word.
    oslStatus GetKeyName(const char** name);
    oslStatus SetBranch(oslBranch* branch);
    // 0; 3 for no out-reference.
    oslStatus GetBranch(oslBranch** branch);
    // The full key as composed now; the key's status.
    oslStatus GetFullKey(cfgKey* key);

    // The code of the row's type (above); 9 (Bad Data) for "enum", "MAC",
    // "vlist" and "none".
    oslStatus GetType(int32_t* code);
    // The row's limits; 10 when its type is not "int" (or "uint").
    oslStatus GetLimits(int32_t* minimum, int32_t* maximum);
    oslStatus GetLimits(uint32_t* minimum, uint32_t* maximum);

    oslStatus GetValue(int32_t* value);
    oslStatus GetValue(uint32_t* value);
    // True only when the value read is 1.
    oslStatus GetValue(bool* value);
    // 4 bytes of type "IP", first octet first.
    oslStatus GetValue(IpAddr* value);
    // A new 16-bit text object (buf_TextPolicy) that the caller frees.
    oslStatus GetValue(Buffer** value);
    // An 8-bit text into *buffer of `size` bytes (7 when too small), or,
    // with size 0 and *buffer null, into a new buffer the caller frees.
    oslStatus GetValue(char** buffer, uint32_t size);
    // The same after SetKey(id).
    oslStatus GetValue(uint32_t id, int32_t* value);
    oslStatus GetValue(uint32_t id, uint32_t* value);
    oslStatus GetValue(uint32_t id, bool* value);
    oslStatus GetValue(uint32_t id, IpAddr* value);
    oslStatus GetValue(uint32_t id, Buffer** value);
    oslStatus GetValue(uint32_t id, char** buffer, uint32_t size);

    // A signed value needs a code of 0 to 2, an unsigned one 3 to 5; else 10.
    oslStatus SetValue(int32_t value, int32_t code);
    oslStatus SetValue(uint32_t value, int32_t code);
    oslStatus SetValue(bool value);
    oslStatus SetValue(const IpAddr& value);
    oslStatus SetValue(const Buffer* value);
    oslStatus SetValue(const char* value);
    // Adds to a signed or unsigned value; 12 for the other types.
    oslStatus Add(int32_t delta);

    // The row's default, when the row's type is exactly the kind asked
    // ("int", "uint", "bool", "IP", "unistring", "asciistring"); 10 for
    // another type.
    oslStatus GetDefault(int32_t* value);
    oslStatus GetDefault(uint32_t* value);
    // True when the default is 1.
    oslStatus GetDefault(bool* value);
    oslStatus GetDefault(IpAddr* value);
    // Into the caller's text object, or a new one when *value is null; 3
    // for no out-reference.
    oslStatus GetDefault(Buffer** value);
    // With *buffer: at most *size - 1 characters and a zero, 6 when the
    // default did not fit. Without: a new copy the caller frees, its size
    // (length + 1) in *size; 2 when memory runs out.
    oslStatus GetDefault(char** buffer, uint32_t* size);

private:
    oslStatus Compose();
    // Composes and finds the row; the key's status.
    oslStatus Row(const cfgProperty** row);

    uint32_t keyId = cfgID_NULL;
    cfgKey fullKey{};
    oslBranch* branch = nullptr;
};
