# run_case.cmake: runs the program once (cmake -P, see kelx_e2e.cmake) and compares what it
# did with what was expected. The program's arguments follow "--" on this script's command line.

set(args "")
set(seen_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(seen_separator)
        list(APPEND args "${CMAKE_ARGV${i}}")
    elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
        set(seen_separator TRUE)
    endif()
endforeach()

# Standard input is a file (STDIN) or /dev/null, never what ctest was started with: with no
# FILE, a pipe on standard input is the file shown.
if(NOT STDIN)
    set(STDIN /dev/null)
endif()
execute_process(COMMAND ${KELX} ${args}
    WORKING_DIRECTORY ${WORKDIR}
    INPUT_FILE ${STDIN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE ";" " " shown_args "${args}")
set(failures "")
set(show_diff FALSE)

if(NOT "${status}" STREQUAL "${STATUS}")
    string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
if(NOT "${STDERR}" STREQUAL "")
    if(NOT err MATCHES "${STDERR}")
        string(APPEND failures "stderr does not match '${STDERR}'\n")
    endif()
elseif(NOT "${err}" STREQUAL "")
    string(APPEND failures "stderr was not empty\n")
endif()
if(NOT "${STDOUT}" STREQUAL "" AND NOT out MATCHES "${STDOUT}")
    string(APPEND failures "stdout does not match '${STDOUT}'\n")
endif()
if(NOT "${STATUS}" STREQUAL "0" AND "${STDOUT}" STREQUAL "" AND "${SCREEN}" STREQUAL ""
   AND NOT "${out}" STREQUAL "")
    string(APPEND failures "a refused run printed on stdout\n")
endif()
if(NOT "${SCREEN}" STREQUAL "")
    file(READ ${SCREEN} expected)
    if(NOT "${out}" STREQUAL "${expected}")
        # Kept for a look or for diffing against the expected screen.
        file(WRITE ${ACTUAL} "${out}")
        set(show_diff TRUE)
        string(APPEND failures "screen differs from ${SCREEN} (printed: ${ACTUAL})\n")
    endif()
endif()

if(NOT "${failures}" STREQUAL "")
    # NOTICE prints the text as it is; the error kinds would re-wrap the screens.
    message(NOTICE "kelx ${shown_args}\n${failures}--- stderr:\n${err}")
    if(show_diff)
        execute_process(COMMAND diff -u ${SCREEN} ${ACTUAL})
    endif()
    message(FATAL_ERROR "the run did not do what was expected")
endif()
