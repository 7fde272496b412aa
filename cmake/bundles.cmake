# Loadable bundles: a shared library laid out as a bundle folder,
#   <dir>/<name>.bundle/Contents/Info.plist     names the executable
#   <dir>/<name>.bundle/Contents/MacOS/<name>   the library
# which the back end finds among a bundle's resources and opens with
# dlopen. A program of the build tree is not inside an application bundle:
# its resources are its own folder, so each folder holding programs that
# run the server gets the bundles they load (hw_glx_bundles).

# hw_loadable_bundle(<target> <name> <dir> SOURCES ... [DEFINITIONS ...])
function(hw_loadable_bundle target name dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "SOURCES;DEFINITIONS")
  add_library(${target} MODULE ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${dir}/${name}.bundle/Contents/MacOS
    # Only the entry points the back end binds by name are exported.
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${HW_LAYER_VIEWS}/darwin)
  target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  # Its own calls stay inside it even when the program has a function of
  # the same name.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  set(HW_BUNDLE_EXECUTABLE ${name})
  string(MAKE_C_IDENTIFIER ${name} identifier)
  set(HW_BUNDLE_IDENTIFIER org.hearthway.${identifier})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/bundle-Info.plist.in ${dir}/${name}.bundle/Contents/Info.plist @ONLY)
endfunction()

# hw_glx_bundles(<target> <dir>): the product's GLX bundles in <dir>, the
# platform GL's and the software one's (one module answers for both);
# <target> builds them.
function(hw_glx_bundles target dir)
  set(source ${CMAKE_SOURCE_DIR}/programs/Xserver/hw/darwin/bundles/glxBundle.cc)
  hw_loadable_bundle(${target}_cgl glxCGL ${dir} SOURCES ${source})
  hw_loadable_bundle(${target}_mesa glxMesa ${dir} SOURCES ${source})
  add_custom_target(${target} DEPENDS ${target}_cgl ${target}_mesa)
endfunction()
