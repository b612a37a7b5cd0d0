/*
 * Loads glyph sets and fonts from big-endian resource chunks into file-level tables and answers
 * lookups by size, standard number and character. font_Init reads the glyph sets first, because
 * each font borrows the map of the set it names, then checks, sorts and numbers the fonts. Font
 * records and glyph infos point into the chunk data, which therefore has to outlive them. Lookups
 * go from character to glyph number through the map, then through Locate and Describe to metrics
 * and bits. The reference sizes wait for the first request, as they need the display; sizesLock
 * guards only them.
 */
#include "text/font.h"

#include "display/ApplicationView.h"
#include "text/resData.h"
#include "text/textLog.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Byte sizes of the chunk headers and table records. FONT_HEAD is the 50 bytes before the table
// offsets plus seven offsets of 4 bytes: 50 + 28 = 78.
enum : uint32_t {
    GSET_HEAD = 12,
    FONT_HEAD = 78,
    METRICS_SIZE = 10,
    STRIKE_SIZE = 10,
    PER_GLYPH_SIZE = 6,
    RUN_SIZE = 8,
};

// Owned here and freed by FreeSets. The sets are allocated one by one so that the map pointers
// held by fonts stay valid while this vector grows.
std::vector<GlyphSet*> glyphSets;
std::vector<FontRecord> fonts;
bool loaded = false;

// Per font (in the size order): its replacement glyph drawn twice as wide,
// and the bits that glyph points into.
std::vector<GlyphInfo> wideMarks;
// Parallel to `fonts` by index, as is wideMarks; each mark's strike points into its entry here, so
// the two are filled and cleared together.
std::vector<std::vector<uint8_t>> wideMarkBits;

std::mutex sizesLock;
bool sizesKnown = false;
int defaultSizes[5][2];

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
// The casts come before the shifts: a first byte of 0x80 or more shifted by 24 as a plain int
// would not fit its positive range.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Whether [offset, offset + size) lies inside a payload of `length` bytes.
bool Inside(uint64_t offset, uint64_t size, uint32_t length) {
    // Written as a subtraction so that no sum can wrap; the first test keeps length - offset from
    // going below zero. With length 100, offset 90 and size 10 pass, offset 91 fails.
    return offset <= length && size <= length - offset;
}

void FreeSets() {
    for (GlyphSet* s : glyphSets) {
        map16_ReleasePages(&s->map);
        delete s;
    }
    glyphSets.clear();
}

// One glyph set at *pos; the position moves past its record.
oslStatus ReadSet(const uint8_t* p, uint32_t length, uint32_t* pos) {
    if (!Inside(*pos, 2, length)) return OSL_CORRUPT_DATA;
    GlyphSet* set = new (std::nothrow) GlyphSet;
    if (!set) return OSL_NO_MEMORY;
    set->id = Get16(p + *pos);
    set->glyphCount = 0;
    map16_Clear(&set->map);
    // Listed before its ranges are read, so that FreeSets also releases a set whose record fails
    // halfway.
    glyphSets.push_back(set);
    *pos += 2;
    for (;;) {
        if (!Inside(*pos, 2, length)) return OSL_CORRUPT_DATA;
        const uint16_t count = Get16(p + *pos);
        *pos += 2;
        if (count == 0) return OSL_OK;
        if (!Inside(*pos, 4, length)) return OSL_CORRUPT_DATA;
        const uint32_t at = Get32(p + *pos);
        *pos += 4;
        if (!Inside(at, uint64_t(count) * 4, length)) return OSL_CORRUPT_DATA;
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t first = Get16(p + at + 4 * i), last = Get16(p + at + 4 * i + 2);
            if (first > last) return OSL_CORRUPT_DATA;
            // The counter is wider than a character: with last at 0xFFFF a 16-bit one would wrap
            // to 0 and the loop would not end.
            for (uint32_t c = first; c <= last; ++c) {
                // 0xFFFF is the map's mark of an absent key: no glyph number.
                if (set->glyphCount == 0xFFFF) return OSL_REACHED_LIMIT;
                const oslStatus s = map16_Set(&set->map, uint16_t(c), int16_t(set->glyphCount));
                if (s != OSL_OK) return s;
                ++set->glyphCount;
            }
        }
    }
}

