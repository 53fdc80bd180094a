# Run as a test program is linked, after its cases are listed (tanvo_discover with GROUPS): writes
# the CTest entries that run the program's quick cases several to a process in a whole run.
# A sanitized test program takes about a tenth of a second to start and end before a case does
# anything, which most unit-test cases need less than; a group pays it once for all its cases.
#
#   cmake -D SETTINGS=<exe>_groups_in.cmake -P test_groups.cmake
#
# SETTINGS sets TESTS (the file of the program's cases the discovery wrote), OUT (the file to
# write), EXE, DIR (the working folder), LABELS (the program's), COSTS (ctest's cost data of
# earlier runs, CTestCostData.txt, which need not exist), CASE_COSTS (cmake/case_costs.txt, the
# costs of the cases the cost data lacks: on a fresh tree, all), LONG (cmake/test_costs.txt), ALONE
# (regular expressions of cases that keep a process of their own) and SECONDS (the work a group
# holds).
#
# Each group is an entry `<exe>.group_<n>` labelled `group` that runs its cases in one process
# (`--gtest_filter=A.a:B.b...`); it fails when one of them fails, and GoogleTest's output names
# the case, its file and its line. Each case a group holds keeps its entry of its own, labelled
# `grouped`: a whole run leaves those out (`ctest -LE '^grouped$'`), a run of some tests by name
# or label leaves the groups out (`-LE '^group$'`). A case stays out of every group, and runs alone in
# a whole run too, when it is disabled, a fuzz driver, named in LONG, matched by ALONE, known to take a
# second or more (ctest's cost of its last run alone, else the cost list's), or of no known cost: it
# gains little from sharing a process and would hold its group up, and a case new or renamed since
# the last cost list may be a heavy one (a group of such cases weighed as quick ones took 51 s alone
# and over 300 s under load). Run alone, it gets a cost of its own in ctest's data, by which the
# next grouping weighs it, and tools/test-costs puts it in the cost list.
cmake_minimum_required(VERSION 3.25)
include("${SETTINGS}")

# A case's cost as ctest measured it includes the program's start and end, which a group pays
# once: about this much (in milliseconds) for a big sanitized program.
set(start_ms 80)
# A case that took this long alone (milliseconds) keeps its process.
set(alone_ms 1000)
# At most this many cases to a group, however light: a failing group's output stays readable.
set(most_cases 64)

# Seconds as ctest writes them (`0.304224`, `5e-05`) in whole milliseconds.
function(to_ms value out)
  set(ms 0)
  if(value MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 frac)
    math(EXPR ms "${CMAKE_MATCH_1} * 1000 + 1${frac} - 1000")
  endif()
  set(${out} ${ms} PARENT_SCOPE)
endfunction()

# The names of the cases the LONG list, the cost data and the cost list know. Lines are `cost name`
# (the lists) and `name runs cost` (the data, up to `---`; the failed tests follow). A name that
# is not made of these characters keeps its process (they are the ones a variable's name and a
# filter may hold).
set(plain "^[A-Za-z0-9_/.+-]+$")
if(EXISTS "${LONG}")
  file(STRINGS "${LONG}" long_lines REGEX "^[0-9.]+[ \t]+[A-Za-z0-9_/.+-]+$")
  foreach(line IN LISTS long_lines)
    string(REGEX REPLACE "^[0-9.]+[ \t]+" "" name "${line}")
    set("long.${name}" 1)
  endforeach()
