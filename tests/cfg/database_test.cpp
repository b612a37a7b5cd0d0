/*
 * Calls the configuration database's functions directly, over a store in memory that stands in for
 * flash, counts commits, records what was staged and can be told to fail. A read looks in the
 * cache, then in flash, then in the properties table for the default. A write is checked against
 * the key's row in that table and stays in the cache until cfg_commitCache stages it and commits
 * the store; cfg_rollbackCache drops it instead. The calls answer "service unavailable" until
 * cfg_init has run, so the first test needs a process of its own, while the others use the
 * DatabaseTest fixture.
 */
#include "DatabaseFixture.h"

#include "lib/Buffer.h"

#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs in a process of its own, in which nothing has started the database.
int CountFailuresBeforeStart() {
    int failures = 0;
    // Takes long so that statuses and the signed length of cfg_getLength pass through the same
    // check. It prints and counts instead of using EXPECT_EQ, because only the exit code reaches
    // the parent as a result.
    auto expect = [&](long got, long want, const char* what) {
        if (got != want) {
            fprintf(stderr, "%s gave %ld\n", what, got);
            ++failures;
        }
    };
    cfgKey key;
    cfg_stringToKey(&key, "app.1.name");
    cfgKey other;
    cfg_stringToKey(&other, "app.2.name");
    char buffer[8];
    void* value = buffer;
    char* text = buffer;
    int32_t i;
    uint32_t u;
    int16_t i16;
    cfgList* list = nullptr;
    const long unavailable = OSL_SERVICE_UNAVAILABLE;
    expect(cfg_get(&key, cfgTYPE_ASCIISTRING, &value, sizeof buffer), unavailable, "cfg_get");
    expect(cfg_getBool(&key, &i), unavailable, "cfg_getBool");
    expect(cfg_getInt(&key, &i), unavailable, "cfg_getInt");
    expect(cfg_getUint(&key, &u), unavailable, "cfg_getUint");
    expect(cfg_getInt16(&key, &i16), unavailable, "cfg_getInt16");
    expect(cfg_getAsciiString(&key, &text, sizeof buffer), unavailable, "cfg_getAsciiString");
    // This function returns a length, so it reports failure as -1 and not as a status.
    expect(cfg_getLength(&key), -1, "cfg_getLength");
    expect(cfg_put(&key, cfgTYPE_ASCIISTRING, "a", 2), unavailable, "cfg_put");
    expect(cfg_putBool(&key, 1), unavailable, "cfg_putBool");
    expect(cfg_putInt(&key, 1), unavailable, "cfg_putInt");
    expect(cfg_putUint(&key, 1), unavailable, "cfg_putUint");
    expect(cfg_putAsciiString(&key, "a"), unavailable, "cfg_putAsciiString");
    expect(cfg_cloneValue(&key, &other), unavailable, "cfg_cloneValue");
    expect(cfg_resetToDefault(&key), unavailable, "cfg_resetToDefault");
    expect(cfg_deltree("app"), unavailable, "cfg_deltree");
    expect(cfg_commitCache(0), unavailable, "cfg_commitCache");
    expect(cfg_rollbackCache(0), unavailable, "cfg_rollbackCache");
    expect(cfg_factoryDefaults(), unavailable, "cfg_factoryDefaults");
    expect(cfg_getList(&key, &list), unavailable, "cfg_getList");
    expect(cfg_getDir(&key, &list), unavailable, "cfg_getDir");
    expect(cfg_getDirIds(&key, &list), unavailable, "cfg_getDirIds");
    expect(cfg_getDirFull(&list), unavailable, "cfg_getDirFull");
    expect(cfg_lock(), unavailable, "cfg_lock");
    expect(cfg_unlock(), unavailable, "cfg_unlock");
    // The table needs no database.
    expect(cfg_validate(&key, cfgTYPE_ASCIISTRING, "a", 2), OSL_OK, "cfg_validate");

    // Starting twice is allowed, and the second call succeeds as well.
    expect(cfg_init(), OSL_OK, "cfg_init");
    expect(cfg_init(), OSL_OK, "cfg_init again");
    // The key's row is text, so reading it as an int still fails, but with the type error. The
    // call now gets past the check for a started database.
    expect(cfg_getInt(&key, &i), OSL_BAD_DATA_TYPE, "cfg_getInt after start");
    expect(cfg_lock(), OSL_OK, "cfg_lock after start");
    expect(cfg_unlock(), OSL_OK, "cfg_unlock after start");
    return failures;
}

TEST(DatabaseNotStarted, EveryEntryPointAnswersServiceUnavailable) {
    // In this style GoogleTest starts the test program anew for the child. A child that was merely
    // forked would inherit a database that an earlier test in the same run had started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit ends the child at once, without running exit handlers or the destructors of static
    // objects.
    EXPECT_EXIT(_exit(CountFailuresBeforeStart()), ::testing::ExitedWithCode(0), "");
}