oslStatus LoadGlyphSets() {
    const resHandle h = res_FindChunk("GSET", 0);
    if (!h) return OSL_NOT_FOUND;
    const uint8_t* p = res_ChunkData(h);
    const uint32_t length = res_ChunkLength(h);
    // The length test comes before the reads of the text, the version and the count, which all lie
    // within the first 12 bytes.
    if (!p || length < GSET_HEAD || memcmp(p, "qil-gset", 8) != 0) return OSL_CORRUPT_DATA;
    if (Get16(p + 8) > 511) return OSL_UNKNOWN_VERSION;
    const uint16_t count = Get16(p + 10);
    uint32_t pos = GSET_HEAD;
    for (uint16_t i = 0; i < count; ++i) {
        const oslStatus s = ReadSet(p, length, &pos);
        if (s != OSL_OK) return s;
    }
    return OSL_OK;
}

const GlyphSet* FindSet(uint16_t id) {
    for (const GlyphSet* s : glyphSets)
        if (s->id == id) return s;
    return nullptr;
}

// Glyph g's bit offset and metrics record number; false when its index
// entries lie outside the payload.
bool Locate(const FontRecord& f, uint32_t g, uint32_t* bitOffset, uint32_t* metrics) {
    const uint8_t* p = f.payload;
    switch (f.indexFormat) {
    // One metrics record serves the whole font, so glyphs are equally wide and glyph g starts at
    // bit g times that width.
    case 0:
        *metrics = 0;
        if (!Inside(f.metrics, METRICS_SIZE, f.length)) return false;
        *bitOffset = g * p[f.metrics];
        return true;
    case 2: {
        const uint64_t at = uint64_t(f.perGlyph) + uint64_t(g) * PER_GLYPH_SIZE;
        if (!Inside(at, PER_GLYPH_SIZE, f.length)) return false;
        *bitOffset = Get32(p + at);
        *metrics = Get16(p + at + 4);
        return true;
    }
    // Three index steps lead to a run. Glyph 291 uses page entry 1 (291 / 256), nibble entry 2 (18
    // % 16) and low entry 3 (291 % 16). Page and nibble entries count 2-byte words from
    // nibbleIndex; the last entry is the run's number.
    case 1: {
        const uint64_t pageAt = uint64_t(f.pageIndex) + 2 * (g / 256);
        if (!Inside(pageAt, 2, f.length)) return false;
        const uint64_t nibbleAt = uint64_t(f.nibbleIndex) + 2 * (Get16(p + pageAt) + g / 16 % 16);
        if (!Inside(nibbleAt, 2, f.length)) return false;
        const uint64_t runAt = uint64_t(f.nibbleIndex) + 2 * (Get16(p + nibbleAt) + g % 16);
        if (!Inside(runAt, 2, f.length)) return false;
        const uint64_t run = uint64_t(f.runs) + uint64_t(Get16(p + runAt)) * RUN_SIZE;
        if (!Inside(run, RUN_SIZE, f.length)) return false;
        *metrics = Get16(p + run);
        const uint16_t first = Get16(p + run + 2);
        if (g < first) return false;
        const uint64_t m = uint64_t(f.metrics) + uint64_t(*metrics) * METRICS_SIZE;
        if (!Inside(m, METRICS_SIZE, f.length)) return false;
        // Glyphs of a run share one width and lie side by side. With a run starting at glyph 288
        // and bit 100, width 8, glyph 291 begins at 100 + 8 * 3 = 124.
        const uint64_t bit = Get32(p + run + 4) + uint64_t(p[m]) * (g - first);
        if (bit > UINT32_MAX) return false;
        *bitOffset = uint32_t(bit);
        return true;
    }
    }
    return false;
}

