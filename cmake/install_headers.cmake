# Run at install time: installs the front header mohawk/mohawk.h as <includedir>/mohawk/mohawk.h,
# with every header of ours that it includes (the scripts model model/scripts.h, which includes only
# the standard library). Those keep their paths below mohawk/ (mohawk/model/scripts.h) and every
# include of them is rewritten to those paths, so a program needs only <includedir> on its include
# path and finds no folder named model/, common/ or engines/ there. The library's other headers are
# not installed: the names they declare are local to the installed library
# (cmake/localize_symbols.cmake).
#
# Set by the install rule: MOHAWK_SOURCE_DIR, MOHAWK_STAGING_DIR (a folder of the build tree) and
# MOHAWK_HEADER_DIR (the destination below the prefix).

file(REMOVE_RECURSE ${MOHAWK_STAGING_DIR})
set(pending mohawk/mohawk.h)
set(done "")
while(pending)
    list(POP_FRONT pending header)
    list(FIND done ${header} index)
    if(index GREATER -1)
        continue()
    endif()
    list(APPEND done ${header})
    file(READ ${MOHAWK_SOURCE_DIR}/${header} text)
    string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
    foreach(include ${includes})
        string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" included "${include}")
        list(APPEND pending ${included})
        if(NOT included MATCHES "^mohawk/")
            string(REPLACE "${include}" "#include \"mohawk/${included}\"" text "${text}")
        endif()
    endforeach()
    string(REGEX REPLACE "^mohawk/" "" relative ${header})
    file(WRITE ${MOHAWK_STAGING_DIR}/${relative} "${text}")
endwhile()
file(INSTALL ${MOHAWK_STAGING_DIR}/ DESTINATION ${CMAKE_INSTALL_PREFIX}/${MOHAWK_HEADER_DIR})
