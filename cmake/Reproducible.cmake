# The same sources give the same bytes wherever and by whomever they are built.
#
# Paths of this machine stay out of the debugging information and __FILE__, and so out of the
# GNU build ID, which hashes them: the source tree is written as ".", and a build folder outside
# it as "build" (a build folder inside the tree is already covered by the first mapping; the last
# mapping given wins where both match).
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${CMAKE_BINARY_DIR} NORMALIZE ifreport_build_in_tree)
if(NOT ifreport_build_in_tree)
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()

# Folders made by an install, and so those in the Debian package, are 0755 whatever the umask of
# the build (a umask of 002 would make them 0775, which Debian's policy rejects).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
