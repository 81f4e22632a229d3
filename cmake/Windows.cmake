# The Windows build: Pocklewit.exe, a 32-bit GUI program with the C and C++ run-time linked in,
# the Unicode API throughout, and the pictures, description, icon and version as resources.
# Included by the top-level CMakeLists.txt once `platform`, `program` and `resources` exist.
enable_language(RC)

# Each resource as RCDATA, so the platform reads the very bytes it reads on Linux; the icon also
# as an ICON group for Explorer, the task bar and LoadIconW, with more sizes (an ICON and an
# RCDATA may share a name).
set(rcdata "")
set(resource_files "")
foreach(entry IN LISTS resources)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 path)
  string(APPEND rcdata "${name} RCDATA \"${path}\"\n")
  list(APPEND resource_files "${path}")
endforeach()
# The version as Windows numbers it, four numbers from the project's (0.02 is 0.2.0.0), and the
# copyright line of LICENSE.
set(version_numbers)
foreach(part MAJOR MINOR PATCH TWEAK)
  math(EXPR number "0${PROJECT_VERSION_${part}} + 0")
  list(APPEND version_numbers ${number})
endforeach()
list(JOIN version_numbers "." version_numbers_dotted)
list(JOIN version_numbers ", " version_numbers)
file(STRINGS LICENSE copyright REGEX "^Copyright" LIMIT_COUNT 1)
set(exe_icon ${CMAKE_SOURCE_DIR}/resources/ExeIcon.ico)
set(manifest ${CMAKE_BINARY_DIR}/Pocklewit.manifest)
configure_file(platform/backends/win32/Pocklewit.manifest.in ${manifest} @ONLY)
configure_file(platform/backends/win32/Pocklewit.rc.in ${CMAKE_BINARY_DIR}/Pocklewit.rc @ONLY)
set(rc ${CMAKE_BINARY_DIR}/Pocklewit.rc)
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${resource_files};${exe_icon};${manifest}")

add_library(backend_win32 STATIC
  platform/backends/win32/Win32Backend.cpp platform/backends/win32/Windows.cpp
  platform/backends/win32/Pictures.cpp platform/backends/win32/Events.cpp
  platform/backends/win32/MessageBox.cpp)
