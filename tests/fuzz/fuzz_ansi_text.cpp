// The interpreter's stretch-at-a-time path for host text against the
// byte-at-a-time one: the same bytes, in the same two pieces, fed once by
// Put alone and once as the session's host thread feeds them (TakeText
// while the parser is idle), must leave the same cells, cursor, replies,
// modes and rendition; and so must the same bytes fed whole, as where a host's batch
// ends changes nothing. With the UTF-8 host set the bytes are decoded as
// the session's host input decodes them.
#include "ansi_harness.h"
#include "fuzz_support.h"

#include "win/ScreenRecord.h"
#include "win/TextLine.h"
#include "win/screen.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Seen {
    std::vector<std::u16string> rows;
    std::vector<uint8_t> attributes;
    int row = 0, column = 0;
    std::string replies;
    // What the screen does not show: the modes and flags, the session's
    // and the template's, and the rendition text takes next.
    uint32_t modes = 0, flags2 = 0, templateModes = 0, templateFlags2 = 0;
    uint16_t echo = 0, templateEcho = 0;
    uint8_t attribute = 0;
    bool operator==(const Seen&) const = default;
};

// The host thread's lookahead: the longest sequence taken with the text.
constexpr size_t kLookahead = 80;

// ANSIHarness::FeedText; with batch, each stretch is taken as batches of that many bytes, the
// first of them ending at firstEnd (what is left of the batch in hand), the
// text run drawn at the end of each, as the host thread takes the batches
// in hand.
void FeedText(ANSIHarness& h, const uint8_t* bytes, size_t n, size_t batch, size_t firstEnd) {
    size_t i = 0;
    while (i < n) {
        if (h.interp.Idle() && !h.HoldingUtf8()) {
            const size_t k = h.interp.TakeText(bytes + i, n - i, kLookahead, batch, firstEnd);
            i += k;
            if (k > 0) continue;
        }
        h.PutByte(bytes[i++]);
    }
    h.interp.Flush();
}

enum Way { BY_PUT, BY_TEXT, WHOLE };

Seen Run(Way way, int columns, uint32_t modes, uint16_t hostSet, size_t batch, size_t firstEnd,
         const uint8_t* first, size_t firstLength, const uint8_t* rest, size_t restLength) {
    ANSIHarness h(24, columns, modes, hostSet);
    if (!h.Ready()) abort();
    if (way == BY_TEXT) {
        FeedText(h, first, firstLength, batch, firstEnd);
        FeedText(h, rest, restLength, batch, firstEnd);
    } else if (way == BY_PUT) {
        h.Feed(first, firstLength);
        h.Feed(rest, restLength);
    } else {
        // The two pieces lie one after the other in the input.
        h.Feed(first, firstLength + restLength);
    }
    Seen seen;
    for (int r = 1; r <= 24; ++r) {
        seen.rows.push_back(h.RowText(r));
        for (int c = 1; c <= columns; ++c)
            seen.attributes.push_back(h.Attr(r, c));
    }
    seen.row = h.CursorRow();
    seen.column = h.CursorColumn();
    seen.replies = h.replies;
    const ANSIParameters& session = h.Session()->params;
    const ANSIParameters& kept = h.Template();
    seen.modes = session.modeBits;
    seen.flags2 = session.flags2;
    seen.echo = session.echoMode;
    seen.templateModes = kept.modeBits;
    seen.templateFlags2 = kept.flags2;
    seen.templateEcho = kept.echoMode;
    seen.attribute = h.interp.Attribute();
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        fuzz::QuietLog();
        if (!ansi_HarnessWorld(fuzz::Folder().c_str(), ORVALIS_QILDATA)) abort();
        return true;
    }();
    (void)once;
    fuzz::Input in(data, size);
    const uint8_t shape = in.Byte();
    const size_t split = in.Byte();
    const int columns = (shape & 1) ? 132 : 80;
    const uint32_t modes = (shape & 2) ? ANSI_MODE_DECAWM : 0;
    // Bit 2: the stretches in batches of 1 to 16 bytes (the shape's top
    // bits); bit 3: the UTF-8 host set ("Unicode UTF-8"), else ASCII.
    const size_t batch = (shape & 4) ? 1 + (shape >> 4) : 0;
    // Where the first batch ends: anywhere in it.
    const size_t firstEnd = batch > 0 ? 1 + split % batch : 0;
    const uint16_t hostSet = (shape & 8) ? CS_ID_UTF8 : 97;
    size_t got = 0;
    const uint8_t* first = in.Take(split, &got);
    const uint8_t* rest = in.Rest();
    const size_t left = in.Left();
    const Seen byPut = Run(BY_PUT, columns, modes, hostSet, 0, 0, first, got, rest, left);
    const Seen byText = Run(BY_TEXT, columns, modes, hostSet, batch, firstEnd, first, got, rest, left);
    if (!(byPut == byText)) abort(); // the two paths drew differently
    const Seen whole = Run(WHOLE, columns, modes, hostSet, 0, 0, first, got, rest, left);
    if (!(byPut == whole)) abort(); // the cut changed what was drawn
    return 0;
}
