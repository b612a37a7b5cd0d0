/*
 * Exercises the byte buffer functions and the BufferObject class built on them. The helpers build
 * a buffer from text, read it back, free it at scope end and check its capacity against its
 * policy. Tables cover independent inputs, while the longer tests chain calls on the same buffers,
 * so each expected text there depends on what the earlier calls left behind. Moving or inserting a
 * call in such a chain changes the results after it.
 */
#include "lib/Buffer.h"
#include "lib/BufferObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Frees on scope exit so that a failed assertion leaks nothing.
struct Owned {
    // Keep exactly one Owned per buffer, because each destructor frees the pointer it holds.
    Buffer* b;
    explicit Owned(Buffer* buf) : b(buf) {}
    ~Owned() { buf_Free(b); }
};

// Asks for capacity 0, so the buffer starts at the policy's minimum and the insert does the
// growing. The text is stored without its terminating zero, and the caller must free the result.
Buffer* make(const char* text, const BufferPolicy* policy = nullptr) {
    Buffer* b = buf_Create(policy, 0);
    buf_Insert(b, 0, text, std::strlen(text));
    return b;
}

std::string str(const Buffer* b) {
    return std::string(reinterpret_cast<const char*>(b->data), b->length);
}

// Capacity rules that must still hold after growth and shrinking: 22 bytes under the default
// policy, for example, sit in a block of 32, a multiple of 16 and no smaller than the minimum.
void expectInvariant(const Buffer* b) {
    EXPECT_LE(b->length, b->capacity);
    EXPECT_GE(b->capacity, b->policy->minimumSize);
    EXPECT_EQ(b->capacity % b->policy->granularity, 0u);
}

} // namespace

TEST(Buffer, CreationRoundsTheCapacity) {
    // Creation rounds the request up to a multiple of 16, but never below the policy's minimum: 20
    // becomes 32 by default, while the text policy turns 0 into 32 and 33 into 48.
    struct {
        const BufferPolicy* policy;
        size_t asked, capacity;
    } cases[] = {
        {nullptr, 0, 16},  {nullptr, 20, 32},        {nullptr, 1, 16},
        {nullptr, 16, 16}, {&buf_TextPolicy, 0, 32}, {&buf_TextPolicy, 33, 48},
    };
    for (auto& c : cases) {
        Owned o(buf_Create(c.policy, c.asked));
        ASSERT_NE(o.b, nullptr);
        EXPECT_EQ(o.b->capacity, c.capacity) << c.asked;
        EXPECT_EQ(o.b->length, 0u);
        EXPECT_EQ(o.b->policy, c.policy ? c.policy : &buf_DefaultPolicy);
    }
    // SIZE_MAX cannot be rounded up without wrapping to a tiny size, so creation has to answer
    // null.
    EXPECT_EQ(buf_Create(nullptr, SIZE_MAX), nullptr);
}

TEST(Buffer, GrowsByStepsAndShrinksOnlyPastTheThreshold) {
    Owned a(buf_Create(nullptr, 0));
    EXPECT_EQ(buf_Reserve(a.b, 16), 1);
    EXPECT_EQ(a.b->capacity, 16u);
    EXPECT_EQ(buf_Reserve(a.b, 17), 1);
    EXPECT_EQ(a.b->capacity, 32u);
    EXPECT_EQ(buf_Reserve(a.b, 100), 1);
    EXPECT_EQ(a.b->capacity, 112u); // 32 + 5 steps of 16

    // The text policy grows in bigger steps than it rounds at creation: asking for 33 at creation
    // gives 48, but growing from 32 to hold 33 gives 64.
    Owned t(buf_Create(&buf_TextPolicy, 0));
    EXPECT_EQ(buf_Reserve(t.b, 33), 1);
    EXPECT_EQ(t.b->capacity, 64u);

    // Starting from 512, a block shrinks only when at least 128 bytes would be unused. Length 385
    // leaves 127 and keeps 512; length 384 leaves 128 and shrinks to 384 + 8, rounded up to 400.
    struct {
        size_t length, capacity;
    } shrinks[] = {{300, 320}, {400, 512}, {384, 400}, {385, 512}, {0, 16}};
    for (auto& s : shrinks) {
        Owned b(buf_Create(nullptr, 512));
        ASSERT_EQ(buf_SetLength(b.b, 512), 1);
        EXPECT_EQ(buf_SetLength(b.b, s.length), 1);
        EXPECT_EQ(b.b->capacity, s.capacity) << s.length;
        EXPECT_EQ(b.b->length, s.length);
    }

    Owned c(make("abc"));
    // Setting the length does not grow the block; a caller has to reserve the room first.
    EXPECT_EQ(buf_SetLength(c.b, 17), 0); // beyond the capacity: unchanged
    EXPECT_EQ(buf_Length(c.b), 3u);
    EXPECT_EQ(buf_Reserve(nullptr, 1), 0);
    EXPECT_EQ(buf_Length(nullptr), 0u);
    EXPECT_EQ(buf_Data(nullptr), nullptr);
}

