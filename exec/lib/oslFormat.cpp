/*
 * Expands a printf-style format and hands the result to a callback one character at a time. Run
 * copies plain characters; at each '%' it has parse collect the options and convert fetch the
 * argument and write it. Numbers are laid out by number, characters and strings by padded, and all
 * output ends in put, which counts it. A callback failure travels back as false through each level
 * until Run returns -1. Arguments are fetched strictly in the order width, precision, value.
 */
#include "lib/oslFormat.h"

#include "lib/Buffer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Starts fresh for each '%'. When parse is done, plus has cleared space and left has cleared zero,
// so the layout code need not settle those conflicts.
struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    long long width = 0;
    long long precision = -1; // unset
    char size = 0;            // 0, 'h' or 'l'
};

// Kept in 8 bits for the wide strings too, which fall back to string8. The precision still
// applies: "%.3s" with a null string gives "(nu".
const char* const nullText = "(null)";

// Widths and precisions written as digits saturate here rather than wrap.
constexpr long long fieldLimit = INT_MAX;

class Engine {
public:
    explicit Engine(oslFormatCall* call) : call_(call) {}

    int Run() {
        while (more()) {
            char16_t c = advance();
            if (c != u'%') {
                if (!put(c)) return -1;
                continue;
            }
            Conversion conv;
            if (!parse(&conv)) break; // the format ended inside the conversion
            if (!convert(conv, advance())) return -1;
        }
        return count_;
    }

private:
    bool more() const { return pos_ < call_->formatLength; }

    // Does not check the end: call it only while more() holds. The unsigned step keeps byte 0xE9
    // as code 0xE9 where a signed char would give 0xFFE9.
    char16_t peek() const {
        if (call_->wideFormat) return static_cast<const char16_t*>(call_->format)[pos_];
        return static_cast<unsigned char>(static_cast<const char*>(call_->format)[pos_]);
    }

    char16_t advance() {
        char16_t c = peek();
        ++pos_;
        return c;
    }

    bool put(char16_t c) {
        // The limit is tested first, so at INT_MAX characters the callback is not called again and
        // count_ cannot overflow.
        if (count_ == INT_MAX || call_->output(c, call_->object) < 0) return false;
        ++count_;
        return true;
    }

    bool repeat(char16_t c, long long n) {
        for (; n > 0; --n)
            if (!put(c)) return false;
        return true;
    }

    // With no digit the result is 0, so "%.d" means precision 0, not an unset one.
    long long digits() {
        long long v = 0;
        while (more() && peek() >= u'0' && peek() <= u'9')
            v = std::min(v * 10 + (advance() - u'0'), fieldLimit);
        return v;
    }

    // Flags, width, precision and size; false when the format ends first.
    bool parse(Conversion* conv) {
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08d" means zero
        // padding and width 8.
        for (; more(); advance()) {
            char16_t c = peek();
            if (c == u'-') {
                conv->left = true;
            } else if (c == u'+') {
                conv->plus = true;
            } else if (c == u' ') {
                conv->space = true;
            } else if (c == u'#') {
                conv->alt = true;
            } else if (c == u'0') {
                conv->zero = true;
            } else {
                break;
            }
        }
        if (more() && peek() == u'*') {
            advance();
            // Held in a long long so that negating the smallest int cannot overflow; the min below
            // then brings 2147483648 back to INT_MAX.
            long long w = va_arg(call_->args, int);
            if (w < 0) {
                conv->left = true;
                w = -w;
            }
            conv->width = std::min(w, fieldLimit);
        } else {
            conv->width = digits();
        }
        if (more() && peek() == u'.') {
            advance();
            if (more() && peek() == u'*') {
                advance();
                int p = va_arg(call_->args, int);
                conv->precision = p < 0 ? -1 : p;
            } else {
                conv->precision = digits();
            }
        }
        // Only one size letter is taken: in "%lld" the second 'l' becomes the conversion character
        // and is printed as it stands.
        if (more() && (peek() == u'h' || peek() == u'l')) conv->size = static_cast<char>(advance());
        if (conv->plus) conv->space = false;
        if (conv->left) conv->zero = false;
        // At least one character must be left, because Run reads the conversion character without
        // a check of its own.
        return more();
    }

