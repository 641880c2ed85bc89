# One static library per source folder. Sources are the folder's own .cpp/.h files (not those of
# sub-folders, which are libraries of their own). Name: quenla_<path with underscores>, e.g.
# src/ui/player -> quenla_ui_player. Includes are written from src/: #include "foundation/Json.h".
function(quenla_module)
    cmake_parse_arguments(M "" "NAME" "DEPS;SOURCES" ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" derived "${rel}")
    if(NOT M_NAME)
        set(M_NAME quenla_${derived})
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    add_library(${M_NAME} STATIC ${srcs} ${M_SOURCES})
    target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
    set(QUENLA_MODULE_TARGET ${M_NAME} PARENT_SCOPE)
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
