# The program proper, every subsystem but the DOS layer, and the warnings it
# is built with: shared by the main build, the DOS build and the fuzz build,
# so that all of them compile the same files the same way.  Paths are
# relative to the top of the source tree (REDAT_ROOT).
set(REDAT_PROGRAM_SOURCE_NAMES
  console/console.cpp
  files/listing.cpp
  files/stamp_file.cpp
  files/subdir_queue.cpp
  paths/file_list.cpp
  paths/normalize.cpp
  run/command_line.cpp
  run/fatal.cpp
  run/run_state.cpp
  run/start_up.cpp
  stamps/stamp_display.cpp
  stamps/user_stamp.cpp
  switches/copy_attr_switch.cpp
  switches/date_time_switch.cpp
  switches/switch_table.cpp)
set(REDAT_PROGRAM_SOURCES "")
foreach(name ${REDAT_PROGRAM_SOURCE_NAMES})
  list(APPEND REDAT_PROGRAM_SOURCES ${REDAT_ROOT}/${name})
endforeach()

set(REDAT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
