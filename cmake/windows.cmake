# The Windows build, cross-compiled on Debian with cmake/mingw-w64.cmake (see
# scripts/build-windows). Included from the top CMakeLists before the libraries are
# looked for.

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
# The program as shipped carries no symbols (the FFmpeg inside it is most of its size).
string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -s")
# Debian's libz-mingw-w64-dev has both an import library and a static one.
set(ZLIB_USE_STATIC_LIBS ON)
# DLLs that are not among Windows' known DLLs would be looked for beside the program
# first (a Downloads folder holds whatever a web page put there) if the program imported
# them when it starts. They are delay-loaded instead: each is loaded at its first call,
# after the program has limited the DLL search to System32 (platform::hardenProcess).
# The import libraries in delaylib/ stand in for mingw-w64's of the same name, for every
# library of the link (libcurl's Schannel code included); scripts/build-windows checks
# the program's import table.
set(TV_DELAY_DLLS bcrypt crypt32)
set(_delaylib ${CMAKE_BINARY_DIR}/delaylib)
file(MAKE_DIRECTORY ${_delaylib})
find_program(TV_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(TV_NM x86_64-w64-mingw32-nm REQUIRED)
foreach(dll ${TV_DELAY_DLLS})
  if(EXISTS ${_delaylib}/lib${dll}.a)
    continue()
  endif()
  find_file(_implib_${dll} lib${dll}.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH
            REQUIRED)
  # Every function the system's import library offers, so any caller finds its own.
  execute_process(COMMAND ${TV_NM} ${_implib_${dll}} OUTPUT_VARIABLE _syms
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" _imps "${_syms}")
  list(TRANSFORM _imps REPLACE " I __imp_" "")
  list(REMOVE_DUPLICATES _imps)
  list(JOIN _imps "\n" _exports)
  file(WRITE ${_delaylib}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${_exports}\n")
  execute_process(COMMAND ${TV_DLLTOOL} --input-def ${_delaylib}/${dll}.def --dllname
                          ${dll}.dll --output-delaylib ${_delaylib}/lib${dll}.a
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
link_directories(BEFORE ${_delaylib})

# The shell (folder dialog, COM), the window functions and the TCP table the platform
# layer calls.
set(TV_PLATFORM_SYSLIBS shell32 ole32 user32 ws2_32)

# Test programs run under Wine, in a prefix of this build tree, through this wrapper.
# Wine opens web addresses with the host's xdg-open: the wrapper puts a fake one first
# on PATH, which only notes its arguments, so that no test ever starts a real browser.
set(TV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TV_FAKE_BIN ${CMAKE_BINARY_DIR}/fake-bin)
file(CONFIGURE OUTPUT ${TV_FAKE_BIN}/xdg-open @ONLY CONTENT [[
#!/bin/sh
# Stands in for the desktop's opener under Wine: notes what it was asked to open.
printf '%s\n' "$*" >> "${TARNOVID_OPENED_LOG:-@TV_FAKE_BIN@/opened.log}"
]])
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run @ONLY CONTENT [[
#!/bin/sh
# Runs a Windows program of this build under Wine: wine-run PROGRAM.exe ARGS...
export WINEPREFIX="${TARNOVID_WINEPREFIX:-@TV_WINEPREFIX@}"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no menu entries on the host's desktop. The DLLs
# the program delay-loads are looked for as Windows looks for them (a DLL found on the
# search path before Wine's own), so a test sees what a DLL planted beside a program
# would do.
export WINEDLLOVERRIDES="bcrypt,crypt32=n,b;mscoree,mshtml=;winemenubuilder.exe=d"
export PATH="@TV_FAKE_BIN@:$PATH"
exec wine "$@"
]])
file(CHMOD ${TV_FAKE_BIN}/xdg-open ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ
     OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# The program's icon, drawn from packaging/tarnovid.svg at build time (rsvg-convert of
# librsvg2-bin, icotool of icoutils): one .ico with the sizes Windows asks for.
set(TV_ICON ${CMAKE_BINARY_DIR}/generated/tarnovid.ico)
set(TV_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/tarnovid.svg)
set(ico_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${CMAKE_BINARY_DIR}/generated/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND rsvg-convert -w ${size} -h ${size} ${TV_ICON_SVG} -o ${png}
                     DEPENDS ${TV_ICON_SVG} VERBATIM)
  list(APPEND ico_pngs ${png})
endforeach()
# The 256-pixel picture goes in as PNG (as Windows reads it since Vista), the small
# ones as bitmaps.
list(POP_BACK ico_pngs ico_png256)
add_custom_command(OUTPUT ${TV_ICON} COMMAND icotool -c -o ${TV_ICON} ${ico_pngs} -r ${ico_png256}
                   DEPENDS ${ico_pngs} ${ico_png256} COMMENT "Drawing tarnovid.ico" VERBATIM)

# tarnovid_windows_program(TARGET): a program without a console window (the GUI
# subsystem; its standard output still reaches a file or pipe it was given), with the
# manifest that makes UTF-8 its code page, the icon, and version information naming the
# product and its version (what Explorer's Properties and the list of programs show).
function(tarnovid_windows_program target)
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  set(manifest ${CMAKE_SOURCE_DIR}/cmake/windows/tarnovid.manifest)
  set(icon ${TV_ICON})
  set(v ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(version ${PROJECT_VERSION})
  set(exe_name ${target}.exe)
  file(CONFIGURE OUTPUT ${rc} @ONLY CONTENT [[
// Generated by cmake/windows.cmake; do not edit.
1 24 "@manifest@"
1 ICON "@icon@"
1 VERSIONINFO
FILEVERSION @v@
PRODUCTVERSION @v@
FILEFLAGSMASK 0x3f
FILEFLAGS 0
FILEOS 0x40004
FILETYPE 1
FILESUBTYPE 0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "041804b0"
    BEGIN
      VALUE "CompanyName", "Tarnovid"
      VALUE "FileDescription", "Tarnovid - descarca inregistrarile de pe NVR-uri"
      VALUE "FileVersion", "@version@"
      VALUE "InternalName", "@target@"
      VALUE "OriginalFilename", "@exe_name@"
      VALUE "ProductName", "Tarnovid"
      VALUE "ProductVersion", "@version@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x418, 1200
  END
END
]])
  target_sources(${target} PRIVATE ${rc} ${TV_ICON})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${manifest};${TV_ICON}")
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
