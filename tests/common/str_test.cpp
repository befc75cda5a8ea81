/*
 * Checks String and the free functions around it, from the storage behind the characters up to
 * paths, hashes and assertions. The storage tests tell the inline buffer, sole ownership and
 * shared storage apart by isStorageIntern(), capacity(), refCounter() and the address from
 * c_str(), and compare contents through bytesOf(). Many other tests loop over a table of cases,
 * with SCOPED_TRACE naming the row that failed. Strings are built locally in the tests, but
 * reference counters come from a pool that outlives them, so the order of sharing and releasing
 * matters where a counter's address is compared.
 */
#include "common/str.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// All bytes of a String, embedded NULs included.
std::string bytesOf(const String &s) {
    // The explicit size is what carries the text past a NUL: built from the pointer alone, "ab\0c"
    // would become "ab" and a lost tail would go unnoticed.
    return std::string(s.c_str(), s.size());
}

// Reduces a comparison result to -1, 0 or 1, so that the tests rely on its sign and not on its
// magnitude: 5 gives 1 - 0 = 1, -3 gives 0 - 1 = -1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

// 30 characters: long enough for external storage.
const char kLong[] = "Hello World 0123456789 abcdefg";

// Capacity includes the terminating NUL: 23 characters need 24 bytes and just fill the inline
// buffer, while 24 need 25 and go to external storage.
TEST(StringStorageTest, InlineUpToTwentyThreeCharacters) {
    struct Case {
        uint32 length;
        bool intern;
        uint32 capacity;
    };
    // The lengths sit on both sides of each step: 31 characters and the NUL fill 32 bytes exactly,
    // 32 characters need 33 and get 64.
    const Case cases[] = {{0, true, 24}, {23, true, 24}, {24, false, 32}, {31, false, 32}, {32, false, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        const String s(text.c_str());
        EXPECT_EQ(s.isStorageIntern(), c.intern);
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(bytesOf(s), text);
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
}

// A capacity is left when the characters and their NUL no longer fit: the 24th character needs 25
// bytes and brings 48, the 48th brings 96, the 96th brings 192. The 100 characters end at 101
// bytes, so there is no further step.
TEST(StringStorageTest, GrowthLeavesInlineFor48BytesThenDoubles) {
    String s;
    std::string expected;
    // Starting with the inline capacity puts 24 in the list and makes back() valid in the first
    // round.
    std::vector<uint32> capacities{s.capacity()};
    for (int i = 0; i < 100; ++i) {
        // Neighbouring characters differ, so one lost or moved while the storage grows shows up in
        // the final comparison.
        const char c = static_cast<char>('a' + i % 26);
        s += c;
        expected += c;
        if (s.capacity() != capacities.back()) {
            capacities.push_back(s.capacity());
        }
    }
    EXPECT_EQ(capacities, (std::vector<uint32>{24, 48, 96, 192}));
    EXPECT_EQ(bytesOf(s), expected);
}

TEST(StringStorageTest, CopyOfLongStringSharesUntilOneChanges) {
    // Declared outside the block because the address is compared again after both owners have
    // given up the counter. It is read there only once a new String is expected to hold the same
    // counter.
    const int32 *counter;
    String copy;
    {
        String original(kLong);
        copy = original;
        counter = original.refCounter();
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(copy.refCounter(), counter);
        EXPECT_EQ(*counter, 2);
        EXPECT_EQ(copy.c_str(), original.c_str());

        // Writing to shared storage first gives the writer its own. The copy then has no counter,
        // as it has not been shared since, while the original keeps the counter with the count
        // down from 2 to 1.
        copy += '!';
        EXPECT_EQ(copy.capacity(), 64u);
        EXPECT_EQ(copy.refCounter(), nullptr);
        EXPECT_NE(copy.c_str(), original.c_str());
        EXPECT_EQ(bytesOf(copy), std::string(kLong) + "!");
        EXPECT_EQ(bytesOf(original), kLong);
        EXPECT_EQ(original.refCounter(), counter);
        EXPECT_EQ(*counter, 1);
    }
    // The last owner returned the counter to the pool, which hands out the chunk released last.
    String next(kLong);
    // A String that has not been shared has no counter, so this copy is what makes next take one
    // from the pool.
    String nextCopy(next); // NOLINT(performance-unnecessary-copy-initialization): shares the storage
    // Holds only while no other String takes a counter between the end of the block and the copy
    // above; a shared String added there would get the released chunk instead.
    EXPECT_EQ(next.refCounter(), counter);
    EXPECT_EQ(*counter, 2);
}

// A count of 1 permits writing in place even though a counter exists. The text must also fit: 30
// characters, the '?' and the NUL make exactly the 32 bytes of this storage, so a second appended
// character would force growth and change the address.
TEST(StringStorageTest, LastRemainingOwnerWritesInPlace) {
    String original(kLong);
    String copy(original);
    // Leaves the shared storage, which brings the count to 1 before the append.
    copy.clear();
    const char *const storage = original.c_str();
    original += '?';
    EXPECT_EQ(original.c_str(), storage);
    ASSERT_NE(original.refCounter(), nullptr);
    EXPECT_EQ(*original.refCounter(), 1);
    EXPECT_EQ(bytesOf(original), std::string(kLong) + "?");
}

TEST(StringStorageTest, ShortContentsOfSharedStorageMoveInline) {
    String owner(kLong);
    // A sole owner keeps its external storage for shorter text. This sets up the state the test
    // needs: 10 characters that would fit inline but are stored externally.
    owner = "short text";
    ASSERT_FALSE(owner.isStorageIntern());
    String copy(owner);
    // The copy must leave the shared storage to change, and its 9 remaining characters go to the
    // inline buffer rather than to a new external block.
    copy.removeAt(0);
    EXPECT_TRUE(copy.isStorageIntern());
    EXPECT_EQ(bytesOf(copy), "hort text");
    EXPECT_EQ(bytesOf(owner), "short text");
    EXPECT_EQ(*owner.refCounter(), 1);
}

// Inline characters belong to the object itself. Both ways of copying, construction and
// assignment, are followed by a change to each of the three Strings, the source included, so that
// a link in either direction would show.
TEST(StringStorageTest, CopyOfShortStringIsIndependent) {
    String a("abc");
    String b(a);
    String c;
    c = a;
    b.setAt('X', 0);
    c += 'd';
    a.toUpper();
    EXPECT_EQ(bytesOf(a), "ABC");
    EXPECT_EQ(bytesOf(b), "Xbc");
    EXPECT_EQ(bytesOf(c), "abcd");
    EXPECT_TRUE(b.isStorageIntern());
}

TEST(StringStorageTest, AssignmentCountsOwners) {
    String a(kLong);
    // Long enough for external storage of its own, which the assignment below has to replace with
    // a's.
    String b("another string of more than 23 characters");
    b = a;
    ASSERT_NE(a.refCounter(), nullptr);
    EXPECT_EQ(*a.refCounter(), 2);
    String c(b);
    EXPECT_EQ(*a.refCounter(), 3);

    // Already sharing: the counter stays.
    c = b;
    // Counting this assignment as a new owner would give 4; dropping the old share without taking
    // the new one would give 2.
    EXPECT_EQ(*a.refCounter(), 3);
    EXPECT_EQ(bytesOf(c), kLong);

    // Short contents of any kind leave the shared storage.
    c = "short";
    EXPECT_TRUE(c.isStorageIntern());
    // The assigned temporary is itself inline, so b leaves the shared storage as c did, and a
    // remains the only owner.
    b = String("x");
    EXPECT_TRUE(b.isStorageIntern());
    EXPECT_EQ(*a.refCounter(), 1);
    EXPECT_EQ(bytesOf(a), kLong);
    EXPECT_EQ(bytesOf(b), "x");
    EXPECT_EQ(bytesOf(c), "short");
}

// Covers self-assignment in the three storage states: sole external owner, shared and inline. The
// references name the same object without writing the variable on both sides, which compilers may
// warn about.
TEST(StringStorageTest, SelfAssignmentChangesNothing) {
    String solo(kLong);
    String &soloAlias = solo;
    solo = soloAlias;
    EXPECT_EQ(bytesOf(solo), kLong);
    // A null counter shows that the String was not taken for a second owner of its own storage.
    EXPECT_EQ(solo.refCounter(), nullptr);

    String shared(solo);
    String &sharedAlias = shared;
    shared = sharedAlias;
    // The two owners are solo and shared; assigning shared to itself neither adds nor drops one.
    EXPECT_EQ(*solo.refCounter(), 2);

    String shortText("abc");
    String &shortAlias = shortText;
    shortText = shortAlias;
    EXPECT_EQ(bytesOf(shortText), "abc");
}

// Three owners become one: clear() and the assignment of a character each give up a share and fall
// back to the inline buffer, leaving a's text untouched.
TEST(StringStorageTest, ClearAndCharacterAssignmentReturnToInline) {
    String a(kLong);
    String b(a);
    String c(a);
    b.clear();
    c = 'z';
    EXPECT_TRUE(b.isStorageIntern());
    EXPECT_TRUE(c.isStorageIntern());
    EXPECT_EQ(bytesOf(b), "");
    EXPECT_EQ(bytesOf(c), "z");
    EXPECT_EQ(*a.refCounter(), 1);
    EXPECT_EQ(bytesOf(a), kLong);
}

// Each operation changes only the String it is applied to, also when the storage is shared.
TEST(StringChangeTest, ChangesLeaveOtherOwnersAlone) {
    struct Case {
        const char *name;
        // A plain function pointer; the lambdas in the table convert to it because they capture
        // nothing.
        void (*change)(String &);
        const char *expected;
    };
    // The rows cover both ends of the accepted positions, with index size() meaning one past the
    // last character. The trim row has nothing to remove and so expects the same text, yet it must
    // pass the same storage checks as the others.
    const Case cases[] = {
        {"removeAt", [](String &s) { s.removeAt(0); }, "ello World 0123456789 abcdefg"},
        {"removeLast", [](String &s) { s.removeLast(); }, "Hello World 0123456789 abcdef"},
        {"setAt", [](String &s) { s.setAt('J', 0); }, "Jello World 0123456789 abcdefg"},
        {"setAt at size", [](String &s) { s.setAt('h', s.size()); }, "Hello World 0123456789 abcdefgh"},
        {"insertAt", [](String &s) { s.insertAt('>', 0); }, ">Hello World 0123456789 abcdefg"},
        {"insertAt middle", [](String &s) { s.insertAt('_', 5); }, "Hello_ World 0123456789 abcdefg"},
        {"insertAt at size", [](String &s) { s.insertAt('h', s.size()); }, "Hello World 0123456789 abcdefgh"},
        {"toLower", [](String &s) { s.toLower(); }, "hello world 0123456789 abcdefg"},
        {"toUpper", [](String &s) { s.toUpper(); }, "HELLO WORLD 0123456789 ABCDEFG"},
        {"trim", [](String &s) { s.trim(); }, kLong},
        {"append char", [](String &s) { s += '.'; }, "Hello World 0123456789 abcdefg."},
        {"append text", [](String &s) { s += "..."; }, "Hello World 0123456789 abcdefg..."},
        {"assign text", [](String &s) { s = "Hello World 0123456789 xyz"; }, "Hello World 0123456789 xyz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const String original(kLong);
        // Sharing is set up anew for each row, so every change starts from a count of 2.
        String changed(original);
        c.change(changed);
        EXPECT_EQ(bytesOf(changed), c.expected);
        EXPECT_EQ(bytesOf(original), kLong);
        // Different addresses prove that the change did not happen in the shared block, even where
        // the text stays equal.
        EXPECT_NE(changed.c_str(), original.c_str());
        EXPECT_EQ(*original.refCounter(), 1);
    }
}

TEST(StringChangeTest, ShortStringOperations) {
    String s("abc");
    s.removeAt(1);
    EXPECT_EQ(bytesOf(s), "ac");
    s.insertAt('b', 1);
    EXPECT_EQ(bytesOf(s), "abc");
    s.removeLast();
    s.removeLast();
    s.removeLast();
    EXPECT_EQ(bytesOf(s), "");
    // Removing from an empty String does nothing, unlike removeAt(), whose position must exist.
    s.removeLast();
    EXPECT_EQ(bytesOf(s), "");
    EXPECT_EQ(s.back(), '\0');
    // Position 0 equals the size here, so setAt() appends instead of replacing.
    s.setAt('q', 0);
    EXPECT_EQ(bytesOf(s), "q");
    EXPECT_EQ(s.back(), 'q');
}

// The appended text may lie inside the String that is being changed, given as a String or as a
// pointer into its buffer, inline or external.
TEST(StringChangeTest, AppendingToItself) {
    String shortText("ab");
    shortText += shortText;
    EXPECT_EQ(bytesOf(shortText), "abab");

    // Growth releases the old storage while the characters being appended are still needed.
    String longText(kLong);
    longText += longText;
    EXPECT_EQ(bytesOf(longText), std::string(kLong) + kLong);

    String tail("abc");
    // The source "bc" ends at the terminator, which the first appended character overwrites. Its
    // length therefore has to be settled before copying, or the copy would run on into what it has
    // just written.
    tail += tail.c_str() + 1;
    EXPECT_EQ(bytesOf(tail), "abcbc");
    // Points at the terminator, so the appended text is empty.
    tail += tail.c_str() + tail.size();
    EXPECT_EQ(bytesOf(tail), "abcbc");

    String whole(kLong);
    whole += whole.c_str();
    EXPECT_EQ(bytesOf(whole), std::string(kLong) + kLong);

    String longTail(kLong);
    // 30 and 29 characters exceed the 32 bytes in use, so the pointer passed in refers to storage
    // that growth replaces.
    longTail += longTail.c_str() + 1;
    EXPECT_EQ(bytesOf(longTail), std::string(kLong) + (kLong + 1));
}

// Source and destination overlap when a String is assigned its own tail, so the characters must be
// moved in a way that allows overlap: "abcdef" from position 2 becomes "cdef" in the same buffer.
TEST(StringChangeTest, AssigningItsOwnTail) {
    String shortText("abcdef");
    shortText = shortText.c_str() + 2;
    EXPECT_EQ(bytesOf(shortText), "cdef");

    String longText(kLong);
    longText = longText.c_str() + 6;
    EXPECT_EQ(bytesOf(longText), kLong + 6);

    // Shared storage stays with the other owner while the tail is copied out of it.
    const String owner(kLong);
    String shared(owner);
    shared = shared.c_str() + 1;
    EXPECT_EQ(bytesOf(shared), kLong + 1);
    // Shares again, since the previous assignment gave the String its own storage. The tail from
    // position 20, "89 abcdefg", has 10 characters and so ends up inline, whereas the 29
    // characters before it did not fit there.
    shared = owner;
    shared = shared.c_str() + 20;
    EXPECT_TRUE(shared.isStorageIntern());
    EXPECT_EQ(bytesOf(shared), kLong + 20);
    EXPECT_EQ(bytesOf(owner), kLong);
    EXPECT_EQ(*owner.refCounter(), 1);
}

TEST(StringChangeTest, Trim) {
    struct Case {
        const char *text;
        const char *expected;
    };
    // White space inside the text stays, text of nothing but white space becomes empty, and '\r',
    // '\v' and '\f' count as white space too. The last row does the same in external storage.
    const Case cases[] = {
        {"  a b \t", "a b"},
        {"   ", ""},
        {"", ""},
        {"ab", "ab"},
        {"\n\r\v\fx", "x"},
        {"       a text longer than the inline buffer\t", "a text longer than the inline buffer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        String s(c.text);
        s.trim();
        EXPECT_EQ(bytesOf(s), c.expected);
    }
}

// A NUL character means different things by route: the constructor makes an empty String of it,
// while assignment and += store it as a character that counts towards the size.
TEST(StringNulTest, NulCharacters) {
    EXPECT_EQ(bytesOf(String('\0')), "");
    EXPECT_EQ(bytesOf(String('x')), "x");
    EXPECT_EQ(bytesOf(String(static_cast<const char *>(nullptr))), "");

    String assigned("abc");
    assigned = '\0';
    EXPECT_EQ(assigned.size(), 1u);
    // Sees only the text up to the first NUL, so it passes although the size is 1.
    EXPECT_STREQ(assigned.c_str(), "");

    String appended("ab");
    appended += '\0';
    appended += 'c';
    EXPECT_EQ(bytesOf(appended), std::string("ab\0c", 4));

    const char raw[] = "ab\0cd";
    EXPECT_EQ(bytesOf(String(raw, 5)), std::string(raw, 5));
    // The end pointer is exclusive: from raw + 1 to raw + 5 are the 4 bytes 'b', NUL, 'c', 'd'.
    // Equal pointers give an empty String.
    EXPECT_EQ(bytesOf(String(raw + 1, raw + 5)), std::string(raw + 1, 4));
    EXPECT_EQ(bytesOf(String(raw, raw)), "");
}

// Comparison and text search stop at the first NUL although size() goes beyond it. A String of 4
// bytes can thus equal the 2-character "ab", and equality does not mean that the bytes are the
// same.
TEST(StringCompareTest, EmbeddedNulEndsTheComparedText) {
    const String a("ab\0x", 4);
    const String b("ab\0y", 4);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.compare(b), 0);
    EXPECT_TRUE(a == "ab");
    EXPECT_TRUE(a.contains('\0'));
    EXPECT_FALSE(a.contains("x"));
}

TEST(StringCompareTest, CompareAndCompareNoCase) {
    struct Case {
        const char *a;
        const char *b;
        int compare;
        int compareNoCase;
    };
    // Expected values are signs. '[' is 91, above 'A' at 65 but below 'a' at 97, so ignoring case
    // reverses the order in that row; folding to upper case would not. Read as signed, 0xE9 would
    // be -23 and sort before 'a'.
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "ABC", 1, 0},
        {"abc", "abd", -1, -1},
        {"ABC", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"", "", 0, 0},
        {"b", "", 1, 1},
        // Folding to lower case: '[' lies between the upper- and the lower-case letters.
        {"[", "A", 1, -1},
        {"_", "a", -1, -1},
        // Bytes above 0x7F count as unsigned.
        {"\xe9", "a", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const String a(c.a);
        const String b(c.b);
        // Each row goes through the String and the const char * overloads and through the
        // operators, so that they cannot drift apart.
        EXPECT_EQ(sign(a.compare(b)), c.compare);
        EXPECT_EQ(sign(a.compare(c.b)), c.compare);
        EXPECT_EQ(sign(a.compareNoCase(b)), c.compareNoCase);
        EXPECT_EQ(sign(a.compareNoCase(c.b)), c.compareNoCase);
        EXPECT_EQ(a.equals(b), c.compare == 0);
        EXPECT_EQ(a.equalsNoCase(c.b), c.compareNoCase == 0);
        EXPECT_EQ(a == b, c.compare == 0);
        EXPECT_EQ(a == c.b, c.compare == 0);
        EXPECT_EQ(c.a == b, c.compare == 0);
        EXPECT_EQ(a != b, c.compare != 0);
        EXPECT_EQ(a != c.b, c.compare != 0);
        EXPECT_EQ(c.a != b, c.compare != 0);
        EXPECT_EQ(a < b, c.compare < 0);
        EXPECT_EQ(a <= b, c.compare <= 0);
        EXPECT_EQ(a > b, c.compare > 0);
        EXPECT_EQ(a >= b, c.compare >= 0);
    }
}

TEST(StringSearchTest, StartsEndsContains) {
    struct Case {
        const char *text;
        const char *x;
        bool startsWith;
        bool endsWith;
        bool contains;
    };
    // An empty search text is found in any row, even in empty text, and a search text longer than
    // the text is not found.
    const Case cases[] = {
        {"abc", "", true, true, true},        {"", "", true, true, true},
        {"abc", "ab", true, false, true},     {"abc", "bc", false, true, true},
        {"abc", "b", false, false, true},     {"abc", "abc", true, true, true},
        {"abc", "abcd", false, false, false}, {"abc", "xabc", false, false, false},
        {"", "a", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.x);
        const String s(c.text);
        EXPECT_EQ(s.startsWith(c.x), c.startsWith);
        EXPECT_EQ(s.startsWith(String(c.x)), c.startsWith);
        EXPECT_EQ(s.endsWith(c.x), c.endsWith);
        EXPECT_EQ(s.endsWith(String(c.x)), c.endsWith);
        EXPECT_EQ(s.contains(c.x), c.contains);
        EXPECT_EQ(s.contains(String(c.x)), c.contains);
    }
    const String s("abc");
    EXPECT_TRUE(s.contains('c'));
    EXPECT_FALSE(s.contains('d'));
    // Searching for NUL succeeds in a String without an embedded one, because the terminator
    // counts.
    EXPECT_TRUE(s.contains('\0'));
}

// '*' stands for any run of characters, an empty one included, and '?' for exactly one. The
// pattern must cover the whole text, so "ab" does not match "abc".
TEST(StringMatchTest, MatchPattern) {
    struct Case {
        const char *text;
        const char *pattern;
        bool ignoreCase;
        bool pathMode;
        bool expected;
    };
    // In path mode neither wildcard crosses a '/' in the middle of a pattern, but a '*' that ends
    // the pattern takes the rest, slashes included: "a*" matches "a/b". "abxbc" against "a*bc"
    // needs backtracking: the first 'b' fits, 'x' then fails against 'c', and the '*' has to be
    // extended to "bx".
    const Case cases[] = {
        {"abc", "a*c", false, false, true},    {"abc", "a?c", false, false, true},
        {"abc", "a?", false, false, false},    {"abc", "abc", false, false, true},
        {"abc", "ab", false, false, false},    {"ab", "abc", false, false, false},
        {"ABC", "abc", true, false, true},     {"ABC", "abc", false, false, false},
        {"ABC", "a*C", true, false, true},     {"a/b", "a*b", false, true, false},
        {"a/b", "a?b", false, true, false},    {"a/b", "a*", false, true, true},
        {"a/b", "*/b", false, true, true},     {"a/bb/c", "a/*/c", false, true, true},
        {"a/b", "a*b", false, false, true},    {"a/b", "a?b", false, false, true},
        {"", "*", false, false, true},         {"", "", false, false, true},
        {"", "?", false, false, false},        {"a", "", false, false, false},
        {"ab", "ab*c", false, false, false},   {"ab", "*a", false, false, false},
        {"abxbc", "a*bc", false, false, true}, {"abcbc", "*b?", false, false, true},
        {"abc", "**c", false, false, true},    {"abc", "*?*", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern + (c.ignoreCase ? " ignoreCase" : "") +
                     (c.pathMode ? " pathMode" : ""));
        EXPECT_EQ(matchPattern(c.text, c.pattern, c.ignoreCase, c.pathMode), c.expected);
        EXPECT_EQ(String(c.text).matchPattern(c.pattern, c.ignoreCase, c.pathMode), c.expected);
        EXPECT_EQ(String(c.text).matchPattern(String(c.pattern), c.ignoreCase, c.pathMode), c.expected);
    }
}

TEST(StringFormatTest, Format) {
    const String five = String::format("%d%s", 123, "ab");
    EXPECT_EQ(bytesOf(five), "123ab");
    EXPECT_TRUE(five.isStorageIntern());

    // The temporary std::string lives until the end of the full expression, so its pointer is
    // valid during the call.
    const String twentyThree = String::format("%s", std::string(23, 'y').c_str());
    EXPECT_EQ(bytesOf(twentyThree), std::string(23, 'y'));
    EXPECT_TRUE(twentyThree.isStorageIntern());

    const String thirty = String::format("%s-%05d", std::string(24, 'z').c_str(), 42);
    EXPECT_EQ(bytesOf(thirty), std::string(24, 'z') + "-00042");
    EXPECT_FALSE(thirty.isStorageIntern());
    // 24 characters and "-00042" make 30. Formatting grows out of the inline buffer to 48 bytes,
    // where constructing a String from the same length gives 32.
    EXPECT_EQ(thirty.capacity(), 48u);

    const std::string big(5000, 'q');
    EXPECT_EQ(bytesOf(String::format("<%s>", big.c_str())), "<" + big + ">");
}

TEST(StringFormatTest, FormatterFailureGivesEmptyString) {
    // A wide character the "C" locale cannot convert makes the formatter return -1 for any buffer.
    const wchar_t unconvertible[] = {0x100, 0};
    // The "ab" before the failing conversion must not survive as a partial result. The failure
    // depends on the "C" locale, which a program starts in; a setlocale() call earlier in the
    // process could make the character convertible.
    const String s = String::format("ab%lsc", unconvertible);
    EXPECT_EQ(bytesOf(s), "");
}

TEST(StringConcatTest, FiveForms) {
    const String ab("ab");
    EXPECT_EQ(bytesOf(ab + String("cd")), "abcd");
    EXPECT_EQ(bytesOf("x" + ab), "xab");
    EXPECT_EQ(bytesOf(ab + "x"), "abx");
    EXPECT_EQ(bytesOf('x' + ab), "xab");
    EXPECT_EQ(bytesOf(ab + 'x'), "abx");
    // The left operand is built by the constructors, the right one appended.
    EXPECT_EQ(bytesOf('\0' + ab), "ab");
    // The appended NUL is kept and counts, giving 3 bytes, whereas a NUL or a null pointer on the
    // left becomes an empty String first.
    EXPECT_EQ(bytesOf(ab + '\0'), std::string("ab\0", 3));
    EXPECT_EQ(bytesOf(static_cast<const char *>(nullptr) + ab), "ab");
    EXPECT_EQ(bytesOf(String(kLong) + String(kLong)), std::string(kLong) + kLong);
}

TEST(StringPathTest, LastPathPart) {
    struct Case {
        const char *path;
        char sep;
        const char *expected;
    };
    // Separators at the end are skipped before the last part is taken, so "a/b/c//" gives "c" and
    // a path of separators alone gives "". Only the given separator divides: with '/', the
    // backslash is an ordinary character.
    const Case cases[] = {
        {"a/b/c//", '/', "c"}, {"abc", '/', "abc"}, {"///", '/', ""},      {"", '/', ""},
        {"/abc", '/', "abc"},  {"a\\b", '\\', "b"}, {"a\\b", '/', "a\\b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(bytesOf(lastPathPart(String(c.path), c.sep)), c.expected);
    }
}

TEST(StringPathTest, CleanPath) {
    struct Case {
        const char *path;
        const char *expected;
    };
    // Repeated separators shrink to one, "." parts and a closing separator disappear, and a
    // leading separator stays, so "///" becomes "/". ".." is not resolved, and dots that belong to
    // a name, as in ".a" and "b.", are kept.
    const Case cases[] = {
        {"//a/./b//c/", "/a/b/c"},
        {"./", ""},
        {"a/../b", "a/../b"},
        {"/", "/"},
        {"", ""},
        {"///", "/"},
        {"a/./.", "a"},
        {"./a", "a"},
        {".a/b./", ".a/b."},
        {"a", "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(bytesOf(cleanPath(String(c.path), '/')), c.expected);
    }
    EXPECT_EQ(bytesOf(cleanPath(String("\\\\a\\.\\b"), '\\')), "\\a\\b");
}

TEST(StringHashTest, HashChars) {
    struct Case {
        const char *text;
        uint32 hash;
    };
    // The first byte seeds the hash as a signed value: 0xFF counts as -1.
    const Case cases[] = {{"", 0}, {"a", 0xe40db1e0}, {"abc", 0xa093d0a3}, {"\xff", 0xf85ede7e}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hashChars(c.text), c.hash);
        EXPECT_EQ(String(c.text).hash(), c.hash);
    }
    // Ignoring case means hashing the lower-case form, so the result can be compared with
    // hashChars() of text that is already in lower case.
    EXPECT_EQ(hashCharsNoCase("ABC"), hashChars("abc"));
    EXPECT_EQ(hashCharsNoCase("Mohawk"), hashChars("mohawk"));
    EXPECT_NE(hashChars("ABC"), hashChars("abc"));
}

TEST(CStringTest, SpaceHelpers) {
    // An array and not a pointer to a literal, because trimming writes NULs into the buffer. The
    // result points into this same buffer: the text begins after 3 white-space characters and ends
    // before index 7.
    char text[] = " \t ab c \n ";
    char *trimmed = trimCString(text);
    EXPECT_EQ(trimmed, text + 3);
    EXPECT_STREQ(trimmed, "ab c");
    // Every trailing white-space character was overwritten, not just the first.
    EXPECT_EQ(std::string(text + 7, 3), std::string(3, '\0'));

    char blanks[] = "   ";
    EXPECT_STREQ(trimCString(blanks), "");
    EXPECT_STREQ(skipLeadingSpace(static_cast<const char *>("  x ")), "x ");
    char tail[] = "x  ";
    EXPECT_EQ(cutTrailingSpace(tail), tail);
    EXPECT_STREQ(tail, "x");
}

// A programming error stops the process with an assertion naming the failed condition.
TEST(StringDeathTest, AssertionsNameTheCondition) {
    struct Case {
        void (*run)();
        const char *condition;
    };
    // Static, so that the lambdas can use it without a capture and still convert to function
    // pointers.
    static const char *const nullText = nullptr;
    // The valid positions differ by operation: removeAt() needs an existing character, so 2 fails
    // for "ab", while insertAt() and setAt() also accept the size and fail only from 3.
    const Case cases[] = {
        {[] { String s(nullText, 3); }, "str"},
        {[] { matchPattern(nullText, "a"); }, "str"},
        {[] { matchPattern("a", nullText); }, "pat"},
        {[] { String("a").matchPattern(nullText); }, "pat"},
        {[] { String s(kLong + 1, kLong); }, "endP >= beginP"},
        {[] { (void)(String("a") == nullText); }, "x != 0"},
        {[] { (void)(nullText != String("a")); }, "x != 0"},
        {[] { String("a").compareNoCase(nullText); }, "x != 0"},
        {[] { String("a").startsWith(nullText); }, "x != 0"},
        {[] { String("a").endsWith(nullText); }, "x != 0"},
        {[] { String("a").contains(nullText); }, "x != 0"},
        {[] { String("ab").removeAt(2); }, "p < _size"},
        {[] { String().removeAt(0); }, "p < _size"},
        {[] { String("ab").insertAt('x', 3); }, "p <= _size"},
        {[] { String("ab").setAt('x', 3); }, "p <= _size"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.condition);
        // The statement runs in a child process whose error output is matched against the pattern,
        // in the form glibc's assert prints. The condition goes into that regular expression
        // unescaped, so a new one with parentheses or other special characters would need
        // escaping.
        EXPECT_DEATH(c.run(), std::string("Assertion `") + c.condition + "' failed");
    }
}

} // namespace
