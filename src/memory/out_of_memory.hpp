// Running out of memory as the failure of the one step it happens in.
#pragma once

#include <new>
#include <type_traits>

namespace ifreport::memory {

// Runs step and gives its result; when an allocation inside it fails, gives the empty result
// instead (an empty optional, a failed status), as for any other failure of that step. The
// caller then goes on with the next step: one allocation that fails costs only the lines that
// depend on its step, never the rest of the walk.
template <typename Step>
std::invoke_result_t<Step&> EmptyIfOutOfMemory(Step&& step) {
  using Result = std::invoke_result_t<Step&>;
  try {
    return step();
  } catch (const std::bad_alloc&) {
    if constexpr (!std::is_void_v<Result>) {
      return Result{};
    }
  }
}

}  // namespace ifreport::memory
