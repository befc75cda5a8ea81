/*
 * Checks Array through its public calls: which elements an operation leaves, what capacity
 * follows, and whether the block is kept, replaced or handed over. Many tests build an array with
 * makeArray, act on it and compare lettersOf with a short literal, so order, size and contents are
 * seen together. Capacity is checked separately because it depends on the path: push_back and
 * insert round up to a power of two, while copy, reserve and resize take the exact count. The
 * death tests at the end match the text of the assertions.
 */
#include "common/array.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

// Elements that own heap memory: copying their bytes instead of assigning them, or losing a slot, shows
// up as a double free or a leak in the sanitizer build.
std::string element(char letter) {
    // Twenty letters exceed the 15 that libstdc++ keeps inside the string object, so there each
    // element has a heap block.
    return std::string(20, letter);
}

// Filling by push_back fixes the capacity the tests start from: 3 letters give 8, 9 give 16, 17
// give 32.
Array<std::string> makeArray(const std::string &letters) {
    Array<std::string> array;
    for (char letter : letters)
        array.push_back(element(letter));
    return array;
}

// The first letter of each element, to compare an array's contents with a short literal.
std::string lettersOf(const Array<std::string> &array) {
    std::string letters;
    // An empty element shows as '?', so a slot that was exposed but not assigned changes the
    // result visibly.
    for (const std::string &e : array)
        letters += e.empty() ? '?' : e[0];
    return letters;
}

TEST(ArrayTest, CapacityForIsThePowerOfTwoNotBelowTheCountAndAtLeast8) {
    // The rows sit on both sides of a step: 8 stays 8, 9 goes to 16. 0x80000000 is the highest
    // power of two in 32 bits and must come back unchanged, since one more doubling would wrap to
    // 0.
    const struct {
        uint32 count;
        uint32 capacity;
    } cases[] = {{0, 8},   {1, 8},   {8, 8},       {9, 16},
                 {16, 16}, {17, 32}, {1000, 1024}, {0x80000000u, 0x80000000u}};
    for (const auto &c : cases)
        EXPECT_EQ(Array<int>::capacityFor(c.count), c.capacity) << "count " << c.count;
}

TEST(ArrayTest, PushBackGrowsByPowersOfTwoKeepingTheElements) {
    const struct {
        int pushes;
        uint32 capacity;
    } cases[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}};
    // With 33 pushes element 0 has moved three times, from 8 slots to 16, 32 and 64, so reading
    // the values back at the end covers every earlier move.
    for (const auto &c : cases) {
        Array<int> array;
        for (int i = 0; i < c.pushes; ++i)
            array.push_back(i * 3);
        EXPECT_EQ(array.capacity(), c.capacity) << c.pushes << " pushes";
        // Fatal on mismatch, because the loop below indexes up to this size and an index outside
        // it would abort the whole program.
        ASSERT_EQ(array.size(), uint32(c.pushes));
        for (int i = 0; i < c.pushes; ++i)
            EXPECT_EQ(array[i], i * 3) << "index " << i;
    }
}

TEST(ArrayTest, GrowthAssignsOwningElementsIntoTheNewBlock) {
    const std::string letters = "abcdefghijklmnopq";
    Array<std::string> array = makeArray(letters);
    EXPECT_EQ(array.capacity(), 32u);
    EXPECT_EQ(lettersOf(array), letters);
    // lettersOf looks at first letters alone, so this compares a full string: the element whose
    // push caused the move to 32 slots.
    EXPECT_EQ(array[16], element('q'));
}

// Counts live instances, to show that every slot of the block is a live element.
struct Counted {
    static int live;
    Counted() { ++live; }
    // Copies must count as well, or their destructors would take the counter below zero.
    Counted(const Counted &) { ++live; }
    // Assignment changes an existing instance and creates none, so the counter stays as it is.
    Counted &operator=(const Counted &) = default;
    ~Counted() { --live; }
};
int Counted::live = 0;

