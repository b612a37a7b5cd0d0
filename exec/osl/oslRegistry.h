// Per-user program settings: numbers and byte strings addressed by a
// section and a value name below the application's name.
//
// The program keeps only its window position here; the device
// configuration lives in the flash files. On Linux the settings are one
// file per application, "$XDG_CONFIG_HOME/Quillmar/<name>.ini" (else
// "$HOME/.config/Quillmar/<name>.ini"): a section is a group, a sub-section
// of "A" is a group named "A\B", and every value is typed ("dword:" or
// "hex:") so that a number and a byte string stay distinguishable.
//
// Results: 0 success; 4 the section does not exist (or no settings file);
// 1 the value is missing or does not fit, or the file cannot be written;
// 2 memory lacking; 3 a name that cannot be stored.
#pragma once

#include <cstdint>
#include <vector>

// "Unknown" until set; the shell sets "WinOrvalis". A name that cannot be a
// file name (empty, ".", "..", containing '/', over 200 bytes) gives 3 and
// keeps the previous name.
int reg_SetAppName(const char* name);

// 4 no such section; 1 when the value cannot be read into 4 bytes (missing,
// or a byte string longer than 4); 0 and the number otherwise. A byte
// string of up to 4 bytes reads as a little-endian number.
int reg_ReadDword(const char* section, const char* name, uint32_t* value);
// As reg_ReadDword; true for any non-zero number.
int reg_ReadBool(const char* section, const char* name, bool* value);
// 4 no such section; 1 value missing or unreadable; 2 memory lacking; 0 and
// the bytes (a number reads as its 4 bytes, little-endian).
int reg_ReadBinary(const char* section, const char* name, std::vector<uint8_t>* bytes);

// Create the section when needed and set the value; the file is replaced
// atomically. 0 without writing while writes are disabled; 1 when the
// value cannot be stored.
int reg_WriteDword(const char* section, const char* name, uint32_t value);
int reg_WriteBool(const char* section, const char* name, bool value);
int reg_WriteBinary(const char* section, const char* name, const uint8_t* bytes, uint32_t length);

// Deletes the section and all its sub-sections; an empty name deletes all
// of the application's settings. 4 when there is nothing to delete; 1 when
// the file cannot be rewritten.
int reg_DeleteSection(const char* section);

// While false, the writes above do nothing and report success.
bool reg_IsWriteEnabled();
void reg_SetWriteEnabled(bool enabled);
