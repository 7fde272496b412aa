# Builds the server's layers from server/layers.txt: one object library per
# layer, compiled against an include view (a folder of links, made here) that
# holds only the layer's own folders and those below it. hwserver is the
# archive of every layer.

set(HW_LAYER_VIEWS ${CMAKE_BINARY_DIR}/layers)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/layers.txt)
file(STRINGS ${CMAKE_SOURCE_DIR}/server/layers.txt hw_layer_lines REGEX "^[a-z]")
set(HW_LAYERS)
foreach(line ${hw_layer_lines})
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(POP_FRONT fields first)
  if(first STREQUAL "sees")
    list(POP_FRONT fields layer)
    set(hw_sees_${layer} ${fields})
    continue()
  endif()
  list(APPEND HW_LAYERS ${first})
  set(folders)
  set(below)
  foreach(f ${fields})
    if(f MATCHES "/|^programs$|^platform$|^application$")
      list(APPEND folders ${f})
    elseif(NOT f STREQUAL "-")
      list(APPEND below ${f})
    endif()
  endforeach()
  set(hw_folders_${first} ${folders})
  set(hw_below_${first} ${below})
endforeach()

# What the build graph cannot say about the layers (see scripts/check-layout)
# is checked before any layer is compiled: every layer's target depends on it.
file(GLOB_RECURSE HW_LAYOUT_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/server/*.h ${CMAKE_SOURCE_DIR}/server/*.cc ${CMAKE_SOURCE_DIR}/programs/*.h
  ${CMAKE_SOURCE_DIR}/programs/*.cc ${CMAKE_SOURCE_DIR}/application/*.h ${CMAKE_SOURCE_DIR}/application/*.cc)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layout.checked
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layout ${CMAKE_SOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layout.checked
  DEPENDS ${HW_LAYOUT_INPUTS} ${CMAKE_SOURCE_DIR}/scripts/check-layout ${CMAKE_SOURCE_DIR}/server/layers.txt
  COMMENT "Checking the layers' includes")
add_custom_target(layout_check ALL DEPENDS ${CMAKE_BINARY_DIR}/layout.checked)

# The folders a layer sees: its own and, transitively, those below it.
function(hw_layer_visible layer out)
  set(seen ${hw_folders_${layer}})
  foreach(b ${hw_below_${layer}})
    hw_layer_visible(${b} sub)
    list(APPEND seen ${sub})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(HW_LAYER_TARGETS)
foreach(layer ${HW_LAYERS})
  set(view ${HW_LAYER_VIEWS}/${layer})
  file(REMOVE_RECURSE ${view})
  hw_layer_visible(${layer} visible)
  foreach(folder ${visible})
    # server/dix is seen as "dix/..."; programs, platform and application by their own names.
    string(REGEX REPLACE "^server/" "" name ${folder})
    # A layer nested in the folder of another the view already holds is seen
    # through that folder's link.
    set(nested FALSE)
    foreach(other ${visible})
      string(FIND "${folder}" "${other}/" at)
      if(at EQUAL 0)
        set(nested TRUE)
      endif()
    endforeach()
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder} AND NOT nested)
      get_filename_component(parent ${view}/${name} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${name} SYMBOLIC)
    endif()
  endforeach()
  foreach(header ${hw_sees_${layer}})
    get_filename_component(parent ${view}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/server/${header} ${view}/${header} SYMBOLIC)
  endforeach()

  set(sources)
  foreach(folder ${hw_folders_${layer}})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cc)
    list(APPEND sources ${found})
  endforeach()
  # A folder of another layer nested in this one's is that layer's (and a
  # folder of this layer nested in another's stays this layer's).
  foreach(other ${HW_LAYERS})
    foreach(folder ${hw_folders_${other}})
      foreach(mine ${hw_folders_${layer}})
        string(FIND "${folder}" "${mine}/" at)
        if(NOT other STREQUAL layer AND at EQUAL 0)
          list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${folder}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
  # The platform's stand-ins are libraries of their own (platform/).
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/platform/")
  # Loadable bundles are libraries of their own (cmake/bundles.cmake).
  list(FILTER sources EXCLUDE REGEX "/programs/Xserver/hw/darwin/bundles/")
  list(FILTER sources EXCLUDE REGEX "/application/plugins/")
  # The product's command-line tools are programs of their own.
  list(FILTER sources EXCLUDE REGEX "/application/tools/")
  # The process entry is the program's, not the archive's.
  list(FILTER sources EXCLUDE REGEX "/application/main\\.cc$")
  list(FILTER sources EXCLUDE REGEX "/application/interpreter_exit\\.cc$")
  if(sources)
    add_library(hw_${layer} OBJECT ${sources})
    target_include_directories(hw_${layer} PRIVATE ${view})
    list(APPEND HW_LAYER_TARGETS hw_${layer})
    set(scope PUBLIC)
  else()  # a layer whose folders hold only headers so far
    add_library(hw_${layer} INTERFACE)
    set(scope INTERFACE)
  endif()
  foreach(b ${hw_below_${layer}})
    target_link_libraries(hw_${layer} ${scope} hw_${b})
  endforeach()
  add_dependencies(hw_${layer} layout_check)
endforeach()

# What a layer needs from outside the project.
target_link_libraries(hw_os PUBLIC Threads::Threads PkgConfig::XAU PkgConfig::XDMCP)
target_link_libraries(hw_windows PUBLIC PkgConfig::XFONT2)
target_link_libraries(hw_extensions PUBLIC PkgConfig::XKBFILE)
target_link_libraries(hw_lbxcodec PUBLIC PkgConfig::ZLIB)

# The arc code's pixels depend on exact double arithmetic: no fused
# multiply-adds, never fast-math.
file(GLOB hw_arc_sources ${CMAKE_SOURCE_DIR}/server/mi/*arc*.cc ${CMAKE_SOURCE_DIR}/server/fb/*arc*.cc)
set_source_files_properties(${hw_arc_sources} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

set(hw_objects)
foreach(t ${HW_LAYER_TARGETS})
  list(APPEND hw_objects $<TARGET_OBJECTS:${t}>)
endforeach()
# One archive: the linker rescans it, so a hook that a lower layer calls and a
# higher one defines resolves whatever the order of the objects.
add_library(hwserver STATIC ${hw_objects})
target_link_libraries(hwserver PUBLIC Threads::Threads PkgConfig::XAU PkgConfig::XDMCP PkgConfig::XFONT2 PkgConfig::XKBFILE
  PkgConfig::ZLIB vmac)
# The same objects as one shared library, for the test programs: hundreds
# of programs each carrying a copy of the whole server would take tens of
# gigabytes. The layers are compiled position-independent for it, and a
# test's own definition of a server symbol still takes the place of the
# server's, as it does in a static link.
foreach(t ${HW_LAYER_TARGETS})
  set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endforeach()
add_library(hwserver_shared SHARED ${hw_objects})
target_link_libraries(hwserver_shared PUBLIC Threads::Threads PkgConfig::XAU PkgConfig::XDMCP PkgConfig::XFONT2
  PkgConfig::XKBFILE PkgConfig::ZLIB vmac)
# Tests, benchmarks and tools see every layer; the process entry sees what the
# back end sees.
add_library(hwserver_all_layers INTERFACE)
target_include_directories(hwserver_all_layers INTERFACE ${CMAKE_SOURCE_DIR}/server ${CMAKE_SOURCE_DIR})
target_link_libraries(hwserver_all_layers INTERFACE hwserver)
add_library(hwserver_all_layers_shared INTERFACE)
target_include_directories(hwserver_all_layers_shared INTERFACE ${CMAKE_SOURCE_DIR}/server ${CMAKE_SOURCE_DIR})
target_link_libraries(hwserver_all_layers_shared INTERFACE hwserver_shared)
