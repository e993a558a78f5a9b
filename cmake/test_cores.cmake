# How many tests the presets' ctest runs at once: one per core by default.
#
# ctest takes its number of jobs from -j, CTEST_PARALLEL_LEVEL or a preset, and the preset's
# number is fixed in CMakePresets.json, so it cannot be the machine's. What the presets give
# ctest instead is a resource file written here, at configure time, with one "cores" slot per
# core, and a number of jobs no machine reaches: every test takes one slot, so the slots, not
# the jobs, say how many run at once. CTEST_PARALLEL_LEVEL, when set at configure time (the
# workflows configure on every run), is the number of slots instead of the cores.
#
# kelx_tests_take_cores() goes at the start of each folder that adds tests with add_test: at
# the end of the folder, it gives each of them its slot. GoogleTest's tests take theirs
# through gtest_discover_tests (kelx_test). Plain `ctest` in a build folder reads no resource
# file and runs CTEST_PARALLEL_LEVEL tests at once, or one.

if(DEFINED ENV{CTEST_PARALLEL_LEVEL} AND "$ENV{CTEST_PARALLEL_LEVEL}" MATCHES "^[1-9][0-9]*$")
    set(kelx_test_slots $ENV{CTEST_PARALLEL_LEVEL})
else()
    # nproc counts the cores this process may run on (its affinity), as ctest would use them.
    execute_process(COMMAND nproc OUTPUT_VARIABLE kelx_test_slots
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT kelx_test_slots MATCHES "^[1-9][0-9]*$")
        cmake_host_system_information(RESULT kelx_test_slots QUERY NUMBER_OF_LOGICAL_CORES)
    endif()
endif()
set(kelx_cores_json "{\n  \"version\": {\"major\": 1, \"minor\": 0},\n  \"local\": [{\"cores\": [{\"id\": \"0\", \"slots\": ${kelx_test_slots}}]}]\n}\n")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/test-cores.json CONTENT "${kelx_cores_json}")
unset(kelx_cores_json)

set(KELX_TEST_CORE "cores:1")

function(kelx_tests_take_cores)
    cmake_language(DEFER CALL kelx_tests_take_cores_now)
endfunction()

function(kelx_tests_take_cores_now)
    get_directory_property(tests TESTS)
    if(tests)
        set_tests_properties(${tests} PROPERTIES RESOURCE_GROUPS ${KELX_TEST_CORE})
    endif()
endfunction()
