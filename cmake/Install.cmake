# Install layout and the Debian package.
include(GNUInstallDirs)

install(TARGETS ifreport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/doc/ifreport.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT manual)

# What Debian policy wants in a package, built reproducibly (gzip -n stores no name or time), and
# installed only into the package: a plain install keeps the uncompressed man page.
set(ifreport_debian_dir ${CMAKE_BINARY_DIR}/debian-files)
set(ifreport_debian_files ${ifreport_debian_dir}/ifreport.8.gz ${ifreport_debian_dir}/changelog.gz)
add_custom_command(
  OUTPUT ${ifreport_debian_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ifreport_debian_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/ifreport.8
          ${PROJECT_SOURCE_DIR}/packaging/changelog ${ifreport_debian_dir}
  COMMAND gzip -9nf ${ifreport_debian_dir}/ifreport.8 ${ifreport_debian_dir}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/ifreport.8 ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(debian_files ALL DEPENDS ${ifreport_debian_files})
install(FILES ${ifreport_debian_dir}/ifreport.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${ifreport_debian_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL runtime debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME ifreport)
# The version in dpkg's form, a development version's included (packaging/version.sh reads the
# number of project() and whether NEWS.md dates its release).
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/version.sh deb
                OUTPUT_VARIABLE ifreport_deb_version OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md)
set(CPACK_PACKAGE_VERSION ${ifreport_deb_version})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "ifreport developers <ifreport-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report the network interfaces of a network namespace")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ifreport asks the kernel over routing netlink for every network interface in
its network namespace and prints one plain-text fact per line: name, link
type, a bridge or point-to-point marker with the hardware address, flags, and
each IP address. It takes no options, needs no privileges and is byte-exact,
so that its output can be compared and logged.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's architecture is the compiler's target, not this machine's, so that a cross build
# packages as its own architecture.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE ifreport_target_triplet
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND dpkg-architecture -t ${ifreport_target_triplet} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE ifreport_deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(ifreport_deb_architecture)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ifreport_deb_architecture})
endif()
set(IFREPORT_DEB_RUNTIME "" CACHE PATH
    "For a cross build's .deb: the target's runtime packages, unpacked (a sysroot's runtime/)")
set(CPACK_IFREPORT_CROSSCOMPILING ${CMAKE_CROSSCOMPILING})
set(CPACK_IFREPORT_DEB_RUNTIME ${IFREPORT_DEB_RUNTIME})
set(CPACK_IFREPORT_BINARY ${CMAKE_BINARY_DIR}/ifreport)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