// Fills the glyph's info from its records; false when any of them, its
// bits or its commands lie outside the payload.
bool Describe(const FontRecord& f, uint32_t g, GlyphInfo* info) {
    uint32_t bitOffset = 0, metrics = 0;
    if (!Locate(f, g, &bitOffset, &metrics)) return false;
    const uint8_t* p = f.payload;
    const uint64_t m = uint64_t(f.metrics) + uint64_t(metrics) * METRICS_SIZE;
    if (!Inside(m, METRICS_SIZE, f.length)) return false;
    const uint64_t s = uint64_t(f.strikes) + uint64_t(p[m + 1]) * STRIKE_SIZE;
    if (!Inside(s, STRIKE_SIZE, f.length)) return false;
    const uint32_t bitmap = Get32(p + s), rowBytes = Get32(p + s + 4);
    const uint8_t height = p[s + 8];
    if (!Inside(bitmap, uint64_t(rowBytes) * height, f.length)) return false;
    const uint8_t width = p[m];
    // A glyph must end within its strike row, because readers index each row by bitOffset plus
    // column. Empty glyphs have no bits to read and skip the test.
    if (height && width && uint64_t(bitOffset) + width > uint64_t(rowBytes) * 8) return false;
    const uint16_t commandLength = Get16(p + m + 6), commandOffset = Get16(p + m + 8);
    if (commandLength && !Inside(uint64_t(f.commands) + commandOffset, commandLength, f.length))
        return false;
    info->width = width;
    info->height = height;
    info->xOffset = int8_t(p[m + 2]);
    info->yOffset = int8_t(p[m + 3]);
    info->advance = p[m + 4];
    info->commandLength = commandLength;
    info->commands = commandLength ? p + f.commands + commandOffset : nullptr;
    info->bitOffset = bitOffset;
    info->strike = p + bitmap;
    info->strikeRowBytes = rowBytes;
    info->found = 1;
    return true;
}

// Reads one font chunk's header: 8 when it lacks its text or its table
// offsets lie outside it, 11 for a version too new.
oslStatus ReadFont(const uint8_t* p, uint32_t length, FontRecord* f) {
    if (!p || length < 40 || memcmp(p, "qil-font", 8) != 0) return OSL_CORRUPT_DATA;
    // The version byte at 40 and the table offsets up to byte 78 are read only once the header is
    // known to be complete.
    if (length < FONT_HEAD) return OSL_CORRUPT_DATA;
    if (p[40] > 1) return OSL_UNKNOWN_VERSION;
    memset(f, 0, sizeof *f);
    for (int i = 0; i < 16; ++i)
        f->headerWords[i] = Get16(p + 8 + 2 * i);
    memcpy(f->info, p + 40, 8);
    f->glyphSetId = Get16(p + 48);
    f->payload = p;
    f->length = length;
    uint32_t* tables[] = {&f->metrics,     &f->perGlyph, &f->runs,   &f->pageIndex,
                          &f->nibbleIndex, &f->commands, &f->strikes};
    // An offset equal to the length passes here; Locate and Describe check each record that is
    // read through it.
    for (int i = 0; i < 7; ++i) {
        *tables[i] = Get32(p + 50 + 4 * i);
        if (*tables[i] > length) return OSL_CORRUPT_DATA;
    }
    // An offset of 0 means the table is absent. When both are present, the per-glyph table wins
    // over the runs.
    f->indexFormat = f->perGlyph ? 2 : f->runs ? 1 : 0;
    f->selectable = 1;
    return OSL_OK;
}

// Describes each glyph once at load time; font_GetGlyph relies on this when it treats a failing
// Describe as a foreign font record.
bool CheckGlyphs(const FontRecord& f) {
    GlyphInfo info;
    for (uint32_t g = 0; g < f.glyphCount; ++g)
        if (!Describe(f, g, &info)) return false;
    return true;
}

