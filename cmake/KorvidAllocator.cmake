# korvid_link_allocator(<dir>): every program defined in <dir> and below
# links mimalloc ahead of every other library, and the C++ programs take
# their operator new and delete from util/ds_new_delete.cpp. Called once all
# targets exist.
find_library(KORVID_MIMALLOC NAMES mimalloc REQUIRED)
add_library(korvid_new_delete OBJECT ${CMAKE_SOURCE_DIR}/util/ds_new_delete.cpp)

function(korvid_link_allocator dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    target_link_options(${t} PRIVATE "LINKER:--push-state,--no-as-needed" ${KORVID_MIMALLOC} "LINKER:--pop-state")
    get_target_property(language ${t} LINKER_LANGUAGE)
    if(NOT language STREQUAL "C")
      target_link_libraries(${t} PRIVATE korvid_new_delete)
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    korvid_link_allocator(${child})
  endforeach()
endfunction()
