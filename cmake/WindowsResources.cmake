# kv_windows_resources(<target> <description>): gives a Windows program of the project its icon,
# version information and manifest (packaging/windows/kv4872.rc.in), compiled by windres.
function(kv_windows_resources target description)
  set(KV_RC_NAME ${target})
  set(KV_RC_FILE ${target}.exe)
  set(KV_RC_DESCRIPTION "${description}")
  set(KV_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/kv4872.ico)
  set(KV_RC_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(KV_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(KV_RC_MANIFEST ${manifest})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kv4872.manifest ${manifest} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kv4872.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # windres reads the icon and the manifest when it compiles; a change to either builds again.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${KV_RC_ICON};${manifest}")
endfunction()