TEST(Buffer, SizesThatCannotBeRepresentedFailAndChangeNothing) {
    Owned b(make("abc"));
    // SIZE_MAX - 15 is already a multiple of 16, so it passes rounding without wrapping and must
    // be refused for its size alone. PTRDIFF_MAX + 1 is the first size beyond what pointer
    // differences can express.
    for (size_t n : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 15, size_t{PTRDIFF_MAX} + 1}) {
        EXPECT_EQ(buf_Reserve(b.b, n), 0) << n;
        EXPECT_EQ(b.b->capacity, 16u);
    }
    char byte = 'x';
    // The new length 3 + (SIZE_MAX - 1) wraps around to 1, which would seem to fit the 16 bytes
    // present, so the sum needs an overflow check before anything is copied.
    EXPECT_EQ(buf_Insert(b.b, 0, &byte, SIZE_MAX - 1), 0);
    EXPECT_EQ(str(b.b), "abc");
}

TEST(Buffer, InsertAndDelete) {
    Owned b(make("abc"));
    EXPECT_EQ(buf_Insert(b.b, 1000, "de", 2), 1); // beyond the length: appends
    EXPECT_EQ(buf_Insert(b.b, 1, "XY", 2), 1);
    EXPECT_EQ(buf_Insert(b.b, 0, "", 0), 1);
    EXPECT_EQ(str(b.b), "aXYbcde");
    // A null source is refused when the count is not zero.
    EXPECT_EQ(buf_Insert(b.b, 0, nullptr, 1), 0);
    EXPECT_EQ(buf_Insert(nullptr, 0, "a", 1), 0);

    // Its own bytes, with growth moving the block.
    Owned s(make("0123456789abcdef"));
    // The 16 bytes fill the block, so 6 more force it to grow, and opening the gap at 1 also
    // shifts the source bytes. The insert must still deliver the original "abcdef".
    EXPECT_EQ(buf_Insert(s.b, 1, s.b->data + 10, 6), 1);
    EXPECT_EQ(str(s.b), "0abcdef123456789abcdef");
    expectInvariant(s.b);

    // A count past the end is cut to what is there, and an offset at or beyond the length deletes
    // nothing.
    struct {
        size_t offset, n;
        const char* left;
    } deletes[] = {{2, 10, "ab"},   {5, 1, "abcde"}, {6, 1, "abcde"},
                   {1, 0, "abcde"}, {0, 5, ""},      {1, 3, "ae"}};
    for (auto& d : deletes) {
        Owned x(make("abcde"));
        buf_Delete(x.b, d.offset, d.n);
        EXPECT_EQ(str(x.b), d.left) << d.offset << "," << d.n;
    }

    Owned big(buf_Create(nullptr, 0));
    std::string bytes(500, 'q');
    buf_Insert(big.b, 0, bytes.data(), bytes.size());
    buf_Delete(big.b, 10, 1000);
    EXPECT_EQ(big.b->capacity, 32u); // 10 + 8, rounded up
    expectInvariant(big.b);
}

