# What `cmake --install` puts where. On Linux: both programs into bin, the desktop entry, the
# AppStream metainfo, the icon in the hicolor theme (the SVG and the PNG sizes the theme expects,
# rendered from it at build time) and the manual pages, the one of vezediri-cli made from its own
# --help. On Windows the two programs (each a single .exe, linked statically) beside a short text on
# their use, for the zip.
include(GNUInstallDirs)

set(VEZEDIRI_APP_ID no.quenvard.Vezediri)  # the desktop entry's, metainfo's and icon's name
set(VZ_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
find_program(VEZEDIRI_GZIP gzip)

# Manual pages and the package's changelog go in compressed, as Debian expects; -n leaves out the
# name and time stamp, so the same text always gives the same bytes.
function(vezediri_gzipped source target_var)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gz/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${VEZEDIRI_GZIP} -9nf ${copy}
    DEPENDS ${source})
  set(${target_var} ${copy}.gz PARENT_SCOPE)
endfunction()

if(WIN32)
  install(TARGETS vezediri-cli RUNTIME DESTINATION . COMPONENT cli)
  if(TARGET Vezediri)
    install(TARGETS Vezediri RUNTIME DESTINATION . COMPONENT desktop)
  endif()
  install(FILES ${VZ_PACKAGING}/windows/README.txt ${VZ_PACKAGING}/windows/LICENSE.txt DESTINATION . COMPONENT cli)
  return()
endif()

install(TARGETS vezediri-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
if(TARGET Vezediri)
  install(TARGETS Vezediri RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  install(FILES ${VZ_PACKAGING}/linux/${VEZEDIRI_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
  install(FILES ${VZ_PACKAGING}/linux/${VEZEDIRI_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)

  set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${VZ_PACKAGING}/icons/vezediri.svg DESTINATION ${icon_dir}/scalable/apps
          RENAME ${VEZEDIRI_APP_ID}.svg COMPONENT desktop)
  find_program(VEZEDIRI_RSVG_CONVERT rsvg-convert)
  if(VEZEDIRI_RSVG_CONVERT)
    set(icon_pngs "")
    foreach(size 16 22 24 32 48 64 128 256)
      set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/${VEZEDIRI_APP_ID}.png)
      add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
        COMMAND ${VEZEDIRI_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VZ_PACKAGING}/icons/vezediri.svg
        DEPENDS ${VZ_PACKAGING}/icons/vezediri.svg
        COMMENT "Rendering the ${size} px icon")
      list(APPEND icon_pngs ${png})
      install(FILES ${png} DESTINATION ${icon_dir}/${size}x${size}/apps COMPONENT desktop)
    endforeach()
    add_custom_target(vezediri_icons ALL DEPENDS ${icon_pngs})
  else()
    message(WARNING "rsvg-convert (Debian package librsvg2-bin) not found: only the scalable icon is installed")
  endif()

  vezediri_gzipped(${VZ_PACKAGING}/linux/Vezediri.1 window_man)
  add_custom_target(vezediri_man ALL DEPENDS ${window_man})
  install(FILES ${window_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
endif()

# The manual page is made by running the program, which a cross build cannot do.
if(NOT CMAKE_CROSSCOMPILING)
  set(man ${CMAKE_CURRENT_BINARY_DIR}/man/vezediri-cli.1)
  set(man_script ${CMAKE_SOURCE_DIR}/cmake/man_page_from_help.cmake)
  add_custom_command(
    OUTPUT ${man} ${man}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vezediri-cli> -DTEMPLATE=${VZ_PACKAGING}/linux/vezediri-cli.1.in
            -DOUTPUT=${man} -DGZIP=${VEZEDIRI_GZIP} -P ${man_script}
    DEPENDS vezediri-cli ${VZ_PACKAGING}/linux/vezediri-cli.1.in ${man_script}
    COMMENT "Writing the manual page of vezediri-cli from its --help")
  add_custom_target(vezediri_cli_man ALL DEPENDS ${man} ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
endif()
