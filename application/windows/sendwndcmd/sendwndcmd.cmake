# The menu bridge's Windows-side helper: sendwndcmd.exe and its hook
# library, Windows programs built with MinGW-w64 into lib/wine of the
# product's root, where the product's wine finds the programs it names
# (--wl-app), and the relay that carries the helper's messages to the menu
# socket, in the root's bin beside that wine. Both bundles have them.
set(HW_SENDWNDCMD_SOURCE ${CMAKE_CURRENT_LIST_DIR})
find_program(HW_MINGW_CC x86_64-w64-mingw32-gcc)

add_executable(hwmenurelay ${HW_SENDWNDCMD_SOURCE}/menu_relay.cc)
set_target_properties(hwmenurelay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HW_APP_BUNDLE}/Contents/SharedSupport/quillet/bin)
add_dependencies(hearthway hwmenurelay)

set(HW_SENDWNDCMD_OUTPUTS)
if(HW_MINGW_CC)
  set(HW_SENDWNDCMD_DIR ${CMAKE_BINARY_DIR}/sendwndcmd)
  set(HW_MINGW_FLAGS -O2 -Wall -Wextra -Werror -static-libgcc)
  add_custom_command(OUTPUT ${HW_SENDWNDCMD_DIR}/sendwndcmd.exe ${HW_SENDWNDCMD_DIR}/sendwndhook.dll
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HW_SENDWNDCMD_DIR}
    COMMAND ${HW_MINGW_CC} ${HW_MINGW_FLAGS} -shared -o ${HW_SENDWNDCMD_DIR}/sendwndhook.dll
      ${HW_SENDWNDCMD_SOURCE}/menuhook.c
    COMMAND ${HW_MINGW_CC} ${HW_MINGW_FLAGS} -mwindows -o ${HW_SENDWNDCMD_DIR}/sendwndcmd.exe
      ${HW_SENDWNDCMD_SOURCE}/sendwndcmd.c -lcomdlg32 -lshell32
    DEPENDS ${HW_SENDWNDCMD_SOURCE}/sendwndcmd.c ${HW_SENDWNDCMD_SOURCE}/menuhook.c ${HW_SENDWNDCMD_SOURCE}/menuhook.h
    COMMENT "Building the Windows-side menu helper with MinGW-w64"
    VERBATIM)
  foreach(bundle ${HW_APP_BUNDLE} ${HW_OEM_BUNDLE})
    set(into ${bundle}/Contents/SharedSupport/quillet/lib/wine)
    add_custom_command(OUTPUT ${into}/sendwndcmd.exe ${into}/sendwndhook.dll
      COMMAND ${CMAKE_COMMAND} -E make_directory ${into}
      COMMAND ${CMAKE_COMMAND} -E copy ${HW_SENDWNDCMD_DIR}/sendwndcmd.exe ${HW_SENDWNDCMD_DIR}/sendwndhook.dll ${into}
      DEPENDS ${HW_SENDWNDCMD_DIR}/sendwndcmd.exe ${HW_SENDWNDCMD_DIR}/sendwndhook.dll
      VERBATIM)
    list(APPEND HW_SENDWNDCMD_OUTPUTS ${into}/sendwndcmd.exe ${into}/sendwndhook.dll)
  endforeach()
else()
  message(WARNING "x86_64-w64-mingw32-gcc not found (gcc-mingw-w64-x86-64): the product is built without its "
                  "Windows-side menu helper, and the menu bridge and File > Open find no helper")
endif()

set(HW_OEM_RELAY ${HW_OEM_BUNDLE}/Contents/SharedSupport/quillet/bin/hwmenurelay)
add_custom_command(OUTPUT ${HW_OEM_RELAY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HW_OEM_BUNDLE}/Contents/SharedSupport/quillet/bin
  COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:hwmenurelay> ${HW_OEM_RELAY}
  DEPENDS hwmenurelay
  VERBATIM)
add_custom_target(sendwndcmd ALL DEPENDS ${HW_SENDWNDCMD_OUTPUTS} ${HW_OEM_RELAY})
add_dependencies(sendwndcmd hearthway_resources hearthway_oem_resources)
add_dependencies(hearthway_oem sendwndcmd)
