// The character-property table: general category, simple case mappings,
// digit values, canonical combining classes and canonical decompositions
// of the Unicode 2.0 repertoire, less the CJK ideographs, the Hangul
// syllables, the surrogates and the private-use area (those, like
// unassigned characters, have no properties: category 0).
//
// uni_InitTable builds the lookup trie from the table compiled into the
// program, once; the first lookup builds it too when start-up has not.
// After that the table is read without locks from any thread.
#pragma once

#include <cstdint>

// General category index of a character.
enum : uint8_t {
    UNI_NONE = 0,
    UNI_CC = 1,  // control
    UNI_CF = 2,  // format
    UNI_MN = 5,  // non-spacing mark
    UNI_MC = 6,  // spacing mark
    UNI_ME = 7,  // enclosing mark
    UNI_PD = 8,  // dash punctuation
    UNI_PS = 9,  // open punctuation and initial quotes
    UNI_PE = 10, // close punctuation and final quotes
    UNI_PO = 11, // other punctuation
    UNI_PC = 12, // connector punctuation
    UNI_ND = 13, // decimal digit
    UNI_NL = 14, // letter number
    UNI_NO = 15, // other number
    UNI_ZL = 16, // line separator
    UNI_ZP = 17, // paragraph separator
    UNI_ZS = 18, // space separator
    UNI_LU = 19, // upper-case letter
    UNI_LL = 20, // lower-case letter
    UNI_LT = 21, // title-case letter
    UNI_LM = 22, // modifier letter
    UNI_LO = 23, // other letter
    UNI_SM = 24, // math symbol
    UNI_SC = 25, // currency symbol
    UNI_SO = 26, // other symbol
    UNI_SK = 27, // modifier symbol
};

// Builds the table: 0, or -10 when the trie cannot be made.
int uni_InitTable();

// A character's category index (0 without a record).
int uni_Category(char16_t c);

// Category predicates.
bool uni_IsMark(char16_t c);      // Mn Mc Me
bool uni_IsDigit(char16_t c);     // Nd
bool uni_IsSpace(char16_t c);     // Zl Zp Zs
bool uni_IsControl(char16_t c);   // Cc
bool uni_IsUpper(char16_t c);     // Lu
bool uni_IsLower(char16_t c);     // Ll
bool uni_IsLetter(char16_t c);    // Nl and the letters
bool uni_IsPrintable(char16_t c); // punctuation, numbers, Zs, letters, symbols
bool uni_IsFormat(char16_t c);    // Cf
bool uni_IsPunct(char16_t c);     // the punctuation categories
bool uni_IsNumber(char16_t c);    // Nd Nl No
bool uni_IsGraphic(char16_t c);   // as printable, without Zs
bool uni_IsAlnum(char16_t c);     // letters, Nl, Nd

// Digit value of a character that has one (decimal digits of every script,
// and numbers such as superscripts), else 0.
int uni_DigitValue(char16_t c);
// Simple case mappings; the character itself when it has none.
char16_t uni_ToUpper(char16_t c);
char16_t uni_ToLower(char16_t c);
// Canonical combining class (0 for base characters).
int uni_CombiningClass(char16_t c);
// The canonical decomposition (one level): the number of units, 0 when the
// character has none; *units points into the table.
int uni_Decomposition(char16_t c, const uint16_t** units);

inline bool uni_IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool uni_IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
inline bool uni_IsFiller(char16_t c) {
    return c == 0xFEFF;
}

// Display cells of a character: 0 for U+FEFF, 2 for the wide East Asian
// ranges, 1 for everything else. Inline: text output asks it of every
// character it writes.
inline int uni_CharWidth(char16_t c) {
    if (c < 0x3000) return 1;
    if (c == 0xFEFF) return 0;
    if ((c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF000 && c <= 0xFAFF) ||
        (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF5F) ||
        (c >= 0xFFE0 && c <= 0xFFE7))
        return 2;
    return 1;
}