oslStatus LoadFonts() {
    const int count = res_CountChunks("FONT");
    if (count == 0) return OSL_NOT_FOUND;
    fonts.reserve(size_t(count));
    resHandle h = 0;
    for (int i = 0; i < count; ++i) {
        h = res_FindChunk("FONT", h);
        if (!h) return OSL_SOFTWARE_ERROR;
        // A damaged chunk stops the load: a font quietly missing would only
        // show later as text drawn in some other size.
        FontRecord f;
        const uint8_t* data = res_ChunkData(h);
        const uint32_t length = res_ChunkLength(h);
        const oslStatus s = ReadFont(data, length, &f);
        if (s == OSL_UNKNOWN_VERSION) {
            // data[40] can be read here: ReadFont returns this status only after checking the
            // header length.
            win_DebugPrintf("### font_Init: FONT chunk %d: version %d is too new\n", i + 1,
                            data[40]);
            return s;
        }
        if (s != OSL_OK) {
            // ReadFont gives one status for both faults, so the text is compared again to choose
            // the message.
            win_DebugPrintf(data && length >= 8 && memcmp(data, "qil-font", 8) == 0
                                ? "### font_Init: FONT chunk %d: its tables do not read\n"
                                : "### font_Init: FONT chunk %d: no \"qil-font\" text\n",
                            i + 1);
            return OSL_CORRUPT_DATA;
        }
        const GlyphSet* set = FindSet(f.glyphSetId);
        if (!set) {
            win_DebugPrintf("### font_Init: FONT chunk %d: no glyph set %d\n", i + 1,
                            f.glyphSetId);
            return OSL_NOT_FOUND;
        }
        // CheckGlyphs and font_HasGlyph below depend on these two fields, so the set is attached
        // first.
        f.glyphCount = set->glyphCount;
        f.map = &set->map;
        // Cell sizes divide everywhere (columns, rows, reference sizes).
        if (f.CellWidth() == 0 || f.CellHeight() == 0) {
            win_DebugPrintf("### font_Init: FONT chunk %d: a cell of size 0\n", i + 1);
            return OSL_CORRUPT_DATA;
        }
        if (!CheckGlyphs(f)) {
            win_DebugPrintf("### font_Init: FONT chunk %d: its tables run outside it\n", i + 1);
            return OSL_CORRUPT_DATA;
        }
        // A 16 x 16 font has key 256; with one of these characters it drops to 128 and sorts level
        // with an 8 x 16 font.
        f.sortKey = uint32_t(f.CellWidth()) * uint32_t(f.CellHeight());
        if (font_HasGlyph(&f, 0x4F1D) || font_HasGlyph(&f, 0xAC00) || font_HasGlyph(&f, 0x6570))
            f.sortKey /= 2;
        fonts.push_back(f);
    }
    return OSL_OK;
}

// Selection sort: each place takes the first smallest key of the rest, so
// equal keys keep their file order.
void SortFonts() {
    for (size_t i = 0; i < fonts.size(); ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < fonts.size(); ++j)
            if (fonts[j].sortKey < fonts[best].sortKey) best = j;
        if (best != i) {
            // The record is moved out and reinserted, not swapped: a swap could carry the font at
            // i past another with the same key and upset file order.
            FontRecord f = fonts[best];
            fonts.erase(fonts.begin() + long(best));
            fonts.insert(fonts.begin() + long(i), f);
        }
    }
    // Links are indices into the sorted vector, so they are set last; the last font leads back to
    // the first.
    for (size_t k = 0; k < fonts.size(); ++k)
        fonts[k].next = int((k + 1) % fonts.size());
}

struct Cell {
    uint8_t w, h;
};

// Cells of the standard numbers 5-38; 0 x 0 for the script numbers.
const Cell standardCells[39] = {
    {0, 0},   {0, 0},   {0, 0},   {0, 0},   {0, 0},   {5, 8},   {6, 8},   {7, 8},
    {8, 8},   {8, 16},  {8, 19},  {16, 32}, {8, 12},  {6, 12},  {10, 24}, {16, 24},
    {12, 20}, {10, 12}, {12, 12}, {16, 12}, {16, 20}, {16, 25}, {8, 18},  {16, 16},
    {26, 26}, {0, 0},   {11, 17}, {16, 30}, {10, 21}, {12, 32}, {24, 24}, {0, 0},
    {0, 0},   {20, 20}, {6, 14},  {0, 0},   {5, 12},  {8, 14},  {0, 0},
};

// The script numbers: a cell (0 for any) and the characters tried in turn.
struct Special {
    int number;
    int w, h;
    char16_t characters[3];
};
const Special specials[] = {
    {25, 0, 0, {0x4F1D, 0xAC00, 0x6570}},
    {31, 16, 16, {0x4F1D}},
    {32, 16, 16, {0xAC00}},
    {35, 16, 16, {0x6570}},
    {38, 20, 29, {0x0622}},
};

// Standard numbers that name no font of their own (aliases of sizes the
// reference sizes or other numbers cover).
bool Unassigned(int n) {
    return n == 7 || n == 10 || n == 11 || n == 13 || n == 14 || n == 15 || n == 23 || n == 25;
}

// The font a standard number 5-38 names exactly; 4 without one.
oslStatus FindStandard(int number, const FontRecord** out) {
    for (const Special& sp : specials) {
        if (sp.number != number) continue;
        for (char16_t c : sp.characters) {
            if (!c) break;
            const oslStatus s = sp.w ? font_Find(FONT_EXACT_CHARACTER, sp.w, sp.h, c, out)
                                     : font_Find(FONT_HAS_CHARACTER, c, 0, 0, out);
            if (s == OSL_OK) return OSL_OK;
        }
        return OSL_NOT_FOUND;
    }
    const Cell cell = standardCells[number];
    return font_Find(FONT_EXACT, cell.w, cell.h, 0, out);
}

