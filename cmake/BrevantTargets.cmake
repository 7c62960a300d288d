# Project-wide compile settings live on an interface target, so that every
# library opts in explicitly instead of inheriting global flags.
add_library(brevant_build_settings INTERFACE)
target_compile_options(brevant_build_settings INTERFACE -Wall -Wextra -Wpedantic)
if(BREVANT_WERROR)
    target_compile_options(brevant_build_settings INTERFACE -Werror)
endif()
if(BREVANT_SANITIZE)
    target_compile_options(brevant_build_settings INTERFACE
        -fsanitize=${BREVANT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(brevant_build_settings INTERFACE -fsanitize=${BREVANT_SANITIZE})
    # The stress tests run fewer rounds in such a build.
    target_compile_definitions(brevant_build_settings INTERFACE BREVANT_SANITIZED_BUILD)
endif()

if(BREVANT_BUILD_FUZZ)
    # Coverage feedback for the fuzzers from every library they link.
    target_compile_options(brevant_build_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Every test program labelled "threaded", and what its tests start: all that
# the ThreadSanitizer tree builds.
add_custom_target(brevant_threaded_tests)

# brevant_add_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...] [AUTOMOC])
# One static library per folder. Its public headers live under
# <folder>/include/<folder>/ and only that root is exported, so a target can
# include a library's headers only when it links the library. Headers private
# to the library stay beside its sources in src/.
function(brevant_add_library name)
    cmake_parse_arguments(ARG "AUTOMOC" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} brevant_build_settings
                          PRIVATE ${ARG_PRIVATE})
    if(ARG_AUTOMOC)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
endfunction()

# brevant_add_tests(<name> SOURCES ... LIBS ... [WIDGETS] [ENVIRONMENT ...] [LABELS ...]
#                   [PROGRAMS <VARIABLE> <target> ...])
# One GoogleTest executable, each case registered with CTest.
# WIDGETS: the cases need a QApplication (offscreen); the testing kit's main
# provides it.
# PROGRAMS: programs of the build that the cases start, each found through
# the environment variable named (testing/ctest_path.h). A path compiled in
# would differ in every build folder, and no compiler cache would hit.
function(brevant_add_tests name)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS;ENVIRONMENT;LABELS;PROGRAMS" ${ARGN})
    if(NOT BREVANT_BUILD_TESTS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    while(ARG_PROGRAMS)
        list(POP_FRONT ARG_PROGRAMS variable program)
        list(APPEND ARG_ENVIRONMENT "${variable}=$<TARGET_FILE:${program}>")
        add_dependencies(${name} ${program})
    endwhile()
    if("threaded" IN_LIST ARG_LABELS)
        add_dependencies(brevant_threaded_tests ${name})
    endif()
    if(ARG_WIDGETS)
        set(main_target brevant_testing_widgets_main)
        list(APPEND ARG_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        list(APPEND ARG_LABELS gui)
    else()
        set(main_target GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} brevant_testing ${main_target}
                          GTest::gtest GTest::gmock brevant_build_settings)
    # Line tables are all that a failing test's or a sanitizer's report
    # reads; the full debug information of GoogleTest's and Qt's templates
    # costs a fifth of a test's compile.
    if(CMAKE_CXX_FLAGS MATCHES "(^| )-g( |$)" OR CMAKE_BUILD_TYPE MATCHES "Debug|RelWithDebInfo")
        target_compile_options(${name} PRIVATE -g1)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    brevant_set_discovered_test_properties(${name}_TESTS
        ENVIRONMENT ${ARG_ENVIRONMENT} LABELS ${ARG_LABELS})
endfunction()

# brevant_set_discovered_test_properties(<test list> [ENVIRONMENT ...] [LABELS ...])
# Sets list-valued properties on the tests gtest_discover_tests found, named
# in the variable <test list> (its TEST_LIST). gtest_discover_tests cannot
# take them itself: it flattens the values given under PROPERTIES, so a
# second label or variable would reach CTest as a property name of its own
# and be lost. CTest reads the file written here after the discovered tests.
function(brevant_set_discovered_test_properties test_list)
    cmake_parse_arguments(ARG "" "" "ENVIRONMENT;LABELS" ${ARGN})
    # The stress tests load the machine: they take turns, so that none runs
    # against another and each keeps well inside the time-out. They take
    # longest, so they start first, and the others fill the time beside them.
    if("stress" IN_LIST ARG_LABELS)
        set(ARG_RESOURCE_LOCK stress)
        set(ARG_COST 1000)
    endif()
    set(props "")
    foreach(prop ENVIRONMENT LABELS RESOURCE_LOCK COST)
        if(ARG_${prop})
            string(APPEND props " ${prop} [==[${ARG_${prop}}]==]")
        endif()
    endforeach()
    if(props STREQUAL "")
        return()
    endif()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${test_list}_properties.cmake")
    # Generated, so that the programs' paths ($<TARGET_FILE:...>) are filled in.
    string(CONCAT content
        "if(${test_list})\n"
        "    set_tests_properties(\${${test_list}} PROPERTIES${props})\n"
        "endif()\n")
    file(GENERATE OUTPUT "${file}" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
