# Runs the "icann" extraction on fixtures: LF and CRLF lists give the same rules, and a list
# without an ICANN rule fails. Inputs: GENERATOR, FIXTURES, WORK_DIR.
file(MAKE_DIRECTORY "${WORK_DIR}")

function(extract in out result_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -P ${GENERATOR}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  set(${result_var} ${result} PARENT_SCOPE)
endfunction()

file(READ "${FIXTURES}/expected.txt" expected)
file(READ "${FIXTURES}/list.dat" lf)
string(REPLACE "\n" "\r\n" crlf "${lf}")
file(WRITE "${WORK_DIR}/list_crlf.dat" "${crlf}")

foreach(input "${FIXTURES}/list.dat" "${WORK_DIR}/list_crlf.dat")
  file(REMOVE "${WORK_DIR}/out.txt")
  extract("${input}" "${WORK_DIR}/out.txt" result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "extraction of ${input} failed")
  endif()
  file(READ "${WORK_DIR}/out.txt" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "extraction of ${input} gave:\n${actual}\nexpected:\n${expected}")
  endif()
endforeach()

foreach(input "${FIXTURES}/no_icann_rule.dat" "${FIXTURES}/expected.txt")
  extract("${input}" "${WORK_DIR}/none.txt" result)
  if(result EQUAL 0)
    message(FATAL_ERROR "extraction of ${input} succeeded without an ICANN rule")
  endif()
endforeach()
