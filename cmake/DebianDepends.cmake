# Read by cpack (CPACK_PROJECT_CONFIG_FILE). A cross build's .deb cannot take its Depends from
# this machine's dpkg database, which knows only this machine's architecture; it takes them from
# the target's runtime packages unpacked in IFREPORT_DEB_RUNTIME (a sysroot's runtime/ folder,
# packaging/environment/fetch_sysroot.sh),
# whose symbols files dpkg-shlibdeps reads just as it would installed ones.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_IFREPORT_CROSSCOMPILING)
  if(NOT CPACK_IFREPORT_DEB_RUNTIME)
    message(FATAL_ERROR "a cross build's .deb needs -DIFREPORT_DEB_RUNTIME=FOLDER at configure "
                        "time (the runtime/ folder of packaging/environment/fetch_sysroot.sh ARCH RELEASE GCC_MAJOR)")
  endif()
  file(GLOB runtime_packages LIST_DIRECTORIES true "${CPACK_IFREPORT_DEB_RUNTIME}/*/DEBIAN")
  # -l finds each library in an unpacked package, -S names that package as its owner.
  set(search_packages)
  foreach(control IN LISTS runtime_packages)
    get_filename_component(package_root ${control} DIRECTORY)
    file(GLOB library_dirs LIST_DIRECTORIES true ${package_root}/lib/*-linux-gnu*
         ${package_root}/usr/lib/*-linux-gnu*)
    foreach(library_dir IN LISTS library_dirs)
      list(APPEND search_packages -l${library_dir})
    endforeach()
    list(APPEND search_packages -S${package_root})
  endforeach()
  # dpkg-shlibdeps wants a source tree with a control file naming the package's architecture.
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control
       "Source: ifreport\n\nPackage: ifreport\nArchitecture: ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}\n")
  execute_process(COMMAND dpkg-shlibdeps -O ${search_packages} -e ${CPACK_IFREPORT_BINARY}
                  WORKING_DIRECTORY ${work} OUTPUT_VARIABLE substvars ERROR_VARIABLE messages
                  RESULT_VARIABLE status)
  string(REGEX MATCH "shlibs:Depends=([^\n]*)" found "${substvars}")
  if(NOT status EQUAL 0 OR NOT found)
    message(FATAL_ERROR "dpkg-shlibdeps found no Depends: ${messages}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
