# clang with AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite again.
cmake --workflow --preset sanitize
