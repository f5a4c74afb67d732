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
# same in a fraction of it.
find_program(MIRELO_MOLD mold)
if(MIRELO_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(mirelo_options INTERFACE -fuse-ld=mold)
endif()

# One precompiled header of the heavy QtCore, QCoro and standard headers, reused by every library,
# test and benchmark. It holds nothing from the optional Qt modules, since a reused header must
# have been built with the same Qt module defines as the code that includes it.
add_library(mirelo_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(mirelo_pch PUBLIC mirelo_options Qt6::Core QCoro6::Core)
target_precompile_headers(mirelo_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)

# mirelo_add_library(<name> SOURCES ... LINKS ...) defines the library of one area.
function(mirelo_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC mirelo_options ${ARG_LINKS})
    target_precompile_headers(${name} REUSE_FROM mirelo_pch)
endfunction()

# mirelo_add_test(<name> SOURCES ... LIBS ...) builds one GoogleTest executable and registers its tests.
function(mirelo_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE mirelo_test_support ${ARG_LIBS})
    target_precompile_headers(${name} REUSE_FROM mirelo_pch)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()

# mirelo_add_benchmark(<name> SOURCES ... LIBS ...) builds a Google Benchmark executable; run by hand.
function(mirelo_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE mirelo_options benchmark::benchmark ${ARG_LIBS})
    target_precompile_headers(${name} REUSE_FROM mirelo_pch)
endfunction()

# Values fixed at build time, compiled into the binary.
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in ${PROJECT_BINARY_DIR}/generated/core/BuildConfig.h @ONLY)
target_include_directories(mirelo_options INTERFACE ${PROJECT_BINARY_DIR}/generated)
