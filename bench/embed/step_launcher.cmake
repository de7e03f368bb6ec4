# Included by the benchmark's projects: run.sh measures each step's time and
# peak memory through this command, put before every compile, link and
# custom command.
set(BENCH_STEP_LAUNCHER "" CACHE STRING "Command to run each build step through")
if(BENCH_STEP_LAUNCHER)
  foreach(rule IN ITEMS COMPILE LINK CUSTOM)
    set_property(GLOBAL PROPERTY RULE_LAUNCH_${rule} "${BENCH_STEP_LAUNCHER}")
  endforeach()
endif()
