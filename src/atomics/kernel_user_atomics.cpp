// The __sync atomic operations for ARM cores before ARMv6, which have no exclusive loads and
// stores: the compiler calls these functions for every atomic operation there, and LLVM's
// builtins (unlike GCC's libgcc) define them only with ARMv6 instructions. Linux maps its kernel
// user helpers at fixed addresses of every ARM process, among them a compare-and-swap of a word
// that is atomic on any core, with the memory barriers that SMP needs (helper version 2, Linux
// 2.6.12), and a memory barrier (version 3, Linux 2.6.15); every operation here is built on them.
// Elsewhere this file compiles to nothing.
#if defined(__arm__) && defined(__linux__) && !defined(__GCC_HAVE_SYNC_COMPARE_AND_SWAP_4)

#include <cstdint>

namespace {

using compare_and_swap_helper = int (*)(std::uint32_t old_value, std::uint32_t new_value,
                                        volatile std::uint32_t* word);
using memory_barrier_helper = void (*)();

// The helpers' addresses are the kernel's ABI (Documentation/arch/arm/kernel_user_helpers.rst).
constexpr std::uintptr_t compare_and_swap_address = 0xffff0fc0;
constexpr std::uintptr_t memory_barrier_address = 0xffff0fa0;

// Swaps in NEW_VALUE where WORD holds OLD_VALUE; true where it did.
bool compare_and_swap(volatile std::uint32_t* word, std::uint32_t old_value,
                      std::uint32_t new_value) {
  return reinterpret_cast<compare_and_swap_helper>(compare_and_swap_address)(old_value, new_value,
                                                                             word) == 0;
}

void memory_barrier() { reinterpret_cast<memory_barrier_helper>(memory_barrier_address)(); }

// Where in its aligned word a value of SIZE bytes at ADDRESS lies: the word, and the shift and
// mask of the value in it.
struct word_part {
  volatile std::uint32_t* word;
  unsigned shift;
  std::uint32_t mask;
};

template <typename Value>
word_part part_of(volatile void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const unsigned offset = at & 3U;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const unsigned shift = (4U - sizeof(Value) - offset) * 8U;
#else
  const unsigned shift = offset * 8U;
#endif
  const std::uint32_t mask = sizeof(Value) == 4
                                 ? ~std::uint32_t{0}
                                 : ((std::uint32_t{1} << (sizeof(Value) * 8U)) - 1U) << shift;
  return {reinterpret_cast<volatile std::uint32_t*>(at & ~std::uintptr_t{3}), shift, mask};
}

// Replaces the value at ADDRESS with UPDATE(old value), atomically; returns the old value.
template <typename Value, typename Update>
Value update(volatile void* address, Update update_value) {
  const word_part part = part_of<Value>(address);
  for (;;) {
    const std::uint32_t old_word = *part.word;
    const auto old_value = static_cast<Value>((old_word & part.mask) >> part.shift);
    const auto new_value = static_cast<Value>(update_value(old_value));
    const std::uint32_t new_word =
        (old_word & ~part.mask) |
        ((static_cast<std::uint32_t>(new_value) << part.shift) & part.mask);
    if (compare_and_swap(part.word, old_word, new_word)) {
      return old_value;
    }
  }
}

// Swaps in NEW_VALUE where the value at ADDRESS is EXPECTED; returns the value it held.
template <typename Value>
Value compare_and_swap_value(volatile void* address, Value expected, Value new_value) {
  const word_part part = part_of<Value>(address);
  for (;;) {
    const std::uint32_t old_word = *part.word;
    const auto old_value = static_cast<Value>((old_word & part.mask) >> part.shift);
    if (old_value != expected) {
      // The helper's barriers order a failed compare as a successful one would.
      memory_barrier();
      return old_value;
    }
    const std::uint32_t new_word =
        (old_word & ~part.mask) |
        ((static_cast<std::uint32_t>(new_value) << part.shift) & part.mask);
    if (compare_and_swap(part.word, old_word, new_word)) {
      return old_value;
    }
  }
}

}  // namespace

