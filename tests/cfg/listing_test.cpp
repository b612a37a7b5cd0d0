/*
 * Checks the calls that list the children of a branch, all stored keys or the choices of a value,
 * and the call that resets a whole branch. Seeded values go straight into the store that stands
 * for flash, while the Put helpers leave theirs in the cache until a commit. Listings must merge
 * both, with cached entries first, no duplicates, and nothing for a value that is cached at its
 * default. Rollback drops the cached values, so a test can go on with the store alone.
 */
#include "DatabaseFixture.h"

#include "lib/Buffer.h"

#include <cstdlib>

#include <vector>

namespace {

// Turns listings into vectors of strings and frees the library's list, so that a test can compare
// a whole result in one line.
class ListingTest : public DatabaseTest {
protected:
    // An empty branch still yields a list, with a count of 0. A null list becomes the single entry
    // "<failed>", which can't be mistaken for an empty result and spares the loop a null pointer.
    std::vector<std::string> Dir(const char* branch) {
        cfgKey key = Key(branch);
        cfgList* list = nullptr;
        EXPECT_EQ(cfg_getDir(&key, &list), OSL_OK) << branch;
        if (!list) return {"<failed>"};
        EXPECT_EQ(list->itemType, cfgTYPE_ASCIISTRING);
        std::vector<std::string> words;
        for (int i = 0; i < list->count; ++i)
            words.push_back(list->items[i].text);
        // The texts belong to the list, so they are copied into strings before it is freed.
        cfg_freeList(list);
        return words;
    }
    std::vector<std::string> Full() {
        cfgList* list = nullptr;
        EXPECT_EQ(cfg_getDirFull(&list), OSL_OK);
        if (!list) return {"<failed>"};
        std::vector<std::string> keys;
        for (int i = 0; i < list->count; ++i)
            keys.push_back(list->items[i].text);
        cfg_freeList(list);
        return keys;
    }
    using Words = std::vector<std::string>;
};

TEST_F(ListingTest, ChildrenComeFromTheCacheThenFromFlash) {
    // The length 2 takes in the terminating zero, which is stored with the text.
    store.Seed("app.97.name", std::string("A", 2));
    store.SeedUint("app.97.ansi.termno", 5);
    store.Seed("app.98.name", std::string("B", 2));
    store.SeedUint("serial.1.mode", 1);
    ASSERT_EQ(PutAscii("app.99.name", "C"), OSL_OK);
    ASSERT_EQ(PutUint("app.97.ansi.screen.rownum", 30), OSL_OK);
    // Back to its default: about to be deleted, no longer a child.
    ASSERT_EQ(PutAscii("app.98.name", ""), OSL_OK);
    // A cached default that flash never held adds nothing either.
    ASSERT_EQ(PutUint("app.96.type", 0), OSL_OK);

    // 99 and 97 come from the cache. Flash also holds 97, which is not repeated, and 98, which is
    // hidden by its cached default.
    EXPECT_EQ(Dir("app"), (Words{"99", "97"}));
    EXPECT_EQ(Dir("app.97"), (Words{"ansi", "name"}));
    EXPECT_EQ(Dir("app.97.ansi"), (Words{"screen", "termno"}));
    EXPECT_EQ(Dir(""), (Words{"app", "serial"}));
    EXPECT_EQ(Dir("app.97.ansi.screen.rownum"), Words{});
    EXPECT_EQ(Dir("peekpad"), Words{});

    cfgKey app = Key("app");
    cfgList* ids = nullptr;
    ASSERT_EQ(cfg_getDirIds(&app, &ids), OSL_OK);
    ASSERT_EQ(ids->count, 2);
    EXPECT_EQ(ids->itemType, cfgTYPE_INT);
    EXPECT_EQ(ids->items[0].word, 99u);
    EXPECT_EQ(ids->items[1].word, 97u);
    cfg_freeList(ids);

    LogCapture log;
    // The trace lines appear only at this level. They print ids as signed numbers: -2147483348 is
    // key word 300, "ansi", and -2147483617 is 31, "name". Flash has "ansi" too, but it is already
    // listed and so not reported again.
    cfg_setDebugLevel(cfgDEBUG_TRACE);
    Dir("app.97");
    EXPECT_EQ(log.Text(), "::: Getting dir for \"app.97\".\n"
                          "::: Got 1 from cache: -2147483348\n"
                          "::: Got 1 from flash: -2147483617\n");
}

TEST_F(ListingTest, AKeyIsNotItsOwnChild) {
    // This key has a value and also children, so a listing must tell the branch itself from the
    // keys below it.
    store.SeedUint("app.97.ansi.host.charset", 5);
    store.SeedUint("app.97.ansi.host.charset.path.48", 7);
    EXPECT_EQ(Dir("app.97.ansi.host.charset"), (Words{"path"}));
    EXPECT_EQ(Dir("app.97.ansi.host.charset.path.48"), Words{});
}

TEST_F(ListingTest, WordsThatAreNotKeyWords) {
    // "guest" is no key word: the key holds cfgID_NULL, which lists as nothing.
    ASSERT_EQ(PutUint("hidden.security.guest.level", 5), OSL_OK);
    ASSERT_EQ(PutUint("hidden.security.user.level", 5), OSL_OK);
    EXPECT_EQ(Dir("hidden.security"), (Words{"user"}));

    // An id that is not in the table can come only from a foreign store.
    cfg_rollbackCache(0);
    cfgKey odd = Key("app.1.name");
    odd.words[2] = 0x80000030;
    // Pushed into the store directly, because no text parses to this id.
    store.stored.push_back({odd, std::string("x", 2)});
    cfgKey branch = Key("app.1");
    cfgList* list = nullptr;
    LogCapture log;
    // One id without a text fails the whole listing, and no partial list is handed out. The
    // listing by ids below needs no texts and returns the same child.
    EXPECT_EQ(cfg_getDir(&branch, &list), OSL_CORRUPT_DATA);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(log.Text(), "### cfg_getDir: Corrupt data.\n");
    ASSERT_EQ(cfg_getDirIds(&branch, &list), OSL_OK);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->items[0].word, 0x80000030u);
    cfg_freeList(list);
}

