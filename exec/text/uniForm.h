// Routines that cut and decode the tokens of the forms a host downloads to
// the ANSI terminal: fields separated by colons, braces around a field,
// backslash escapes and attribute letters. Texts are zero-terminated UCS-2
// arrays; the routines that allocate use malloc, and the caller frees the
// result with free().
#pragma once

#include <cstdint>

// A new copy of text up to the first ':' that lies outside braces and is
// not escaped by a backslash (a backslash escapes the next unit, so two
// escape each other); *rest points after that ':', or is none when the
// text ended. An empty field, none or no memory give none.
char16_t* uni_SplitField(const char16_t* text, const char16_t** rest);

// For a text of more than one unit that starts with '{' and ends with '}':
// the closing brace is removed in place and the text after the opening
// one returned. Else none.
char16_t* uni_StripBraces(char16_t* text);

// A new text with room for at least `minimum` units (and always for the
// terminator) holding text with its backslash escapes expanded: \\ \b \c
// (0x9B) \e \f \n \r \t \v; \x and two hexadecimal digits; a decimal digit
// starts three units read as octal digits (a unit that is not 0-7 counts
// as 0); any other unit stands for itself. An escape that ends too soon
// gives nothing; a lone backslash at the end stays. *length is the number
// of units written (0 on failure, when none is returned).
char16_t* uni_Unescape(const char16_t* text, int* length, int minimum);

// Attribute letters: each letter of text, upper-cased, sets the first bit
// of the letter table that is also in `allowed`; other letters are
// ignored. When a bit was set they are ORed into *flags and *flags is
// returned; else *flags is left as it is and the result is 0.
uint32_t uni_ParseFlagLetters(uint32_t* flags, const char16_t* text, uint32_t allowed);
