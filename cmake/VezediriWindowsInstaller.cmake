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

set(stage ${CMAKE_BINARY_DIR}/msi)
math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
set(VZ_MSI_NEXT_PATCH ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
set(VZ_MSI_WINDOW ${stage}/Vezediri.exe)
set(VZ_MSI_CLI ${stage}/vezediri-cli.exe)
set(VZ_MSI_README ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt)
set(VZ_MSI_LICENSE ${CMAKE_SOURCE_DIR}/packaging/windows/LICENSE.txt)
set(VZ_MSI_ICON_SOURCE ${CMAKE_BINARY_DIR}/src/app/vezediri.ico)
set(wxs ${stage}/vezediri.wxs)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/vezediri.wxs.in ${wxs} @ONLY)

set(msi ${CMAKE_BINARY_DIR}/vezediri-${PROJECT_VERSION}-x64.msi)
add_custom_command(
  OUTPUT ${msi}
  COMMAND ${CMAKE_STRIP} -o ${VZ_MSI_WINDOW} $<TARGET_FILE:Vezediri>
  COMMAND ${CMAKE_STRIP} -o ${VZ_MSI_CLI} $<TARGET_FILE:vezediri-cli>
  COMMAND ${VEZEDIRI_WIXL} --arch x64 -o ${msi} ${wxs}
  DEPENDS Vezediri vezediri-cli ${wxs} ${VZ_MSI_README} ${VZ_MSI_LICENSE} ${VZ_MSI_ICON_SOURCE}
  COMMENT "Making the Windows installer")
add_custom_target(vezediri_msi DEPENDS ${msi})
