# Links the program against stubs of the functions it calls in a group of shared libraries
# (<group>-symbols.txt beside this file) instead of the libraries themselves, which it then loads
# on first use (LazyLibraries.cpp). Only functions can be had this way: the program must not use
# a library's data (a meta-object, a vtable, a variable) directly; src/foundation/NamedSignals.h
# reaches the signals of such a library's classes by name. x86-64 Linux only; elsewhere,
# and for a function missing from its list, the library is simply linked as before.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    enable_language(ASM)
endif()

#   quenla_lazy_libraries(<target> GROUP <name> LIBRARIES <imported target, file or own target>...)
# The libraries are loaded in the order given, so dependencies come first.
function(quenla_lazy_libraries target)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 LAZY "" "GROUP" "LIBRARIES")
    set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/${LAZY_GROUP}-symbols.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
    file(STRINGS ${list_file} symbols REGEX "^[A-Za-z_][A-Za-z0-9_]*$")

    # The names the dynamic loader knows the libraries by, read from the files linked, and the
    # names the program loads them by: the system's by their names, ours from where they lie
    # beside the program (the program has no library search path of its own, so that no library
    # it needs at start-up is looked for anywhere but in the system's folders).
    set(sonames "")
    set(load_names "")
    foreach(library IN LISTS LAZY_LIBRARIES)
        set(file ${library})
        set(imported FALSE)
        if(TARGET ${library})
            get_target_property(imported ${library} IMPORTED)
        endif()
        if(NOT IS_ABSOLUTE ${library} AND NOT imported)
            # A library of ours (perhaps not yet defined), built without a version: the linker
            # names it by its file, and the build tree puts it where it is installed.
            list(APPEND sonames lib${library}.so)
            list(APPEND load_names "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}/quenla/lib${library}.so")
            continue()
        endif()
        if(TARGET ${library})
            get_target_property(file ${library} LOCATION)
        endif()
        execute_process(COMMAND ${CMAKE_READELF} -d ${file} OUTPUT_VARIABLE dynamic
                        RESULT_VARIABLE failed ERROR_QUIET)
        if(failed OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
            message(FATAL_ERROR "quenla_lazy_libraries: no shared-object name in ${file} (${library})")
        endif()
        list(APPEND sonames ${CMAKE_MATCH_1})
        list(APPEND load_names ${CMAKE_MATCH_1})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QUENLA_LAZY_SONAMES_${target} ${sonames})
    set_property(GLOBAL APPEND PROPERTY QUENLA_LAZY_GROUPS_${target} ${LAZY_GROUP})
    set_property(GLOBAL PROPERTY QUENLA_LAZY_${target}_${LAZY_GROUP} ${list_file} ${load_names})

    set(p quenla_lazy_${LAZY_GROUP})
    set(stubs "# Generated from ${LAZY_GROUP}-symbols.txt by LazyLibraries.cmake.\n    .text\n")
    # Saves the argument registers, loads the group once, restores them and returns to the stub.
    string(APPEND stubs "    .p2align 4\n    .type ${p}_enter, @function\n${p}_enter:\n")
    foreach(register rdi rsi rdx rcx r8 r9 rax)
        string(APPEND stubs "    pushq %${register}\n")
    endforeach()
    string(APPEND stubs "    subq $136, %rsp\n")
    foreach(i RANGE 7)
        math(EXPR offset "${i} * 16")
        string(APPEND stubs "    movdqu %xmm${i}, ${offset}(%rsp)\n")
    endforeach()
    string(APPEND stubs "    leaq ${p}_group(%rip), %rdi\n    call quenla_lazy_resolve@PLT\n")
    foreach(i RANGE 7)
        math(EXPR offset "${i} * 16")
        string(APPEND stubs "    movdqu ${offset}(%rsp), %xmm${i}\n")
    endforeach()
    string(APPEND stubs "    addq $136, %rsp\n")
    foreach(register rax r9 r8 rcx rdx rsi rdi)
        string(APPEND stubs "    popq %${register}\n")
    endforeach()
    string(APPEND stubs "    ret\n    .size ${p}_enter, .-${p}_enter\n")
    set(names "")
    set(strings "")
    set(index 0)
    foreach(symbol IN LISTS symbols)
        math(EXPR offset "${index} * 8")
        string(APPEND stubs "    .p2align 4\n    .globl ${symbol}\n    .hidden ${symbol}\n"
                            "    .type ${symbol}, @function\n${symbol}:\n"
                            "    movq ${p}_table+${offset}(%rip), %r11\n"
                            "    testq %r11, %r11\n    jz 1f\n    jmp *%r11\n"
                            "1:  call ${p}_enter\n"
                            "    jmp *${p}_table+${offset}(%rip)\n"
                            "    .size ${symbol}, .-${symbol}\n")
        string(APPEND names "    .quad .L${p}_name${index}\n")
        string(APPEND strings ".L${p}_name${index}: .asciz \"${symbol}\"\n")
        math(EXPR index "${index} + 1")
    endforeach()
    set(libraries "")
    set(index 0)
    foreach(name IN LISTS load_names)
        string(APPEND libraries "    .quad .L${p}_library${index}\n")
        string(APPEND strings ".L${p}_library${index}: .asciz \"${name}\"\n")
        math(EXPR index "${index} + 1")
    endforeach()
    list(LENGTH symbols count)
    # The group as LazyLibraries.cpp reads it: table, names, libraries (ending in a null),
    # the resolved flag, and the number of functions.
    string(APPEND stubs "    .section .rodata\n${strings}"
                        "    .section .data.rel.ro,\"aw\"\n    .p2align 3\n"
                        "${p}_names:\n${names}"
                        "${p}_libraries:\n${libraries}    .quad 0\n"
                        "    .type ${p}_group, @object\n"
                        "${p}_group:\n    .quad ${p}_table\n    .quad ${p}_names\n"
                        "    .quad ${p}_libraries\n    .quad ${p}_resolved\n"
                        "    .long ${count}\n    .long 0\n"
                        "    .bss\n    .p2align 3\n"
                        "${p}_table: .zero ${count} * 8\n"
                        "${p}_resolved: .zero 4\n"
                        "    .section .note.GNU-stack,\"\",@progbits\n")
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${p}_stubs.S)
    file(WRITE ${generated}.new "${stubs}")
    file(COPY_FILE ${generated}.new ${generated} ONLY_IF_DIFFERENT)
    target_sources(${target} PRIVATE ${generated} ${CMAKE_CURRENT_SOURCE_DIR}/LazyLibraries.cpp)
    # Libraries whose functions the stubs now define are left out of the program's needs.
    target_link_options(${target} PRIVATE -Wl,--as-needed)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()

