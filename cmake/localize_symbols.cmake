# Run at build time: makes the one relocatable object of the installed library from the internal
# library's archive, with every symbol outside the namespace `mohawk` made local, so that a program
# that links the installed library can define names of its own (`error`, `String`, `JsonWriter`,
# `Array<String>`...) that our code also uses, without a clash at link time or a silent merge of
# two inline functions of the same name.
#
# The archive's objects are linked into one (`ld -r`); objcopy then keeps global only the names of
# `mohawk::` (its functions, and the vtables, typeinfo and guard variables of its classes) and makes
# every other defined symbol local. Every weak symbol and COMDAT group outside `mohawk::` (an
# inline function, a template's instance, the personality routine's reference) is renamed first,
# with the suffix ".mohawk": a group is matched by its name across the objects of a link, and a
# program's own copy of the same group would otherwise make the linker drop ours while our code
# still refers to its now local symbols. Debuggers and c++filt read the suffix as a clone's
# ("Array<String>::~Array() [clone .mohawk]").
#
# objcopy cannot make a symbol of the "unique" binding (which g++ gives the static locals of inline
# functions and the inline variables) local: those are made weak first, in a pass of their own.
#
# Set by the build rule: LINKER, NM, READELF, OBJCOPY, ARCHIVE (the internal library) and OUTPUT.

set(whole ${OUTPUT}.whole.o)
execute_process(COMMAND ${LINKER} -r --whole-archive ${ARCHIVE} -o ${whole} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "linking ${ARCHIVE} into one object failed")
endif()
execute_process(COMMAND ${NM} -g --defined-only ${whole} OUTPUT_VARIABLE defined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the symbols of ${whole} failed")
endif()

# A name of `mohawk::`, mangled: the nested name N...6mohawk, after a special name's prefix
# (typeinfo TI, its name TS, vtable TV, VTT TT, guard variable GV, thread-local wrappers TW, TH) and
# the qualifiers of a member function (r, V, K, R, O).
set(kept_name "^_Z(T[ISVTWH]|GV)?N[rVKRO]*6mohawk[0-9A-Za-z_]")
set(keep "")
set(unique "")
set(renamed "")
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
foreach(line ${lines})
    if(NOT line MATCHES "^[0-9a-f]* ([A-Za-z]) ([^ ]+)$")
        message(FATAL_ERROR "unexpected line of nm: ${line}")
    endif()
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(name MATCHES "${kept_name}")
        string(APPEND keep "${name}\n")
    elseif(type MATCHES "^[WVu]$")
        list(APPEND renamed ${name})
        if(type STREQUAL "u")
            string(APPEND unique "${name}\n")
        endif()
    endif()
endforeach()

# The groups' signatures, some of which are local symbols (the group of a constructor or destructor
# is named by its C5 or D5 name, which defines nothing).
execute_process(COMMAND ${READELF} -gW ${whole} OUTPUT_VARIABLE groups RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the groups of ${whole} failed")
endif()
string(REGEX MATCHALL "COMDAT group section [^\n]*\\] contains" headings "${groups}")
foreach(heading ${headings})
    if(NOT heading MATCHES "\\[([^] ]+)\\] contains$")
        message(FATAL_ERROR "unexpected line of readelf: ${heading}")
    endif()
    set(name ${CMAKE_MATCH_1})
    if(NOT name MATCHES "${kept_name}")
        list(APPEND renamed ${name})
    endif()
endforeach()
list(REMOVE_DUPLICATES renamed)
set(rename "")
foreach(name ${renamed})
    string(APPEND rename "${name} ${name}.mohawk\n")
endforeach()
file(WRITE ${OUTPUT}.keep.txt "${keep}")
file(WRITE ${OUTPUT}.unique.txt "${unique}")
file(WRITE ${OUTPUT}.rename.txt "${rename}")

execute_process(COMMAND ${OBJCOPY} --weaken-symbols=${OUTPUT}.unique.txt ${whole} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "weakening the unique symbols of ${whole} failed")
endif()
execute_process(COMMAND ${OBJCOPY} --redefine-syms=${OUTPUT}.rename.txt --keep-global-symbols=${OUTPUT}.keep.txt
                        ${whole} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "localising the symbols of ${whole} failed")
endif()
file(REMOVE ${whole})
