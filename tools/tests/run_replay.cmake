# Runs brevant-replay and checks its exit status, its output and its message.
# -DTOOL, -DARGS (a list), -DEXIT, optional -DEXPECTED (file), -DSTDERR (text),
# -DACTUAL (where a differing output is kept).
execute_process(COMMAND ${TOOL} ${ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL EXIT)
    message(FATAL_ERROR "exit status ${status}, expected ${EXIT}\n${errors}")
endif()
if(STDERR)
    string(FIND "${errors}" "${STDERR}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "message lacks '${STDERR}':\n${errors}")
    endif()
endif()
if(EXPECTED)
    file(READ ${EXPECTED} expected)
    if(NOT output STREQUAL expected)
        file(WRITE ${ACTUAL} "${output}")
        message(FATAL_ERROR "output differs from ${EXPECTED}; actual output in ${ACTUAL}")
    endif()
endif()