    bool convert(const Conversion& conv, char16_t c) {
        switch (c) {
        case u'd':
        case u'i': {
            int64_t v;
            if (conv.size == 'h') {
                // A short is passed as an int, so an int is fetched and then cut to 16 bits: 65535
                // prints as -1.
                v = static_cast<int16_t>(va_arg(call_->args, int));
            } else if (conv.size == 'l') {
                v = static_cast<int32_t>(va_arg(call_->args, long));
            } else {
                v = va_arg(call_->args, int);
            }
            // Passes the magnitude and the sign apart. Subtracting as unsigned gives 5 for -5 and
            // also works for the smallest value.
            return number(conv, c, v < 0 ? 0 - static_cast<uint64_t>(v) : v, v < 0);
        }
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            uint64_t v;
            if (conv.size == 'h') {
                v = static_cast<uint16_t>(va_arg(call_->args, unsigned));
            } else if (conv.size == 'l') {
                v = static_cast<uint32_t>(va_arg(call_->args, unsigned long));
            } else {
                v = va_arg(call_->args, unsigned);
            }
            return number(conv, c, v, false);
        }
        case u'p':
            // '#' has no effect here, since number adds a prefix only for o, x and X.
            return number(conv, c, reinterpret_cast<uintptr_t>(va_arg(call_->args, void*)), false);
        case u'c': {
            char16_t ch = static_cast<unsigned char>(va_arg(call_->args, int));
            return padded(conv, 1, [&](long long) { return ch; });
        }
        case u'C': {
            char16_t ch = static_cast<char16_t>(va_arg(call_->args, int));
            return padded(conv, 1, [&](long long) { return ch; });
        }
        case u's':
            return string8(conv, va_arg(call_->args, const char*));
        case u'S':
            // The flag decides which pointer type is fetched, so it must match what the caller
            // passed.
            if (call_->objectStrings) return object16(conv, va_arg(call_->args, const Buffer*));
            return string16(conv, va_arg(call_->args, const char16_t*));
        case u'n':
            // Writing a count through an argument pointer is a way to corrupt
            // memory; the argument is only stepped over.
            (void)va_arg(call_->args, void*);
            return true;
        default:
            // Width and flags are dropped here: "%5%" gives a single "%".
            return put(c);
        }
    }

    bool number(const Conversion& conv, char16_t c, uint64_t value, bool negative) {
        unsigned base = c == u'o' ? 8 : (c == u'x' || c == u'X' || c == u'p') ? 16 : 10;
        const char* set = c == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        char digits[24]; // a 64-bit value in octal is 22 digits
        int nd = 0;
        bool nonZero = value != 0;
        // Zero with an explicit precision of 0 has no digits at all, though the width still pads.
        // Otherwise the do loop gives zero its one digit. Digits are stored lowest first and
        // written backwards below.
        if (nonZero || conv.precision != 0) {
            do {
                digits[nd++] = set[value % base];
                value /= base;
            } while (value);
        }
        long long precision = std::max(conv.precision, 0LL);
        // An explicit precision turns zero padding off: "%08.3d" of 5 gives five spaces and "005".
        bool zeroPad = conv.zero && conv.precision < 0;

        char prefix[2];
        int np = 0;
        if (c == u'd' || c == u'i') {
            if (negative) {
                prefix[np++] = '-';
            } else if (conv.plus) {
                prefix[np++] = '+';
            } else if (conv.space) {
                prefix[np++] = ' ';
            }
        } else if (conv.alt && nonZero) {
            if (c == u'o') {
                // Octal gets its leading 0 as one more digit of precision: 8 is "10", precision
                // becomes 3, and "010" comes out. A larger precision already supplies the zero.
                precision = std::max(precision, static_cast<long long>(nd) + 1);
            } else if (c == u'x' || c == u'X') {
                prefix[np++] = '0';
                prefix[np++] = static_cast<char>(c);
            }
        }
        // For "%+8.3d" of 42: two digits, one zero and one sign leave a pad of 4, giving "
        // +042".
        long long zeros = std::max(precision - nd, 0LL);
        long long pad = std::max(conv.width - (np + zeros + nd), 0LL);

        // Spaces go before the sign but padding zeros after it: "%06d" of -42 gives "-00042".
        if (!conv.left && !zeroPad && !repeat(u' ', pad)) return false;
        for (int i = 0; i < np; ++i)
            if (!put(static_cast<unsigned char>(prefix[i]))) return false;
        if (zeroPad && !repeat(u'0', pad)) return false;
        if (!repeat(u'0', zeros)) return false;
        while (nd > 0)
            if (!put(static_cast<unsigned char>(digits[--nd]))) return false;
        return !conv.left || repeat(u' ', pad);
    }

    // n characters, the i-th from at(i), padded to the width.
    template <typename At> bool padded(const Conversion& conv, long long n, At at) {
        long long pad = std::max(conv.width - n, 0LL);
        // The zero flag counts for text as well: "%05s" of "ab" gives "000ab".
        if (!conv.left && !repeat(conv.zero ? u'0' : u' ', pad)) return false;
        for (long long i = 0; i < n; ++i)
            if (!put(at(i))) return false;
        return !conv.left || repeat(u' ', pad);
    }

    long long limit(const Conversion& conv) const {
        return conv.precision < 0 ? LLONG_MAX : conv.precision;
    }

    bool string8(const Conversion& conv, const char* s) {
        if (!s) s = nullText;
        long long n = 0, max = limit(conv);
        // The limit is tested before the character is read, so a text with no terminating zero is
        // fine when the precision stays within it.
        while (n < max && s[n])
            ++n;
        return padded(conv, n, [&](long long i) { return static_cast<unsigned char>(s[i]); });
    }

    bool string16(const Conversion& conv, const char16_t* s) {
        if (!s) return string8(conv, nullText);
        long long n = 0, max = limit(conv);
        while (n < max && s[n])
            ++n;
        return padded(conv, n, [&](long long i) { return s[i]; });
    }

    bool object16(const Conversion& conv, const Buffer* text) {
        if (!text) return string8(conv, nullText);
        const uint8_t* data = text->data;
        // length counts bytes: 7 bytes give 3 characters and the odd one is ignored. Zero units
        // inside the text are printed, not taken as its end.
        long long n = std::min(static_cast<long long>(text->length / 2), limit(conv));
        return padded(conv, n, [&](long long i) {
            char16_t unit;
            // Copied because the byte data need not be aligned for a 16-bit read.
            std::memcpy(&unit, data + 2 * i, sizeof unit);
            return unit;
        });
    }

    // The caller's own structure, not a copy, so its args are used up as the format is read.
    oslFormatCall* call_;
    size_t pos_ = 0;
    int count_ = 0;
};

} // namespace

int osl_vformat(oslFormatCall* call) {
    // No format is accepted when its length is 0; the result is then 0 characters.
    if (!call || !call->output || (!call->format && call->formatLength)) return -1;
    return Engine(call).Run();
}
