# Read by ctest in every folder that holds test programs, after their cases are added:
# gives the long tests of test_costs.txt their cost, so that a run on a fresh tree starts
# them first. Names of other folders' tests are passed over by set_tests_properties.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/test_costs.txt" tanvo_cost_lines REGEX "^[0-9]")
foreach(tanvo_cost_line IN LISTS tanvo_cost_lines)
  string(REGEX MATCH "^([0-9.]+)[ \t]+([^ \t]+)" tanvo_cost_match "${tanvo_cost_line}")
  if(tanvo_cost_match)
    set_tests_properties("${CMAKE_MATCH_2}" PROPERTIES COST "${CMAKE_MATCH_1}")
  endif()
endforeach()
