# SPDX-License-Identifier: GPL-3.0-or-later
# The process spawner of tests/support (child_process.h), a library
# of its own so that the benchmarks, built without the tests, share it.
if(NOT TARGET nibblewire_child_process)
  add_library(nibblewire_child_process STATIC ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp)
  target_include_directories(nibblewire_child_process PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(nibblewire_child_process PUBLIC nibblewire_port)
endif()
