# The Windows installer, an MSI made by wixl (Debian's msitools) from packaging/windows/vezediri.wxs.in:
#   cmake --build build/windows --target vezediri_msi      makes build/windows/vezediri-VERSION-x64.msi
# The programs go in stripped, as in the zip. Built only with the window, and where wixl is found.
if(NOT TARGET Vezediri)
  return()
endif()
find_program(VEZEDIRI_WIXL wixl)
if(NOT VEZEDIRI_WIXL OR NOT VEZEDIRI_RSVG_CONVERT OR NOT VEZEDIRI_IMAGEMAGICK)
  message(STATUS "wixl, rsvg-convert or ImageMagick not found: no Windows installer target")
  return()
endif()

# wixl takes the files by names relative to the folder it runs in: everything is gathered there.
set(stage ${CMAKE_BINARY_DIR}/msi)
math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
set(VZ_MSI_NEXT_PATCH ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
set(VZ_MSI_WINDOW Vezediri.exe)
set(VZ_MSI_CLI vezediri-cli.exe)
set(VZ_MSI_README README.txt)
set(VZ_MSI_LICENSE LICENSE.txt)
set(VZ_MSI_ICON_SOURCE vezediri.ico)
set(wxs ${stage}/vezediri.wxs)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/vezediri.wxs.in ${wxs} @ONLY)

set(texts ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt ${CMAKE_SOURCE_DIR}/packaging/windows/LICENSE.txt)
set(icon ${CMAKE_BINARY_DIR}/src/app/vezediri.ico)
set(msi ${CMAKE_BINARY_DIR}/vezediri-${PROJECT_VERSION}-x64.msi)
add_custom_command(
  OUTPUT ${msi}
  COMMAND ${CMAKE_STRIP} -o ${stage}/Vezediri.exe $<TARGET_FILE:Vezediri>
  COMMAND ${CMAKE_STRIP} -o ${stage}/vezediri-cli.exe $<TARGET_FILE:vezediri-cli>
  COMMAND ${CMAKE_COMMAND} -E copy ${texts} ${icon} ${stage}
  COMMAND ${VEZEDIRI_WIXL} --arch x64 -o ${msi} vezediri.wxs
  WORKING_DIRECTORY ${stage}
  DEPENDS Vezediri vezediri-cli ${wxs} ${texts} ${icon}
  COMMENT "Making the Windows installer")
add_custom_target(vezediri_msi DEPENDS ${msi})
