# The Windows installer, build-windows/tarnovid-setup.exe, made by NSIS's makensis from
# packaging/windows/tarnovid.nsi: the program, CITESTE-MA.txt and the licences of what it
# carries (TARNOVID_WIN_DEPS/share/licenses). Included from the top CMakeLists.txt in
# the Windows build once the program's target exists.

# CITESTE-MA.txt as Windows' Notepad reads it best: UTF-8 with a byte-order mark and
# CRLF line ends. The zip of scripts/build-windows takes this copy too.
set(TV_README ${CMAKE_BINARY_DIR}/generated/CITESTE-MA.txt)
set(readme_src ${CMAKE_SOURCE_DIR}/packaging/windows/CITESTE-MA.txt)
add_custom_command(
  OUTPUT ${TV_README}
  COMMAND sh -c "{ printf '\\357\\273\\277'; sed 's/$/\\r/' \"$0\"; } > \"$1\"" ${readme_src}
          ${TV_README}
  DEPENDS ${readme_src} VERBATIM)

set(nsi ${CMAKE_SOURCE_DIR}/packaging/windows/tarnovid.nsi)
set(setup ${CMAKE_BINARY_DIR}/tarnovid-setup.exe)
set(licenses ${TARNOVID_WIN_DEPS}/share/licenses)
# The licence texts with CRLF line ends, as in the zip.
set(licenses_crlf ${CMAKE_BINARY_DIR}/generated/licente)
add_custom_command(
  OUTPUT ${setup}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${licenses_crlf}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${licenses_crlf}
  COMMAND sh -c "for f in \"$0\"/*; do sed 's/$/\\r/' \"$f\" > \"$1/$(basename \"$f\")\"; done"
          ${licenses} ${licenses_crlf}
  COMMAND makensis -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
          -DVERSION4=${PROJECT_VERSION}.0 -DEXE=$<TARGET_FILE:tarnovid> -DREADME=${TV_README}
          -DLICENSES=${licenses_crlf} -DICON=${TV_ICON} -DOUTFILE=${setup} ${nsi}
  DEPENDS tarnovid ${nsi} ${TV_README} ${TV_ICON}
  COMMENT "Making tarnovid-setup.exe" VERBATIM)
add_custom_target(setup ALL DEPENDS ${setup})

# Installs and uninstalls the setup silently in a Wine prefix of its own and checks what
# each leaves (tests/installer/check-setup).
if(BUILD_TESTING)
  add_test(NAME setup_wine
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/installer/check-setup ${setup}
                   ${CMAKE_BINARY_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine-setup)
  set_tests_properties(setup_wine PROPERTIES LABELS windows TIMEOUT 300)
endif()