# A call into a lazily loaded library that its list lacks (or a use of its data) makes the
# program load it at start-up again: the first test says so, and which lists to look at. A name
# in a list that its libraries do not have (a misspelling, a library that changed) would stop the
# program at its first call into them: each group's test loads the group and looks every name up.
function(quenla_lazy_libraries_check target)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    get_property(sonames GLOBAL PROPERTY QUENLA_LAZY_SONAMES_${target})
    string(REPLACE "." "\\." pattern "${sonames}")
    string(REPLACE ";" "|" pattern "${pattern}")
    add_test(NAME ${target}_loads_libraries_on_first_use
             COMMAND sh -c "if readelf -d \"$1\" | grep -E 'NEEDED.*\\[(${pattern})\\]'; then echo 'the program needs these at start-up again: add the functions it calls to src/app/*-symbols.txt, and use none of their data directly'; exit 1; fi"
                     check $<TARGET_FILE:${target}>)
    get_property(groups GLOBAL PROPERTY QUENLA_LAZY_GROUPS_${target})
    foreach(group IN LISTS groups)
        get_property(group_files GLOBAL PROPERTY QUENLA_LAZY_${target}_${group})
        # Libraries of our own are loaded from beside the program, as the program loads them.
        string(REPLACE "$ORIGIN" "$<TARGET_FILE_DIR:${target}>" group_files "${group_files}")
        add_test(NAME ${target}_lazy_${group}_resolves
                 COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/app/lazy_group_resolves.py
                         ${group_files})
    endforeach()
endfunction()