// At trace level the log names the layer that answered, so each step checks both the value and
// where it came from.
TEST_F(DatabaseTest, ReadsCacheThenFlashThenDefault) {
    LogCapture log;
    cfg_setDebugLevel(cfgDEBUG_TRACE);
    EXPECT_EQ(Uint("app.97.ansi.screen.rownum"), 24u);
    EXPECT_EQ(log.Text(), "::: Got data from properties table.\n");

    // Seeding writes to the store behind the database's back. It shows at once because nothing for
    // this key is in the cache, which would be asked first.
    store.SeedUint("app.97.ansi.screen.rownum", 30);
    log.Clear();
    EXPECT_EQ(Uint("app.97.ansi.screen.rownum"), 30u);
    EXPECT_EQ(log.Text(), "::: Got data from flash.\n");

    log.Clear();
    // The key is in flash but not yet in the cache, so the first put makes a new cache element;
    // the second finds that element and updates it.
    EXPECT_EQ(PutUint("app.97.ansi.screen.rownum", 40), OSL_OK);
    EXPECT_EQ(log.Text(), "::: Element not found in cache; creating new element.\n");
    log.Clear();
    EXPECT_EQ(Uint("app.97.ansi.screen.rownum"), 40u);
    EXPECT_EQ(log.Text(), "::: Got data from cache.\n");
    log.Clear();
    EXPECT_EQ(PutUint("app.97.ansi.screen.rownum", 41), OSL_OK);
    EXPECT_EQ(log.Text(), "::: Element found in cache; updating.\n");
    EXPECT_EQ(Uint("app.97.ansi.screen.rownum"), 41u);

    // Dropping the cache uncovers the 30 that flash held all along. The two serial modes then show
    // that one setting can have a different default for each index.
    EXPECT_EQ(cfg_rollbackCache(0), OSL_OK);
    EXPECT_EQ(Uint("app.97.ansi.screen.rownum"), 30u);
    EXPECT_EQ(Uint("serial.1.mode"), 2u);
    EXPECT_EQ(Uint("serial.2.mode"), 0u);

    log.Clear();
    // Level 4 is refused with a message, and the level set before stays in force.
    cfg_setDebugLevel(4);
    EXPECT_EQ(cfg_getDebugLevel(), cfgDEBUG_TRACE);
    EXPECT_EQ(log.Text(), "cfg_setDebugLevel: Debug level 4 is invalid.\n");
}

