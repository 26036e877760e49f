# Writes the ICANN section of the Public Suffix List, one rule per line (LF), for the "icann"
# resource, or with SECTION=PRIVATE its private section (the names providers give their
# customers) for "private_suffixes" (run with cmake -P). Inputs: IN (public_suffix_list.dat,
# LF or CRLF), OUT, SECTION.
# Comments and blank lines are dropped; fails when the section holds no rule, so a moved or
# truncated list never ships as an empty one.
file(READ "${IN}" text)
string(REPLACE "\r" "" text "${text}")

if(NOT SECTION)
  set(SECTION ICANN)
endif()
set(begin_marker "// ===BEGIN ${SECTION} DOMAINS===")
set(end_marker "// ===END ${SECTION} DOMAINS===")
string(FIND "${text}" "${begin_marker}" begin)
string(FIND "${text}" "${end_marker}" end)
if(begin EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${IN}: no ${SECTION} section")
endif()
string(LENGTH "${begin_marker}" marker_length)
math(EXPR start "${begin} + ${marker_length}")
math(EXPR length "${end} - ${start}")
string(SUBSTRING "${text}" ${start} ${length} section)

# A rule is the first word of its line.
string(REGEX REPLACE "[ \t][^\n]*" "" section "\n${section}\n")
string(REGEX REPLACE "\n//[^\n]*" "" section "${section}")
string(REGEX REPLACE "\n\n+" "\n" section "${section}")
string(REGEX REPLACE "^\n" "" section "${section}")
if(section STREQUAL "")
  message(FATAL_ERROR "${IN}: no ${SECTION} rule found")
endif()

if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL section)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${section}")
