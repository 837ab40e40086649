// The __sync operations built on the kernel's user helpers, as the compiler calls them on an ARM
// core before ARMv6: on values of one, two and four bytes at every offset of their word, where a
// fault in the masking would change a neighbour or carry into it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// A word's worth of bytes, aligned as a word, so that each value shares its word with others.
template <typename Value>
struct alignas(4) shared_word {
  std::array<Value, 4 / sizeof(Value)> values;
};

template <typename Value>
class SyncOperations : public testing::Test {};

using sizes = testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
TYPED_TEST_SUITE(SyncOperations, sizes);

// Every value of the word starts with its top bits set, so that an addition carries out of it.
template <typename Value>
shared_word<Value> filled() {
  shared_word<Value> word{};
  for (std::size_t i = 0; i < word.values.size(); ++i) {
    word.values[i] = static_cast<Value>(~std::uint32_t{0} - 2U - static_cast<std::uint32_t>(i));
  }
  return word;
}

template <typename Value>
void expect_only_changed(const shared_word<Value>& before, const shared_word<Value>& after,
                         std::size_t index, Value expected) {
  for (std::size_t i = 0; i < before.values.size(); ++i) {
    EXPECT_EQ(after.values[i], i == index ? expected : before.values[i]) << "value " << i;
  }
}

TYPED_TEST(SyncOperations, ArithmeticWrapsWithinItsOwnValue) {
  using Value = TypeParam;
  for (std::size_t index = 0; index < 4 / sizeof(Value); ++index) {
    const shared_word<Value> before = filled<Value>();
    shared_word<Value> word = before;
    const Value old_value = before.values[index];
    EXPECT_EQ(__sync_fetch_and_add(&word.values[index], Value{5}), old_value);
    expect_only_changed(before, word, index, static_cast<Value>(old_value + 5));
    EXPECT_EQ(__sync_sub_and_fetch(&word.values[index], Value{5}), old_value);
    expect_only_changed(before, word, index, old_value);
  }
}

TYPED_TEST(SyncOperations, BitwiseOperationsGiveTheOldOrTheNewValue) {
  using Value = TypeParam;
  const Value operand = static_cast<Value>(0x5a5a5a5aU);
  for (std::size_t index = 0; index < 4 / sizeof(Value); ++index) {
    const shared_word<Value> before = filled<Value>();
    const Value old_value = before.values[index];
    struct operation {
      const char* name;
      Value returned;
      Value expected_returned;
      Value expected_after;
    };
    shared_word<Value> words[6] = {before, before, before, before, before, before};
    const operation operations[] = {
        {"fetch_and_or", __sync_fetch_and_or(&words[0].values[index], operand), old_value,
         static_cast<Value>(old_value | operand)},
        {"fetch_and_and", __sync_fetch_and_and(&words[1].values[index], operand), old_value,
         static_cast<Value>(old_value & operand)},
        {"fetch_and_xor", __sync_fetch_and_xor(&words[2].values[index], operand), old_value,
         static_cast<Value>(old_value ^ operand)},
        {"fetch_and_nand", __sync_fetch_and_nand(&words[3].values[index], operand), old_value,
         static_cast<Value>(~(old_value & operand))},
        {"or_and_fetch", __sync_or_and_fetch(&words[4].values[index], operand),
         static_cast<Value>(old_value | operand), static_cast<Value>(old_value | operand)},
        {"nand_and_fetch", __sync_nand_and_fetch(&words[5].values[index], operand),
         static_cast<Value>(~(old_value & operand)), static_cast<Value>(~(old_value & operand))},
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
      SCOPED_TRACE(operations[i].name);
      EXPECT_EQ(operations[i].returned, operations[i].expected_returned);
      expect_only_changed(before, words[i], index, operations[i].expected_after);
    }
  }
}

TYPED_TEST(SyncOperations, CompareAndSwapSwapsOnlyWhatItExpects) {
  using Value = TypeParam;
  for (std::size_t index = 0; index < 4 / sizeof(Value); ++index) {
    const shared_word<Value> before = filled<Value>();
    shared_word<Value> word = before;
    const Value old_value = before.values[index];
    const auto other = static_cast<Value>(old_value - 1);
    EXPECT_EQ(__sync_val_compare_and_swap(&word.values[index], other, Value{7}), old_value);
    EXPECT_FALSE(__sync_bool_compare_and_swap(&word.values[index], other, Value{7}));
    expect_only_changed(before, word, index, old_value);
    EXPECT_EQ(__sync_val_compare_and_swap(&word.values[index], old_value, Value{7}), old_value);
    expect_only_changed(before, word, index, Value{7});
    EXPECT_TRUE(__sync_bool_compare_and_swap(&word.values[index], Value{7}, old_value));
    expect_only_changed(before, word, index, old_value);
  }
}

TYPED_TEST(SyncOperations, TestAndSetThenReleaseLeavesZero) {
  using Value = TypeParam;
  for (std::size_t index = 0; index < 4 / sizeof(Value); ++index) {
    const shared_word<Value> before = filled<Value>();
    shared_word<Value> word = before;
    EXPECT_EQ(__sync_lock_test_and_set(&word.values[index], Value{1}), before.values[index]);
    expect_only_changed(before, word, index, Value{1});
    __sync_lock_release(&word.values[index]);
    __sync_synchronize();
    expect_only_changed(before, word, index, Value{0});
  }
}

}  // namespace
