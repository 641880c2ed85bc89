# Links the program against stubs of the FFmpeg functions it calls (ffmpeg-symbols.txt) instead
# of the FFmpeg libraries, which it then loads on first use (LazyFFmpeg.cpp). x86-64 only; other
# machines, and a function missing from the list, simply link the library as before.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    enable_language(ASM)
endif()

function(quenla_lazy_ffmpeg target)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/ffmpeg-symbols.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
    file(STRINGS ${list_file} symbols REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
    set(stubs "# Generated from ffmpeg-symbols.txt by LazyFFmpeg.cmake.\n")
    string(APPEND stubs "    .text\n")
    # Saves the argument registers, loads FFmpeg once, restores them and returns to the stub.
    string(APPEND stubs "    .p2align 4\n    .type quenla_lazy_ffmpeg_enter, @function\nquenla_lazy_ffmpeg_enter:\n")
    foreach(register rdi rsi rdx rcx r8 r9 rax)
        string(APPEND stubs "    pushq %${register}\n")
    endforeach()
    string(APPEND stubs "    subq $136, %rsp\n")
    foreach(i RANGE 7)
        math(EXPR offset "${i} * 16")
        string(APPEND stubs "    movdqu %xmm${i}, ${offset}(%rsp)\n")
    endforeach()
    string(APPEND stubs "    call quenla_lazy_ffmpeg_resolve@PLT\n")
    foreach(i RANGE 7)
        math(EXPR offset "${i} * 16")
        string(APPEND stubs "    movdqu ${offset}(%rsp), %xmm${i}\n")
    endforeach()
    string(APPEND stubs "    addq $136, %rsp\n")
    foreach(register rax r9 r8 rcx rdx rsi rdi)
        string(APPEND stubs "    popq %${register}\n")
    endforeach()
    string(APPEND stubs "    ret\n    .size quenla_lazy_ffmpeg_enter, .-quenla_lazy_ffmpeg_enter\n")
    set(names "")
    set(strings "")
    set(index 0)
    foreach(symbol IN LISTS symbols)
        math(EXPR offset "${index} * 8")
        string(APPEND stubs "    .p2align 4\n    .globl ${symbol}\n    .hidden ${symbol}\n"
                            "    .type ${symbol}, @function\n${symbol}:\n"
                            "    movq quenla_lazy_ffmpeg_table+${offset}(%rip), %r11\n"
                            "    testq %r11, %r11\n    jz 1f\n    jmp *%r11\n"
                            "1:  call quenla_lazy_ffmpeg_enter\n"
                            "    jmp *quenla_lazy_ffmpeg_table+${offset}(%rip)\n"
                            "    .size ${symbol}, .-${symbol}\n")
        string(APPEND names "    .quad .Lname${index}\n")
        string(APPEND strings ".Lname${index}: .asciz \"${symbol}\"\n")
        math(EXPR index "${index} + 1")
    endforeach()
    string(APPEND stubs "    .section .rodata\n${strings}"
                        "    .section .data.rel.ro,\"aw\"\n    .p2align 3\n"
                        "    .globl quenla_lazy_ffmpeg_names\n    .hidden quenla_lazy_ffmpeg_names\n"
                        "quenla_lazy_ffmpeg_names:\n${names}"
                        "    .section .rodata\n    .p2align 2\n"
                        "    .globl quenla_lazy_ffmpeg_count\n    .hidden quenla_lazy_ffmpeg_count\n"
                        "quenla_lazy_ffmpeg_count: .long ${index}\n"
                        "    .bss\n    .p2align 3\n"
                        "    .globl quenla_lazy_ffmpeg_table\n    .hidden quenla_lazy_ffmpeg_table\n"
                        "quenla_lazy_ffmpeg_table: .zero ${index} * 8\n"
                        "    .section .note.GNU-stack,\"\",@progbits\n")
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/ffmpeg_lazy_stubs.S)
    file(WRITE ${generated}.new "${stubs}")
    file(COPY_FILE ${generated}.new ${generated} ONLY_IF_DIFFERENT)
    target_sources(${target} PRIVATE ${generated} ${CMAKE_CURRENT_SOURCE_DIR}/LazyFFmpeg.cpp)
    target_include_directories(${target} PRIVATE ${FFMPEG_INCLUDE_DIRS})
    # Libraries whose functions the stubs now define are left out of the program's needs.
    target_link_options(${target} PRIVATE -Wl,--as-needed)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()

# A call into FFmpeg that the list lacks makes the program load FFmpeg at start-up again: this
# test says so, and which list to extend.
function(quenla_lazy_ffmpeg_check target)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    add_test(NAME ${target}_loads_ffmpeg_on_first_use
             COMMAND sh -c "if readelf -d \"$1\" | grep -E 'NEEDED.*lib(av|sw)'; then echo 'add the FFmpeg functions the program calls to src/app/ffmpeg-symbols.txt'; exit 1; fi"
                     check $<TARGET_FILE:${target}>)
endfunction()