bool IsSpecial(int number) {
    for (const Special& sp : specials)
        if (sp.number == number) return true;
    return false;
}

// The replacement glyph of the font with every pixel column doubled, so that
// it spans the two columns of a wide character: its bits in a bitmap of its
// own. A font without U+FFFD gets a glyph of width 0.
void MakeWideMark(const FontRecord& f, GlyphInfo* mark, std::vector<uint8_t>* bits) {
    *mark = GlyphInfo{};
    GlyphInfo g;
    const int16_t number = map16_Get(f.map, 0xFFFD);
    if (number == -1 || !Describe(f, uint16_t(number), &g)) return;
    // The doubled width must fit 8 bits (127 gives 254) and the doubled offset a signed byte (-64
    // gives -128, 63 gives 126).
    if (g.width > 127 || g.xOffset < -64 || g.xOffset > 63) return; // no room to double
    const uint32_t width = uint32_t(g.width) * 2;
    const uint32_t rowBytes = (width + 7) / 8;
    bits->assign(size_t(rowBytes) * g.height, 0);
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint8_t* from = g.strike + size_t(y) * g.strikeRowBytes;
        uint8_t* to = bits->data() + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < g.width; ++x) {
            const uint32_t bit = g.bitOffset + x;
            if (!(from[bit / 8] & (0x80 >> (bit % 8)))) continue;
            // Column x fills columns 2x and 2x + 1: the pixel at column 3 sets bits 6 and 7 of the
            // row. Rows are copied one for one, so the height stays.
            for (uint32_t k = 2 * x; k < 2 * x + 2; ++k)
                to[k / 8] |= uint8_t(0x80 >> (k % 8));
        }
    }
    *mark = g;
    mark->width = uint8_t(width);
    mark->xOffset = int8_t(2 * g.xOffset);
    mark->advance = uint8_t(std::min(2 * int(g.advance), 255));
    mark->commandLength = 0;
    mark->commands = nullptr;
    mark->bitOffset = 0;
    // Points into the vector's storage, so `bits` must not be resized or refilled while the mark
    // is in use.
    mark->strike = bits->data();
    mark->strikeRowBytes = rowBytes;
    mark->found = 0;
}

void MakeWideMarks() {
    wideMarks.assign(fonts.size(), GlyphInfo{});
    wideMarkBits.assign(fonts.size(), {});
    for (size_t k = 0; k < fonts.size(); ++k)
        MakeWideMark(fonts[k], &wideMarks[k], &wideMarkBits[k]);
}

// Numbers run upwards and a later one overwrites an earlier one, so a font matching several keeps
// the highest. A font that none finds keeps the 0 set by ReadFont.
void AssignNumbers() {
    for (int n = 5; n <= 38; ++n) {
        if (Unassigned(n)) continue;
        const FontRecord* f = nullptr;
        if (FindStandard(n, &f) == OSL_OK && f)
            fonts[size_t(f - fonts.data())].standardNumber = uint8_t(n);
    }
}

long Distance(const FontRecord& f, int w, int h) {
    const long dw = f.CellWidth() - w, dh = f.CellHeight() - h;
    return dw * dw + dh * dh;
}

