# Installation of the library for other programs: the static library, their headers under
# include/mohawk/ (the front header mohawk/mohawk.h, and the classes of common/ and engines/mohawk/
# under mohawk/common/... and mohawk/engines/mohawk/...), the CMake package MohawkScripts with the
# target Mohawk::mohawk, and the pkg-config file mohawk-scripts.pc.

include(CMakePackageConfigHelpers)

set(MOHAWK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MohawkScripts)

install(TARGETS mohawk_lib EXPORT MohawkScriptsTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Every header of the library's folders, found when installing, so new headers need no edit here.
install(CODE "set(MOHAWK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(MOHAWK_STAGING_DIR \"${PROJECT_BINARY_DIR}/installed-headers\")
set(MOHAWK_HEADER_DIR \"${CMAKE_INSTALL_INCLUDEDIR}/mohawk\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_headers.cmake)

install(EXPORT MohawkScriptsTargets NAMESPACE Mohawk:: DESTINATION ${MOHAWK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MohawkScriptsConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/MohawkScriptsConfig.cmake
    INSTALL_DESTINATION ${MOHAWK_CMAKE_DIR})
# Releases before 1.0 may change the interface between minor versions.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/MohawkScriptsConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/MohawkScriptsConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/MohawkScriptsConfigVersion.cmake
        DESTINATION ${MOHAWK_CMAKE_DIR})

# pkg-config: paths relative to the prefix the file is installed under, so the tree can be moved.
file(RELATIVE_PATH MOHAWK_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH MOHAWK_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_FULL_INCLUDEDIR})
file(RELATIVE_PATH MOHAWK_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_LIBDIR})
foreach(dir MOHAWK_PC_PREFIX MOHAWK_PC_INCLUDEDIR MOHAWK_PC_LIBDIR)
    string(REGEX REPLACE "/$" "" ${dir} "${${dir}}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/mohawk-scripts.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mohawk-scripts.pc
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mohawk-scripts.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