TEST_F(ListingTest, EveryStoredKeyCachedFirst) {
    EXPECT_EQ(Full(), Words{});
    store.SeedUint("serial.1.mode", 1);
    store.Seed("app.1.name", std::string("A", 2));
    ASSERT_EQ(PutAscii("app.1.name", "B"), OSL_OK);
    ASSERT_EQ(PutUint("peekpad.brightness", 1), OSL_OK);
    ASSERT_EQ(PutUint("peekpad.arrows", 0), OSL_OK); // its default
    // "app.1.name" is in both the cache and flash but appears once, at its cached place.
    // "peekpad.arrows" is left out because a value at its default is not stored.
    EXPECT_EQ(Full(), (Words{"peekpad.brightness", "app.1.name", "serial.1.mode"}));
}

TEST_F(ListingTest, ChoicesAndTheCurrentValue) {
    cfgKey key = Key("cfgdbtest.1.enumerated");
    cfgList* list = nullptr;
    ASSERT_EQ(cfg_getList(&key, &list), OSL_OK);
    EXPECT_EQ(list->itemType, cfgTYPE_ASCIISTRING);
    ASSERT_EQ(list->count, 4);
    EXPECT_STREQ(list->items[0].text, "I");
    EXPECT_STREQ(list->items[3].text, "lights");
    // An index into the items, not a value. With nothing stored it points to the default, and
    // after the put below it follows the cached value to index 3, "lights".
    EXPECT_EQ(list->current, 2);
    cfg_freeList(list);
    ASSERT_EQ(PutAscii("cfgdbtest.1.enumerated", "lights"), OSL_OK);
    ASSERT_EQ(cfg_getList(&key, &list), OSL_OK);
    EXPECT_EQ(list->current, 3);
    // Turned into 16-bit text objects, the list still frees all it holds.
    for (int i = 0; i < list->count; ++i) {
        Buffer* text = buf_Create(&buf_TextPolicy, 0);
        ASSERT_NE(text, nullptr);
        // The old text has to be released here, since after the change of itemType the list frees
        // its items as text objects.
        free(list->items[i].text);
        list->items[i].uniText = text;
    }
    // Changed only once every item is converted, because the one type applies to all items.
    list->itemType = cfgTYPE_UNISTRING;
    cfg_freeList(list);

    cfgKey numbers = Key("cfgdbtest.7.integerlist");
    ASSERT_EQ(cfg_getList(&numbers, &list), OSL_OK);
    EXPECT_EQ(list->itemType, cfgTYPE_INT);
    ASSERT_EQ(list->count, 4);
    EXPECT_EQ(list->items[2].number, 99);
    EXPECT_EQ(list->current, 1);
    cfg_freeList(list);

    cfgKey plain = Key("app.1.name"), missing = Key("app.name");
    EXPECT_EQ(cfg_getList(&plain, &list), OSL_BAD_DATA_TYPE);
    EXPECT_EQ(cfg_getList(&missing, &list), OSL_NOT_FOUND);

    // Flash holds a value that is not a choice.
    cfg_rollbackCache(0);
    store.Seed("cfgdbtest.1.enumerated", std::string("red", 4));
    LogCapture log;
    // The pointer still holds the address of a freed list; clearing it lets the check below show
    // that the failed call sets no list.
    list = nullptr;
    EXPECT_EQ(cfg_getList(&key, &list), OSL_CORRUPT_DATA);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(log.Text(), "### Error finding current value.\n");
    cfg_freeList(nullptr);
}