TEST(Buffer, CompareAndCompareN) {
    Owned abc(make("abc")), abd(make("abd")), ab(make("ab")), abc2(make("abc")), empty(make(""));
    // Only the sign of a result counts. A shorter buffer sorts before a longer one it begins, but
    // within n bytes they are equal until n passes the shorter length: "ab" and "abc" match for 2
    // and differ for 3. A null operand compares as equal.
    struct {
        const Buffer *a, *b;
        int whole;
        size_t n;
        int within;
    } cases[] = {
        {abc.b, abd.b, -1, 2, 0},  {abd.b, abc.b, 1, 3, 1},    {ab.b, abc.b, -1, 2, 0},
        {ab.b, abc.b, -1, 3, -1},  {abc.b, ab.b, 1, 3, 1},     {abc.b, abc2.b, 0, 10, 0},
        {empty.b, ab.b, -1, 0, 0}, {empty.b, ab.b, -1, 1, -1}, {abc.b, abc.b, 0, 3, 0},
        {abc.b, nullptr, 0, 3, 0}, {nullptr, abc.b, 0, 3, 0},
    };
    for (auto& c : cases) {
        int whole = buf_Compare(c.a, c.b);
        int within = buf_CompareN(c.a, c.b, c.n);
        EXPECT_EQ((whole > 0) - (whole < 0), c.whole) << &c - cases;
        EXPECT_EQ((within > 0) - (within < 0), c.within) << &c - cases;
    }
}

TEST(Buffer, CopyConcatSubAndCutWithNewAndAliasedDestinations) {
    Owned a(make("ab")), b(make("cde", &buf_TextPolicy));

    Owned copy(buf_Copy(nullptr, b.b));
    ASSERT_NE(copy.b, nullptr);
    EXPECT_EQ(str(copy.b), "cde");
    EXPECT_EQ(copy.b->policy, &buf_TextPolicy);
    // Given a destination, a successful call returns that same pointer, so the result must not go
    // into a second Owned. Only a null destination yields a new buffer to free.
    EXPECT_EQ(buf_Copy(a.b, a.b), a.b);
    EXPECT_EQ(buf_Copy(a.b, nullptr), nullptr);
    EXPECT_EQ(str(a.b), "ab");
    EXPECT_EQ(buf_CopyN(copy.b, a.b, 1), copy.b);
    EXPECT_EQ(str(copy.b), "a");
    EXPECT_EQ(buf_CopyN(copy.b, copy.b, 10), copy.b);
    EXPECT_EQ(str(copy.b), "a");

    EXPECT_EQ(buf_Concat(b.b, a.b, b.b), b.b); // a in front of b's old contents
    EXPECT_EQ(str(b.b), "abcde");
    EXPECT_EQ(buf_Concat(a.b, a.b, b.b), a.b);
    EXPECT_EQ(str(a.b), "ababcde");
    std::string grown(40, 'z');
    Owned z(make(grown.c_str()));
    // Both operands are the destination, and 80 bytes do not fit its 48, so the block may move
    // while it is still being read.
    EXPECT_EQ(buf_Concat(z.b, z.b, z.b), z.b);
    EXPECT_EQ(str(z.b), grown + grown);
    Owned both(buf_Concat(nullptr, b.b, a.b));
    ASSERT_NE(both.b, nullptr);
    EXPECT_EQ(str(both.b), "abcdeababcde");
    // A new result takes its policy from the first operand, here b with the text policy.
    EXPECT_EQ(both.b->policy, &buf_TextPolicy);
    EXPECT_EQ(buf_Concat(nullptr, a.b, nullptr), nullptr);

    Owned sub(buf_Sub(nullptr, a.b, 2, 3));
    EXPECT_EQ(str(sub.b), "abc");
    EXPECT_EQ(buf_Sub(sub.b, sub.b, 1, 100), sub.b);
    EXPECT_EQ(str(sub.b), "bc");
    EXPECT_EQ(buf_Sub(sub.b, a.b, 50, 2), sub.b);
    EXPECT_EQ(str(sub.b), "");

    Owned cut(buf_Cut(nullptr, a.b, 1, 3));
    ASSERT_NE(cut.b, nullptr);
    EXPECT_EQ(str(cut.b), "bab");
    EXPECT_EQ(str(a.b), "acde");
    EXPECT_EQ(buf_Cut(cut.b, a.b, 3, 10), cut.b);
    EXPECT_EQ(str(cut.b), "e");
    EXPECT_EQ(str(a.b), "acd");
    EXPECT_EQ(buf_Cut(cut.b, a.b, 99, 1), cut.b); // offset limited to the length
    EXPECT_EQ(str(cut.b), "");
    // Cutting a buffer into itself is refused, since it would have to be both the piece and the
    // remainder.
    EXPECT_EQ(buf_Cut(a.b, a.b, 0, 1), nullptr);
    EXPECT_EQ(str(a.b), "acd");
    for (const Buffer* x : {a.b, b.b, z.b, sub.b, cut.b})
        expectInvariant(x);
}