endif()
if(EXISTS "${COSTS}")
  file(STRINGS "${COSTS}" cost_lines REGEX "^[A-Za-z0-9_/.+-]+ [0-9]+ [0-9.e+-]+$")
  foreach(line IN LISTS cost_lines)
    if(line MATCHES "^([^ ]+) [0-9]+ ([0-9.e+-]+)$")
      set("cost.${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endif()
# The tree's own data first: it is this machine's, and the latest.
if(EXISTS "${CASE_COSTS}")
  file(STRINGS "${CASE_COSTS}" cost_lines REGEX "^[0-9.]+ [A-Za-z0-9_/.+-]+$")
  foreach(line IN LISTS cost_lines)
    # (Matched first: the arguments of an if() are expanded before it matches.)
    if(line MATCHES "^([0-9.]+) (.+)$")
      if(NOT DEFINED "cost.${CMAKE_MATCH_2}")
        set("cost.${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
endif()

# The discovery's file has an add_test line and a set_tests_properties line per case. Brackets
# and semicolons in it would upset CMake's lists: they are swapped out while it is read.
string(ASCII 1 open)
string(ASCII 2 close)
string(ASCII 3 semi)
file(READ "${TESTS}" text)
string(REPLACE "[" "${open}" text "${text}")
string(REPLACE "]" "${close}" text "${text}")
string(REPLACE ";" "${semi}" text "${text}")
string(REPLACE "\n" ";" text "${text}")

set(cases)      # ctest names of the cases grouped, in their order
set(filters)    # their GoogleTest names
set(works)      # their work in milliseconds
set(name "")
foreach(line IN LISTS text)
  if(line MATCHES "^add_test\\(${open}=+${open}(.+)${close}=+${close}  [^ ]+ ${open}==${open}--gtest_filter=(.+)${close}==${close} --gtest_also_run_disabled_tests\\)$")
    set(name "${CMAKE_MATCH_1}")
    set(filter "${CMAKE_MATCH_2}")
    continue()
  endif()
  if(name STREQUAL "" OR NOT line MATCHES "^set_tests_properties\\(")
    continue()
  endif()
  set(this "${name}")
  set(name "")
  if(line MATCHES " DISABLED YES " OR NOT this MATCHES "${plain}" OR NOT filter MATCHES "${plain}"
     OR DEFINED "long.${this}")
    continue()
  endif()
  # A fuzz driver runs for two seconds by design.
  set(alone FALSE)
  foreach(re IN LISTS ALONE ITEMS "^Fuzz\\.")
    if(this MATCHES "${re}")
      set(alone TRUE)
      break()
    endif()
  endforeach()
  if(alone)
    continue()
  endif()
  if(NOT DEFINED "cost.${this}")
    continue()
  endif()
  to_ms("${cost.${this}}" cost)
  if(cost GREATER_EQUAL alone_ms)
    continue()
  endif()
  math(EXPR work "${cost} - ${start_ms}")
  if(work LESS 1)
    set(work 1)
  endif()
  list(APPEND cases "${this}")
  list(APPEND filters "${filter}")
  list(APPEND works "${work}")
endforeach()

# The cases in their order, a group closed once its work reaches SECONDS.
to_ms("${SECONDS}" budget_ms)
string(REPLACE "," ";" labels "${LABELS}")
set(script "")
set(group 0)
set(members)
set(member_filters)
set(sum 0)
macro(close_group)
  list(LENGTH members size)
  if(size GREATER 0)
    math(EXPR group "${group} + 1")
    set(entry "${EXE_NAME}.group_${group}")
    list(JOIN member_filters ":" joined)
    # The cost lets ctest start the heaviest first on a tree without cost data of its own.
    math(EXPR cost_ms "${sum} + ${start_ms}")
    math(EXPR cost_s "${cost_ms} / 1000")
    math(EXPR cost_frac "${cost_ms} % 1000 + 1000")
    string(SUBSTRING "${cost_frac}" 1 3 cost_frac)
    string(APPEND script "add_test([==[${entry}]==] [==[${EXE}]==] [==[--gtest_filter=${joined}]==])\n"
      "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==] "
      "LABELS [==[${labels};group]==] TIMEOUT 300 COST ${cost_s}.${cost_frac})\n")
    foreach(member IN LISTS members)
      string(APPEND script "set_tests_properties([==[${member}]==] PROPERTIES LABELS [==[${labels};grouped]==])\n")
    endforeach()
  endif()
  set(members)
  set(member_filters)
  set(sum 0)
endmacro()
foreach(this filter work IN ZIP_LISTS cases filters works)
  list(APPEND members "${this}")
  list(APPEND member_filters "${filter}")
  math(EXPR sum "${sum} + ${work}")
  list(LENGTH members size)
  if(sum GREATER_EQUAL budget_ms OR size GREATER_EQUAL most_cases)
    close_group()
  endif()
endforeach()
close_group()
file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")
