# Run at install time: installs the library's headers under <includedir>/mohawk/, so that they stand
# in one folder of the project's own. The front header goes there as it is; the headers of the
# classes of common/ and engines/mohawk/ keep their paths below it (mohawk/common/str.h,
# mohawk/engines/mohawk/archive.h) and their includes of each other are rewritten to those paths,
# so a program needs only <includedir> on its include path and finds no folder named common/ or
# engines/ there.
#
# Set by the install rule: MOHAWK_SOURCE_DIR, MOHAWK_STAGING_DIR (a folder of the build tree) and
# MOHAWK_HEADER_DIR (the destination below the prefix).

file(REMOVE_RECURSE ${MOHAWK_STAGING_DIR})
file(GLOB_RECURSE headers RELATIVE ${MOHAWK_SOURCE_DIR}
     ${MOHAWK_SOURCE_DIR}/mohawk/*.h ${MOHAWK_SOURCE_DIR}/common/*.h ${MOHAWK_SOURCE_DIR}/engines/*.h)
foreach(header ${headers})
    file(READ ${MOHAWK_SOURCE_DIR}/${header} text)
    string(REGEX REPLACE "#include \"(common|engines)/" "#include \"mohawk/\\1/" text "${text}")
    if(header MATCHES "^mohawk/")
        string(REGEX REPLACE "^mohawk/" "" relative ${header})
    else()
        set(relative ${header})
    endif()
    file(WRITE ${MOHAWK_STAGING_DIR}/${relative} "${text}")
endforeach()
file(INSTALL ${MOHAWK_STAGING_DIR}/ DESTINATION ${CMAKE_INSTALL_PREFIX}/${MOHAWK_HEADER_DIR})
