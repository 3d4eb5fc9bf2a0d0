# pexora_add_gtest_suites(<target> [EXCLUDE <gtest patterns>] [PROPERTIES <name> <value>...]):
# one ctest test per GoogleTest suite of <target>, named after the suite, found when ctest
# starts (as gtest_discover_tests does with DISCOVERY_MODE PRE_TEST). A suite runs its cases
# in one process: a process of the sanitized test executable costs more to start and end than
# most of its cases take to run.
function(pexora_add_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXCLUDE" "PROPERTIES")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_tests.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
set(tests_file [==[${tests_file}]==])
set(exclude [==[${arg_EXCLUDE}]==])
set(properties [==[${arg_PROPERTIES}]==])
if(NOT EXISTS \"\${exe}\")
  add_test(${target}_NOT_BUILT \"\${exe}\")
  return()
endif()
if(NOT EXISTS \"\${tests_file}\" OR \"\${exe}\" IS_NEWER_THAN \"\${tests_file}\"
   OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN \"\${tests_file}\")
  set(filter \"*\")
  if(exclude)
    set(filter \"*-\${exclude}\")
  endif()
  execute_process(COMMAND \"\${exe}\" --gtest_list_tests \"--gtest_filter=\${filter}\" OUTPUT_VARIABLE listing
                  RESULT_VARIABLE result TIMEOUT 300)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR \"\${exe} --gtest_list_tests failed (\${result}):\\n\${listing}\")
  endif()
  set(content \"\")
  string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
  foreach(line IN LISTS lines)
    # A suite's line names it, ending in a dot (a typed suite's parameter follows as a comment);
    # its cases follow, indented.
    if(line MATCHES \"^([^ #][^ ]*)\\\\.( .*)?$\")
      set(suite \"\${CMAKE_MATCH_1}\")
      set(suite_filter \"\${suite}.*\")
      if(exclude)
        set(suite_filter \"\${suite}.*-\${exclude}\")
      endif()
      string(APPEND content \"add_test([==[\${suite}]==] [==[\${exe}]==] [==[--gtest_filter=\${suite_filter}]==])\\n\")
      string(APPEND content \"set_tests_properties([==[\${suite}]==] PROPERTIES \${properties})\\n\")
    endif()
  endforeach()
  file(WRITE \"\${tests_file}\" \"\${content}\")
endif()
include(\"\${tests_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
