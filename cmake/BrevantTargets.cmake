# Project-wide compile settings live on an interface target, so that every
# library opts in explicitly instead of inheriting global flags.
add_library(brevant_build_settings INTERFACE)
target_compile_options(brevant_build_settings INTERFACE -Wall -Wextra -Wpedantic)
if(BREVANT_SANITIZE)
    target_compile_options(brevant_build_settings INTERFACE
        -fsanitize=${BREVANT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(brevant_build_settings INTERFACE -fsanitize=${BREVANT_SANITIZE})
endif()

if(BREVANT_BUILD_FUZZ)
    # Coverage feedback for the fuzzers from every library they link.
    target_compile_options(brevant_build_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

# brevant_add_tests(<name> SOURCES ... LIBS ... [OWN_MAIN] [ENVIRONMENT ...] [LABELS ...])
# One GoogleTest executable per library, each case registered with CTest.
# OWN_MAIN: the sources bring their own main (e.g. to create a QApplication).
function(brevant_add_tests name)
    cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
    if(NOT BREVANT_BUILD_TESTS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_OWN_MAIN)
        set(gtest_target GTest::gtest)
    else()
        set(gtest_target GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${gtest_target} GTest::gmock
                          brevant_build_settings)
    set(props "")
    if(ARG_ENVIRONMENT)
        list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