target_compile_definitions(backend_win32 PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_include_directories(backend_win32 PRIVATE platform/backends)
target_link_libraries(backend_win32 PUBLIC user32 gdi32)

# Only the code and data each program reaches (every function in a section of its own:
# cmake/mingw-i686.cmake).
set(static_runtime -static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>
  -Wl,--gc-sections)

add_executable(Pocklewit WIN32 src/main.cpp ${rc})
target_link_libraries(Pocklewit PRIVATE program platform backend_win32)
# Terminal-server aware: no compatibility shims under Remote Desktop. The platform's plain
# terminate handler (platform/Terminate.cpp), asked for by name as the Linux link asks for it, so
# that the C++ run-time's, and the name demangler it brings, stay out. Sections aligned to pages
# in the file as in memory, so that Wine maps the image from the file (shared, read as needed)
# instead of copying all of it into private memory.
target_link_options(Pocklewit PRIVATE ${static_runtime} -Wl,--tsaware
  -Wl,--undefined=__ZN9__gnu_cxx27__verbose_terminate_handlerEv
  -Wl,--file-alignment=4096 -Wl,--section-alignment=4096)

# Starts a program with an exact raw command line, for the end-to-end tests under Wine.
add_executable(launch tests/windows/Launch.cpp)
target_compile_definitions(launch PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
target_link_options(launch PRIVATE ${static_runtime} -municode)

# Posts WM_QUIT to a running Pocklewit, for the end-to-end tests under Wine.
add_executable(quit tests/windows/Quit.cpp)
target_compile_definitions(quit PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
target_link_options(quit PRIVATE ${static_runtime} -municode)

# The benchmark's least Win32 mover, measured beside Pocklewit.exe under Wine (make bench).
add_executable(bench-mover WIN32 bench/mover.cpp)
target_compile_definitions(bench-mover PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN
  "BUTTON_BMP=\"${CMAKE_SOURCE_DIR}/resources/ButtonUp.bmp\"")
set_source_files_properties(bench/mover.cpp PROPERTIES
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/resources/ButtonUp.bmp)
target_link_options(bench-mover PRIVATE ${static_runtime} -municode)

# Holds Wine's desktop up for the whole benchmark, so that the programs under Wine start alike.
add_executable(bench-keeper WIN32 bench/keeper.cpp)
target_link_options(bench-keeper PRIVATE ${static_runtime} -municode)

# The linker stamps each executable with SOURCE_DATE_EPOCH (the changelog's time) in place of
# the time it ran, so that two builds of the same sources are the same bytes.
set_property(DIRECTORY PROPERTY RULE_LAUNCH_LINK
  "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${source_date_epoch}")

# make windows-zip: the download a Windows user gets, its texts with Windows' line ends, every
# file stamped with the changelog's time and no extra fields (owners, access times) recorded.
set(zip_dir ${CMAKE_BINARY_DIR}/zip)
set(zip ${CMAKE_BINARY_DIR}/Pocklewit-${PROJECT_VERSION}-win32.zip)
configure_file(data/windows/README.txt ${zip_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${zip_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
# The notices of what Pocklewit.exe holds, with the licences' texts as debian/copyright keeps
# them (its stand-alone License paragraphs).
file(READ debian/copyright copyright_text)
function(license_text var name)
  string(REGEX MATCH "\nLicense: ${name}\n(( [^\n]*\n)+)" _ "${copyright_text}")
  string(REGEX REPLACE "(^|\n) \\.?" "\\1" text "${CMAKE_MATCH_1}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
license_text(license_expat Expat)
license_text(license_gcc "GPL-3\\+ with GCC-Runtime-3\\.1 exception")
license_text(license_zpl "ZPL-2\\.1")
# Debian's own place for the GPL's text means nothing on Windows: the notice says where it is.
string(REGEX REPLACE "\nOn Debian systems[^\n]*\n[^\n]*\n[^\n]*\n" "\n" license_gcc "${license_gcc}")
configure_file(data/windows/COPYRIGHT.txt.in ${zip_dir}/COPYRIGHT.txt @ONLY NEWLINE_STYLE CRLF)
set(zip_files Pocklewit.exe README.txt LICENSE.txt COPYRIGHT.txt)
add_custom_command(
  OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Pocklewit> Pocklewit.exe
  COMMAND chmod 0644 README.txt LICENSE.txt COPYRIGHT.txt
  COMMAND chmod 0755 Pocklewit.exe
  COMMAND touch -d @${source_date_epoch} ${zip_files}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -q ${zip} ${zip_files}
  WORKING_DIRECTORY ${zip_dir}
  DEPENDS Pocklewit ${zip_dir}/README.txt ${zip_dir}/LICENSE.txt ${zip_dir}/COPYRIGHT.txt
  VERBATIM)
add_custom_target(zip DEPENDS ${zip})

# make windows-msi: the installer, from the zip's files (wixl, data/windows/Pocklewit.wxs.in). The
# version as an installer compares it (0.02 is 0.2.0); the product and package codes are
# name-based UUIDs of the version, new with each version and the same in every build of one.
# wixl stamps the package with the time it runs, and gives it a random package code: it runs at
# the changelog's time (faketime), and msibuild then writes our package code in its summary.
set(msi ${CMAKE_BINARY_DIR}/Pocklewit-${PROJECT_VERSION}.msi)
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" msi_version ${version_numbers_dotted})
set(msi_namespace 6A39190C-4454-4D1F-B18C-B92B3EA29F8C)
string(UUID msi_product_code NAMESPACE ${msi_namespace} NAME "product ${PROJECT_VERSION}" TYPE SHA1 UPPER)
string(UUID msi_package_code NAMESPACE ${msi_namespace} NAME "package ${PROJECT_VERSION}" TYPE SHA1 UPPER)
# wixl takes only relative paths, from the directory of the .wxs.
file(RELATIVE_PATH msi_icon ${CMAKE_BINARY_DIR} ${exe_icon})
file(RELATIVE_PATH msi_files ${CMAKE_BINARY_DIR} ${zip_dir})
# A build that itself runs under a faked clock gives faketime its own: not that one.
set(faketime ${CMAKE_COMMAND} -E env --unset=LD_PRELOAD --unset=FAKETIME --unset=FAKETIME_SHARED
    faketime @${source_date_epoch})
configure_file(data/windows/Pocklewit.wxs.in ${CMAKE_BINARY_DIR}/Pocklewit.wxs @ONLY)
add_custom_command(
  OUTPUT ${msi}
  COMMAND ${faketime} wixl -a x86 -o ${msi} Pocklewit.wxs
  COMMAND ${faketime} msibuild ${msi} -s "Pocklewit ${PROJECT_VERSION} installer"
          "The Pocklewit developers" "Intel$<SEMICOLON>1033" "{${msi_package_code}}"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${zip} ${CMAKE_BINARY_DIR}/Pocklewit.wxs ${exe_icon}
  VERBATIM)
add_custom_target(msi DEPENDS ${msi})
