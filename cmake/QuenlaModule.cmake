# One static library per source folder. Sources are the folder's own .cpp/.h files (not those of
# sub-folders, which are libraries of their own). Name: quenla_<path with underscores>, e.g.
# src/ui/player -> quenla_ui_player. Includes are written from src/: #include "foundation/Json.h".
#
#   quenla_module(PUBLIC_DEPS quenla_domain Qt6::Core
#                 DEPS        quenla_reporting PkgConfig::FFMPEG)
#
# PUBLIC_DEPS are the modules and libraries that the folder's headers include: whoever links the
# module sees them too. DEPS are what only its .cpp files include. The libraries of
# QUENLA_IMPLEMENTATION_LIBRARIES (FFmpeg, ICU, poppler, QuaZip, libxml2, espeak-ng, CLD2,
# libebur128, simdjson) never
# appear in a header and always link PRIVATE, wherever they are listed.
#
# A call with DEPS alone, the older form, keeps its modules public as before; only the
# implementation libraries among them become private.
#
# Each module exports only its own headers: they are linked, one by one, into
# <build>/include/<module>/<path from src>/, and that folder is the module's include directory. A
# library or test can therefore include the headers of the modules it links (and of their
# PUBLIC_DEPS) and no others; scripts/check-includes.py also holds the includes to the layer order.
set(QUENLA_IMPLEMENTATION_LIBRARIES
    PkgConfig::FFMPEG PkgConfig::ESPEAK PkgConfig::POPPLER_QT6 PkgConfig::POPPLER PkgConfig::EBUR128
    ICU::uc ICU::i18n ICU::data QuaZip::QuaZip LibXml2::LibXml2 Quenla::CLD2 simdjson::simdjson)

function(quenla_module)
    cmake_parse_arguments(M "" "NAME" "PUBLIC_DEPS;DEPS;SOURCES" ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" derived "${rel}")
    if(NOT M_NAME)
        set(M_NAME quenla_${derived})
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    add_library(${M_NAME} STATIC ${srcs} ${M_SOURCES})

    set(public_deps ${M_PUBLIC_DEPS})
    set(private_deps)
    if(DEFINED M_PUBLIC_DEPS OR "PUBLIC_DEPS" IN_LIST M_KEYWORDS_MISSING_VALUES)
        foreach(dep IN LISTS M_PUBLIC_DEPS)
            if(dep IN_LIST QUENLA_IMPLEMENTATION_LIBRARIES)
                message(FATAL_ERROR "${M_NAME}: ${dep} is an implementation library; list it under DEPS")
            endif()
        endforeach()
        set(private_deps ${M_DEPS})
    else()
        foreach(dep IN LISTS M_DEPS)
            if(dep IN_LIST QUENLA_IMPLEMENTATION_LIBRARIES)
                list(APPEND private_deps ${dep})
            else()
                list(APPEND public_deps ${dep})
            endif()
        endforeach()
    endif()
    target_link_libraries(${M_NAME} PUBLIC ${public_deps} PRIVATE ${private_deps})

    # The module's own include root: a link per header, remade at every configure so that a
    # removed or renamed header does not linger.
    set(include_root ${PROJECT_BINARY_DIR}/include/${M_NAME})
    file(REMOVE_RECURSE ${include_root})
    file(MAKE_DIRECTORY ${include_root}/${rel})
    foreach(source IN LISTS srcs)
        if(source MATCHES "\\.h$")
            get_filename_component(header ${source} NAME)
            file(CREATE_LINK ${source} ${include_root}/${rel}/${header} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${M_NAME} PUBLIC ${include_root})
    set(QUENLA_MODULE_TARGET ${M_NAME} PARENT_SCOPE)
endfunction()

# Writes every library and program of src/ and tests/, with its sources and its links, for
# scripts/check-includes.py. Called once, at the end of the top-level CMakeLists.txt.
function(quenla_write_target_graph file)
    set(text)
    set(pending ${PROJECT_SOURCE_DIR})
    while(pending)
        list(POP_FRONT pending dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND pending ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
                continue()
            endif()
            get_target_property(source_dir ${target} SOURCE_DIR)
            get_target_property(sources ${target} SOURCES)
            get_target_property(links ${target} LINK_LIBRARIES)
            get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
            set(absolute)
            foreach(source IN LISTS sources)
                get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
                list(APPEND absolute ${source})
            endforeach()
            if(NOT links)
                set(links "")
            endif()
            if(NOT interface)
                set(interface "")
            endif()
            # A static library's private links show in its interface as $<LINK_ONLY:...>.
            set(public)
            foreach(dep IN LISTS interface)
                if(dep AND NOT dep MATCHES "^\\$<LINK_ONLY:")
                    list(APPEND public ${dep})
                endif()
            endforeach()
            string(JOIN "\t" line ${target} ${source_dir} "${absolute}" "${links}" "${public}")
            string(APPEND text "${line}\n")
        endforeach()
    endwhile()
    file(WRITE ${file} "${text}")
endfunction()

# One test program per test folder: every .cpp in the folder, GoogleTest with the shared test
# main (a QApplication on the offscreen platform and a private HOME/XDG/TMPDIR for every test).
# Each test case runs as its own CTest test.
function(quenla_gtest)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "DEPS;SOURCES;ENVIRONMENT" ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" derived "${rel}")
    if(NOT T_NAME)
        set(T_NAME test_${derived})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${T_NAME} ${srcs} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE quenla_test_support ${T_DEPS})
    target_compile_definitions(${T_NAME} PRIVATE
        QUENLA_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}/tests"
        QUENLA_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${T_TIMEOUT}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUENLA_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots;${T_ENVIRONMENT}")
endfunction()

# A QtTest program (QTEST-style test class); the whole program is one CTest test.
function(quenla_qtest)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "DEPS;SOURCES" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE quenla_test_support_qtest ${T_DEPS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUENLA_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots")
endfunction()
