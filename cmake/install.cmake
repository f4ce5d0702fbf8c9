# Installation of the program and its manual page, and the Debian package
# that carries the same files. Included at the end of the top-level list
# file; tests, benchmarks and fuzz targets are never installed.
include(GNUInstallDirs)

# Debian ships manual pages compressed; gzip -n keeps the archive free of
# the build's time stamp, so the package is reproducible.
set(VK_MANUAL ${PROJECT_SOURCE_DIR}/docs/vk.1)
set(VK_INSTALLED_TARGETS vk)
find_program(VK_GZIP gzip)
if(VK_GZIP)
  set(VK_MANUAL_GZ ${PROJECT_BINARY_DIR}/man/vk.1.gz)
  add_custom_command(
    OUTPUT ${VK_MANUAL_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${VK_MANUAL} ${PROJECT_BINARY_DIR}/man/vk.1
    COMMAND ${VK_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/vk.1
    DEPENDS ${VK_MANUAL}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(vk_manual ALL DEPENDS ${VK_MANUAL_GZ})
  list(APPEND VK_INSTALLED_TARGETS vk_manual)
else()
  set(VK_MANUAL_GZ ${VK_MANUAL})
endif()

# An install after a build of the program alone (scripts/demo.sh) builds
# what it takes along first, as make install would.
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${PROJECT_BINARY_DIR}\"
                                      --target ${VK_INSTALLED_TARGETS} COMMAND_ERROR_IS_FATAL ANY)")
install(TARGETS vk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VK_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vk)
set(CPACK_PACKAGE_VENDOR "vk developers")
set(CPACK_PACKAGE_CONTACT "vk developers <vk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt, decrypt and examine files of the Velkaris format")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vk)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# CPack puts the summary first and indents these lines for the control
# file; an empty line becomes the paragraph mark.
set(CPACK_PACKAGE_DESCRIPTION "vk reads and writes files of the Velkaris encrypted format of an MS-DOS
command-line encryption program, and reimplements that program
faithfully: its modes (e encrypt, d decrypt, v show status), options,
German texts, settings file VK.INI, report file VELKARIS.RPT and file
format, bit for bit.

The format is kept for compatibility and is weak by today's standards:
a 64-bit Blowfish-derived cipher, the password used directly as the key
without salt or key stretching, and an XOR checksum instead of
authentication. For new secrets, use a modern tool.")
# The dependencies on the C and C++ runtime are read from the binary
# where the Debian tool for it exists.
find_program(VK_SHLIBDEPS dpkg-shlibdeps)
if(VK_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libattr1")
endif()

include(CPack)
