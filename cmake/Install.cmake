# Installation: the commands, their manual pages, the conversion library as
# one static archive in lib/pbconv with its one public header
# include/pbconv/pbconv.h, a CMake package (pbconv::convert) and a pkg-config
# file, the Python module; cpack makes a Debian package of the same tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PBCONV_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR})
set(PBCONV_LIB_DIR ${CMAKE_INSTALL_LIBDIR}/pbconv)
set(PBCONV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pbconv)

# The conversion library is several archives, one per folder; they are
# merged into libpbconv.a so that a user links one library.
set(pbconv_parts base tree json yaml proto_record proto pb_record pb json2yaml yaml2json pbconv_core pbconv_api)
set(pbconv_mri "create ${CMAKE_BINARY_DIR}/libpbconv.a\n")
foreach(part ${pbconv_parts})
  string(APPEND pbconv_mri "addlib $<TARGET_FILE:${part}>\n")
endforeach()
string(APPEND pbconv_mri "save\nend\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/libpbconv.mri CONTENT "${pbconv_mri}")
set(pbconv_part_files)
foreach(part ${pbconv_parts})
  list(APPEND pbconv_part_files $<TARGET_FILE:${part}>)
endforeach()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/libpbconv.a
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/libpbconv.a
  COMMAND ${CMAKE_AR} -M < ${CMAKE_BINARY_DIR}/libpbconv.mri
  DEPENDS ${pbconv_parts} ${CMAKE_BINARY_DIR}/libpbconv.mri
  COMMENT "Merging the conversion library into libpbconv.a")
add_custom_target(pbconv_archive ALL DEPENDS ${CMAKE_BINARY_DIR}/libpbconv.a)

install(TARGETS demo pbconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/demo/demo.1 ${CMAKE_SOURCE_DIR}/pbconv/pbconv.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/libpbconv.a DESTINATION ${PBCONV_LIB_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/pbconv/pbconv.h DESTINATION ${PBCONV_INCLUDE_DIR}/pbconv)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/pbconvConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/pbconvConfig.cmake
                              INSTALL_DESTINATION ${PBCONV_CMAKE_DIR}
                              PATH_VARS PBCONV_INCLUDE_DIR PBCONV_LIB_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/pbconvConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pbconvConfig.cmake ${CMAKE_BINARY_DIR}/pbconvConfigVersion.cmake
        DESTINATION ${PBCONV_CMAKE_DIR})

# pkg-config finds the prefix from where the file lies, so the tree may move.
file(RELATIVE_PATH pbconv_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pbconv_pc_to_prefix "${pbconv_pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/pbconv.pc.in ${CMAKE_BINARY_DIR}/pbconv.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pbconv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pbconv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "pbconv maintainers <pbconv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact converter of Protocol Buffers messages between proto3 JSON, YAML and binary")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The commands are static executables; the Python module runs on this
# Python and the shared runtime python3-protobuf uses; the library's users
# need the headers and libraries it builds on.
if(DEMO_PYTHON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PBCONV_PYTHON_DEPENDS}, libprotobuf32 (>= 3.21), libyaml-0-2")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libprotobuf-dev (>= 3.21), libprotoc-dev (>= 3.21), libyaml-dev, pkg-config")
include(CPack)
