# Shared settings for every Mirelo target.

add_library(mirelo_options INTERFACE)
target_compile_options(mirelo_options INTERFACE -Wall -Wextra $<$<BOOL:${MIRELO_WARNINGS_AS_ERRORS}>:-Werror>)
target_compile_definitions(mirelo_options INTERFACE
    QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
target_include_directories(mirelo_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
# A unity batch includes .cpp files into one another, and g++ then takes a coroutine frame that
# holds a file-local type for a header's type with internal linkage. The batch is one translation
# unit, so the warning does not apply.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(mirelo_options INTERFACE -Wno-subobject-linkage)
endif()

# GNU ld takes most of a clean build's time linking the large debug executables; mold links the
# same in a fraction of it, for g++ and for the fuzz build's clang alike.
find_program(MIRELO_MOLD mold)
if(MIRELO_MOLD AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    target_link_options(mirelo_options INTERFACE $<$<NOT:$<BOOL:$<TARGET_PROPERTY:MIRELO_STARTUP_LAYOUT>>>:-fuse-ld=mold>)
endif()

# The kernel maps a program's file in blocks of up to 2 MiB once they are in the page cache, so the 0.9 MiB
# of functions that a start runs, scattered over 9 MiB of code, made it map 8.5 MiB of the code. Optimised
# builds of the programs put those functions together at the head of the code: the compiler gives each
# function a section of its own, and lld lays out first the functions that cmake/startup-order.txt names
# (scripts/startup-order.sh writes it). A function missing from the list is laid out with the rest.
set(MIRELO_STARTUP_ORDER ${PROJECT_SOURCE_DIR}/cmake/startup-order.txt)
find_program(MIRELO_LLD ld.lld)
if(MIRELO_LLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set(MIRELO_STARTUP_LAYOUT ON)
    target_compile_options(mirelo_options INTERFACE -ffunction-sections)
endif()

# mirelo_startup_layout(<program>) links <program> with its start's functions laid out together.
function(mirelo_startup_layout target)
    if(MIRELO_STARTUP_LAYOUT)
        set_property(TARGET ${target} PROPERTY MIRELO_STARTUP_LAYOUT ON)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${MIRELO_STARTUP_ORDER})
        target_link_options(${target} PRIVATE -fuse-ld=lld LINKER:--symbol-ordering-file=${MIRELO_STARTUP_ORDER}
                            LINKER:--no-warn-symbol-ordering)
    endif()
endfunction()

# One precompiled header of the heavy QtCore, QCoro and standard headers, reused by every library,
# test and benchmark. It holds nothing from the optional Qt modules, since a reused header must
# have been built with the same Qt module defines as the code that includes it.
add_library(mirelo_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(mirelo_pch PUBLIC mirelo_options Qt6::Core QCoro6::Core)
target_precompile_headers(mirelo_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)

# Every moc output is included by the source that implements its class, so it compiles in that
# source's unity batch, where its headers are parsed already. What AUTOMOC still collects for a target
# is then an empty file, which must not pay for loading the precompiled header.
function(mirelo_moc_without_pch target)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# mirelo_reuse_pch(<target> [<header target>]) compiles <target> with the shared precompiled header,
# or with that of <header target> (the tests' mirelo_test_pch).
function(mirelo_reuse_pch target)
    set(header_target mirelo_pch)
    if(ARGC GREATER 1)
        set(header_target ${ARGV1})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${header_target})
    mirelo_moc_without_pch(${target})
endfunction()

# mirelo_add_library(<name> SOURCES ... LINKS ...) defines the library of one folder under src/.
# The layout test reads what each library links from library-links.json in the build folder.
function(mirelo_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC mirelo_options ${ARG_LINKS})
    mirelo_reuse_pch(${name})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY MIRELO_LIBRARIES ${name})
    set_property(TARGET ${name} PROPERTY MIRELO_FOLDER ${folder})
endfunction()

# Writes every library's folder and links, once all of them are defined.
function(mirelo_write_library_links)
    get_property(libraries GLOBAL PROPERTY MIRELO_LIBRARIES)
    set(entries)
    foreach(library IN LISTS libraries)
        get_target_property(folder ${library} MIRELO_FOLDER)
        get_target_property(links ${library} LINK_LIBRARIES)
        set(quoted)
        foreach(link IN LISTS links)
            list(APPEND quoted "\"${link}\"")
        endforeach()
        list(JOIN quoted ", " quoted)
        list(APPEND entries "  \"${library}\": {\"folder\": \"${folder}\", \"links\": [${quoted}]}")
    endforeach()
    list(JOIN entries ",\n" body)
    file(WRITE ${PROJECT_BINARY_DIR}/library-links.json "{\n${body}\n}\n")
endfunction()

# mirelo_add_test(<name> SOURCES ... LIBS ...) builds one GoogleTest executable and registers it as
# one test. Its tests run in one process: each gets a fresh home folder from the test main, and a
# QApplication started once instead of once a test was half of the suite's time.
function(mirelo_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE mirelo_test_support ${ARG_LIBS})
    # Fixtures shared between test folders are named from tests/: "account/WebAccountFixture.h".
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    mirelo_reuse_pch(${name} mirelo_test_pch)
    add_test(NAME ${name} COMMAND ${name})
    # The session bus leads nowhere, as in scripts/test.sh, when ctest runs without it.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus")
endfunction()

# mirelo_add_test_at_twice_the_scale(<name> <program> <filter>) runs the tests of <program> that match
# the GoogleTest <filter> again on a 1,920 x 1,080 offscreen screen at twice the scale, as on a
# high-density display: a window of at most 960 x 540 points.
function(mirelo_add_test_at_twice_the_scale name program filter)
    add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/screens/full-hd.json;QT_SCALE_FACTOR=2;DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus")
endfunction()

# mirelo_add_test_in_the_dark(<name> <program> <filter> [TWICE_THE_SCALE]) runs the tests of <program>
# that match <filter> again with MIRELO_TEST_APPEARANCE=dark, which a fixture that reads it takes as
# the user's choice of the dark appearance; with TWICE_THE_SCALE, on the screen of the function above.
function(mirelo_add_test_in_the_dark name program filter)
    cmake_parse_arguments(ARG "TWICE_THE_SCALE" "" "" ${ARGN})
    set(platform "QT_QPA_PLATFORM=offscreen")
    if(ARG_TWICE_THE_SCALE)
        set(platform "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/screens/full-hd.json;QT_SCALE_FACTOR=2")
    endif()
    add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
        "${platform};MIRELO_TEST_APPEARANCE=dark;DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus")
endfunction()

# mirelo_add_benchmark(<name> SOURCES ... LIBS ...) builds a Google Benchmark executable; run by hand.
# The sanitizer build only checks that its sources compile: it never runs a benchmark, and generating
# their instrumented code took a twentieth of its time. An optimised build makes the program.
function(mirelo_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(MIRELO_SANITIZE)
        add_library(${name} OBJECT ${ARG_SOURCES})
        target_compile_options(${name} PRIVATE -fsyntax-only)
        set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/compile-check.sh)
    else()
        add_executable(${name} ${ARG_SOURCES})
    endif()
    target_link_libraries(${name} PRIVATE mirelo_options benchmark::benchmark ${ARG_LIBS})
    mirelo_reuse_pch(${name})
endfunction()

# Values fixed at build time, compiled into the binary.
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in ${PROJECT_BINARY_DIR}/generated/core/BuildConfig.h @ONLY)
target_include_directories(mirelo_options INTERFACE ${PROJECT_BINARY_DIR}/generated)