TEST(ArrayTest, EverySlotOfTheBlockIsALiveElement) {
    {
        // The inner scope destroys both the array and value before the final check for 0.
        Array<Counted> array;
        const Counted value;
        for (int i = 0; i < 9; ++i)
            array.push_back(value);
        // Nine pushes end in a block of 16 slots, all constructed, plus value. Constructing used
        // slots alone would give 10, and keeping the old block of 8 would give 25.
        EXPECT_EQ(Counted::live, 16 + 1);
        array.clear();
        EXPECT_EQ(Counted::live, 1);
        // Gives the destructor a block to release; after clear() there was none.
        array.push_back(value);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(ArrayTest, CopyHasExactlyTheSizeAsCapacityAndGrowsFromThere) {
    Array<std::string> original = makeArray("abc");
    ASSERT_EQ(original.capacity(), 8u);

    Array<std::string> copy(original);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(lettersOf(copy), "abc");
    EXPECT_NE(copy.begin(), original.begin());

    copy[0] = element('x');
    // The copy is full at 3 of 3, so a fourth element needs a new block, sized by the power-of-two
    // rule (8) and not by doubling 3.
    copy.push_back(element('d'));
    EXPECT_EQ(copy.capacity(), 8u);
    EXPECT_EQ(lettersOf(copy), "xbcd");
    EXPECT_EQ(lettersOf(original), "abc");
}

TEST(ArrayTest, CopyOfAnArrayWithoutBlockHasNoBlock) {
    const Array<std::string> empty;
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
    const Array<std::string> copy(empty);
    EXPECT_EQ(copy.begin(), nullptr);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(copy.capacity(), 0u);
}

TEST(ArrayTest, CopyAssignmentReplacesTheContentsLikeACopy) {
    const Array<std::string> source = makeArray("abc");
    // Nine elements take 16 slots. The assignment must still end at capacity 3, so the larger
    // block is not kept.
    Array<std::string> target = makeArray("wxyzwxyzw");
    target = source;
    EXPECT_EQ(lettersOf(target), "abc");
    EXPECT_EQ(target.capacity(), 3u);

    // Source and destination are one object here; freeing the old block before copying would
    // destroy the elements still to be read.
    Array<std::string> &self = target;
    target = self;
    EXPECT_EQ(lettersOf(target), "abc");

    target = Array<std::string>();
    EXPECT_EQ(target.begin(), nullptr);
    EXPECT_EQ(target.capacity(), 0u);
}

TEST(ArrayTest, MoveHandsTheBlockOverAndLeavesTheSourceEmpty) {
    Array<std::string> source = makeArray("abcde");
    const std::string *block = source.begin();
    Array<std::string> moved(std::move(source));
    EXPECT_EQ(moved.begin(), block); // no element was copied
    EXPECT_EQ(lettersOf(moved), "abcde");
    EXPECT_EQ(moved.capacity(), 8u);
    EXPECT_EQ(source.size(), 0u); // NOLINT(bugprone-use-after-move): Array leaves its source empty
    EXPECT_EQ(source.capacity(), 0u);

    Array<std::string> target = makeArray("xy");
    target = std::move(moved);
    EXPECT_EQ(target.begin(), block);
    EXPECT_EQ(lettersOf(target), "abcde");
    // Size 0 also rules out a plain swap, which would leave the two elements of "xy" here.
    EXPECT_EQ(moved.size(), 0u); // NOLINT(bugprone-use-after-move)
    target.push_back(element('f'));
    EXPECT_EQ(lettersOf(target), "abcdef");
}

TEST(ArrayTest, InsertPlacesTheRangeBeforeThePosition) {
    // In "abcdef" at 2 the tail moves up two slots over itself: copying it from the front would
    // overwrite e with c before e had moved. That row fills the block exactly (6 + 2 = 8), while 7
    // + 2 = 9 needs 16 and 3 + 20 = 23 goes straight to 32.
    const struct {
        const char *initial;
        int index;
        const char *range;
        const char *expected;
        uint32 capacity;
    } cases[] = {
        // Within the block: the tail shifts up in place.
        {"abc", 0, "XY", "XYabc", 8},
        {"abc", 1, "XY", "aXYbc", 8},
        {"abc", 3, "XY", "abcXY", 8},
        {"abcdef", 2, "XY", "abXYcdef", 8},
        // Growing: head, range and tail go to the new block.
        {"abcdefg", 0, "XY", "XYabcdefg", 16},
        {"abcdefg", 2, "XYZ", "abXYZcdefg", 16},
        {"abcdefgh", 8, "X", "abcdefghX", 16},
        {"abc", 1, "0123456789ABCDEFGHIJ", "a0123456789ABCDEFGHIJbc", 32},
    };
    for (const auto &c : cases) {
        Array<std::string> array = makeArray(c.initial);
        const Array<std::string> range = makeArray(c.range);
        Array<std::string>::iterator pos = array.insert(array.begin() + c.index, range.begin(), range.end());
        EXPECT_EQ(lettersOf(array), c.expected) << c.initial << " at " << c.index;
        EXPECT_EQ(array.capacity(), c.capacity) << c.initial << " at " << c.index;
        // begin() is read again after the call, because growth replaces the block and the returned
        // position must point into the new one.
        EXPECT_EQ(pos, array.begin() + c.index) << c.initial << " at " << c.index;
    }
}

TEST(ArrayTest, InsertIntoAnArrayWithoutBlockAllocatesOne) {
    Array<std::string> array;
    const Array<std::string> range = makeArray("ab");
    // begin() is null here, and null has to pass as a valid position because it is also the end.
    Array<std::string>::iterator pos = array.insert(array.begin(), range.begin(), range.end());
    EXPECT_EQ(pos, array.begin());
    EXPECT_EQ(lettersOf(array), "ab");
    EXPECT_EQ(array.capacity(), 8u);
}

TEST(ArrayTest, InsertOfAnEmptyRangeReturnsThePositionAndChangesNothing) {
    Array<std::string> array = makeArray("abcdefgh");
    // The array is full at 8 of 8, so growing for an empty range would show as a changed address.
    const std::string *storage = array.begin();
    const std::string value = element('x');
    EXPECT_EQ(array.insert(array.begin() + 3, &value, &value), array.begin() + 3);
    EXPECT_EQ(array.begin(), storage);
    EXPECT_EQ(array.capacity(), 8u);
    EXPECT_EQ(lettersOf(array), "abcdefgh");

    Array<std::string> empty;
    EXPECT_EQ(empty.insert(empty.begin(), &value, &value), nullptr);
    EXPECT_EQ(empty.begin(), nullptr);
}

TEST(ArrayTest, ReserveGivesExactlyTheCountAndNeverShrinks) {
    const Array<std::string> source = makeArray("ab");
    Array<std::string> array(source); // capacity 2
    array.reserve(5);
    EXPECT_EQ(array.capacity(), 5u);
    EXPECT_EQ(lettersOf(array), "ab");
    const std::string *storage = array.begin();
    // Requests equal to or below the capacity keep the block, as the unchanged address shows.
    array.reserve(5);
    array.reserve(3);
    EXPECT_EQ(array.capacity(), 5u);
    EXPECT_EQ(array.begin(), storage);

    // Growth through insert goes back to the power-of-two rule.
    for (char letter : std::string("cdef"))
        array.push_back(element(letter));
    // The third push fills the 5 reserved slots; the fourth makes 6 elements, which rounds up to
    // 8.
    EXPECT_EQ(array.capacity(), 8u);
    EXPECT_EQ(lettersOf(array), "abcdef");
}

TEST(ArrayTest, ResizeValueInitialisesNewSlotsAndShrinksOnlyTheSize) {
    Array<uint32> counters;
    counters.resize(5);
    ASSERT_EQ(counters.size(), 5u);
    EXPECT_EQ(counters.capacity(), 5u);
    // The values written are non-zero, so leftovers can be told from cleared slots later.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(counters[i], 0u) << "index " << i;
        counters[i] = 100 + i;
    }

    counters.resize(2);
    EXPECT_EQ(counters.size(), 2u);
    EXPECT_EQ(counters.capacity(), 5u);
    EXPECT_EQ(counters[0], 100u);
    EXPECT_EQ(counters[1], 101u);

    // The slots dropped above still hold their old values; growing again must clear them.
    counters.resize(4);
    EXPECT_EQ(counters.capacity(), 5u);
    // Without clearing, indexes 2 and 3 would read 102 and 103.
    const uint32 expected[] = {100, 101, 0, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(counters[i], expected[i]) << "index " << i;
}

TEST(ArrayTest, ClearLeavesAnEmptyReusableArray) {
    Array<std::string> never;
    never.clear();
    EXPECT_EQ(never.begin(), nullptr);
    EXPECT_EQ(never.capacity(), 0u);

    Array<std::string> array = makeArray("abcdefghijklmnopq");
    array.clear();
    EXPECT_EQ(array.begin(), nullptr);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.capacity(), 0u);
    array.push_back(element('z'));
    // The earlier block had 32 slots; growth starts again from 8, as in a new array.
    EXPECT_EQ(array.capacity(), 8u);
    EXPECT_EQ(lettersOf(array), "z");
}

using ArrayDeathTest = ::testing::Test;

TEST_F(ArrayDeathTest, IndexOutsideTheElementsFailsItsAssertion) {
    // EXPECT_DEATH takes a regular expression, so the parentheses are escaped. The text must
    // follow the assertion in Array word for word.
    const char *const report = "idx >= 0 && \\(uint\\)idx < _size";
    Array<int> array;
    EXPECT_DEATH(array[0], report);
    for (int i = 0; i < 3; ++i)
        array.push_back(i);
    // Slot 3 exists in the block of 8, so the check has to use the size, not the capacity.
    EXPECT_DEATH(array[3], report);
    EXPECT_DEATH(array[-1], report);
    const Array<int> &constant = array;
    EXPECT_DEATH(constant[3], report);
    // Cast to unsigned, INT32_MIN is 2147483648 and would fail the upper bound too.
    EXPECT_DEATH(constant[INT32_MIN], report);
}

TEST_F(ArrayDeathTest, InsertPositionPastTheEndFailsItsAssertion) {
    Array<int> array;
    for (int i = 0; i < 3; ++i)
        array.push_back(i);
    // Slot 3, the end, is a legal position; inserting at slot 4 would leave a gap.
    const int value = 7;
    // Still inside the block, but past the used elements.
    EXPECT_DEATH(array.insert(array.begin() + 4, &value, &value + 1),
                 "_storage <= pos && pos <= _storage \\+ _size");
}

TEST_F(ArrayDeathTest, ReversedRangeFailsItsAssertion) {
    Array<int> array;
    // Both pointers lie in one array, so comparing them is defined, and the position is legal,
    // which leaves the range as the failing condition.
    const int values[] = {1, 2};
    EXPECT_DEATH(array.insert(array.begin(), values + 1, values), "first <= last");
}

} // namespace