// Compatibility works both ways but does not carry over: bool goes with int and int with vlist,
// yet bool does not go with vlist. Signed and unsigned numbers do not mix.
TEST_F(DatabaseTest, TypesThatMayStandForEachOther) {
    struct Case {
        uint32_t a, b;
        oslStatus result;
    } cases[] = {
        {cfgTYPE_INT, cfgTYPE_INT, 0},
        {cfgTYPE_INT, cfgTYPE_VLIST, 0},
        {cfgTYPE_VLIST, cfgTYPE_INT, 0},
        {cfgTYPE_ASCIISTRING, cfgTYPE_ENUM, 0},
        {cfgTYPE_ENUM, cfgTYPE_ASCIISTRING, 0},
        {cfgTYPE_BOOL, cfgTYPE_INT, 0},
        {cfgTYPE_INT, cfgTYPE_BOOL, 0},
        {cfgTYPE_BOOL, cfgTYPE_VLIST, 10},
        {cfgTYPE_INT, cfgTYPE_UINT, 10},
        {cfgTYPE_UINT, cfgTYPE_BOOL, 10},
        {cfgTYPE_UNISTRING, cfgTYPE_ASCIISTRING, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cfg_typesCompatible(c.a, c.b), c.result) << c.a << " and " << c.b;
    LogCapture log;
    cfg_typesCompatible(cfgTYPE_INT, cfgTYPE_UINT);
    EXPECT_EQ(log.Text(), "### Incompatible data types detected. (int and uint)\n");
}

// Which type a read is checked against depends on where the value lies: the cached element's own
// type, the row's type for a default, and none for a value from flash.
TEST_F(DatabaseTest, ReadTypesAreCheckedAgainstTheCacheAndTheRow) {
    cfgKey appParameter = Key("app.1.kova.screen.appparameter"); // "int"
    cfgKey name = Key("app.1.name");                             // "asciistring"
    uint8_t bytes[8];
    void* buffer = bytes;
    EXPECT_EQ(cfg_get(&appParameter, cfgTYPE_BOOL, &buffer, 4), OSL_OK);
    EXPECT_EQ(cfg_get(&appParameter, cfgTYPE_VLIST, &buffer, 4), OSL_OK);
    EXPECT_EQ(cfg_get(&appParameter, cfgTYPE_UINT, &buffer, 4), OSL_BAD_DATA_TYPE);
    EXPECT_EQ(cfg_get(&name, cfgTYPE_ENUM, &buffer, 8), OSL_OK);

    // A "bool" written into an "int" row stays a "bool" in the cache.
    EXPECT_EQ(cfg_putBool(&appParameter, 7), OSL_OK);
    // The 7 was stored as 1, since cfg_putBool reduces any value other than zero to 1. Starting
    // from -1 shows that the read wrote the result.
    int32_t i = -1;
    EXPECT_EQ(cfg_getInt(&appParameter, &i), OSL_OK);
    EXPECT_EQ(i, 1);
    // The same read passed above against the "int" row. Now the cached element is a "bool", and
    // that does not go with a vlist.
    EXPECT_EQ(cfg_get(&appParameter, cfgTYPE_VLIST, &buffer, 4), OSL_BAD_DATA_TYPE);

    // Flash keeps no type: its values are not checked.
    cfg_rollbackCache(0);
    store.SeedUint("app.1.kova.screen.appparameter", 5);
    uint32_t u = 0;
    EXPECT_EQ(cfg_getUint(&appParameter, &u), OSL_OK);
    EXPECT_EQ(u, 5u);
}

// cfg_get copies raw bytes. With a buffer it fills at most the given size; with a null pointer and
// size 0 it allocates the memory, and the caller must free it.
TEST_F(DatabaseTest, ReadBuffers) {
    cfgKey key = Key("cfgdbtest.1.string"); // 24 bytes with the zero
    char small[10];
    void* buffer = small;
    // The first ten bytes are copied even though the call fails, and no zero is added. Hence the
    // memcmp: reading this buffer as a string would run past its end.
    EXPECT_EQ(cfg_get(&key, cfgTYPE_ASCIISTRING, &buffer, sizeof small), OSL_OUT_OF_SPACE);
    EXPECT_EQ(memcmp(small, "It's in 3 ", 10), 0);

    void* made = nullptr;
    EXPECT_EQ(cfg_get(&key, cfgTYPE_ASCIISTRING, &made, 0), OSL_OK);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(memcmp(made, "It's in 3 inch lengths.", 24), 0);
    free(made);
    EXPECT_EQ(cfg_getLength(&key), 24);

    char big[40];
    // The filler shows where the copy stopped: 23 characters and the zero take bytes 0 to 23, so
    // byte 24 must still be "X".
    memset(big, 'X', sizeof big);
    buffer = big;
    EXPECT_EQ(cfg_get(&key, cfgTYPE_ASCIISTRING, &buffer, sizeof big), OSL_OK);
    EXPECT_STREQ(big, "It's in 3 inch lengths.");
    EXPECT_EQ(big[24], 'X');

    // Bad calls.
    buffer = big;
    // Pointer and size have to agree. A buffer with size 0 and a null pointer with a size other
    // than 0 are both refused.
    void* none = nullptr;
    EXPECT_EQ(cfg_get(nullptr, cfgTYPE_ASCIISTRING, &buffer, 4), OSL_BAD_PARAMETER);
    EXPECT_EQ(cfg_get(&key, cfgTYPE_ASCIISTRING, nullptr, 4), OSL_BAD_PARAMETER);
    EXPECT_EQ(cfg_get(&key, cfgTYPE_ASCIISTRING, &buffer, 0), OSL_BAD_PARAMETER);
    EXPECT_EQ(cfg_get(&key, cfgTYPE_ASCIISTRING, &none, 4), OSL_BAD_PARAMETER);
    cfgKey missing = Key("app.name");
    EXPECT_EQ(cfg_get(&missing, cfgTYPE_ASCIISTRING, &buffer, 4), OSL_NOT_FOUND);
    EXPECT_EQ(cfg_getLength(&missing), -1);
    EXPECT_EQ(cfg_getLength(nullptr), -1);
}

// Unlike cfg_get, cfg_getAsciiString keeps the last byte for the zero, even when it has to cut:
// ten bytes give nine characters of text.
TEST_F(DatabaseTest, TextReadsAreAlwaysTerminated) {
    cfgKey key = Key("cfgdbtest.1.string");
    char small[10];
    char* text = small;
    EXPECT_EQ(cfg_getAsciiString(&key, &text, sizeof small), OSL_OUT_OF_SPACE);
    EXPECT_STREQ(small, "It's in 3");

    // Flash holds whatever it was given, here a text without its zero.
    store.Seed("app.1.name", "Host");
    cfgKey name = Key("app.1.name");
    // The four stored bytes fill this buffer without leaving room for the zero, so the text is cut
    // to "Hos" and the call reports it. Five bytes would have been enough.
    char exact[4];
    text = exact;
    EXPECT_EQ(cfg_getAsciiString(&name, &text, sizeof exact), OSL_OUT_OF_SPACE);
    EXPECT_STREQ(exact, "Hos");
    char room[8];
    text = room;
    EXPECT_EQ(cfg_getAsciiString(&name, &text, sizeof room), OSL_OK);
    EXPECT_STREQ(room, "Host");
    EXPECT_EQ(Ascii("app.1.name"), "Host");
}

// The text travels in a Buffer of 16-bit units. cfg_getUniString makes that Buffer when given a
// null pointer, and the caller frees it.
TEST_F(DatabaseTest, SixteenBitTextsAreStoredLittleEndian) {
    cfgKey key = Key("app.97.ansi.screen.label.3");
    Buffer* text = nullptr;
    ASSERT_EQ(cfg_getUniString(&key, &text), OSL_OK);
    EXPECT_EQ(buf_Length(text), 0u) << "the default is empty";
    EXPECT_EQ(text->policy, &buf_TextPolicy);
    buf_Free(text);

    const char16_t units[] = {u'A', u'\u00e9', u'\u20ac'};
    Buffer* label = buf_Create(&buf_TextPolicy, 0);
    ASSERT_EQ(buf_Insert(label, 0, units, sizeof units), 1);
    // The buffer now holds 7 bytes, three units and half of another. The put stores the 6 bytes of
    // the whole units and still succeeds.
    ASSERT_EQ(buf_Insert(label, sizeof units, "x", 1), 1); // an odd byte is left out
    ASSERT_EQ(cfg_putUniString(&key, label), OSL_OK);
    buf_Free(label);
    EXPECT_EQ(cfg_getLength(&key), 6);
    text = nullptr;
    ASSERT_EQ(cfg_getUniString(&key, &text), OSL_OK);
    ASSERT_EQ(buf_Length(text), sizeof units);
    EXPECT_EQ(memcmp(buf_Data(text), units, sizeof units), 0);
    buf_Free(text);

    ASSERT_EQ(cfg_commitCache(0), OSL_OK);
    ASSERT_NE(store.Find("app.97.ansi.screen.label.3"), nullptr);
    // Each unit is stored low byte first: 0x0041 as 41 00, 0x00e9 as e9 00 and 0x20ac as ac 20.
    // The length must be given because the text contains zero bytes, where a plain literal would
    // end.
    EXPECT_EQ(store.Find("app.97.ansi.screen.label.3")->value, std::string("A\0\xe9\0\xac\x20", 6));

    EXPECT_EQ(cfg_putUniString(&key, nullptr), OSL_BAD_DATA);
    EXPECT_EQ(cfg_getUniString(&key, nullptr), OSL_BAD_PARAMETER);
    cfgKey name = Key("app.1.name"), missing = Key("app.name");
    EXPECT_EQ(cfg_getUniString(&name, &text), OSL_BAD_DATA_TYPE);
    EXPECT_EQ(cfg_getUniString(&missing, &text), OSL_NOT_FOUND);
}

TEST_F(DatabaseTest, NumberReads) {
    cfgKey flag = Key("cfgdbtest.1.boolean");
    const uint8_t two[4] = {2, 0, 0, 0};
    // A raw bool of 2 is accepted by the put, and cfg_getBool turns it into 1 when reading.
    ASSERT_EQ(cfg_put(&flag, cfgTYPE_BOOL, two, 4), OSL_OK);
    int32_t b = 0;
    EXPECT_EQ(cfg_getBool(&flag, &b), OSL_OK);
    EXPECT_EQ(b, 1);

    // Each row gives a stored number and the status of four narrower reads: 0 where it fits and 7
    // where it does not. So 128 fits 16 bits of either kind and uint8, whose limit is 255, but not
    // int8, whose limit is 127; -1 fits just the signed ones.
    struct Case {
        int32_t value;
        oslStatus i16, u16, i8, u8;
    } cases[] = {
        {0, 0, 0, 0, 0},      {-1, 0, 7, 0, 7},     {127, 0, 0, 0, 0},   {128, 0, 0, 7, 0},
        {255, 0, 0, 7, 0},    {256, 0, 0, 7, 7},    {-128, 0, 7, 0, 7},  {-129, 0, 7, 7, 7},
        {32767, 0, 0, 7, 7},  {32768, 7, 0, 7, 7},  {65535, 7, 0, 7, 7}, {65536, 7, 7, 7, 7},
        {-32768, 0, 7, 7, 7}, {-32769, 7, 7, 7, 7},
    };
    cfgKey key = Key("cfgdbtest.1.integer");
    for (const Case& c : cases) {
        ASSERT_EQ(cfg_putInt(&key, c.value), OSL_OK);
        int16_t i16 = 0;
        uint16_t u16 = 0;
        int8_t i8 = 0;
        uint8_t u8 = 0;
        EXPECT_EQ(cfg_getInt16(&key, &i16), c.i16) << c.value;
        EXPECT_EQ(cfg_getUint16(&key, &u16), c.u16) << c.value;
        EXPECT_EQ(cfg_getInt8(&key, &i8), c.i8) << c.value;
        EXPECT_EQ(cfg_getUint8(&key, &u8), c.u8) << c.value;
        // The result is compared only where the read should succeed; after a refused read nothing
        // is said about the output.
        EXPECT_TRUE(c.i16 || i16 == c.value) << c.value;
        EXPECT_TRUE(c.u16 || u16 == c.value) << c.value;
        EXPECT_TRUE(c.i8 || i8 == c.value) << c.value;
        EXPECT_TRUE(c.u8 || u8 == c.value) << c.value;
    }
}

// Each value goes through cfg_validate and then cfg_put, which must agree. The rows cover the
// checks: limits, listed values, the stored form of each type, and types that do not go together.
TEST_F(DatabaseTest, WritesAreValidatedAgainstTheRow) {
    // Builds the stored form of a number, low byte first: le(21) is the bytes 15 00 00 00.
    auto le = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // The value is a std::string so that it can carry zero bytes and its own length.
    // std::string("traffic", 8) takes in the literal's closing zero and is a complete text, while
    // the same with 7 leaves the zero out and is refused.
    struct Case {
        const char* key;
        uint32_t type;
        std::string value;
        oslStatus result;
    } cases[] = {
        {"app.97.ansi.screen.pagenum", cfgTYPE_UINT, le(21), OSL_BAD_DATA},
        {"app.97.ansi.screen.pagenum", cfgTYPE_UINT, le(0), OSL_BAD_DATA},
        {"app.97.ansi.screen.pagenum", cfgTYPE_UINT, le(16), OSL_OK},
        {"app.1.type", cfgTYPE_UINT, le(0xFFFFFFFF), OSL_OK},
        {"cfgdbtest.1.rangedunsigned", cfgTYPE_UINT, le(5), OSL_BAD_DATA},
        {"cfgdbtest.1.rangedunsigned", cfgTYPE_UINT, le(8), OSL_OK},
        {"cfgdbtest.1.rangedunsigned", cfgTYPE_UINT, le(0xFFFFFFFF), OSL_BAD_DATA},
        {"peekpad.lineoffset", cfgTYPE_INT, le(uint32_t(-1)), OSL_OK},
        {"peekpad.lineoffset", cfgTYPE_INT, le(uint32_t(-26)), OSL_BAD_DATA},
        {"peekpad.lineoffset", cfgTYPE_INT, le(26), OSL_BAD_DATA},
        {"terminal.model", cfgTYPE_INT, le(0x80000000), OSL_OK},
        {"cfgdbtest.1.rangedinteger", cfgTYPE_BOOL, le(1), OSL_BAD_DATA}, // 7 to 9
        {"cfgdbtest.1.integer", cfgTYPE_VLIST, le(5), OSL_OK},
        // A number too short to read is refused, not read past its end.
        {"peekpad.lineoffset", cfgTYPE_INT, std::string(2, '\0'), OSL_BAD_DATA},
        {"cfgdbtest.1.enumerated", cfgTYPE_ENUM, std::string("traffic", 8), OSL_OK},
        {"cfgdbtest.1.enumerated", cfgTYPE_ASCIISTRING, std::string("lights", 7), OSL_OK},
        {"cfgdbtest.1.enumerated", cfgTYPE_ENUM, std::string("Traffic", 8), OSL_BAD_DATA},
        {"cfgdbtest.1.enumerated", cfgTYPE_ENUM, std::string("traffic", 7), OSL_BAD_DATA},
        {"cfgdbtest.1.enumerated", cfgTYPE_ENUM, std::string(), OSL_BAD_DATA},
        {"cfgdbtest.1.integerlist", cfgTYPE_VLIST, le(99), OSL_OK},
        {"cfgdbtest.1.integerlist", cfgTYPE_VLIST, le(100), OSL_OK}, // the limits are not used
        {"cfgdbtest.1.integerlist", cfgTYPE_INT, le(3), OSL_BAD_DATA},
        {"cfgdbtest.1.boolean", cfgTYPE_BOOL, le(5), OSL_OK},
        {"cfgdbtest.1.binary", cfgTYPE_BINARY, std::string(300, 'b'), OSL_OK},
        {"cfgdbtest.1.binary", cfgTYPE_BINARY, std::string(), OSL_OK},
        {"app.1.name", cfgTYPE_ASCIISTRING, std::string("x", 2), OSL_OK},
        // Values without the stored form of their row's type: flash would
        // not give them back after the commit.
        {"app.1.name", cfgTYPE_ASCIISTRING, std::string("abc"), OSL_BAD_DATA},
        {"app.1.name", cfgTYPE_ASCIISTRING, std::string(), OSL_BAD_DATA},
        {"cfgdbtest.1.enumerated", cfgTYPE_ENUM, std::string("traffic\0x", 9), OSL_BAD_DATA},
        {"cfgdbtest.1.boolean", cfgTYPE_BOOL, std::string(1, '\1'), OSL_BAD_DATA},
        {"cfgdbtest.1.integer", cfgTYPE_INT, le(5) + le(0), OSL_BAD_DATA},
        {"cfgdbtest.1.integerlist", cfgTYPE_VLIST, le(99) + "x", OSL_BAD_DATA},
        {"cfgdbtest.1.macaddress", cfgTYPE_MAC, std::string(5, '\1'), OSL_BAD_DATA},
        {"cfgdbtest.1.ipaddress", cfgTYPE_IP, std::string(3, '\1'), OSL_BAD_DATA},
        {"cfgdbtest.1.ipaddress", cfgTYPE_IP, std::string(4, '\1'), OSL_OK},
        {"app.97.ansi.screen.pagenum", cfgTYPE_INT, le(4), OSL_BAD_DATA_TYPE},
        {"app.1.name", cfgTYPE_UNISTRING, std::string("x", 2), OSL_BAD_DATA_TYPE},
        {"cfgdbtest.1.boolean", cfgTYPE_VLIST, le(1), OSL_BAD_DATA_TYPE},
        {"app.name", cfgTYPE_ASCIISTRING, std::string("x", 2), OSL_NOT_FOUND},
    };
    for (const Case& c : cases) {
        cfgKey key = Key(c.key);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(cfg_validate(&key, c.type, c.value.data(), uint32_t(c.value.size())), c.result);
        // Accepted values stay in the cache and later rows may use the same key, so the length is
        // taken anew before each put. A refused put must leave it alone; an accepted one must make
        // it the size of the new value.
        int32_t before = cfg_getLength(&key);
        EXPECT_EQ(cfg_put(&key, c.type, c.value.data(), uint32_t(c.value.size())), c.result);
        if (c.result != OSL_OK)
            EXPECT_EQ(cfg_getLength(&key), before) << "a refused put changed it";
        else
            EXPECT_EQ(cfg_getLength(&key), int32_t(c.value.size()));
    }
    LogCapture log;
    cfgKey missing = Key("app.name");
    cfg_putUint(&missing, 1);
    EXPECT_EQ(log.Text(), "### Cannot put data that has no match in properties table.\n");
    EXPECT_EQ(cfg_put(nullptr, cfgTYPE_UINT, "abcd", 4), OSL_BAD_PARAMETER);
    cfgKey name = Key("app.1.name");
    EXPECT_EQ(cfg_put(&name, cfgTYPE_ASCIISTRING, nullptr, 4), OSL_BAD_PARAMETER);
    EXPECT_EQ(cfg_putAsciiString(&name, nullptr), OSL_BAD_PARAMETER);
}

// Sets up each case a commit has to tell apart: values that differ from the default, a default
// over a stored value, a default with nothing stored, and a key that is only in flash.
TEST_F(DatabaseTest, CommitStagesInDescendingKeyOrderAndDeletesDefaults) {
    store.SeedUint("serial.2.baud", 5);
    store.SeedUint("app.3.type", 4);
    ASSERT_EQ(PutUint("app.1.type", 1), OSL_OK);
    // Flash holds 5 for this key, so going back to the default 8 makes the commit delete the
    // stored entry instead of writing an 8.
    ASSERT_EQ(PutUint("serial.2.baud", 8), OSL_OK); // back to its default
    ASSERT_EQ(PutUint("app.maxnumapps", 3), OSL_OK);
    ASSERT_EQ(PutUint("app.10.type", 2), OSL_OK);
    ASSERT_EQ(PutUint("app.2.type", 0), OSL_OK); // default, never stored: no error
    ASSERT_EQ(PutAscii("app.2.name", "B"), OSL_OK);
    // The default is 16 bytes long: the text with only its own zero differs.
    ASSERT_EQ(PutAscii("app.97.ansi.xmitmode.devattr", "\x1b[?62;1;2;6c"), OSL_OK);

    // The listing shows the cache in its order, descending, then what only
    // flash holds (a stored key stays listed until the commit deletes it).
    cfgList* list = nullptr;
    // cfg_getDirFull makes the list and the caller gives it back with cfg_freeList. app.2.type is
    // missing from it: it has its default and nothing in flash. app.3.type was not touched, so it
    // comes last, after the cached keys.
    ASSERT_EQ(cfg_getDirFull(&list), OSL_OK);
    std::vector<std::string> listed;
    for (int i = 0; i < list->count; ++i)
        listed.push_back(list->items[i].text);
    cfg_freeList(list);
    EXPECT_EQ(listed, (std::vector<std::string>{"app.97.ansi.xmitmode.devattr", "app.10.type",
                                                "app.2.name", "app.1.type", "app.maxnumapps",
                                                "serial.2.baud", "app.3.type"}));

    EXPECT_EQ(cfg_commitCache(0), OSL_OK);
    EXPECT_EQ(store.commits, 1);
    // Index numbers are compared as numbers, so app.10 ranks above app.2, which sorting the texts
    // would turn round. The default of app.2.type was neither written nor deleted.
    EXPECT_EQ(store.puts, (std::vector<std::string>{"app.97.ansi.xmitmode.devattr", "app.10.type",
                                                    "app.2.name", "app.1.type", "app.maxnumapps"}));
    EXPECT_EQ(store.deletes, (std::vector<std::string>{"serial.2.baud"}));
    EXPECT_EQ(store.Find("serial.2.baud"), nullptr);
    ASSERT_NE(store.Find("app.2.name"), nullptr);
    EXPECT_EQ(store.Find("app.2.name")->value, std::string("B", 2));

    // The cache is empty now: the values come from flash.
    list = nullptr;
    ASSERT_EQ(cfg_getDirFull(&list), OSL_OK);
    // The five keys just written and the seeded app.3.type.
    EXPECT_EQ(list->count, 6); // serial.2.baud is gone
    cfg_freeList(list);
    EXPECT_EQ(Uint("app.maxnumapps"), 3u);
    EXPECT_EQ(Uint("serial.2.baud"), 8u);

    // An empty cache still commits, so that an erased store is written.
    EXPECT_EQ(cfg_commitCache(0), OSL_OK);
    EXPECT_EQ(store.commits, 2);
}

// Whichever step fails, the commit hands back the store's status, discards what was staged and
// keeps the cache, so it can simply be tried again.
TEST_F(DatabaseTest, FailedCommitsKeepTheCache) {
    store.SeedUint("app.1.type", 3);
    // These two puts reach both ways into the store: 4 is not the default and has to be written,
    // while 0 is the default over a stored 3 and has to be deleted. Without the second, failDelete
    // would not be met.
    ASSERT_EQ(PutUint("app.maxnumapps", 4), OSL_OK);
    ASSERT_EQ(PutUint("app.1.type", 0), OSL_OK);

    struct Case {
        // A pointer to a member picks which fault the loop switches on, so one loop body serves
        // the three cases. The fault is switched off again at the end of each round.
        oslStatus MemoryStore::*fault;
        oslStatus status;
        const char* message;
    } cases[] = {
        {&MemoryStore::failPut, OSL_OUT_OF_SPACE,
         "### Error encountered while putting element into flash.\n"},
        {&MemoryStore::failDelete, OSL_OUT_OF_SPACE,
         "### Error encountered while deleting element from flash.\n"},
        {&MemoryStore::failCommit, OSL_HARDWARE_ERROR,
         "### Error encountered while commiting changes to flash.\n"},
    };
    for (const Case& c : cases) {
        store.*c.fault = c.status;
        // Taken before the commit because the counter runs on from round to round; only its rise
        // shows that this commit cleared the staging.
        int clears = store.clears;
        LogCapture log;
        EXPECT_EQ(cfg_commitCache(0), c.status);
        EXPECT_EQ(log.Text(), c.message);
        EXPECT_GT(store.clears, clears) << "staging was not discarded";
        EXPECT_EQ(Uint("app.maxnumapps"), 4u);
        EXPECT_EQ(Uint("app.1.type"), 0u);
        store.*c.fault = OSL_OK;
    }
    ASSERT_NE(store.Find("app.1.type"), nullptr);

    // With the argument 1 both calls are refused before they do anything: the store's commit count
    // and the cached 4 stay the same.
    int commits = store.commits;
    EXPECT_EQ(cfg_commitCache(1), OSL_NOT_SUPPORTED);
    EXPECT_EQ(cfg_rollbackCache(1), OSL_NOT_SUPPORTED);
    EXPECT_EQ(store.commits, commits);
    EXPECT_EQ(Uint("app.maxnumapps"), 4u);

    // The retry needs no new puts; the changes kept in the cache are enough to write one key and
    // delete the other.
    EXPECT_EQ(cfg_commitCache(0), OSL_OK);
    EXPECT_EQ(store.Find("app.1.type"), nullptr);
    EXPECT_EQ(Uint("app.maxnumapps"), 4u);
}

// The pending 4 must not reach flash on the way: the store sees one commit and no put. Afterwards
// both keys read as their defaults.
TEST_F(DatabaseTest, FactoryDefaultsEmptyCacheAndFlash) {
    store.SeedUint("app.1.type", 3);
    ASSERT_EQ(PutUint("app.maxnumapps", 4), OSL_OK);
    EXPECT_EQ(cfg_factoryDefaults(), OSL_OK);
    EXPECT_TRUE(store.stored.empty());
    EXPECT_EQ(store.commits, 1);
    EXPECT_TRUE(store.puts.empty());
    EXPECT_EQ(Uint("app.1.type"), 0u);
    EXPECT_EQ(Uint("app.maxnumapps"), 8u);

    store.failCommit = OSL_HARDWARE_ERROR;
    EXPECT_EQ(cfg_factoryDefaults(), OSL_HARDWARE_ERROR);
}

// A reset places the default in the cache, where it hides the stored 23. The rollback brings the
// 23 back, which shows that flash was not changed.
TEST_F(DatabaseTest, ResetAndCloneGoThroughTheCache) {
    store.SeedUint("app.5.host.port", 23);
    cfgKey port = Key("app.5.host.port");
    EXPECT_EQ(cfg_resetToDefault(&port), OSL_OK);
    EXPECT_EQ(Uint("app.5.host.port"), 9999u);
    cfgKey missing = Key("app.name");
    EXPECT_EQ(cfg_resetToDefault(&missing), OSL_NOT_FOUND);
    EXPECT_EQ(cfg_rollbackCache(0), OSL_OK);
    EXPECT_EQ(Uint("app.5.host.port"), 23u);

    ASSERT_EQ(PutAscii("app.1.name", "Host A"), OSL_OK);
    cfgKey from = Key("app.1.name"), to = Key("app.2.name");
    // The trace shows the order of a clone: length, type and value are read from the source first,
    // then put under the new key.
    LogCapture log;
    cfg_setDebugLevel(cfgDEBUG_TRACE);
    EXPECT_EQ(cfg_cloneValue(&from, &to), OSL_OK);
    cfg_setDebugLevel(0);
    EXPECT_EQ(Ascii("app.2.name"), "Host A");
    EXPECT_NE(log.Text().find("::: Cloning parameter length.\n::: Cloning parameter type.\n"
                              "::: Cloning parameter value.\n"),
              std::string::npos);
    EXPECT_NE(log.Text().find("::: Putting new parameter.\n"), std::string::npos);
    EXPECT_EQ(cfg_cloneValue(&missing, &to), OSL_NOT_FOUND);
    // The copy goes through the normal check of a put, so a text cannot be cloned into a key whose
    // row holds a number.
    cfgKey number = Key("app.2.type");
    EXPECT_EQ(cfg_cloneValue(&from, &number), OSL_BAD_DATA_TYPE);
}

// The Fmt calls build the key from a printf-style format and then act like the plain ones, but
// they also print a message naming the type and the finished key when a get or a put fails.
TEST_F(DatabaseTest, KeysMadeFromAFormat) {
    uint8_t bytes[4] = {};
    void* buffer = bytes;
    EXPECT_EQ(cfg_getFmt(cfgTYPE_UINT, &buffer, 4, "app.%d.ansi.screen.rownum", 97), OSL_OK);
    EXPECT_EQ(bytes[0], 24);
    uint8_t value[4] = {30, 0, 0, 0};
    EXPECT_EQ(cfg_putFmt(cfgTYPE_UINT, value, 4, "app.%d.ansi.screen.%s", 97, "rownum"), OSL_OK);
    EXPECT_EQ(Uint("app.97.ansi.screen.rownum"), 30u);
    // The 30 that was fine for rownum is refused for pagenum, so the validation follows the key
    // that the format produced.
    EXPECT_EQ(cfg_validateFmt(cfgTYPE_UINT, value, 4, "app.%d.ansi.screen.pagenum", 1),
              OSL_BAD_DATA);

    // These messages go to standard output, so they are caught there and not with a LogCapture.
    testing::internal::CaptureStdout();
    EXPECT_EQ(cfg_getFmt(cfgTYPE_UINT, &buffer, 4, "app.%d.nosuch", 97), OSL_NOT_FOUND);
    EXPECT_EQ(cfg_putFmt(cfgTYPE_INT, value, 4, "app.%d.ansi.screen.rownum", 97),
              OSL_BAD_DATA_TYPE);
    // A key of 120 characters is refused as a bad parameter instead of being cut, since a cut key
    // could name a different setting.
    const std::string tooLong(120, 'a');
    EXPECT_EQ(cfg_putFmt(cfgTYPE_UINT, value, 4, "%s", tooLong.c_str()), OSL_BAD_PARAMETER);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to get uint key \"app.97.nosuch\".\n"), std::string::npos);
    EXPECT_NE(out.find("Failed to put int key \"app.97.ansi.screen.rownum\".\n"),
              std::string::npos);
}

