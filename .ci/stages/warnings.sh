# g++ and clang in every build type and in Debian's own way, each without a warning.
# CI=true makes every warning an error. The build types are those that the other stages do not
# build already (the test stage is g++ RelWithDebInfo; the cross stage covers every cross target);
# Debian's own way is build type None with dpkg-buildflags' flags, CPPFLAGS folded into CXXFLAGS
# as debhelper does for CMake.
matrix=(
  "g++ Debug" "g++ Release" "g++ MinSizeRel" "g++ None"
  "clang++ Debug" "clang++ Release" "clang++ RelWithDebInfo" "clang++ MinSizeRel" "clang++ None"
)
mkdir -p build-warnings
for entry in "${matrix[@]}"; do
  read -r compiler type <<< "$entry"
  dir=build-warnings/$compiler-$type
  start=$(date +%s)
  (
    if [ "$type" = None ]; then
      eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
      export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
    fi
    CXX=$compiler cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" > "$dir.log" 2>&1 &&
      cmake --build "$dir" >> "$dir.log" 2>&1
  ) || { tail -n 40 "$dir.log"; echo "$compiler $type: the build failed"; exit 1; }
  echo "$compiler $type: no warning ($(($(date +%s) - start)) s)"
done