// Fills the five reference sizes: 3 and 4 from the smallest and largest font, 0 from the middle
// font fitted to the display, 1 and 2 from points between. The mutex is not recursive, so nothing
// called from here may come back through font_GetDefaultSize.
void WorkOutSizes() {
    std::lock_guard<std::mutex> guard(sizesLock);
    if (sizesKnown || fonts.empty()) return;
    ApplicationView* view = appView_Get();
    const int displayW = view->Width(), displayH = view->Height();
    const FontRecord& small = fonts.front();
    const FontRecord& large = fonts.back();
    defaultSizes[3][0] = small.CellWidth();
    defaultSizes[3][1] = small.CellHeight();
    defaultSizes[4][0] = large.CellWidth();
    defaultSizes[4][1] = large.CellHeight();
    const FontRecord& middle = fonts[(fonts.size() - 1) / 2];
    int w = middle.CellWidth(), h = middle.CellHeight();
    // Shrinks the target until at least 30 columns and 17 rows fit. On a 640 x 480 display a 24 x
    // 30 cell gives 26 columns and 16 rows, so the target becomes 21 x 28.
    if (displayW / w < 30) w = displayW / 30;
    if (displayH / h <= 16) h = displayH / 17;
    const FontRecord* f = nullptr;
    // This mode falls back to the smallest font, so f is set whenever fonts exist.
    font_Find(FONT_NEAREST_FITTING, w, h, 0, &f);
    defaultSizes[0][0] = f->CellWidth();
    defaultSizes[0][1] = f->CellHeight();
    for (int n = 1; n <= 2; ++n) {
        // Size 1 lies between size 0 and the smallest font, size 2 between size 0 and the largest.
        // From width 12 towards 5 the step is -7 / 2 = -3, giving a target of 9.
        const int* toward = defaultSizes[n == 1 ? 3 : 4];
        // Half the difference, truncated towards size 0.
        const int hw = defaultSizes[0][0] + (toward[0] - defaultSizes[0][0]) / 2;
        const int hh = defaultSizes[0][1] + (toward[1] - defaultSizes[0][1]) / 2;
        font_Find(FONT_NEAREST, hw, hh, 0, &f);
        defaultSizes[n][0] = f->CellWidth();
        defaultSizes[n][1] = f->CellHeight();
    }
    sizesKnown = true;
}

} // namespace

// Sorting comes before the wide marks and the numbers: marks are matched to fonts by index, and
// numbers depend on which font is found first. A failed load clears both lists, so a later call
// starts afresh.
oslStatus font_Init() {
    if (loaded) return OSL_OK;
    oslStatus s = LoadGlyphSets();
    if (s == OSL_OK) s = LoadFonts();
    if (s != OSL_OK) {
        fonts.clear();
        FreeSets();
        return s;
    }
    SortFonts();
    MakeWideMarks();
    AssignNumbers();
    loaded = true;
    return OSL_OK;
}

// Font pointers, and glyph infos that point into a wide mark, are invalid after this call.
void font_Release() {
    fonts.clear();
    wideMarks.clear();
    wideMarkBits.clear();
    FreeSets();
    loaded = false;
    std::lock_guard<std::mutex> guard(sizesLock);
    sizesKnown = false;
}

int font_Count() {
    return int(fonts.size());
}

const FontRecord* font_At(int index) {
    return index >= 0 && index < int(fonts.size()) ? &fonts[size_t(index)] : nullptr;
}

bool font_HasGlyph(const FontRecord* font, char16_t c) {
    return font && font->map && map16_Get(font->map, c) != -1;
}

// A mode out of range leaves *out alone; a search that finds nothing sets it to null. No lock is
// taken, which lets WorkOutSizes call this while holding sizesLock.
oslStatus font_Find(int mode, int width, int height, char16_t c, const FontRecord** out) {
    if (mode < 0 || mode > 9 || !out) return OSL_BAD_PARAMETER;
    *out = nullptr;
    if (fonts.empty()) return OSL_NOT_FOUND;
    const FontRecord* found = nullptr;
    auto exact = [&](const FontRecord& f) {
        return f.CellWidth() == width && f.CellHeight() == height;
    };
    switch (mode) {
    case FONT_NEAREST:
    case FONT_NEAREST_FITTING: {
        long best = LONG_MAX;
        for (const FontRecord& f : fonts) {
            if (mode == FONT_NEAREST_FITTING && (f.CellWidth() > width || f.CellHeight() > height))
                continue;
            const long d = Distance(f, width, height);
            // The strict comparison leaves ties with the font earlier in size order. For a wanted
            // 8 x 16, a 10 x 20 cell scores 4 + 16 = 20.
            if (d < best) {
                best = d;
                found = &f;
                if (d == 0) break;
            }
        }
        if (!found && mode == FONT_NEAREST_FITTING) found = &fonts.front();
        break;
    }
    case FONT_SMALLEST:
        found = &fonts.front();
        break;
    case FONT_MIDDLE:
        found = &fonts[(fonts.size() - 1) / 2];
        break;
    case FONT_LARGEST:
        found = &fonts.back();
        break;
    default:
        for (const FontRecord& f : fonts) {
            // The arguments change meaning with the mode: `width` carries the glyph-set id or the
            // character, and `c` carries the id when a cell size is given too.
            const bool ok = mode == FONT_EXACT             ? exact(f)
                            : mode == FONT_GLYPH_SET       ? f.glyphSetId == width
                            : mode == FONT_EXACT_GLYPH_SET ? exact(f) && f.glyphSetId == c
                            : mode == FONT_HAS_CHARACTER   ? font_HasGlyph(&f, char16_t(width))
                                                           : exact(f) && font_HasGlyph(&f, c);
            if (ok) {
                found = &f;
                break;
            }
        }
    }
    *out = found;
    return found ? OSL_OK : OSL_NOT_FOUND;
}