// Four threads put 100 keys each into the one cache. The keys do not overlap, running from 0 to
// 399, so each thread must read back just what it wrote.
TEST_F(DatabaseTest, PutsFromSeveralThreads) {
    std::vector<std::thread> threads;
    // The lambda copies t. A reference would see the loop's variable change, or end, while the
    // thread runs.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int n = 0; n < 100; ++n) {
                char text[64];
                snprintf(text, sizeof text, "cfgdbtest.%d.integer", t * 100 + n);
                cfgKey key;
                cfg_stringToKey(&key, text);
                EXPECT_EQ(cfg_putInt(&key, t * 1000 + n + 100), OSL_OK); // never the default
                int32_t back = 0;
                EXPECT_EQ(cfg_getInt(&key, &back), OSL_OK);
                EXPECT_EQ(back, t * 1000 + n + 100);
            }
        });
    // The threads must be done before the commit, or keys put later would be missing from the
    // count.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(cfg_commitCache(0), OSL_OK);
    EXPECT_EQ(store.stored.size(), 400u);
    // The last key comes from t = 3 and n = 99: index 3 * 100 + 99 = 399 and value 3000 + 99 + 100
    // = 3199.
    EXPECT_EQ(Int("cfgdbtest.399.integer"), 3199);
    // Each put landed in its place: the commit staged strictly descending keys.
    for (size_t i = 1; i < store.puts.size(); ++i) {
        // The names are turned back into keys because the order is that of the keys, not of their
        // texts. A result above 0 for each neighbouring pair also rules out a key staged twice.
        cfgKey a = Key(store.puts[i - 1].c_str()), b = Key(store.puts[i].c_str());
        ASSERT_GT(cfg_compareKeys(&a, &b), 0) << store.puts[i];
    }
}

} // namespace
