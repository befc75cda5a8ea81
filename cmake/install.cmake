# Installation of the library for other programs: the static library, whose only global names are
# those of the namespace `mohawk`, its front header include/mohawk/mohawk.h with the scripts model it
# includes (include/mohawk/model/scripts.h), the CMake package MohawkScripts with the target
# Mohawk::mohawk, and the pkg-config file mohawk-scripts.pc.

include(CMakePackageConfigHelpers)

set(MOHAWK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MohawkScripts)

# The installed library is the internal one (mohawk_lib, which the tree's own programs link) made
# into one object whose only global names are those of `mohawk::` (cmake/localize_symbols.cmake).
set(MOHAWK_INSTALLED_OBJECT ${PROJECT_BINARY_DIR}/installed/mohawk.o)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/installed)
add_custom_command(OUTPUT ${MOHAWK_INSTALLED_OBJECT}
    COMMAND ${CMAKE_COMMAND} -DLINKER=${CMAKE_LINKER} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
            -DOBJCOPY=${CMAKE_OBJCOPY}
            -DARCHIVE=$<TARGET_FILE:mohawk_lib> -DOUTPUT=${MOHAWK_INSTALLED_OBJECT}
            -P ${CMAKE_CURRENT_LIST_DIR}/localize_symbols.cmake
    DEPENDS mohawk_lib ${CMAKE_CURRENT_LIST_DIR}/localize_symbols.cmake
    COMMENT "Making the installed library's object, with the names outside mohawk:: made local"
    VERBATIM)
set_source_files_properties(${MOHAWK_INSTALLED_OBJECT} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
add_library(mohawk_installed STATIC ${MOHAWK_INSTALLED_OBJECT})
set_target_properties(mohawk_installed PROPERTIES OUTPUT_NAME mohawk EXPORT_NAME mohawk LINKER_LANGUAGE CXX
                                                  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/installed)
# In the tree (for the test of tests/consumer/check_own_names.sh), the front header is found in the
# source folder.
target_include_directories(mohawk_installed INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(mohawk_installed INTERFACE cxx_std_17)

install(TARGETS mohawk_installed EXPORT MohawkScriptsTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The front header and the headers of ours that it includes, found when installing.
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