oslStatus font_GetStandard(int number, const FontRecord** out) {
    if (!out || number < 0 || number > 38 || fonts.empty()) return OSL_BAD_PARAMETER;
    if (number <= 4) {
        int w = 0, h = 0;
        font_GetDefaultSize(number, &w, &h);
        const oslStatus s = font_Find(FONT_EXACT, w, h, 0, out);
        // The comma expression still hands back the nearest font while reporting that the match
        // was not exact.
        return s == OSL_OK ? s : (font_Find(FONT_NEAREST, w, h, 0, out), OSL_NOT_FOUND);
    }
    if (FindStandard(number, out) == OSL_OK) return OSL_OK;
    if (IsSpecial(number)) {
        // Recurses once at most, since number 0 is handled by the branch above. Script numbers
        // have no cell in the table to measure a distance from.
        font_GetStandard(0, out);
    } else {
        const Cell cell = standardCells[number];
        font_Find(FONT_NEAREST, cell.w, cell.h, 0, out);
    }
    return OSL_NOT_FOUND;
}

oslStatus font_Next(const FontRecord* font, const FontRecord** next) {
    if (!next) return OSL_BAD_PARAMETER;
    *next = nullptr;
    // Only pointers into the font list are accepted, because the links are indices into it.
    if (!font || font < fonts.data() || font >= fonts.data() + fonts.size())
        return OSL_BAD_PARAMETER;
    const FontRecord* f = font;
    // The links form one ring through the fonts, so the walk returns to its start and ends even if
    // no other font is selectable.
    do {
        f = &fonts[size_t(f->next)];
        if (f->selectable) break;
    } while (f != font);
    *next = f;
    return f == font ? OSL_NOT_FOUND : OSL_OK;
}

oslStatus font_GetGlyph(const FontRecord* font, char16_t c, GlyphInfo* info) {
    if (!font || !info || !font->map) return OSL_BAD_PARAMETER;
    if (font->indexFormat > 2) return OSL_SOFTWARE_ERROR;
    if (c == 0) c = 0x20;
    uint8_t found = 1;
    int16_t g = map16_Get(font->map, c);
    if (g == -1) {
        found = 0;
        // The cast to uint16_t below restores glyph numbers above 0x7FFF, which the map holds as
        // negative values; -1 alone means absent.
        g = map16_Get(font->map, 0xFFFD);
        if (g == -1) return OSL_NOT_FOUND;
    }
    // Every glyph was checked at load time; a failure here means the font
    // record was not one of ours.
    if (!Describe(*font, uint16_t(g), info)) return OSL_BAD_PARAMETER;
    // Describe sets found to 1, so the replacement case has to be marked afterwards.
    info->found = found;
    return OSL_OK;
}

oslStatus font_GetWideGlyph(const FontRecord* font, char16_t c, GlyphInfo* info) {
    const oslStatus s = font_GetGlyph(font, c, info);
    if (s != OSL_OK || info->found) return s;
    // Wide marks are found by position, so a record outside the list keeps the ordinary
    // replacement glyph, as does a font whose mark has width 0.
    if (font < fonts.data() || font >= fonts.data() + fonts.size()) return s;
    const size_t k = size_t(font - fonts.data());
    if (k >= wideMarks.size() || wideMarks[k].width == 0) return s;
    *info = wideMarks[k];
    return OSL_OK;
}

int font_GetNumber(const FontRecord* font) {
    return font ? font->standardNumber : 0;
}

// Either pointer may be null. WorkOutSizes takes the lock on each call, so the sizes read after it
// are complete even if another thread worked them out.
void font_GetDefaultSize(int n, int* width, int* height) {
    int w = 0, h = 0;
    if (n >= 0 && n <= 4 && !fonts.empty()) {
        WorkOutSizes();
        w = defaultSizes[n][0];
        h = defaultSizes[n][1];
    }
    if (width) *width = w;
    if (height) *height = h;
}
