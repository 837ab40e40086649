# Install layout and the Debian package.
include(GNUInstallDirs)

install(TARGETS ifreport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/ifreport.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ifreport)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "ifreport developers <ifreport-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report the network interfaces of a network namespace")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ifreport asks the kernel over routing netlink for every network interface in its network namespace and prints one plain-text fact per line: name, link type, a bridge or point-to-point marker with the hardware address, flags, and each IP address. It takes no options, needs no privileges and is byte-exact, so that its output can be compared and logged.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