TEST(BufferObject, OperationsReportStatus) {
    BufferObject a;
    ASSERT_NE(a.GetBuffer(), nullptr);
    EXPECT_EQ(a.Insert(0, "hello", 5), OSL_OK);
    EXPECT_EQ(a.Insert(0, nullptr, 1), OSL_ERROR);
    BufferObject b(a);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(b.Append(a), OSL_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.Data()), b.Length()), "hellohello");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.IsEqual(b, 5));
    EXPECT_FALSE(a.IsEqual(b, 6));

    BufferObject c(&buf_TextPolicy, 100);
    EXPECT_EQ(c.GetBuffer()->capacity, 112u);
    EXPECT_EQ(c.Concat(a, c), OSL_OK);
    // The argument is the destination here: the bytes come from c, now "hello", and b receives
    // "ell". Cut works the same way and also removes the bytes from c.
    EXPECT_EQ(c.Sub(b, 1, 3), OSL_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.Data()), b.Length()), "ell");
    EXPECT_EQ(c.Cut(b, 0, 2), OSL_OK);
    EXPECT_EQ(c.Length(), 3u);
    EXPECT_EQ(c.Cut(c, 0, 1), OSL_ERROR);
    EXPECT_EQ(c.Delete(0, 1), OSL_OK);
    EXPECT_EQ(c.Assign(a, 2), OSL_OK);
    EXPECT_EQ(c.Length(), 2u);
    EXPECT_EQ(c.Assign(a), OSL_OK);
    EXPECT_TRUE(c == a);
    EXPECT_EQ(c.Reserve(SIZE_MAX), OSL_ERROR);
    EXPECT_EQ(c.Reserve(200), OSL_OK);
    EXPECT_EQ(c.SetLength(1), OSL_OK);
    EXPECT_EQ(c.SetLength(1000), OSL_ERROR);

    oslStatus status = -1;
    BufferObject made(&status, 20);
    EXPECT_EQ(status, OSL_OK);
    // Reuses the variable, so the failure must overwrite the OSL_OK of the construction before.
    BufferObject failed(&status, SIZE_MAX);
    EXPECT_EQ(status, OSL_NO_MEMORY);

    // Without a buffer every operation answers 16.
    BufferObject none(&buf_DefaultPolicy, SIZE_MAX);
    EXPECT_EQ(none.GetBuffer(), nullptr);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(none.Length(), 0u);
    for (oslStatus s : {none.Reserve(1), none.SetLength(0), none.Assign(a), none.Assign(a, 1),
                        none.Append(a), none.Concat(a, a), none.Sub(a, 0, 1), none.Cut(a, 0, 1),
                        none.Delete(0, 1), none.Insert(0, "x", 1)})
        EXPECT_EQ(s, OSL_INITIALIZING);
    // Without a buffer an object does not even equal itself.
    EXPECT_FALSE(none == none);
    EXPECT_EQ(a.Assign(none), OSL_ERROR);
    // Also shows that none.Sub and none.Cut, which take a as their destination, left it alone.
    EXPECT_EQ(a.Length(), 5u);
    BufferObject copyOfNone(none);
    EXPECT_EQ(copyOfNone.GetBuffer(), nullptr);
}
