# g++: the README's test command.
cmake -S . -B build && cmake --build build -j2 && ctest --test-dir build --output-on-failure
