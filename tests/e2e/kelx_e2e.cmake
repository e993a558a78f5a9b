# kelx_e2e.cmake: kelx_e2e(), one ctest test that runs the whole program and checks its exit
# status, the screen it printed, and what it said on stderr.
#
#   kelx_e2e(NAME name ARGS arg... [SCRIPT "tokens"] [SCREEN expected.txt] [STATUS n]
#            [STDOUT regex] [STDERR regex] [WORKING_DIRECTORY dir])
#
# SCRIPT is written to a file in the build tree and passed as `--input FILE` ahead of ARGS
# (which must hold --headless). SCREEN is a file of the exact expected stdout; STDOUT a regex
# it must match. STATUS
# defaults to 0; STDERR, when given, must match stderr, and when not, stderr must be empty.
# A run expected to fail must print nothing on stdout unless SCREEN or STDOUT says otherwise.
# The program runs in WORKING_DIRECTORY (default: this directory), so ARGS can name fixtures
# by relative path.

set(KELX_E2E_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_case.cmake)

function(kelx_e2e)
    cmake_parse_arguments(E "" "NAME;SCRIPT;SCREEN;STATUS;STDOUT;STDERR;STDIN;WORKING_DIRECTORY" "ARGS" ${ARGN})
    if(NOT DEFINED E_STATUS)
        set(E_STATUS 0)
    endif()
    if(NOT DEFINED E_WORKING_DIRECTORY)
        set(E_WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(args ${E_ARGS})
    if(DEFINED E_SCRIPT)
        set(script ${CMAKE_CURRENT_BINARY_DIR}/e2e_${E_NAME}.script)
        file(WRITE ${script} "${E_SCRIPT}\n")
        list(PREPEND args --input ${script})
    endif()
    set(screen "")
    if(DEFINED E_SCREEN)
        get_filename_component(screen ${E_SCREEN} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    add_test(NAME e2e.${E_NAME}
        COMMAND ${CMAKE_COMMAND}
            -DKELX=$<TARGET_FILE:kelx>
            -DSTATUS=${E_STATUS}
            -DSCREEN=${screen}
            -DSTDOUT=${E_STDOUT}
            -DSTDERR=${E_STDERR}
            -DSTDIN=${E_STDIN}
            -DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/e2e_${E_NAME}.actual
            -DWORKDIR=${E_WORKING_DIRECTORY}
            -P ${KELX_E2E_RUNNER} -- ${args})
endfunction()