TEST_F(ListingTest, DeltreeResetsAKeyAndEveryStoredKeyBelowIt) {
    store.SeedUint("app.97.ansi.host.charset", 5);
    store.SeedUint("app.97.ansi.host.charset.path.48", 7);
    store.SeedUint("app.97.ansi.host.charset.path.50", 3);
    store.SeedUint("app.97.ansi.termno", 9);
    store.SeedUint("app.98.ansi.host.charset", 6);
    // This key lives only in the cache, its neighbours 48 and 50 only in flash. The reset has to
    // reach both.
    ASSERT_EQ(PutUint("app.97.ansi.host.charset.path.49", 2), OSL_OK);

    EXPECT_EQ(cfg_deltree("app.97.ansi.host.charset"), OSL_OK);
    // Reads give the defaults right after the reset, here 97 for the charset and 1 for path 48.
    // The entries must be gone from the store once the commit has run.
    EXPECT_EQ(Uint("app.97.ansi.host.charset"), 97u);
    EXPECT_EQ(Uint("app.97.ansi.host.charset.path.48"), 1u);
    EXPECT_EQ(Uint("app.97.ansi.host.charset.path.49"), 0u);
    EXPECT_EQ(Uint("app.97.ansi.host.charset.path.50"), 0u);
    // A sibling of the branch keeps its value, as does the same branch under app 98, checked
    // further down.
    EXPECT_EQ(Uint("app.97.ansi.termno"), 9u);
    EXPECT_EQ(cfg_commitCache(0), OSL_OK);
    EXPECT_EQ(store.Find("app.97.ansi.host.charset"), nullptr);
    EXPECT_EQ(store.Find("app.97.ansi.host.charset.path.48"), nullptr);
    EXPECT_EQ(store.Find("app.97.ansi.host.charset.path.50"), nullptr);

    // A branch without a row of its own.
    EXPECT_EQ(cfg_deltree("app.97"), OSL_OK);
    EXPECT_EQ(Uint("app.97.ansi.termno"), 1u);
    EXPECT_EQ(Uint("app.98.ansi.host.charset"), 6u);
    // Slashes and a trailing separator are accepted, as in the key parser.
    EXPECT_EQ(cfg_deltree("app/98/"), OSL_OK);
    EXPECT_EQ(Uint("app.98.ansi.host.charset"), 97u);

    // A branch that matches nothing counts as success, whereas overlong or null text is refused.
    EXPECT_EQ(cfg_deltree("no.such.branch"), OSL_OK);
    EXPECT_EQ(cfg_deltree(std::string(100, 'a').c_str()), OSL_BAD_PARAMETER);
    EXPECT_EQ(cfg_deltree(nullptr), OSL_BAD_PARAMETER);
}

// The children of the empty text are ".app" and the like, which name no
// key: nothing is reset, and the next commit keeps every stored value.
TEST_F(ListingTest, DeltreeOfTheEmptyKeyResetsNothing) {
    store.SeedUint("app.97.ansi.termno", 9);
    store.SeedUint("serial.1.mode", 1);
    ASSERT_EQ(PutUint("app.maxnumapps", 10), OSL_OK);
    EXPECT_EQ(cfg_deltree(""), OSL_OK);
    EXPECT_EQ(Uint("app.maxnumapps"), 10u);
    EXPECT_EQ(cfg_commitCache(0), OSL_OK);
    // "app.maxnumapps" now comes last rather than first: the commit has moved it from the cache to
    // the end of the store.
    EXPECT_EQ(Full(), (Words{"app.97.ansi.termno", "serial.1.mode", "app.maxnumapps"}));
    EXPECT_EQ(Uint("app.97.ansi.termno"), 9u);
    EXPECT_EQ(Uint("serial.1.mode"), 1u);
}

} // namespace
