# The study workflow's tests (Python and a shell harness), run by CTest like the others.
# Included from the top CMakeLists.txt.
find_program(KV_PYTHON3 python3)
if(KV_PYTHON3)
  foreach(t study_description study_table)
    add_test(NAME workflows.${t}
             COMMAND ${KV_PYTHON3} -m unittest -v test_${t}
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/workflows)
  endforeach()
  # The example study with four jobs, every run against the same run made by hand.
  add_test(NAME workflows.example_study
           COMMAND ${KV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/workflows/test_example_study.py
                   --bin ${CMAKE_BINARY_DIR})
  # The checks of a study at launch, and what a failed rerun leaves.
  add_test(NAME workflows.study_launch
           COMMAND ${KV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/workflows/test_study_launch.py
                   --bin ${CMAKE_BINARY_DIR})
  set_tests_properties(workflows.study_launch PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # A study whose every path and name holds shell code, quotes, spaces and line ends.
  add_test(NAME workflows.hostile_names
           COMMAND ${KV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/workflows/test_hostile_names.py
                   --bin ${CMAKE_BINARY_DIR})
  set_tests_properties(workflows.hostile_names PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The same study through a one-node Slurm started for the test; a skip when it cannot start.
  add_test(NAME workflows.slurm_local
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/workflows/slurm_local.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(workflows.example_study workflows.slurm_local PROPERTIES
                       SKIP_RETURN_CODE 77 TIMEOUT 900)
  # The Slurm node takes four cores and the local study four jobs: not beside each other.
  set_tests_properties(workflows.slurm_local PROPERTIES RUN_SERIAL TRUE)
endif()