// The compiler knows the __sync names as its own built-in functions and refuses definitions of
// them, so each is defined under another name and given the __sync name for the linker. Values
// come in and go out as whole registers: a caller need not have extended a value of one or two
// bytes as its type would, so each is cut to its size here.
#define IFREPORT_SYNC_FUNCTION(RETURN, NAME, SYMBOL, ...) \
  extern "C" RETURN NAME(__VA_ARGS__) __asm__(SYMBOL);    \
  extern "C" RETURN NAME(__VA_ARGS__)

#define IFREPORT_SYNC_SIZED(SIZE, TYPE)                                                 \
  IFREPORT_SYNC_FUNCTION(std::uint32_t, sync_val_compare_and_swap_##SIZE,               \
                         "__sync_val_compare_and_swap_" #SIZE, volatile void* address,  \
                         std::uint32_t expected, std::uint32_t new_value) {             \
    return compare_and_swap_value<TYPE>(address, static_cast<TYPE>(expected),           \
                                        static_cast<TYPE>(new_value));                  \
  }                                                                                     \
  IFREPORT_SYNC_FUNCTION(bool, sync_bool_compare_and_swap_##SIZE,                       \
                         "__sync_bool_compare_and_swap_" #SIZE, volatile void* address, \
                         std::uint32_t expected, std::uint32_t new_value) {             \
    return compare_and_swap_value<TYPE>(address, static_cast<TYPE>(expected),           \
                                        static_cast<TYPE>(new_value)) ==                \
           static_cast<TYPE>(expected);                                                 \
  }                                                                                     \
  IFREPORT_SYNC_FUNCTION(std::uint32_t, sync_lock_test_and_set_##SIZE,                  \
                         "__sync_lock_test_and_set_" #SIZE, volatile void* address,     \
                         std::uint32_t value) {                                         \
    return update<TYPE>(address, [value](TYPE) { return static_cast<TYPE>(value); });   \
  }                                                                                     \
  IFREPORT_SYNC_FUNCTION(void, sync_lock_release_##SIZE, "__sync_lock_release_" #SIZE,  \
                         volatile void* address) {                                      \
    memory_barrier();                                                                   \
    *static_cast<volatile TYPE*>(address) = 0;                                          \
  }                                                                                     \
  IFREPORT_SYNC_OPERATION(SIZE, TYPE, add, old_value + operand)                         \
  IFREPORT_SYNC_OPERATION(SIZE, TYPE, sub, old_value - operand)                         \
  IFREPORT_SYNC_OPERATION(SIZE, TYPE, or, old_value | operand)                          \
  IFREPORT_SYNC_OPERATION(SIZE, TYPE, and, old_value& operand)                          \
  IFREPORT_SYNC_OPERATION(SIZE, TYPE, xor, old_value ^ operand)                         \
  IFREPORT_SYNC_OPERATION(SIZE, TYPE, nand, ~(old_value & operand))

#define IFREPORT_SYNC_OPERATION(SIZE, TYPE, NAME, EXPRESSION)                                 \
  IFREPORT_SYNC_FUNCTION(std::uint32_t, sync_fetch_and_##NAME##_##SIZE,                       \
                         "__sync_fetch_and_" #NAME "_" #SIZE, volatile void* address,         \
                         std::uint32_t whole_operand) {                                       \
    const auto operand = static_cast<TYPE>(whole_operand);                                    \
    return update<TYPE>(address,                                                              \
                        [operand](TYPE old_value) { return static_cast<TYPE>(EXPRESSION); }); \
  }                                                                                           \
  IFREPORT_SYNC_FUNCTION(std::uint32_t, sync_##NAME##_and_fetch_##SIZE,                       \
                         "__sync_" #NAME "_and_fetch_" #SIZE, volatile void* address,         \
                         std::uint32_t whole_operand) {                                       \
    const auto operand = static_cast<TYPE>(whole_operand);                                    \
    const auto apply = [operand](TYPE old_value) { return static_cast<TYPE>(EXPRESSION); };   \
    return apply(update<TYPE>(address, apply));                                               \
  }

IFREPORT_SYNC_SIZED(1, std::uint8_t)
IFREPORT_SYNC_SIZED(2, std::uint16_t)
IFREPORT_SYNC_SIZED(4, std::uint32_t)

IFREPORT_SYNC_FUNCTION(void, sync_synchronize, "__sync_synchronize", void) { memory_barrier(); }

#endif
